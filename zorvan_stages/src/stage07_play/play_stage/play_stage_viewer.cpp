// Viewer mode: the commands an outside chart editor sends, the reload of the chart they name on a thread of
// its own, and the stop of a play.
#include <algorithm>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>

#include "common/play_info_parts.hpp"
#include "stage07_play/play_stage/play_stage.hpp"

namespace zorvan_stages::stage07_play::play_stage {

namespace {

constexpr std::string_view kLogTarget = "zorvan_stages::stage07_play::play_stage";

namespace ev = fast_update::play_event;

// The viewer's notice: its layout box, in design pixels (left of the lanes, above the judgement panel, whose
// top it never passes: a longer text is cut, the log has it whole), and its text's height.
constexpr float kViewerWaitingWidth = 454.0f;
constexpr float kViewerWaitingHeight = 190.0f;
constexpr float kViewerNoticeFontSize = 24.0f;

void clear_current(fast_update::PlayInfo& info) {
  info.current_song.reset();
  info.current_score.reset();
}

}  // namespace

// Drains the queue in one call, taking from the back. Each command overwrites the options left by
// the one before, so the entry at the front, taken last, is the one whose options stay; a phase
// set by an earlier one stands unless a later one sets its own.
void PlayStage::take_viewer_commands(AppContext& context) {
  if (!context.viewer_command_queue) return;
  while (true) {
    std::optional<fast_update::CommandLineOptions> command;
    {
      // The inner scope drops the queue's lock before the play info and the config are locked, so
      // a sender is not held up by the work below.
      auto queue = context.viewer_command_queue->write();
      if (queue->empty()) return;
      command = std::move(queue->back());
      queue->pop_back();
    }
    // Reading is enough although the options are replaced below: viewer_options has a lock of its
    // own.
    const auto info_guard = context.play_info->read();
    auto* info = &common::parts_of(info_guard);
    // Both flags are copied out first, because the command is moved into viewer_options before
    // they are used.
    const bool start = command->再生開始;
    const bool stop = command->再生停止;
    // Only ever switched on here: a command without the flag leaves the configured value as it
    // was.
    if (command->TimeStretch) context.config->write()->TimeStretch = true;
    *info->viewer_options.write() = std::move(*command);
    // This happens for a command with neither flag too: the notice goes, the options change and
    // the phase stays.
    viewer_waiting_.reset();
    if (start) phase = PlayPhase::ViewerReload;
    // Tested after start, so a command that carries both flags ends in ViewerStop.
    if (stop) phase = PlayPhase::ViewerStop;
  }
}

// Runs over several calls, with reload_thread telling them apart. While it is empty, calls wait
// for the play to stop and then start the thread; while the thread works, calls only look for a
// cancel; the call that finds it finished reports the outcome, picks the next phase and empties
// reload_thread for the next reload.
void PlayStage::viewer_reload(AppContext& context) {
  if (!reload_thread) {
    // The play is stopped first; the frames go on until the thread has said so.
    if (!play_stopped()) return;
    stop_media(context);

    // Held until this call returns, so the new thread cannot store its score in the play info
    // before the setup here is complete.
    auto info = context.play_info->write();
    // Emptied before the thread starts: a chart that cannot be parsed returns without touching
    // these fields, and the finishing call recognises the failure by the missing current_score.
    clear_current(*info);
    set_child_enabled(base_, children.loading_spinner, true);
    std::string file_name;
    {
      const auto options = info->viewer_options.read();
      if (!options->has_value()) vxk::panic("バグ: ビュアーオプションが None だぞ！");
      file_name = (*options)->Filename;
    }
    // The outcome is made anew for this load and shared with the thread, which lists its problems
    // there; the stage keeps its own pointer to read them afterwards.
    stage06_loading::SongLoadingInputs inputs{
        context.play_info,
        context.config,
        context.wav_cache,
        context.graphics_system,
        context.audio_system,
        context.command_line_options,
        reload_event,
        viewer_outcome_ = std::make_shared<vxk::RwLockEx<stage06_loading::LoadOutcome>>(),
        nullptr};
    auto done = std::make_shared<vxk::ManualResetEvent>(false);
    auto thread =
        vxk::spawn_thread("loading", [file_name = std::move(file_name), inputs = std::move(inputs), done]() mutable {
          viewer_reload_thread_main(std::move(file_name), std::move(inputs));
          // Set after the loading function has returned, so its writes to the play info and the
          // outcome come before the signal.
          done->set();
        });
    if (thread) {
      reload_thread.emplace(StageThread{std::move(*thread), std::move(done)});
    } else {
      vxk::log::error(kLogTarget, "thread::spawn: {}", thread.error().to_string());
      vxk::log::error(kLogTarget, "曲の読み込みに失敗しました。");
      reload_event->reset();
      clear_current(*info);
      phase = PlayPhase::ViewerIdle;
    }
    return;
  }
  // A cancel is only passed on through the event. The stage still waits for the thread to end,
  // because the thread may be using the shared play info and caches.
  if (!reload_thread->finished()) {
    const auto drums = context.drums_input_system->read();
    if (drums->is_cancel_pressed()) {
      reload_event->set();
      vxk::log::info(kLogTarget, "曲読み込みのキャンセルを通知しました。");
    }
    return;
  }
  set_child_enabled(base_, children.loading_spinner, false);
  bool loaded = false;
  std::uint32_t duration = 0;
  {
    const auto info_guard = context.play_info->read();
    auto* info = &common::parts_of(info_guard);
    // A score alone is not enough: the thread stores it before the rest of the load, so a
    // cancelled load can leave one behind.
    loaded = info->current_score.has_value() && !reload_event->is_set();
    if (loaded) duration = vxk::upgrade_weak_or_panic(*info->current_score)->read()->score.Duration;
  }
  // What did not load is told on the screen, beside the play or in place of it.
  std::vector<zorvan_core::song_trees::FolderProblem> problems;
  if (viewer_outcome_) problems = viewer_outcome_->read()->problems;
  viewer_outcome_.reset();
  // A cancel shows no notice. A chart that loaded with problems does, and the play still goes on:
  // with loaded true and one problem that is not ChartNoChips, the third text below is chosen and
  // the phase becomes ResetAfterReload.
  if (!reload_event->is_set() && (!loaded || !problems.empty()) && context.message_catalog) {
    const bool nothing_to_play = std::ranges::any_of(problems, [](const auto& problem) {
      return problem.kind == zorvan_core::song_trees::FolderProblemKind::ChartNoChips;
    });
    std::string text(
        context.message_catalog->get_text(context.locale_name, !loaded ? "VIEWER_譜面を読み込めませんでした"
                                                               : nothing_to_play ? "SONGREPORT_譜面を読み込めません"
                                                                                 : "VIEWER_音を読み込めませんでした"));
    std::string file_name;
    {
      const auto options = context.play_info->read()->viewer_options.read();
      if (options->has_value()) file_name = (*options)->Filename;
    }
    // Why before the chart's name: a long name cut at the box's foot keeps the reason in view.
    for (const auto& problem : problems) {
      const std::string detail =
          zorvan_core::song_trees::FolderReport::detail_text(problem, *context.message_catalog, context.locale_name);
      // A problem without a detail text adds no empty line.
      if (!detail.empty()) text += '\n' + detail;
    }
    text += '\n' + vxk::shown_path_text(file_name);
    show_viewer_notice(context, text);
  }
  if (loaded) {
    vxk::log::info(kLogTarget, "曲の読み込みに成功しました。");
    // A viewer-mode stage was activated before any chart was loaded: the duration panel's total comes from
    // the chart just loaded.
    children.set_score_duration(duration);
    phase = PlayPhase::ResetAfterReload;
  } else {
    vxk::log::error(kLogTarget, "曲の読み込みが失敗したか、キャンセルされました。");
    // Needed after a cancel, when the thread may already have stored its score.
    clear_current(*context.play_info->write());
    phase = PlayPhase::ViewerIdle;
  }
  reload_thread->let_go();
  reload_thread.reset();
  // Cleared only after the checks above have read it; left set, it would make the next load count
  // as cancelled.
  reload_event->reset();
}

// Meant to be called again until it returns true. The first call sends the request and drops any
// earlier arrival; later calls only look at stopped_arrived. Success clears stop_asked, so the
// next stop sends a new request.
bool PlayStage::play_stopped() {
  if (!stop_asked) {
    send(PlayRequest::Stop);
    stop_asked = true;
    stopped_arrived = false;
  }
  if (!stopped_arrived) return false;
  stop_asked = false;
  return true;
}

void PlayStage::viewer_stop(AppContext& context) {
  // stop_asked is still false on the first call only, which keeps this line from being logged
  // again while waiting.
  if (!stop_asked) vxk::log::info(kLogTarget, "演奏を終了します。");
  if (!play_stopped()) return;
  stop_media(context);
  vxk::log::info(kLogTarget, "演奏を終了しました。");
  phase = PlayPhase::ViewerIdle;
}

// Runs on the loading thread and owns its arguments. The chart is parsed before the play info is
// locked, so frames are not blocked by file reading.
void viewer_reload_thread_main(std::string file_name, stage06_loading::SongLoadingInputs inputs) {
  const std::string masked = vxk::MaskablePath::to_masked(file_name);
  vxk::log::info(kLogTarget, "譜面ファイルを読み込みます。[{}]", masked);
  auto chart = zscformat::score::ZscfScore::from_file(vxk::MaskablePath(file_name).unmasked());
  if (!chart) {
    vxk::log::error(kLogTarget, "譜面ファイルの読み込みに失敗しました。{}[{}]", chart.error().to_string(), masked);
    if (inputs.outcome) {
      inputs.outcome->write()->problems.push_back(zorvan_core::song_trees::FolderReport::chart_failure(
          zorvan_core::song_trees::FolderProblemKind::ChartNotLoaded, file_name, chart.error()));
    }
    return;
  }
  zorvan_core::song_and_score::SharedScore score;
  auto record = zorvan_core::stored::score_dbs::ScoreDBRecord::new_(*chart);
  if (record) {
    auto made = zorvan_core::song_and_score::Score::default_();
    made.score = std::move(*record);
    score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>(std::move(made));
  } else {
    vxk::log::error(kLogTarget, "ScoreDBRecord の生成に失敗しました。{}", record.error().to_string());
  }
  {
    auto info = inputs.play_info->write();
    info->current_song.reset();
    // viewer_score keeps the score alive after this thread's own pointer is gone. current_score is
    // only a weak reference, and viewer_reload panics if it cannot be upgraded.
    info->viewer_score = score;
    if (score) {
      info->current_score = zorvan_core::song_and_score::WeakScore(score);
    } else {
      info->current_score.reset();
    }
  }
  // Called after the play info lock is released. The chart can be moved now because the record was
  // already built from it; without a record nothing more is loaded.
  if (score) stage06_loading::load_score_for_play(std::move(*chart), std::move(inputs));
}

void PlayStage::prepare_viewer_waiting(AppContext& context) {
  viewer_waiting_.reset();
  if (!context.graphics_system || !context.message_catalog) return;
  vxk::log::info(kLogTarget, "ビュアーモードのコマンドを待ちます。");
  show_viewer_notice(context,
                     std::string(context.message_catalog->get_text(context.locale_name, "VIEWER_コマンド待ち")));
}

void PlayStage::show_viewer_notice(AppContext& context, const std::string& text) {
  // The old notice goes first, so if no new image can be made the screen shows none rather than an
  // outdated text.
  viewer_waiting_.reset();
  if (!context.graphics_system) return;
  // Japanese has no spaces: it breaks between characters.
  auto image = zorvan_stages_common::notice_image(context, kViewerNoticeFontSize, 2,
                                                  vxk::graphics::SizeF{kViewerWaitingWidth, kViewerWaitingHeight});
  if (!image) return;  // logged by the text layer
  image->set_text(text);
  viewer_waiting_.emplace(std::move(*image));
}

}  // namespace zorvan_stages::stage07_play::play_stage
