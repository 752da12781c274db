// The play stage's frame: the thread's messages handed to the display, the phases of a play, the frame
// refresh of a running play; and the deactivation that ends the thread.
#include <algorithm>
#include <cmath>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>
#include <zorvan_stages_common/src/widget.hpp>

#include "stage07_play/play_stage/next_pedal_chip.hpp"
#include "common/next_screen_pictures.hpp"
#include "common/play_info_parts.hpp"
#include "common/play_movies.hpp"
#include "stage07_play/play_stage/play_stage.hpp"

namespace zorvan_stages::stage07_play::play_stage {

namespace {

// Moves a play on step by step, once a frame, with `phase` as the state that the thread's
// messages, the viewer's commands and the phase switch share. An update empties the event channel
// first, so a phase set by a message is acted on in the same frame. A play is put in place with
// its clock and sounds paused, the thread is asked to start, and the clock runs only after the
// thread's answer and the movies' first frames. Phases that wait simply return and are looked at
// again in the next frame. The deactivation asks the thread to end, hands it over and clears the
// play's stored position.
constexpr std::string_view kLogTarget = "zorvan_stages::stage07_play::play_stage";
// Where the viewer's notice stands, in design pixels from the top left: between the completion rate and the
// judgement panels, the one free place left of the lanes.
constexpr float kViewerWaitingLeft = 40.0f;
constexpr float kViewerWaitingTop = 306.0f;

namespace ev = fast_update::play_event;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::stored::config::PlayMode;

template <class T>
constexpr std::size_t index_of() {
  return PlayEvent(T{}).index();
}

}  // namespace

void PlayStage::send(PlayRequest request) {
  // A request to a thread that has gone is dropped; the wait that follows reports it.
  if (request_sender) static_cast<void>(request_sender->send(request));
}

// The messages are handled in the order they arrive. One that fails ends the frame at once: those
// behind it stay in the channel, and neither the viewer's commands nor the phase are run.
vxk::Result<void> PlayStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  if (!event_receiver) vxk::panic("バグ: イベント受信チャネルがないぞ！");
  note_output_widening(*this, context);
  while (true) {
    std::optional<PlayEvent> event;
    const auto status = event_receiver->try_recv(event);
    if (status == fast_update::RecvStatus::Empty) break;
    if (status == fast_update::RecvStatus::Disconnected) {
      leave_play(context);
      return vxk::fail("スレッド間チャンネルが切断されました。");
    }
    if (auto handled = handle_event(context, std::move(*event)); !handled) return handled;
  }
  // Commands wait until the thread runs.
  if (is_viewer_mode(context) && phase != PlayPhase::Starting) take_viewer_commands(context);
  return run_phase(context, render_target);
}

void PlayStage::leave_play(AppContext& context) {
  stop_asked = false;
  if (is_viewer_mode(context)) {
    // A viewer run never ends a play as cancelled (the application would stop on it): the play's sounds and
    // movies stop and the stage waits for the next command; a dead thread shows at the next play's start.
    stop_media(context);
    // `stop_media` has also put the first chip index back to −1, so the next seek takes the play
    // as a fresh one: no fast-forward display and no repositioned mark from it.
    phase = PlayPhase::ViewerIdle;
  } else {
    // Only the phase is set; `run_phase` stops the sounds and starts the closing transition. After
    // a message that is still this frame, after the start's time limit it is the next one.
    phase = PlayPhase::StopPlay;
  }
}

// Only a move to a bar can fail here; every other message returns success, an error reported by
// the thread included, which becomes a log line and a left play.
vxk::Result<void> PlayStage::handle_event(AppContext& context, PlayEvent event) {
  if (const auto* error = std::get_if<ev::Error>(&event)) {
    vxk::log::error(kLogTarget, "高頻度進行スレッドでエラーが発生しました。[{}]", error->text);
    {
      // The guard ends with this block, before `leave_play`, whose viewer branch locks the play
      // information itself in `stop_media`.
      const auto info_guard = context.play_info->read();
      auto* info = &common::parts_of(info_guard);
      info->avi_manager.write()->pause_all();
      info->wav_manager.read()->pause_all();
    }
    leave_play(context);
  } else if (std::holds_alternative<ev::Finished>(event)) {
    // A viewer run has no result to go on to, so the end of its play means waiting for the next
    // command.
    phase = is_viewer_mode(context) ? PlayPhase::ViewerIdle : PlayPhase::Cleared;
  } else if (std::holds_alternative<ev::Cancelled>(event)) {
    leave_play(context);
  } else if (const auto* hihat = std::get_if<ev::HiHatPosition>(&event)) {
    children.set_hihat_openness(hihat_value_of(hihat->position));
  } else if (const auto* loop = std::get_if<ev::LoopSectionChanged>(&event)) {
    {
      const auto info_guard = context.play_info->read();
      auto* info = &common::parts_of(info_guard);
      children.set_loop_section(*info, loop->start_bar, loop->end_bar);
    }
    set_child_enabled(base_, children.loop_section, true);
  } else if (const auto* judgement = std::get_if<ev::Judgement>(&event)) {
    children.show_judgement(judgement->lane, judgement->judgement, judgement->time_difference);
  } else if (const auto* hit = std::get_if<ev::LaneHit>(&event)) {
    const auto config = context.config->read();
    children.hit_feedback(hit->lane, hit->unjudged != 0, hit->in_fill_in != 0, hit->fill_in_success != 0, hit->volume,
                          config->Scoring, config->PlayMode == PlayMode::Gamers);
  } else if (const auto* empty = std::get_if<ev::EmptyHit>(&event)) {
    const auto config = context.config->read();
    // An empty hit uses the feedback of a lane hit with fixed flags: unjudged, outside a fill-in,
    // no fill-in success.
    children.hit_feedback(empty->lane, true, false, false, empty->volume, config->Scoring,
                          config->PlayMode == PlayMode::Gamers);
  } else if (const auto* movie = std::get_if<ev::MovieStart>(&event)) {
    // Starting a movie that plays already waits for its decode thread: done on the movie thread.
    const std::uint32_t id = static_cast<std::uint32_t>(movie->movie);
    // The movie is taken out of the manager by the first function and played from zero by the
    // second. The job's number is not kept in `movie_job`, so a play start's wait is not tied to
    // this job.
    common::work_on_movies(
        context, "動画の開始",
        [id](zorvan_core::song_and_score::AviManager& manager) {
          const std::uint32_t ids[] = {id};
          return manager.take(ids);
        },
        [](common::TakenMovies& taken) {
          for (auto& node : taken) node.mapped().play(vxk::Duration{});
        });
  } else if (std::holds_alternative<ev::Paused>(event)) {
    {
      const auto info_guard = context.play_info->read();
      auto* info = &common::parts_of(info_guard);
      info->avi_manager.write()->pause_all();
      info->wav_manager.read()->pause_all();
    }
    phase = PlayPhase::Paused;
  } else if (std::holds_alternative<ev::Resumed>(event)) {
    {
      const auto info_guard = context.play_info->read();
      auto* info = &common::parts_of(info_guard);
      info->avi_manager.write()->resume_all();
      info->wav_manager.read()->resume_all();
    }
    phase = PlayPhase::Playing;
  } else if (const auto* move = std::get_if<ev::MoveToBar>(&event)) {
    return move_to_bar(context, *move);
  } else if (std::holds_alternative<ev::Started>(event)) {
    // Accepted only while starting: when the time limit has already left the play, a late word
    // from the thread must not pull the phase back to a reset.
    if (phase == PlayPhase::Starting) phase = is_viewer_mode(context) ? PlayPhase::ViewerIdle : PlayPhase::Reset;
  } else if (std::holds_alternative<ev::PlayStarted>(event)) {
    // Ignored in other phases for the same reason: a play left while it waited for this message
    // stays left.
    if (phase == PlayPhase::WaitPlayStarted) phase = PlayPhase::WaitMovies;
  } else if (std::holds_alternative<ev::Stopped>(event)) {
    stopped_arrived = true;
  }
  // Ended is looked for by the deactivation.
  return {};
}

// Serves a jump the play thread asks for while it already plays, so no start request is sent. The
// reset comes before the repositioned mark because it replaces the whole result, and a mark set
// earlier would be lost with the old one.
vxk::Result<void> PlayStage::move_to_bar(AppContext& context, const ev::MoveToBar& move) {
  if (auto reset = reset_play(context); !reset) return reset;
  common::parts_of(context.play_info->read()).play_result.write()->mark_repositioned();
  // A loop jump waits for its movies: the seek leaves clock and sounds paused and `WaitMovies`
  // resumes both. Any other move leaves the background music sounding from the new position, and
  // the clock is resumed here at once.
  const bool wait_for_movies = move.loop_jump != 0;
  seek_to_measure(context, move.bar, wait_for_movies);
  // Set only after the seek, so whoever waits on it finds the chip states, the start position and
  // the clock already at the new bar.
  if (move.completion) move.completion->set();
  if (wait_for_movies) {
    phase = PlayPhase::WaitMovies;
  } else {
    context.current_timer()->resume();
  }
  return {};
}

// A normal play goes Reset, OpenTransition, WaitOpened, Position, WaitPlayStarted, WaitMovies,
// Playing; a viewer's play goes from the reset straight to Position. The step out of
// WaitPlayStarted is made by a message in `handle_event`, not here.
vxk::Result<void> PlayStage::run_phase(AppContext& context, const RenderTargetWeak& render_target) {
  switch (phase) {
    case PlayPhase::Reset:
    case PlayPhase::ResetAfterReload: {
      if (auto reset = reset_play(context); !reset) return reset;
      phase = is_viewer_mode(context) ? PlayPhase::Position : PlayPhase::OpenTransition;
      // Goes on in the same frame. The phase must be changed before this nested call, which would
      // otherwise reset again without end. The nested update also takes the messages that came in
      // during the reset.
      return update(context, render_target);
    }
    case PlayPhase::OpenTransition: {
      {
        const auto system = context.eye_catch_system->write();
        // The fade opens from the captured screen, so its image is set before the transition
        // starts.
        system->fade->lock_typed()->set_image(captured_screen);
        system->start_open_with_kind(EyeCatchKind::Fade, context, render_target);
      }
      refresh_system_info_text(*context.play_info);
      phase = PlayPhase::WaitOpened;
      return {};
    }
    case PlayPhase::WaitOpened: {
      {
        // The pedal is read directly while the transition opens, so the display shows its real
        // position before the play begins.
        const auto drums = context.drums_input_system->read();
        const auto pedal = vxk::upgrade_weak_or_panic(drums->hihat_pedal_position());
        children.set_hihat_openness(hihat_value_of(*pedal->read()));
      }
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Opened) phase = PlayPhase::Position;
      return {};
    }
    case PlayPhase::Position: {
      std::int32_t bar = -1;
      {
        const auto info_guard = context.play_info->read();
        auto* info = &common::parts_of(info_guard);
        const auto config = context.config->read();
        bar = start_bar(*info, is_viewer_mode(context));
      }
      // Called with no guard held, since the seek locks the play information and the configuration
      // itself. It must come before the start request: the thread then finds the position, the
      // chip states and the paused clock ready.
      seek_to_measure(context, bar, true);
      {
        const auto info_guard = context.play_info->read();
        auto* info = &common::parts_of(info_guard);
        vxk::log::debug(kLogTarget, "描画開始小節番号: {}, 描画開始チップ番号: {}, 演奏開始時刻: {}", bar,
                        *info->first_chip_index.read(), *info->play_start_position.read());
      }
      send(PlayRequest::Start);
      // The thread's word that the play runs comes in a later frame; a thread gone meanwhile is seen by the
      // update, which leaves the play.
      phase = PlayPhase::WaitPlayStarted;
      return {};
    }
    case PlayPhase::WaitMovies: {
      set_child_enabled(base_, children.loading_spinner, true);
      // The job is checked before the movies. It works on movies taken out of the manager, so the
      // search below could miss one whose job still runs and pass it over as one not to wait for.
      if (!context.movie_jobs->finished(movie_job)) return {};
      {
        const auto info_guard = context.play_info->read();
        auto* info = &common::parts_of(info_guard);
        auto avi = info->avi_manager.write();
        const auto ids = started_movies.read();
        for (const std::int32_t id : *ids) {
          auto& movies = avi->movies();
          const auto found = movies.find(static_cast<std::uint32_t>(id));
          if (found == movies.end()) continue;
          auto* player = found->second.player();
          // One movie without its first frame holds the whole play, and the next frame asks again
          // from the first. A movie without a player is passed over, so a file that did not open
          // cannot block the start.
          if (player != nullptr && !player->is_frame_ready()) return {};
        }
      }
      set_child_enabled(base_, children.loading_spinner, false);
      // Lifts the pauses the seek left. Clock and sounds are resumed in the same frame, so that
      // they start together.
      context.current_timer()->resume();
      common::parts_of(context.play_info->read()).wav_manager.read()->resume_all();
      phase = PlayPhase::Playing;
      return {};
    }
    // A paused play is refreshed too; its clock stands, so the values worked out from the time
    // stay as they are.
    case PlayPhase::Playing:
    case PlayPhase::Paused:
      refresh_display(context);
      ask_result_pictures_near_the_end(context);
      return {};
    case PlayPhase::Cleared:
    case PlayPhase::Cancelled: return {};
    case PlayPhase::StopPlay: {
      {
        const auto info_guard = context.play_info->read();
        auto* info = &common::parts_of(info_guard);
        // Sounds are stopped but movies only paused, and the stored position is left alone; the
        // deactivation clears that.
        info->wav_manager.read()->stop_all();
        info->avi_manager.write()->pause_all();
      }
      context.eye_catch_system->write()->start_close(EyeCatchKind::HalfTurnBlack, context, render_target);
      phase = PlayPhase::WaitClosed;
      return {};
    }
    case PlayPhase::WaitClosed:
      // Cancelled is given out only once the screen is fully closed.
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Closed) phase = PlayPhase::Cancelled;
      return {};
    // Left by the thread's message, or by the update when the channel is cut.
    case PlayPhase::WaitPlayStarted: return {};
    case PlayPhase::Starting:
      // With a start at 100.0 s, a frame at 102.0 s still waits and one at 102.1 s gives up. The
      // messages were read earlier in the frame, so a word that has just arrived wins over the
      // limit.
      if (vxk::timer::PerformanceCounter::now() - thread_started_at > kStartedLimitSeconds) {
        vxk::log::error(kLogTarget, "高頻度進行スレッドが起動完了しませんでした。タイムアウトしました。");
        leave_play(context);
      }
      return {};
    case PlayPhase::ViewerIdle: return {};
    case PlayPhase::ViewerReload: viewer_reload(context); return {};
    case PlayPhase::ViewerStop: viewer_stop(context); return {};
  }
  // The switch has no default, so a compiler can warn about a new phase that has no case.
  return {};
}

std::int32_t PlayStage::start_bar(const fast_update::PlayInfo& play_info, bool viewer_mode) {
  if (viewer_mode) {
    const auto options = play_info.viewer_options.read();
    return options->has_value() ? (*options)->再生開始小節番号 : -1;
  }
  if (!play_info.current_score) return -1;
  const auto score_lock = vxk::upgrade_weak_or_panic(*play_info.current_score);
  const auto score = score_lock->read();
  if (score->loop_section.off) return -1;
  // Widened before the subtraction, so that it cannot overflow. A loop start of 5 gives bar 4, 1
  // gives bar 0, and 0 gives −1, the play from the beginning.
  const std::int64_t bar = std::int64_t{score->loop_section.start} - 1;
  return bar < 0 ? -1 : static_cast<std::int32_t>(bar);
}

void PlayStage::ask_result_pictures_near_the_end(AppContext& context) {
  // A viewer run ends in idle and never reaches the result, so it needs none of its pictures.
  if (result_pictures_asked || is_viewer_mode(context)) return;
  // The length is copied out; the decodes are asked for with no guard held.
  const vxk::Duration length = *common::parts_of(context.play_info->read()).score_length.read();
  const double played = context.current_timer()->elapsed();
  const double left = static_cast<double>(length.secs) + static_cast<double>(length.nanos) * 1e-9 - played;
  // For a length of 120.5 s the pictures are asked for from 110.5 s on. A chart of 8 s is inside
  // the lead from its start, so there the 3 s minimum decides.
  if (left > kResultPicturesLeadSeconds || played < kResultPicturesNotBeforeSeconds) return;
  // Set before the scoring check, so that a play with scoring off does not read the configuration
  // again in each later frame.
  result_pictures_asked = true;
  // The simple result has few pictures of its own.
  if (!context.config->read()->Scoring) return;
  common::prefetch_next_screen(common::NextScreen::Result, context.locale_name);
}

void PlayStage::refresh_display(AppContext& context) {
  FrameValues values;
  const auto info_guard = context.play_info->read();
  auto* info = &common::parts_of(info_guard);
  const vxk::Duration length = *info->score_length.read();
  const auto timer = context.current_timer();
  const double t = timer->elapsed();
  const double l = static_cast<double>(length.secs) + static_cast<double>(length.nanos) * 1e-9;
  // The variant for callers that hold the guard: the play information stays read-locked through
  // this whole method.
  refresh_system_info_text_locked(*info);
  // The read guard lives for this statement only; held longer, it would block the write lock taken
  // on the same result below.
  values.excite_gauge = info->play_result.read()->excite_gauge;
  // The share of the song played: 50 s of 200 s gives 0.25, and 2 s before the start gives −0.01.
  values.phase_position = static_cast<float>(1.0 - (l - t) / l);
  {
    const double t2 = timer->elapsed();
    const auto config = context.config->read();
    if (!info->zscf_score) vxk::panic("バグ: ZSCF譜面が None だぞ！");
    const auto chart = info->zscf_score->read();
    const auto next = find_next_pedal_chip(chart->chips, *info->first_chip_index.read(), t2, *config, *info);
    // The value is 1 both for another kind of pedal chip and when no pedal chip is left.
    values.foot_indicator = next && next->kind == zscformat::score::ChipKind::LeftBass ? 2 : 1;
    values.scroll_speed = config->ScrollSpeed;
  }
  // Counted from the song's start: before it (the lead-in's negative clock) the whole length remains, never more
  // than the length shown beside it.
  if (!vxk::Duration::try_from_secs_f64(std::max(l - std::max(t, 0.0), 0.0), values.remaining)) {
    // A failed conversion shows zero and the frame goes on. Of a 200 s song, 150 s remain at 50 s,
    // and at 203 s the outer maximum keeps the value at zero.
    values.remaining = vxk::Duration{};
  }
  {
    auto result = info->play_result.write();
    const auto segments = info->segment_chips.read();
    // The count map is updated and the achievement read under one write lock, so both belong to
    // the same state of the result.
    result->update_count_map(t, l, *segments);
    values.achievement = static_cast<float>(result->achievement_rate);
  }
  values.fill_in = static_cast<float>(std::max(0.0, info->fill_in_progress(t)));
  children.write_frame_values(values);
}

vxk::Result<void> PlayStage::deactivate(AppContext& context) {
  check();
  vxk::log::info(kLogTarget, "演奏ステージを終了します。");
  if (context.audio_system) context.audio_system->keep_buffer(false);
  send(PlayRequest::End);
  // The thread's end is not waited for (the deactivation holds the stage's lock): it ends on the request, or
  // when its request channel goes, and the joiner collects it. Only a thread gone already without a word fails.
  bool gone = !event_receiver;
  // Takes only what is in the channel already and drops the other messages. `Ended` leaves the
  // loop before a cut channel can be seen, so a thread that said goodbye and then went does not
  // count as a failure.
  while (!gone) {
    std::optional<PlayEvent> event;
    const auto status = event_receiver->try_recv(event);
    if (status == fast_update::RecvStatus::Empty) break;
    if (status == fast_update::RecvStatus::Disconnected) {
      gone = true;
    } else if (std::holds_alternative<ev::Ended>(*event)) {
      break;
    }
  }
  // Closed before the hand-over, so that the thread has a reason to end even if the request did
  // not reach it.
  request_sender.reset();
  if (fast_update_thread) {
    // The thread must be moved out before the reset: destroying a `std::thread` that is still
    // joinable ends the program.
    fast_update_thread->let_go();
    fast_update_thread.reset();
  }
  if (gone) return vxk::fail("高頻度進行スレッドの終了に失敗しました。チャネルが切断されました。");
  {
    const auto info_guard = context.play_info->read();
    auto* info = &common::parts_of(info_guard);
    *info->first_chip_index.write() = -1;
    *info->play_start_position.write() = 0.0;
  }
  captured_screen.reset();
  viewer_waiting_.reset();
  return {};
}

vxk::Result<void> PlayStage::draw(AppContext& context, RenderTargetWeak render_target,
                                  const std::optional<Camera>& camera) {
  check();
  // The only thing drawn here is the viewer's notice. Without a notice, a graphics system or an
  // updated texture nothing is drawn, and the frame still succeeds.
  if (viewer_waiting_ && context.graphics_system && viewer_waiting_->update_texture(*context.graphics_system)) {
    const auto target = render_target.lock();
    // The notice is placed by its centre, measured from the target's centre with y upwards. On a
    // 1920 by 1080 target a notice of 200 by 40 goes to x = −960 + 40 + 100 = −820 and y = 540 −
    // 306 − 20 = 214.
    const auto size = viewer_waiting_->layout_size();
    // Left of the lanes, above the judgement panel, where nothing else is drawn.
    viewer_waiting_->transform.value =
        vxk::math::Matrix4x4::translation(-target->size.width / 2.0f + kViewerWaitingLeft + size.width / 2.0f,
                                          target->size.height / 2.0f - kViewerWaitingTop - size.height / 2.0f, 0.0f);
    static_cast<void>(
        viewer_waiting_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  return {};
}

}  // namespace zorvan_stages::stage07_play::play_stage
