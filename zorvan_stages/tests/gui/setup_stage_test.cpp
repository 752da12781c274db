// The setup stage driven frame by frame without a screen, with its slow work replaced: what the console
// shows, when the song list is rebuilt, restored or given up on, and viewer mode's short way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "stage01_setup/setup_stage.hpp"
#include "support/front_fixture.hpp"

namespace zorvan_stages::test {
namespace {

using namespace std::chrono_literals;
using stage01_setup::SetupWork;
using stage01_setup::起動ステージ;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_core::sound::SystemSoundType;

// The counters are atomic because the stage may run the replaced work on its own threads while the
// test reads them between frames.
struct Calls {
  std::atomic<int> scoredb{0}, recorddb{0}, rebuilds{0}, restores{0};
};

class SetupStage : public FrontFixture {
 protected:
  /// Work whose ScoreDB upgrade reports `upgraded` and whose restore succeeds from the `restore_ok`-th
  /// attempt on (0: never).
  SetupWork work(bool upgraded, int restore_ok) {
    // The closures reach `calls` through `this` at the time they run, so a test that swaps in new
    // counters redirects work built earlier too. It also means the fixture must outlive any thread
    // still running this work.
    SetupWork w;
    w.update_scoredb = [this, upgraded](const zorvan_core::stored::config::ConfigBody&, std::atomic<std::uint32_t>& n) {
      // A writer of the configuration is not kept waiting by the upgrade.
      context.config->write()->PlayerName = "during the upgrade";
      n = 3;
      ++calls->scoredb;
      return upgraded;
    };
    w.update_recorddb = [this](std::atomic<std::uint32_t>&) { ++calls->recorddb; };
    w.rebuild_song_list = [this](const stage01_setup::RebuildInputs& in) {
      ++calls->rebuilds;
      in.progress_lines->write()->push_back("Started to rebuild the song list.");
      // The empty entry keeps a place for the live line: the console shows the template there with
      // `[count]` filled in. With the 7 stored below, the two entries come out as "Started to
      // rebuild the song list." and "Enumerating songs ... 7".
      in.progress_lines->write()->push_back("");
      *in.progress_template->write() = "Enumerating songs ... [count]";
      in.progress_count->store(7);
    };
    w.restore_song_list = [this, restore_ok](zorvan_core::app_context::AppContext&) {
      // Attempts count from 1. With `restore_ok` 2 the first attempt fails (1 >= 2 is false) and
      // the second succeeds. Zero needs its own check, since `n >= 0` would hold at once.
      const int n = ++calls->restores;
      return restore_ok != 0 && n >= restore_ok;
    };
    return w;
  }

  std::vector<std::string> lines(const zorvan_core::entity_system::EntityCell<起動ステージ>& stage) {
    // Returns a copy, so callers compare a snapshot and hold no lock on the stage or its console
    // while the next frames run.
    const auto s = stage.lock_typed();
    return *s->console->lock_typed()->lines->read();
  }

  /// Runs the stage to its end (phase 11), pausing between frames for its threads.
  void run(const zorvan_core::entity_system::EntityCell<起動ステージ>& stage) {
    activate(stage);
    EXPECT_EQ(stage.lock_typed()->phase(), 0);
    // A failed ASSERT leaves only this helper; the calling test goes on to its own expectations.
    ASSERT_TRUE(frames_until(
        stage, [&] { return stage.lock_typed()->phase() == 11; }, 3000, 2ms));
  }

  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

const std::vector<std::string> kTitle = {"Zorvan 4.14.0", "Drum rhythm game. Getting ready...", ""};

/// Whether `line` is `text` followed by an optional count and `suffix`.
bool is_step(const std::string& line, const std::string& text, const std::string& suffix = " done.") {
  return line.starts_with(text) && line.ends_with(suffix);
}

TEST_F(SetupStage, WithoutUpgradeTheCacheIsRestoredAndNothingRebuilt) {
  on_screen([&] {
    zorvan_core::test::LogCapture log;
    auto stage = make_entity<起動ステージ>(context.eye_catch_system, work(false, 1));
    run(*stage);
    const auto shown = lines(*stage);
    // Three title lines and six steps. The size is asserted, not just expected, because the
    // indexing below relies on it.
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(std::vector(shown.begin(), shown.begin() + 3), kTitle);
    EXPECT_EQ(shown[3], "Boot... done.");
    EXPECT_EQ(shown[4], "Creating system sounds... done.");
    EXPECT_TRUE(is_step(shown[5], "Updating ScoreDB...")) << shown[5];
    EXPECT_TRUE(is_step(shown[6], "Updating RecordDB...")) << shown[6];
    EXPECT_EQ(shown[7], "Restoring chached songs... done.");
    EXPECT_EQ(shown[8], "All setup done.");
    EXPECT_EQ(calls->rebuilds, 0);
    EXPECT_EQ(calls->recorddb, 1);
    EXPECT_FALSE(stage->lock_typed()->rebuild_needed());
    EXPECT_TRUE(log.contains("スキップしました。"));
    // The name was written from inside the ScoreDB upgrade. Finding it here shows that the setup
    // did not write an older copy of the configuration back over it afterwards.
    EXPECT_EQ(context.config->read()->PlayerName, "during the upgrade");
    // The start sound was played and had ended before the transition closed.
    const auto sounds = context.system_sounds->read();
    EXPECT_TRUE(sounds->is_loaded(SystemSoundType::起動ステージ_開始音));
    EXPECT_FALSE(sounds->is_playing(SystemSoundType::起動ステージ_開始音));
    EXPECT_FALSE(sounds->is_playing(SystemSoundType::起動ステージ_ループBGM));
    EXPECT_EQ(context.eye_catch_system->read()->kind(), zorvan_core::eye_catch::EyeCatchKind::FadeWithLogo);
    deactivate(*stage);
    // Deactivating does not rewind the phase.
    EXPECT_EQ(stage->lock_typed()->phase(), 11);
  });
}

TEST_F(SetupStage, AnUpgradedScoreDbForcesTheRebuildBeforeTheRestore) {
  on_screen([&] {
    auto stage = make_entity<起動ステージ>(context.eye_catch_system, work(true, 1));
    run(*stage);
    const auto shown = lines(*stage);
    // Two more lines than without an upgrade: the heading and the count line of the rebuild, which
    // stand between the RecordDB step and the restore.
    ASSERT_EQ(shown.size(), 11u);
    EXPECT_EQ(shown[7], "Started to rebuild the song list.");
    EXPECT_EQ(shown[8], "Enumerating songs ... 7");
    EXPECT_EQ(shown[9], "Restoring chached songs... done.");
    EXPECT_EQ(calls->rebuilds, 1);
    EXPECT_EQ(calls->restores, 1);
    // The flag records that a rebuild was called for and is not cleared once the rebuild has run.
    EXPECT_TRUE(stage->lock_typed()->rebuild_needed());
  });
}

TEST_F(SetupStage, AFailedRestoreRebuildsOnceAndAnUnreadableCacheEndsTheSetupAfterTheSecond) {
  on_screen([&] {
    struct Case {
      int restore_ok;
      int rebuilds;
      std::vector<std::string> restore_lines;
    };
    // In the first case attempt 1 fails, the list is rebuilt and attempt 2 succeeds. In the second
    // both attempts fail, yet there is still one rebuild and the setup ends normally with the
    // rebuilt list.
    for (const Case& c : {Case{2, 1, {"Restoring chached songs... failed.", "Restoring chached songs... done."}},
                          Case{0, 1, {"Restoring chached songs... failed.", "Restoring chached songs... failed."}}}) {
      // The restore counter doubles as the attempt number, so each case needs fresh counters;
      // carried over, the second case would end with 4 restores and 2 rebuilds.
      calls = std::make_shared<Calls>();
      // Each run starts the background updater anew, as a new life of the program does.
      auto stopping = context.background_update->write()->begin_stop();
      // The old updater has to be stopped completely before it is replaced. The write guard taken
      // above was a temporary, so it is not held during this wait.
      stopping.wait();
      *context.background_update->write() =
          zorvan_core::app_context::BackgroundUpdate::new_(context.config, context.graphics_system);
      zorvan_core::test::LogCapture log;
      auto stage = make_entity<起動ステージ>(context.eye_catch_system, work(false, c.restore_ok));
      run(*stage);
      EXPECT_EQ(calls->rebuilds, c.rebuilds) << c.restore_ok;
      EXPECT_EQ(calls->restores, 2) << c.restore_ok;
      std::vector<std::string> restores;
      for (const auto& line : lines(*stage)) {
        if (line.starts_with("Restoring")) restores.push_back(line);
      }
      EXPECT_EQ(restores, c.restore_lines);
      EXPECT_EQ(lines(*stage).back(), "All setup done.");
      // The message announces a retry, so it appears once even when both attempts fail; the second
      // failure logs the other message instead.
      EXPECT_EQ(log.count("失敗。曲キャッシュの再構築をやり直します。"), 1u);
      EXPECT_EQ(log.contains("再構築した曲リストで続行します。"), c.restore_ok == 0);
      deactivate(*stage);
    }
  });
}

TEST_F(SetupStage, TheRebuildShowsItsLinesWithTheLiveCount) {
  on_screen([&] {
    // The worker polls these by reference, so they are declared before the stage. Each of its
    // waits gives up after 500 × 10 ms = 5 s, which keeps a test that stopped early from holding
    // the worker for good.
    std::atomic<bool> begin{false}, release{false};
    SetupWork w = work(true, 1);
    w.rebuild_song_list = [&begin, &release](const stage01_setup::RebuildInputs& in) {
      // The stage draws frames before the worker writes anything (a busy machine), then the worker begins.
      for (int i = 0; i < 500 && !begin; ++i) std::this_thread::sleep_for(10ms);
      in.progress_lines->write()->push_back("Started to rebuild the song list.");
      in.progress_lines->write()->push_back("");
      *in.progress_template->write() = "Updating score from ScoreDB ... [count]/[count]";
      in.progress_count->store(41);
      for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
    };
    auto stage = make_entity<起動ステージ>(context.eye_catch_system, std::move(w));
    activate(*stage);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return stage->lock_typed()->phase() == 5; }, 2000, 2ms));
    // The predicate counts its own calls and turns true on the 21st. `begin` is still false, so
    // these frames are drawn with no progress lines written, which the stage has to cope with.
    int frames = 0;
    ASSERT_TRUE(frames_until(
        *stage, [&] { return ++frames > 20; }, 2000, 2ms));
    begin = true;
    const bool shown = frames_until(
        *stage, [&] { return lines(*stage).back() == "Updating score from ScoreDB ... 41/41"; }, 2000, 2ms);
    // Set before the assertion, so that a failed match still lets the worker go. Both `[count]`
    // marks in the template take the same number, hence "41/41".
    release = true;
    ASSERT_TRUE(shown);
    const auto during = lines(*stage);
    // Counted from the end: last the live count line, before it the heading, before that the
    // finished RecordDB step.
    EXPECT_EQ(during[during.size() - 2], "Started to rebuild the song list.");
    EXPECT_TRUE(is_step(during[during.size() - 3], "Updating RecordDB..."));
    ASSERT_TRUE(frames_until(
        *stage, [&] { return stage->lock_typed()->phase() == 11; }, 3000, 2ms));
  });
}

TEST_F(SetupStage, ViewerModeCreatesTheSoundsOnlyAndEndsAtOnce) {
  on_screen([&] {
    auto options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
    // Has to be set before the stage runs, as it selects the short way: the same final phase 11,
    // but no database step, no restore and no "All setup done." line.
    options->再生開始 = true;
    context.command_line_options = options;
    auto stage = make_entity<起動ステージ>(context.eye_catch_system, work(false, 1));
    activate(*stage);
    // The sounds are decoded on a worker while the frames go on.
    ASSERT_TRUE(frames_until(
        *stage, [&] { return stage->lock_typed()->phase() == 11; }, 3000, 2ms));
    auto expected = kTitle;
    expected.push_back("Boot... done.");
    expected.push_back("Creating system sounds... done.");
    EXPECT_EQ(lines(*stage), expected);
    EXPECT_EQ(calls->scoredb, 0);
    EXPECT_EQ(calls->restores, 0);
    const auto sounds = context.system_sounds->read();
    // One sound from each side of the split: the cheer is loaded in viewer mode, while the setup
    // stage's own start sound is left out.
    EXPECT_TRUE(sounds->is_loaded(SystemSoundType::歓声));
    EXPECT_FALSE(sounds->is_loaded(SystemSoundType::起動ステージ_開始音));
    EXPECT_EQ(context.eye_catch_system->read()->kind(), zorvan_core::eye_catch::EyeCatchKind::None);
  });
}

}  // namespace
}  // namespace zorvan_stages::test
