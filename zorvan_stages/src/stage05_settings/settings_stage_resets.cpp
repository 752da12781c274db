// The settings stage's long and destructive work: the song-list rebuild on the thread "rebuild_song_cache"
// (the stage polls it every frame and shows its progress in the console), the resets of the settings file and
// of the two databases (one frame with the notice first, then the work on the save writer, the notice shown
// until it ends; a database another program holds keeps its reset, and the player may leave), and the restart
// notice that ends the stage.
#include <chrono>
#include <filesystem>

#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>
#include <zorvan_core/src/held_work/held_work.hpp>
#include <zorvan_core/src/stored/pending_saves/pending_store.hpp>

#include "stage05_settings/settings_stage.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage05_settings::settings_stage";
using namespace zorvan_stages_common;

}  // namespace

// ---- the song-list rebuild ----

vxk::Result<void> SettingsStage::rebuild_step(AppContext& context) {
  vxk::log::Span span("曲リストの更新", vxk::log::Level::info, kTarget);
  if (!rebuild_worker_) {
    vxk::log::info(kTarget, "開始。");
    zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
    rebuild_count->store(0);
    rebuild_template->write()->clear();
    rebuild_lines->write()->clear();
    shown_status_.clear();
    {
      auto c = console->lock_typed();
      c->lines->write()->clear();
    }
    base_.set_child_enabled(loading_spinner, true);
    base_.set_child_enabled(console, true);
    console_shows_failure_ = false;

    zorvan_core::songs_info::RebuildContext params;
    params.locale = context.locale_name;
    params.message_catalog = context.message_catalog;
    params.config = context.config;
    params.graphics = context.graphics_system;
    params.songs_info = context.songs_info;
    params.background_update = context.background_update;
    params.progress_lines = rebuild_lines;
    params.progress_counter = rebuild_count;
    params.progress_status = rebuild_template;
    params.folder_report = context.folder_report;
    RebuildWorker worker;
    params.cancel = worker.cancel;
    auto body = [params = std::move(params), rebuild = work_.rebuild_song_list, done = worker.done,
                 failed = worker.failed]() mutable {
      // Entering a multi-threaded apartment has no counterpart here: the worker runs as it is.
      if (auto rebuilt = rebuild(std::move(params)); !rebuilt) {
        vxk::log::error(kTarget, "曲リストの再構築に失敗しました。{}", rebuilt.error());
        failed->store(true);
      }
      vxk::log::info(kTarget, "スレッドを終了します。");
      done->store(true);
    };
    auto thread = vxk::spawn_thread("rebuild_song_cache", std::move(body));
    if (!thread) {
      vxk::log::error(kTarget, "{}", thread.error());
      vxk::log::error(kTarget, "生成に失敗しました。");
      return std::unexpected(std::move(thread.error()));
    }
    worker.thread = std::move(*thread);
    rebuild_worker_ = std::move(worker);
    vxk::log::info(kTarget, "曲キャッシュ更新用スレッド[rebuild_song_cache]を生成しました。");
    return {};
  }

  if (rebuild_worker_->done->load()) {
    // Its body has returned; the thread is collected off this frame, which holds the stage's lock.
    vxk::join_later(std::move(rebuild_worker_->thread));
    const bool failed = rebuild_worker_->failed->load();
    rebuild_worker_.reset();
    base_.set_child_enabled(loading_spinner, false);
    context.songs_info->write()->current_tree_index = 0;
    if (failed) {
      // The console stays with the lines so far and the failure until the player's next action.
      vxk::log::error(kTarget, "失敗。");
      auto lines = *rebuild_lines->read();
      lines.emplace_back(
          context.message_catalog->get_text(context.locale_name, "SETTINGS_曲リストの更新に失敗しました"));
      *console->lock_typed()->lines->write() = std::move(lines);
      console_shows_failure_ = true;
    } else {
      base_.set_child_enabled(console, false);
      vxk::log::info(kTarget, "完了。");
    }
    state_ = SettingsStageState::Menu;
    panel_list->lock_typed()->set_request_handled();
    // What the rebuild could not take is told here, where the player asked for the change, as soon as the
    // scan is done; song selection then has nothing left to tell.
    if (context.folder_report) {
      auto shown = context.folder_report->write();
      if (shown->unseen) {
        shown->unseen = false;
        state_ = SettingsStageState::FolderReport;
      }
    }
    return {};
  }

  std::string status = *rebuild_template->read();
  std::vector<std::string> lines;
  {
    auto shared = rebuild_lines->write();
    zorvan_core::songs_info::SongsInfo::show_progress_status(*shared, std::move(status), rebuild_count->load(),
                                                             shown_status_);
    lines = *shared;
  }
  *console->lock_typed()->lines->write() = std::move(lines);
  return {};
}

void SettingsStage::stop_rebuild_worker() {
  if (!rebuild_worker_) return;
  // It holds its own references to everything it uses and installs nothing once cancelled; the shut-down
  // waits for the joiner before it disposes what the worker may still touch.
  rebuild_worker_->cancel->store(true);
  vxk::join_later(std::move(rebuild_worker_->thread));
  rebuild_worker_.reset();
}

// ---- the resets ----

void SettingsStage::reset_failed(AppContext& context) {
  initializing_message->lock_typed()->set_held_text(context, {});
  base_.set_child_enabled(initializing_message, false);
  context.background_update->write()->start(context);
  state_ = SettingsStageState::Menu;
}

void SettingsStage::reset_run_step(AppContext& context, const MenuInput& input) {
  using S = SettingsStageState;
  struct Texts {
    std::string_view start, failed, done;
  };
  const S which = state_;
  const Texts texts =
      which == S::ResetConfigRun
          ? Texts{"設定の初期化を開始します。", "設定ファイルの削除に失敗しました。", "設定の初期化が完了しました。"}
      : which == S::ResetScoreDBRun
          ? Texts{"曲DBの初期化を開始します。", "曲DBの初期化に失敗しました。", "曲DBの初期化が完了しました。"}
          : Texts{"成績DBの初期化を開始します。", "成績DBの初期化に失敗しました。", "成績DBの初期化が完了しました。"};
  if (!reset_ticket_) {
    if (!updater_stopping_) {
      vxk::log::info(kTarget, "{}", texts.start);
      // Asked under the updater's lock; its end is looked for frame by frame, under none of the updater's.
      updater_stopping_.emplace(context.background_update->write()->begin_stop());
      updater_stop_asked_ = clock_();
    }
    if (!updater_stopping_->ended()) {
      if (clock_() - updater_stop_asked_ < kUpdaterStopLimit) return;
      vxk::log::error(kTarget, "処理タスクの終了待ちがタイムアウトしました。");
    }
    updater_stopping_->release();
    updater_stopping_.reset();
    // The save writer runs the reset after the saves asked before it on the same files; the notice stays
    // while it works.
    namespace stored = zorvan_core::stored;
    const auto& work = which == S::ResetConfigRun    ? work_.delete_config_file
                       : which == S::ResetScoreDBRun ? work_.reset_score_db
                                                     : work_.reset_record_db;
    std::vector<std::string> files =
        which == S::ResetConfigRun    ? std::vector<std::string>{stored::config::CONFIG_PATH().unmasked(),
                                                                 stored::config::INPUT_CORRECTION_PATH().unmasked()}
        : which == S::ResetScoreDBRun ? std::vector<std::string>{stored::score_dbs::score_db_path()}
                                      : std::vector<std::string>{stored::record_dbs::record_db_path()};
    const std::string name = std::filesystem::path(files.front()).filename().string();
    auto ticket = std::make_shared<stored::SaveTicket<vxk::Result<void>>>();
    reset_ticket_ = ticket;
    auto finished = [ticket](const vxk::Result<void>& done) { ticket->finish(done); };
    auto held = [ticket](const std::string& reason) { ticket->hold(reason); };
    // A database another program holds keeps its reset for the next start, so that a quit need not wait.
    if (which == S::ResetRecordDBRun) {
      context.held_work->run_record_work({.write = work,
                                          .keep = stored::pending_saves::keep_record_db_reset,
                                          .finished = std::move(finished),
                                          .held = std::move(held)});
      return;
    }
    if (which == S::ResetScoreDBRun) {
      context.held_work->run_score_db_reset(work, std::move(finished), std::move(held));
      return;
    }
    context.save_writer->run(name, std::move(files), [work, ticket] {
      auto done = work();
      if (!done && done.error().code() == vxk::sqlite::kBusy) {
        ticket->hold(done.error().to_string());
        return stored::SaveAttempt::busy(done.error().to_string());
      }
      const auto attempt = done ? stored::SaveAttempt::done() : stored::SaveAttempt::failed(done.error().to_string());
      ticket->finish(std::move(done));
      return attempt;
    });
    return;
  }
  const auto done = reset_ticket_->value();
  if (!done) {
    // Another program holds the store: the reset keeps itself for when it lets go, or for the next start, so
    // the player need not wait here.
    if (reset_ticket_->held_reason().empty()) return;
    const std::string store = which == S::ResetScoreDBRun    ? zorvan_core::stored::score_dbs::score_db_path()
                              : which == S::ResetRecordDBRun ? zorvan_core::stored::record_dbs::record_db_path()
                                                             : zorvan_core::stored::config::CONFIG_PATH().unmasked();
    const std::string name = std::filesystem::path(store).filename().string();
    if (initializing_message->lock_typed()->held_text().empty()) {
      vxk::log::warn(kTarget, "{} を他のプログラムが使用中のため、初期化を保留しました。{}", name,
                     reset_ticket_->held_reason());
      std::string text(context.message_catalog->get_text(context.locale_name, "SETTINGS_初期化を保留しました"));
      if (const auto at = text.find("%STORE%"); at != std::string::npos) text.replace(at, 7, name);
      initializing_message->lock_typed()->set_held_text(context, std::move(text));
    }
    if (!input.cancel) return;
    vxk::log::info(kTarget, "保留した初期化を残して設定に戻ります。");
    play(context, zorvan_core::sound::SystemSoundType::取消音);
    reset_ticket_.reset();
    // The settings file is still there until the kept work deletes it: changes are saved as before.
    if (which == S::ResetConfigRun) panel_list->lock_typed()->skip_config_save = false;
    reset_failed(context);
    return;
  }
  reset_ticket_.reset();
  if (!*done) {
    if (which == S::ResetConfigRun) {
      vxk::log::error(kTarget, "{}{}[{}]", texts.failed, done->error(),
                      zorvan_core::stored::config::CONFIG_PATH().masked());
      // The file is still there: what the player changes from now on is saved as before.
      panel_list->lock_typed()->skip_config_save = false;
    } else {
      vxk::log::error(kTarget, "{}{}", texts.failed, done->error());
    }
    reset_failed(context);
    return;
  }
  vxk::log::info(kTarget, "{}", texts.done);
  initializing_message->lock_typed()->set_held_text(context, {});
  state_ = S::RebootWait;
}

// ---- the restart ----

void SettingsStage::reboot_wait_step() {
  if (!reboot_started_) {
    base_.set_child_enabled(initializing_message, false);
    base_.set_child_enabled(reboot_message, true);
    reboot_started_ = clock_();
    return;
  }
  if (clock_() - *reboot_started_ > kRebootWait) {
    reboot_started_.reset();
    state_ = SettingsStageState::RebootApp;
  }
}

}  // namespace zorvan_stages::stage05_settings
