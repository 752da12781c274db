// The play record: what a first, a worse, an equal and a better play leave in the store and in the score,
// a play that is not recorded, a write that fails inside the store (rolled back, the stored best kept), and a
// process killed while it saves (the row is the old or the new one, never a mix).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <zorvan_core/tests/support/db_fixture.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include "stage08_result/play_record.hpp"
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>

namespace zorvan_stages::stage08_result {
namespace {

using zorvan_core::判定種別;
using zorvan_core::play_result::compute_achievement_rate;
using zorvan_core::song_and_score::Score;
using Config = zorvan_core::stored::config::Config;

constexpr std::int64_t kKey = -4242;  // keys are the 64 bits of the score key, often negative
constexpr std::int64_t kTicks = 133'000'000'000'000'000;

/// A play of 100 notes with `perfect` Perfects and the rest Greats, a max combo of `combo`.
PlayResult play(std::uint32_t perfect, std::uint32_t combo, std::uint32_t ideal_perfect = 0) {
  PlayResult r = PlayResult::default_();
  r.total_notes = 100;
  r.判定別ヒット数[判定種別::Perfect] = perfect;
  r.判定別ヒット数[判定種別::Great] = 100 - perfect;
  r.max_combo = combo;
  r.ideal_judgement_counts[判定種別::Perfect] = ideal_perfect == 0 ? perfect : ideal_perfect;
  r.ideal_judgement_counts[判定種別::Great] = 100 - perfect;
  r.ideal_max_combo = combo;
  r.achievement_rate = compute_achievement_rate(100, perfect, 100 - perfect, combo, {});
  r.current_count_map->write()->cells[0] = static_cast<std::uint8_t>(perfect % 10);
  r.ideal_count_map->write()->cells[1] = 9;
  return r;
}

SharedScore score_of(const std::string& path) {
  Score s;
  s.score.Key = kKey;
  s.score.ScorePath = path;
  return std::make_shared<vxk::RwLockEx<Score>>(std::move(s));
}

std::optional<RecordDBRecord> stored_record() {
  auto store = zorvan_core::stored::record_dbs::RecordDB::open();
  EXPECT_TRUE(store.has_value());
  auto r = RecordDBRecord::read_by_key(store->connection(), kKey);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::nullopt;
}

class PlayRecordTest : public ::testing::Test {
 protected:
  zorvan_core::test::TempAppData app_data;
  Config config = Config::default_();
  PlayRecordHooks hooks{[] { return kTicks; }, {}};
};

TEST_F(PlayRecordTest, FirstWorseEqualAndBetterPlays) {
  const auto score = score_of("Songs/a.zvn");
  // First play: everything from the play, the whole rate as the difference.
  const PlayResult first = play(50, 60);
  auto saved = save_play_record(config, first, score, hooks);
  ASSERT_TRUE(saved.has_value()) << saved.error().to_string();
  EXPECT_TRUE(saved->best_updated);
  EXPECT_DOUBLE_EQ(saved->rate_difference, first.achievement_rate);
  auto row = stored_record();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Key, kKey);
  EXPECT_EQ(row->ScorePath, "Songs/a.zvn");
  EXPECT_EQ(row->TotalNotes, 100u);
  EXPECT_EQ(row->Perfect, 50u);
  EXPECT_EQ(row->Great, 50u);
  EXPECT_EQ(row->MaxCombo, 60u);
  EXPECT_EQ(row->CountMap, first.current_count_map->read()->to_text());
  EXPECT_EQ(row->IdealCountMap, first.ideal_count_map->read()->to_text());
  EXPECT_EQ(row->IdealPerfect, 50u);
  EXPECT_EQ(score->read()->record, row);
  EXPECT_TRUE(score->read()->record_current);
  const RecordDBRecord after_first = *row;

  // Worse and equal plays: the play values, the time and the count map stay; ScorePath, the ideal map and
  // the ideal values (only upwards) follow the play.
  struct Case {
    const char* what;
    std::uint32_t perfect, combo, ideal_perfect;
  };
  for (const Case& c : {Case{"worse", 30, 20, 70}, Case{"equal", 50, 60, 40}}) {
    SCOPED_TRACE(c.what);
    score->write()->score.ScorePath = std::string("Songs/") + c.what + ".zvn";
    const PlayResult p = play(c.perfect, c.combo, c.ideal_perfect);
    hooks.now = [] { return kTicks + 1'000; };
    saved = save_play_record(config, p, score, hooks);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->best_updated);
    EXPECT_DOUBLE_EQ(saved->rate_difference, p.achievement_rate - first.achievement_rate);
    row = stored_record();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Timestamp, after_first.Timestamp);
    EXPECT_EQ(row->Perfect, 50u);
    EXPECT_EQ(row->MaxCombo, 60u);
    EXPECT_EQ(row->CountMap, after_first.CountMap);
    EXPECT_EQ(row->ScorePath, std::string("Songs/") + c.what + ".zvn");
    EXPECT_EQ(row->IdealPerfect, 70u);  // raised by the worse play, kept by the equal one
    EXPECT_EQ(score->read()->record, row);
  }

  // A better play under other auto-play switches replaces every play value and the switches.
  config.AutoPlay_Bass = true;
  const PlayResult better = play(90, 100);
  hooks.now = [] { return kTicks + 2'000; };
  saved = save_play_record(config, better, score, hooks);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->best_updated);
  EXPECT_GT(saved->rate_difference, 0.0);
  row = stored_record();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Perfect, 90u);
  EXPECT_EQ(row->MaxCombo, 100u);
  EXPECT_EQ(row->AutoBass, 1u);
  EXPECT_EQ(row->CountMap, better.current_count_map->read()->to_text());
  EXPECT_EQ(row->IdealPerfect, 90u);
  EXPECT_NE(row->Timestamp, after_first.Timestamp);
}

// A play kept for the next start (another program held RecordDB) is written by the replay once, and merges
// with what is stored as the save would have: a replay after the play was written, or a second replay,
// changes nothing.
TEST_F(PlayRecordTest, PendingPlaysAreWrittenOnceAndMergeAsTheSaveWould) {
  const auto score = score_of("Songs/a.zvn");
  ASSERT_TRUE(save_play_record(config, play(50, 60), score, hooks));
  const PlayResult better = play(80, 90, 95);
  // A second later: the store keeps its times to the second.
  const auto pending = merge_play_record(std::nullopt, config, better, kKey, "Songs/a.zvn", kTicks + 10'000'000);
  // Kept twice (two attempts of one save): still one row.
  ASSERT_TRUE(keep_pending_record(pending, better.achievement_rate));
  ASSERT_TRUE(keep_pending_record(pending, better.achievement_rate));
  const auto replayed = replay_pending_records();
  ASSERT_TRUE(replayed) << replayed.error().to_string();
  EXPECT_EQ(*replayed, 1u);
  EXPECT_FALSE(std::filesystem::exists(pending_records_path()));
  const auto row = stored_record();
  ASSERT_TRUE(row);
  // The same as saving the better play directly over the first.
  EXPECT_EQ(*row, merge_play_record(merge_play_record(std::nullopt, config, play(50, 60), kKey, "Songs/a.zvn", kTicks),
                                    config, better, kKey, "Songs/a.zvn", kTicks + 10'000'000));
  EXPECT_EQ(row->Perfect, 80u);
  EXPECT_EQ(row->IdealPerfect, 95u);
  // Kept again after it was written (a kill before its removal): the replay leaves the row as it is.
  ASSERT_TRUE(keep_pending_record(pending, better.achievement_rate));
  ASSERT_TRUE(replay_pending_records());
  EXPECT_EQ(stored_record(), row);
  const auto nothing = replay_pending_records();
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, 0u);
}

TEST_F(PlayRecordTest, APlayNotRecordedTouchesNothingAndShowsNoDifference) {
  PlayResult p = play(80, 100);
  p.skip_record = true;
  // No score is needed: nothing is read or written.
  const auto saved = save_play_record(config, p, nullptr, hooks);
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->best_updated);
  EXPECT_EQ(saved->rate_difference, 0.0);
  EXPECT_FALSE(std::filesystem::exists(app_data.record_db()));
}

TEST_F(PlayRecordTest, AFailedWriteIsRolledBackAndKeepsTheStoredBest) {
  const auto score = score_of("Songs/a.zvn");
  ASSERT_TRUE(save_play_record(config, play(50, 60), score, hooks).has_value());
  const auto before = stored_record();
  const auto best_before = score->read()->record;
  // Every later write of the row fails inside the store.
  zorvan_core::test::exec(app_data.record_db(),
                          "CREATE TRIGGER refuse BEFORE INSERT ON Records BEGIN SELECT RAISE(ABORT, 'refused'); END");
  score->write()->record_current = false;
  zorvan_core::test::LogCapture log;
  for (const std::uint32_t perfect : {90u, 20u}) {  // an update that would raise the best, one that would not
    const auto saved = save_play_record(config, play(perfect, 100, 99), score, hooks);
    EXPECT_FALSE(saved.has_value());
  }
  EXPECT_THAT(log.text(), ::testing::HasSubstr("RecordDB の更新に失敗しました。"));
  EXPECT_EQ(stored_record(), before);
  EXPECT_EQ(score->read()->record, best_before);
  EXPECT_FALSE(score->read()->record_current);

  // A first play that cannot be inserted leaves no row and no best record.
  const auto other = score_of("Songs/b.zvn");
  other->write()->score.Key = kKey + 1;
  EXPECT_FALSE(save_play_record(config, play(50, 60), other, hooks).has_value());
  EXPECT_THAT(log.text(), ::testing::HasSubstr("RecordDB への挿入に失敗しました。"));
  EXPECT_FALSE(other->read()->record.has_value());
}

/// Waits for `pid` at most 10 s.
bool reap(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  return false;
}

TEST_F(PlayRecordTest, AProcessKilledWhileSavingLeavesTheOldOrTheNewRecord) {
  const auto score = score_of("Songs/a.zvn");
  ASSERT_TRUE(save_play_record(config, play(50, 60), score, hooks).has_value());
  const auto old_row = stored_record();
  ASSERT_TRUE(old_row);

  // Killed between the write and the commit: the old record.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PlayRecordHooks h{[] { return kTicks + 5; },
                      [&] {
                        const char c = 'w';
                        static_cast<void>(::write(ready[1], &c, 1));
                        ::pause();
                      }};
    static_cast<void>(save_play_record(config, play(95, 100), score, h));
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  ASSERT_TRUE(reap(child));
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(stored_record(), old_row);

  // Killed at any moment of a run of better and better saves: always one whole record of one of the plays
  // (the Perfect count, the max combo and the count map of a play belong together).
  for (int attempt = 0; attempt < 6; ++attempt) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::uint32_t perfect = 51; perfect <= 100; ++perfect) {
        static_cast<void>(save_play_record(config, play(perfect, perfect), score, hooks));
      }
      ::pause();
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * attempt));
    ::kill(child, SIGKILL);
    ASSERT_TRUE(reap(child));
    const auto row = stored_record();
    ASSERT_TRUE(row);
    SCOPED_TRACE(row->Perfect);
    if (row->Perfect == 50) {
      // A later play that was no better keeps the stored best; only the ideal columns may have followed it.
      EXPECT_EQ(row->MaxCombo, old_row->MaxCombo);
      EXPECT_EQ(row->Great, old_row->Great);
      EXPECT_EQ(row->CountMap, old_row->CountMap);
    } else {
      EXPECT_EQ(row->MaxCombo, row->Perfect);
      EXPECT_EQ(row->Great, 100 - row->Perfect);
      EXPECT_EQ(row->CountMap, play(row->Perfect, row->Perfect).current_count_map->read()->to_text());
    }
  }
}

}  // namespace
}  // namespace zorvan_stages::stage08_result
