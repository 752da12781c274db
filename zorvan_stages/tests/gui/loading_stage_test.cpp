// The loading stage on a display: a chart that cannot be read leads back to song selection, a cancel while
// the worker runs and a cancel while the opening transition still runs lead back too, a chart that loads
// leads to play, the spinner turning only while the worker runs; and a chart with every sound a chart can name loads
// while another thread keeps asking for the play information's and the configuration's write locks, none of them
// waiting long, and a cancel in the middle of its sounds stops the worker at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <vxk/src/core/outside_file.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>
#include <zorvan_stages/src/stage06_loading/loading_stage.hpp>

#include <zorvan_core/tests/support/lock_hammer.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>
#include "support/front_fixture.hpp"

namespace zorvan_stages {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using stage06_loading::LoadingStage;
using stage06_loading::LoadingStageState;
using zorvan_core::entity_system::make_entity;
using Clock = std::chrono::steady_clock;

class LoadingStageTest : public test::FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    context.audio_system = audio;
    context.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::play_info::PlayInfo>>(audio);
    context.wav_cache = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::WavCache>>();
    folder = test::app_data().parent_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    saved_limits = vxk::outside_file_limits();
  }
  void TearDown() override {
    vxk::set_outside_file_limits(saved_limits);
    fs::remove_all(folder);
    FrontFixture::TearDown();
  }

  /// Makes the chart at `path` the one song selection chose.
  void choose(const fs::path& path) {
    score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
    score->write()->score.ScorePath = path.string();
    song = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Song>>();
    song->write()->slots[0] = score;
    zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
    auto info = context.play_info->write();
    info->current_song = std::weak_ptr(song);
    info->current_score = zorvan_core::song_and_score::WeakScore(score);
  }

  fs::path tiny_chart() {
    std::ofstream(folder / "tiny.zscf") << "Title=Tiny\nLevel=1.0\nPart=0;Lane=snare;Resolution=4;Chips=0,2\n";
    return folder / "tiny.zscf";
  }

  /// The stage as song selection hands over to it: behind a closed transition, which the stage opens.
  std::shared_ptr<zorvan_core::entity_system::EntityCell<LoadingStage>> make_stage() {
    using zorvan_core::eye_catch::EyeCatchPhase;
    context.eye_catch_system->write()->start_close(zorvan_core::eye_catch::EyeCatchKind::Fade, context, target);
    for (int i = 0; i < 3000 && context.eye_catch_system->read()->phase() != EyeCatchPhase::Closed; ++i) {
      at(elapsed() + 1.0 / 60.0);
      context.eye_catch_system->write()->update(context, target);
    }
    EXPECT_EQ(context.eye_catch_system->read()->phase(), EyeCatchPhase::Closed);
    return make_entity<LoadingStage>(context.eye_catch_system);
  }
  LoadingStageState state_of(const std::shared_ptr<zorvan_core::entity_system::EntityCell<LoadingStage>>& stage) {
    return stage->lock_typed()->loading_state();
  }
  bool spinner_shown(const std::shared_ptr<zorvan_core::entity_system::EntityCell<LoadingStage>>& stage) {
    const auto s = stage->lock_typed();
    const auto& children = s->base().children;
    return std::any_of(children.begin(), children.end(),
                       [&](const auto& child) { return child.enabled && child.entity.lock() == s->loading_spinner; });
  }

  fs::path folder;
  vxk::OutsideFileLimits saved_limits;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>> song;
};

TEST_F(LoadingStageTest, FailuresAndCancelsLeadBackToSongSelectionALoadToPlay) {
  on_screen([&] {
    // A chart file that cannot be read: the screen says so for a while, then the stage goes back.
    {
      zorvan_core::test::LogCapture log;
      choose(folder / "missing.zscf");
      auto stage = make_stage();
      activate(*stage);
      ASSERT_TRUE(frames_until(
          *stage, [&] { return state_of(stage) == LoadingStageState::ToSelectSong; }, 3000, 1ms));
      EXPECT_TRUE(log.contains("読み込みが失敗しました。"));
      EXPECT_EQ(stage->lock_typed()->notice_text(),
                "This chart could not be loaded.\nThis chart cannot be played: the file is gone");
      EXPECT_GE(elapsed(), LoadingStage::kFailureNoticeSeconds);
      EXPECT_FALSE(spinner_shown(stage));
      deactivate(*stage);
      stage->lock()->dispose();
    }
    // A chart that names a sound it lacks: the player is told of the missing sound, and the chart plays.
    {
      std::ofstream(folder / "partial.zvn") << "#TITLE Partial\n#WAV01 gone.wav\n#00112:01\n";
      choose(folder / "partial.zvn");
      auto stage = make_stage();
      activate(*stage);
      ASSERT_TRUE(frames_until(
          *stage, [&] { return state_of(stage) == LoadingStageState::ToPlay; }, 3000, 1ms));
      EXPECT_EQ(stage->lock_typed()->notice_text(),
                "1 of this chart's sounds could not be loaded; it plays without them: gone.wav");
      deactivate(*stage);
      stage->lock()->dispose();
    }
    // A cancel while the worker loads: noticed once, and the stage goes back once the worker has returned.
    {
      zorvan_core::test::LogCapture log;
      vxk::OutsideFileLimits slow = saved_limits;
      slow.open_delay = 200ms;  // every sound file takes its time
      vxk::set_outside_file_limits(slow);
      choose(zorvan_core::test::write_sound_chart(folder, 12));
      auto stage = make_stage();
      activate(*stage);
      ASSERT_TRUE(frames_until(*stage, [&] { return stage->lock_typed()->has_loading_thread(); }));
      EXPECT_TRUE(spinner_shown(stage)) << "the worker runs";
      press(test::vk::Escape);
      frame(*stage);
      press(test::vk::Escape);
      ASSERT_TRUE(frames_until(
          *stage, [&] { return state_of(stage) == LoadingStageState::ToSelectSong; }, 3000, 1ms));
      EXPECT_FALSE(spinner_shown(stage));
      EXPECT_EQ(log.count("キャンセルを通知しました。"), 1u);
      EXPECT_TRUE(log.contains("読み込みがキャンセルされました。"));
      EXPECT_FALSE(context.play_info->read()->zscf_score);
      vxk::set_outside_file_limits(saved_limits);
      deactivate(*stage);
      stage->lock()->dispose();
    }
    // A chart that has loaded, cancelled while the opening transition still runs (its clock held still).
    {
      zorvan_core::test::LogCapture log;
      choose(tiny_chart());
      auto stage = make_stage();
      activate(*stage);
      ASSERT_TRUE(frames_until(
          *stage, [&] { return state_of(stage) == LoadingStageState::LoadEnded; }, 3000, 1ms));
      frame(*stage, 0.0);
      ASSERT_EQ(state_of(stage), LoadingStageState::LoadEnded) << "the transition has not opened yet";
      EXPECT_TRUE(context.play_info->read()->zscf_score);
      press(test::vk::Escape);
      frame(*stage, 0.0);
      EXPECT_EQ(state_of(stage), LoadingStageState::ClosingToSelectSong);
      ASSERT_TRUE(frames_until(*stage, [&] { return state_of(stage) == LoadingStageState::ToSelectSong; }));
      EXPECT_TRUE(log.contains("読み込みがキャンセルされました。"));
      deactivate(*stage);
      stage->lock()->dispose();
    }
    // The same chart left to load: on to play.
    {
      choose(tiny_chart());
      auto stage = make_stage();
      activate(*stage);
      ASSERT_TRUE(frames_until(
          *stage, [&] { return state_of(stage) == LoadingStageState::ToPlay; }, 3000, 1ms));
      deactivate(*stage);
      stage->lock()->dispose();
    }
  });
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST_F(LoadingStageTest, AChartWithEverySoundLoadsWithoutHoldingLocksAndStopsAtOnceWhenCancelled) {
  constexpr std::size_t kSounds = zorvan_core::test::kMaxChartSounds;
  const auto chart = zorvan_core::test::write_sound_chart(folder, kSounds);
  on_screen([&] {
    // The whole load, with the locks asked for all along.
    {
      choose(chart);
      zorvan_core::test::LockHammer hammer(context.play_info, context.config);
      Clock::duration longest_frame{};
      auto stage = make_stage();
      activate(*stage);
      const auto started = Clock::now();
      ASSERT_TRUE(frames_until(
          *stage,
          [&] {
            const auto before = Clock::now();
            const bool done = state_of(stage) != LoadingStageState::Loading;
            longest_frame = std::max(longest_frame, Clock::now() - before);
            return done;
          },
          100000, 1ms));
      const auto took = Clock::now() - started;
      ASSERT_TRUE(context.play_info->read()->zscf_score) << "the chart loaded";
      EXPECT_EQ(context.play_info->read()->wav_manager.read()->sounds().size(), kSounds);
      std::cout << "loaded " << kSounds << " sounds in " << ms(took) << " ms; longest lock wait "
                << ms(hammer.longest()) << " ms\n";
      EXPECT_LT(hammer.longest(), 100ms) << "a lock was held across reading or decoding";
      deactivate(*stage);
      stage->lock()->dispose();
    }
    // Again with an empty cache, cancelled once the sounds are being decoded.
    {
      context.wav_cache->write()->release_all();
      std::atomic<bool> decoding{false};
      const auto previous = vxk::log::set_trace_sink([&](const vxk::log::TraceEvent& e) {
        if (e.event == "loading" && !e.fields.empty() && e.fields[0].second == "10") decoding = true;
      });
      choose(chart);
      auto stage = make_stage();
      activate(*stage);
      ASSERT_TRUE(frames_until(
          *stage, [&] { return decoding.load(); }, 100000, 1ms));
      const auto done = stage->lock_typed()->worker_done();
      ASSERT_TRUE(done);
      std::this_thread::sleep_for(300ms);  // well into the sounds
      press(test::vk::Escape);
      frame(*stage);
      ASSERT_TRUE(stage->lock_typed()->cancel_event()->is_set());
      const auto cancelled = Clock::now();
      ASSERT_TRUE(done->wait_timeout(vxk::Duration::from_secs(10)));
      const auto stopped = Clock::now() - cancelled;
      vxk::log::set_trace_sink(previous);
      std::cout << "the worker stopped " << ms(stopped) << " ms after the cancel\n";
      // The cancel is seen between files: what is left is the decodes already running (about 50 ms on a quiet
      // machine, one file's decode at most on a loaded one), never the rest of the chart's sounds.
      EXPECT_LT(stopped, 1s) << "the load went on after the cancel";
      ASSERT_TRUE(frames_until(*stage, [&] { return state_of(stage) == LoadingStageState::ToSelectSong; }));
      EXPECT_FALSE(context.play_info->read()->zscf_score);
      deactivate(*stage);
      stage->lock()->dispose();
    }
  });
}

}  // namespace
}  // namespace zorvan_stages
