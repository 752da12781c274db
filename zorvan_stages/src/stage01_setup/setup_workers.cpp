#include "stage01_setup/setup_workers.hpp"

#include <chrono>

#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>

#include "stage01_setup/setup_song_list.hpp"
#include <zorvan_core/src/held_work/replay.hpp>

namespace zorvan_stages::stage01_setup {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage01_setup::setup_workers";

}  // namespace

bool update_scoredb_main(const SetupWork& work,
                         zorvan_core::app_context::Shared<zorvan_core::app_context::Config> config,
                         ProgressCount progress_count) {
  // A copy: an upgrade may take far longer than a writer of the configuration may wait.
  const zorvan_core::stored::config::ConfigBody copy = *config->read();
  config.reset();
  return work.update_scoredb(copy, *progress_count);
}

bool update_recorddb_main(const SetupWork& work, ProgressCount progress_count) {
  work.update_recorddb(*progress_count);
  return true;
}

bool rebuild_song_cache_main(const SetupWork& work, const RebuildInputs& inputs) {
  work.rebuild_song_list(inputs);
  vxk::log::info(kTarget, "スレッドを終了します。");
  return true;
}

bool playback_wait_thread_main(zorvan_core::app_context::Shared<zorvan_core::app_context::SystemSounds> sounds) {
  using zorvan_core::sound::SystemSoundType;
  while (true) {
    const bool playing = sounds->write()->is_playing(SystemSoundType::起動ステージ_開始音);
    if (!playing) return true;
    vxk::sleep_for(std::chrono::nanoseconds(100'000'001));
  }
}

vxk::Result<Worker> Worker::start(std::string name, std::function<bool()> body) {
  Worker worker;
  worker.outcome_ = std::make_shared<Outcome>();
  auto run = [outcome = worker.outcome_, body = std::move(body)] {
    bool result = false;
    try {
      result = body();
    } catch (const std::exception& e) {
      vxk::log::error(kTarget, "ワーカースレッドが異常終了しました。{}", e.what());
    } catch (...) {
      vxk::log::error(kTarget, "ワーカースレッドが異常終了しました。");
    }
    outcome->result.store(result);
    outcome->done.store(true);
  };
  if (name.empty()) {
    try {
      worker.thread_ = std::thread(std::move(run));
    } catch (const std::system_error& e) {
      return vxk::fail(std::string("thread::spawn: ") + e.what());
    }
  } else {
    auto thread = vxk::spawn_thread(std::move(name), std::move(run));
    if (!thread) return vxk::fail(std::move(thread.error()));
    worker.thread_ = std::move(*thread);
  }
  return worker;
}

Worker::~Worker() {
  // Never waited for here (a stage's lock may be held): the program's disposal waits for the joiner.
  vxk::join_later(std::move(thread_));
}

bool Worker::finished() const { return outcome_ && outcome_->done.load(); }

bool Worker::collect() {
  if (!finished()) vxk::panic("バグ: 終了していないスレッドの結果を取り出そうとしているぞ！");
  // Its body has returned; the thread is collected elsewhere, since the stage's lock is held here.
  vxk::join_later(std::move(thread_));
  return outcome_->result.load();
}

SetupWork SetupWork::program() {
  SetupWork work;
  work.update_scoredb = [](const zorvan_core::stored::config::ConfigBody& config, std::atomic<std::uint32_t>& counter) {
    using zorvan_core::stored::score_dbs::ScoreDB;
    // A reset a quit left because another program held ScoreDB goes first; the song list is then rebuilt.
    auto reset = zorvan_core::held_work::replay_score_db_reset([] { return ScoreDB::delete_all_records(); });
    if (!reset) {
      vxk::log::warn(kTarget, "保留中の曲DBの初期化を行えませんでした。次回の起動時に再び行います。{}", reset.error());
    }
    const bool upgraded = ScoreDB::update_schema(config, counter);
    return upgraded || (reset && *reset);
  };
  work.update_recorddb = [](std::atomic<std::uint32_t>& counter) {
    zorvan_core::stored::record_dbs::RecordDB::update_schema(counter);
    // What a quit left in the pending store, because another program held RecordDB, is written now: the
    // deletions and resets, then the plays.
    if (auto replayed = zorvan_core::held_work::replay_pending_records(); !replayed) {
      vxk::log::warn(kTarget, "保留中の保存を書き込めませんでした。次回の起動時に再び書き込みます。{}",
                     replayed.error());
    }
  };
  work.rebuild_song_list = stage01_setup::rebuild_song_list;
  work.restore_song_list = stage01_setup::restore_song_list;
  return work;
}

}  // namespace zorvan_stages::stage01_setup
