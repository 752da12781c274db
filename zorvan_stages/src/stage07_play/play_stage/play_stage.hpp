#pragma once
// PlayStage: the play screen. Each play activates it: it prepares the play, switches its display children by
// the configuration and starts the high-frequency thread "fast_update"; its update drains the thread's
// messages into the display, runs the play's phases and leaves in `phase` what comes next (8 cleared, 12
// cancelled); its deactivation ends the thread. In viewer mode it serves the commands of an outside editor.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/graphics/bitmap.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/per_second_counter.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/fast_update/fast_update.hpp>
#include <zorvan_stages/src/stage06_loading/song_loading.hpp>
#include <zorvan_stages/src/stage07_play/play_stage/display_children.hpp>

namespace zorvan_stages::stage07_play {
/// The play core the stage drives: the thread, its messages and the step.
namespace fast_update = zorvan_core::fast_update;
}  // namespace zorvan_stages::stage07_play

namespace zorvan_stages::stage07_play::play_stage {

using fast_update::PlayEvent;
using fast_update::PlayRequest;
using zorvan_core::entity_system::Camera;
using zorvan_core::entity_system::RenderTargetWeak;

enum class PlayPhase : std::uint8_t {
  Reset = 0,
  ResetAfterReload = 1,
  OpenTransition = 2,
  WaitOpened = 3,
  Position = 4,
  WaitMovies = 5,
  Playing = 6,
  Paused = 7,
  Cleared = 8,
  StopPlay = 10,
  WaitClosed = 11,
  Cancelled = 12,
  ViewerIdle = 13,
  ViewerReload = 14,
  ViewerStop = 15,
  /// The play thread has been started and has not said yet that it runs.
  Starting = 16,
  /// The play has been asked to start and the thread has not said yet that it plays.
  WaitPlayStarted = 17,
};

/// A thread the stage started, with an event its body sets as its last act, so that the stage can ask
/// whether it has ended without waiting. The stage never joins it: one it lets go of is handed to
/// `vxk::join_later`, which the program's shut-down waits for with no lock held.
struct StageThread {
  std::thread thread;
  std::shared_ptr<vxk::ManualResetEvent> done;

  bool finished() const { return done->is_set(); }
  /// Hands the thread to the joiner.
  void let_go();
};

class PlayStage final : public zorvan_core::entity_system::Entity {
 public:
  template <class T>
  using Weak = std::weak_ptr<vxk::RwLockEx<T>>;

  /// How long the frames wait for the play thread to say it runs. A tenth of a second was too short for a new
  /// thread's first turn on a machine whose every core is busy, and the play was then given up; two seconds
  /// still end the wait for a thread that will never run.
  static constexpr double kStartedLimitSeconds = 2.0;
  /// How long before the chart's end the result's pictures start to be decoded (time enough for them on a busy
  /// small machine), and not before the play has run this long: its first seconds, where a large chart's memory
  /// peaks (the load's last buffers, the movie's start, the play's own textures), hold none of them. A chart
  /// that ends sooner leaves the result to decode its own.
  static constexpr double kResultPicturesLeadSeconds = 10.0;
  static constexpr double kResultPicturesNotBeforeSeconds = 3.0;

  /// The viewer's line left of the lanes (waiting for commands, a chart or sounds that did not load); empty
  /// when none is shown.
  std::string viewer_notice() const { return viewer_waiting_ ? viewer_waiting_->text() : std::string(); }

  PlayStage(Weak<fast_update::Config> config, Weak<fast_update::KeyConfig> key_config,
            Weak<zorvan_core::eye_catch::EyeCatchSystem> eye_catch_system,
            Weak<fast_update::DrumsInputSystem> drums_input, Weak<fast_update::SystemSounds> system_sounds,
            Weak<fast_update::ZscfDrumSounds> drum_sounds, std::weak_ptr<vxk::timer::Timer> system_timer,
            std::weak_ptr<vxk::timer::Timer> audio_timer, Weak<fast_update::PlayInfo> play_info,
            std::weak_ptr<const fast_update::CommandLineOptions> command_line_options);
  ~PlayStage() override;
  PlayStage(const PlayStage&) = delete;
  PlayStage& operator=(const PlayStage&) = delete;

  const EntityBase& base() const override;
  EntityBase& base_mut() override;
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;

  /// Positions the play at the start of `bar` with the clock paused there (see the update for who resumes).
  void seek_to_measure(AppContext& context, std::int32_t bar, bool wait_for_movies);
  /// A fresh result and fresh chip states, the display reset, the stored count maps read.
  vxk::Result<void> reset_play(AppContext& context);
  /// Stops every sound of the play, and hands the stop of its movies to the movie thread.
  void stop_media(const AppContext& context);

  /// Asks the play thread to stop its play (once) and tells, frame by frame, whether it has said so. Never waits.
  bool play_stopped();
  /// The system-information line of the current score's BGM adjustment.
  void refresh_system_info_text(const vxk::RwLockEx<fast_update::PlayInfo>& play_info);
  /// The same with the play information already read-locked by the caller.
  void refresh_system_info_text_locked(const fast_update::PlayInfo& info);

  /// The start bar of a play (−1: from the beginning).
  static std::int32_t start_bar(const fast_update::PlayInfo& play_info, bool viewer_mode);

  std::uint8_t state() const { return static_cast<std::uint8_t>(phase); }

  std::optional<fast_update::Sender<PlayRequest>> request_sender;
  std::optional<fast_update::Receiver<PlayEvent>> event_receiver;
  DisplayChildren children;
  std::shared_ptr<fast_update::FastUpdateParams> fast_update_params;
  std::shared_ptr<vxk::ManualResetEvent> reload_event;
  std::optional<StageThread> fast_update_thread;
  std::shared_ptr<vxk::RwLockEx<vxk::graphics::Bitmap>> captured_screen;
  std::optional<StageThread> reload_thread;
  /// What the viewer's reload could not take, for the screen.
  std::shared_ptr<vxk::RwLockEx<stage06_loading::LoadOutcome>> viewer_outcome_;
  vxk::RwLockEx<std::vector<std::int32_t>> started_movies;
  /// The number of the latest movie work handed to the movie thread: a play start waits, frame by frame, for
  /// it to have run.
  std::uint64_t movie_job = 0;
  PlayPhase phase = PlayPhase::Reset;
  /// When the play thread was started (seconds of the performance counter), while `phase` is `Starting`.
  double thread_started_at = 0.0;
  /// The result's pictures have been asked to be decoded ahead in this play.
  bool result_pictures_asked = false;
  /// The play thread has been asked to stop its play, and whether it has said so since.
  bool stop_asked = false;
  bool stopped_arrived = false;

  /// Counts the play thread's steps; shown as a rate.
  std::shared_ptr<vxk::RwLockEx<vxk::timer::PerSecondCounter>> step_counter;

 private:
  void check(std::source_location loc = std::source_location::current()) const;
  static bool is_viewer_mode(const AppContext& context);
  void send(PlayRequest request);
  vxk::Result<void> handle_event(AppContext& context, PlayEvent event);
  vxk::Result<void> move_to_bar(AppContext& context, const fast_update::play_event::MoveToBar& move);
  vxk::Result<void> run_phase(AppContext& context, const RenderTargetWeak& render_target);
  void refresh_display(AppContext& context);
  /// Asks for the result's pictures to be decoded ahead once the chart's end is near (once a play).
  void ask_result_pictures_near_the_end(AppContext& context);
  void take_viewer_commands(AppContext& context);
  void viewer_reload(AppContext& context);
  void viewer_stop(AppContext& context);
  /// Makes the line a viewer run shows until its first command arrives: its own start plays nothing.
  void prepare_viewer_waiting(AppContext& context);
  /// Shows `text` where the waiting line is (a chart that did not load, sounds that did not).
  void show_viewer_notice(AppContext& context, const std::string& text);
  /// Leaves a failed play. Outside viewer mode through the closing transition to cancelled; in viewer mode
  /// back to idle, since a viewer run never ends a play as cancelled.
  void leave_play(AppContext& context);

  EntityBase base_;
  bool disposed_ = false;
  std::optional<vxk::graphics::TextTexture2D> viewer_waiting_;
};

/// Hands the play thread how much longer than the setting the output's buffer is now.
void note_output_widening(PlayStage& stage, const AppContext& context);

/// The thread body of a viewer reload: loads `file_name`, makes a score of it and runs the loading worker.
void viewer_reload_thread_main(std::string file_name, stage06_loading::SongLoadingInputs inputs);

}  // namespace zorvan_stages::stage07_play::play_stage
