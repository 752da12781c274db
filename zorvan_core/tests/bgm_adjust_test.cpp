// Storing a BGM adjustment in the chart database from the thread "BGMAdjust".
#include <gtest/gtest.h>

#include <vxk/src/core/join_later.hpp>
#include <zorvan_core/src/fast_update/bgm_adjust.hpp>

#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"

namespace zorvan_core::fast_update {
namespace {

using zorvan_core::song_and_score::Score;

// The write guard `s` is released when the function returns, so the caller gets a score that is
// not locked.
std::shared_ptr<vxk::RwLockEx<Score>> score_with_key(std::int64_t key, std::int32_t adjust) {
  auto score = std::make_shared<vxk::RwLockEx<Score>>();
  auto s = score->write();
  s->score.Key = key;
  s->score.ScorePath = "/songs/a.zscf";
  s->score.Title = "A";
  s->score.BGMAdjust = adjust;
  return score;
}

// The three threads may overlap, and each start follows a change of the offset: 10, 20, then 30.
// Whichever thread writes last, the row must end at 30, so an older offset may not overwrite a
// newer one.
TEST(BgmAdjustStorage, QuickChangesEndWithTheNewestOffsetInTheRow) {
  zorvan_core::test::TempAppData data;
  auto score = score_with_key(42, 10);
  start_bgm_adjust_thread(zorvan_core::song_and_score::WeakScore(score));
  score->write()->score.BGMAdjust = 20;
  start_bgm_adjust_thread(zorvan_core::song_and_score::WeakScore(score));
  score->write()->score.BGMAdjust = 30;
  start_bgm_adjust_thread(zorvan_core::song_and_score::WeakScore(score));
  // The row is read only after the threads have been joined; an earlier read could find it missing
  // or holding an older offset.
  ASSERT_TRUE(vxk::wait_for_joined_later(std::chrono::seconds(10)));
  const auto rows = zorvan_core::test::rows(data.score_db(), "SELECT BGMAdjust FROM Scores WHERE Key = 42");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "30");
}

// Calls `store_bgm_adjust` directly instead of starting the thread, so the log is complete when
// the call returns and nothing has to be waited for.
TEST(BgmAdjustStorage, ADatabaseThatCannotBeOpenedIsLoggedAndTheOffsetStaysInMemory) {
  zorvan_core::test::TempAppData data;
  // The data folder lies under a plain file: nothing can be created there.
  const auto blocker = data.write_file("blocker", "x");
  vxk::FolderVariables::set("AppData", (blocker / "sub").string());
  zorvan_core::test::LogCapture log;
  auto score = score_with_key(7, -10);
  store_bgm_adjust(zorvan_core::song_and_score::WeakScore(score));
  EXPECT_TRUE(log.contains("ScoreDB のオープンに失敗しました。"));
  // Only the storing fails: the score in memory keeps its -10.
  EXPECT_EQ(score->read()->score.BGMAdjust, -10);
}

}  // namespace
}  // namespace zorvan_core::fast_update
