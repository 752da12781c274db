#pragma once
// Zorvan: the application object, the root of one life of the game window. It owns the application
// context, every stage, the viewer pipe server and the variable naming the current stage. The frame thread
// builds it once the window is ready, runs its frame loop and disposes it; all of that on that thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <vxk/src/core/counted_share.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/give_way.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/viewer/pipeline_server.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>

#include "closing_screen.hpp"
#include "frame_rest.hpp"
#include "shared_context.hpp"
#include "stages.hpp"

namespace zorvan {

class Zorvan {
 public:
  /// Builds the application context, then the stages, the pipe server and the exit, reboot and done stages,
  /// in that order (span "Zorvan::new"). The current stage is `Unset`.
  static vxk::Result<std::unique_ptr<Zorvan>> new_(std::shared_ptr<SharedContext> shared_context,
                                                   const StageFactory& stages = build_program_stage);

  /// One frame's work: the full-screen key of `Config` kept in line with the window, the shared systems
  /// advanced, the current stage updated (switching while stages report final states), then drawn unless the
  /// screen rests (`frame_drawn`).
  vxk::Result<void> progress();
  /// Whether the last `progress` drew its frame (a resting menu screen draws only at its rest rate).
  bool frame_drawn() const noexcept { return frame_drawn_; }

  /// The start-up before the first frame, the frame loop until the end request or a failed frame, and the
  /// shut-down steps (background updater, current stage, `Config` unless restarting, `KeyConfig`). A failed
  /// frame is returned once the shut-down steps have run.
  vxk::Result<void> run();

  /// Stops the pipe server, disposes every stage and the application context (which must have no other
  /// owner: no copy of `app_context()` and no weak reference to it), then releases the window thread's wait
  /// by resetting the end request. A second call stops.
  void dispose();

  const std::shared_ptr<zorvan_core::app_context::AppContext>& app_context() const noexcept {
    return app_context_.shared();
  }
  CurrentStage current_stage() const { return *current_stage_->lock(); }
  const StageSlot& stage(CurrentStage stage) const;

 private:
  Zorvan() = default;
  /// Hands the records queued before the sink existed to the drum input.
  void feed_raw_input();
  /// Hands one record to the drum input at its event time on the application clock.
  void hand_raw_input(const TimedRawInput& record);
  /// Once the first screen after the setup stage has been shown: has the transitions' pictures decoded.
  void prefetch_later_pictures();
  /// After each frame: the decoded pictures that nothing still has to make a texture of go; once a changed
  /// screen's first frame is shown, so do those decoded ahead for it.
  void let_go_of_pictures();
  using Clock = std::chrono::steady_clock;
  using SaveOutcome = zorvan_core::stored::SaveTicket<vxk::Result<void>>;
  void shut_down();
  /// What decides whether the frame that was just updated is drawn.
  FrameSignals frame_signals();
  /// Has `save` ask for a save; its outcome comes in the ticket.
  static std::shared_ptr<SaveOutcome> ask_save(const std::function<void(zorvan_core::stored::SaveWriter::Done)>& save);
  /// Waits for a save's outcome with the frames going on (within the quit's waits); logs "完了。" or
  /// `failure` with the error.
  void report_save(std::string_view failure, const SaveOutcome& outcome);
  /// When the shut-down's waits end at the latest: the quit's limit less the farewell and the disposal.
  Clock::time_point waits_end() const;
  /// The player asked to leave at once (a moment ago), or the waits' time is over.
  bool stop_waiting();
  /// Draws closing frames while `waiting` holds and the waits may go on (`stop_waiting`); a wait for saves
  /// (`for_saves`) that lasts says so in the log.
  void draw_while(const std::function<bool()>& waiting, bool for_saves = true);
  /// Draws closing frames while `waiting` holds.
  void draw_frames_while(const std::function<bool()>& waiting);
  /// The shut-down's wait for the last saves, which ends shortly once only play records another program's
  /// lock holds are left (they kept themselves for the next start), at a second close or Escape, or when
  /// the quit's waits are over; the farewell then says what was kept and what was not written.
  void wait_for_last_saves();
  /// One frame of the shut-down (the closing screen, the save notice over it); false when none could be drawn.
  bool draw_closing_frame();

  std::shared_ptr<SharedContext> shared_context_;
  vxk::CountedShare<zorvan_core::app_context::AppContext> app_context_;
  zorvan_core::viewer::PipelineServer pipe_server_;
  std::shared_ptr<vxk::MutexEx<CurrentStage>> current_stage_;
  /// By `CurrentStage` tag − 1: setup … done.
  std::array<StageSlot, kStageCount> stages_;
  bool later_pictures_prefetched_ = false;
  /// A screen change happened since the last frame shown, to the screens of these picture bits.
  bool screen_changed_ = false;
  std::uint32_t changed_to_pictures_ = 0;
  FrameRest frame_rest_;
  bool frame_drawn_ = true;
  /// When the last screen change happened (`monotonic_now`).
  double screen_began_ = 0.0;
  /// How long a new screen's frames are drawn before bulk work (a chart's sounds).
  static constexpr double kNewScreenSeconds = 1.0;
  /// From the decision to draw one of a new screen's first frames to its present: bulk work gives way to it meanwhile.
  std::optional<vxk::core::DrawingFrame> drawing_frame_;
  /// What the save writer is doing, told over every screen.
  zorvan_stages_common::SaveNotice save_notice_;
  ClosingScreen closing_screen_;
  /// The shut-down's farewell line is being shown.
  bool farewell_set_ = false;
  /// When the shut-down saw that the player asked to leave at once.
  std::optional<Clock::time_point> leave_seen_;
  std::atomic<bool> disposed_{false};
  /// A text field of a dialog holds the keyboard (as the last drawn frame left it): the keyboard's presses are
  /// the field's, not the drum input's. Written by the frame thread, read by the window's.
  std::atomic<bool> keys_to_text_field_{false};
};

/// The event time of a raw-input record on the application clock: the clock's reading `app_now` less the
/// record's age (`monotonic_now` − `capture`).
inline double event_time(double app_now, double monotonic_now, double capture) noexcept {
  return app_now - (monotonic_now - capture);
}

/// Hands every queued record to `handle` in arrival order (the window thread adds at the front, so records
/// are taken from the back) with its event time; both clocks are read again for every record. The queue
/// stays locked until it is empty.
void feed_raw_input(vxk::MutexEx<std::deque<TimedRawInput>>& queue, const std::function<double()>& monotonic_now,
                    const std::function<double()>& app_now,
                    const std::function<void(const vxk::input::RsRawInput&, double)>& handle);

}  // namespace zorvan
