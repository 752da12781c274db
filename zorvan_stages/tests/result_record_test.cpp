// The play record: what a first, a worse, an equal and a better play leave in the store and in the score,
// a play that is not recorded, a write that fails inside the store (rolled back, the stored best kept), and a
// process killed while it saves (the row is the old or the new one, never a mix). Work kept for later while
// another program holds the store: plays, deletions and resets replayed in their order, a replay killed and
// tried again, and the writer keeping every held piece so that a quit need not wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include <zorvan_core/tests/support/db_fixture.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include "stage08_result/play_record.hpp"
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/db_common/transaction.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/save_writer.hpp>
#include <zorvan_core/src/held_work/held_work.hpp>
#include <zorvan_core/src/held_work/replay.hpp>
#include <zorvan_core/src/stored/pending_saves/pending_store.hpp>
#include <zorvan_stages_common/src/quick_config_entity.hpp>

namespace zorvan_stages::stage08_result {
namespace {

using zorvan_core::判定種別;
using zorvan_core::play_result::compute_achievement_rate;
using zorvan_core::song_and_score::Score;
using Config = zorvan_core::stored::config::Config;
namespace held_work = zorvan_core::held_work;
namespace pending_saves = zorvan_core::stored::pending_saves;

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
  using held_work::keep_play;
  using held_work::replay_pending_records;
  using pending_saves::pending_records_path;
  const auto score = score_of("Songs/a.zvn");
  ASSERT_TRUE(save_play_record(config, play(50, 60), score, hooks));
  const PlayResult better = play(80, 90, 95);
  // A second later: the store keeps its times to the second.
  const auto pending = merge_play_record(std::nullopt, config, better, kKey, "Songs/a.zvn", kTicks + 10'000'000);
  // Kept twice (two attempts of one save): still one row.
  ASSERT_TRUE(keep_play(pending, better.achievement_rate));
  ASSERT_TRUE(keep_play(pending, better.achievement_rate));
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
  ASSERT_TRUE(keep_play(pending, better.achievement_rate));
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

// ---- work kept while another program holds the store ----

constexpr std::int64_t kOther = kKey + 1;

/// Each chart's stored Perfect count.
std::map<std::int64_t, std::uint32_t> stored_perfects() {
  std::map<std::int64_t, std::uint32_t> rows;
  auto store = zorvan_core::stored::record_dbs::RecordDB::open();
  EXPECT_TRUE(store.has_value());
  if (!store) return rows;
  auto query = store->connection().prepare("SELECT Key, Perfect FROM Records");
  while (query && query->step().value_or(false)) {
    rows[query->column_int64(0)] = static_cast<std::uint32_t>(query->column_int64(1));
  }
  return rows;
}

struct Kept {
  enum Kind { Play, Deletion, Reset } kind;
  std::int64_t key = 0;
  std::uint32_t perfect = 0;
};

void keep(const Kept& k, const Config& config) {
  switch (k.kind) {
    case Kept::Play: {
      const PlayResult p = play(k.perfect, k.perfect);
      ASSERT_TRUE(held_work::keep_play(merge_play_record(std::nullopt, config, p, k.key, "Songs/k.zvn", kTicks),
                                       p.achievement_rate));
      break;
    }
    case Kept::Deletion: ASSERT_TRUE(pending_saves::keep_chart_deletion(k.key)); break;
    case Kept::Reset: ASSERT_TRUE(pending_saves::keep_record_db_reset()); break;
  }
}

struct OrderCase {
  const char* what;
  std::vector<Kept> kept;
  /// What RecordDB holds after the replay; before it, the chart holds 50 Perfects and the other 40.
  std::map<std::int64_t, std::uint32_t> after;
};

const std::vector<OrderCase>& order_cases() {
  static const std::vector<OrderCase> cases = {
      {"plays kept before a deletion go with it", {{Kept::Play, kKey, 80}, {Kept::Deletion, kKey}}, {{kOther, 40}}},
      // Fewer Perfects than stored: only a deletion applied first leaves them.
      {"a play kept after a deletion survives it",
       {{Kept::Deletion, kKey}, {Kept::Play, kKey, 30}},
       {{kKey, 30}, {kOther, 40}}},
      {"a deletion leaves the other charts' plays", {{Kept::Play, kOther, 90}, {Kept::Deletion, kKey}}, {{kOther, 90}}},
      {"a reset removes every play and deletion kept before it",
       {{Kept::Play, kKey, 80}, {Kept::Deletion, kOther}, {Kept::Reset}, {Kept::Play, kOther, 20}},
       {{kOther, 20}}},
      {"plays alone merge into the stored rows",
       {{Kept::Play, kKey, 30}, {Kept::Play, kKey, 70}},
       {{kKey, 70}, {kOther, 40}}},
  };
  return cases;
}

/// A fresh data folder whose RecordDB holds the two charts' plays.
void store_two_charts(const Config& config) {
  for (const auto& [key, perfect] : {std::pair{kKey, 50u}, std::pair{kOther, 40u}}) {
    const auto score = score_of("Songs/s.zvn");
    score->write()->score.Key = key;
    ASSERT_TRUE(save_play_record(config, play(perfect, perfect), score, {[] { return kTicks; }, {}}));
  }
}

TEST_F(PlayRecordTest, KeptWorkIsReplayedInTheOrderItWasAskedFor) {
  for (const OrderCase& c : order_cases()) {
    SCOPED_TRACE(c.what);
    zorvan_core::test::TempAppData folder;
    store_two_charts(config);
    for (const Kept& k : c.kept) keep(k, config);
    const auto replayed = held_work::replay_pending_records();
    ASSERT_TRUE(replayed) << replayed.error().to_string();
    EXPECT_EQ(stored_perfects(), c.after);
    EXPECT_FALSE(std::filesystem::exists(pending_saves::pending_records_path()));
    // Once done, nothing is applied again.
    EXPECT_EQ(held_work::replay_pending_records().value_or(99), 0u);
  }
}

// A replay killed at any moment leaves what the next one finishes as if it had not been cut short.
TEST_F(PlayRecordTest, AReplayKilledIsFinishedByTheNextToTheSameEnd) {
  for (const OrderCase& c : order_cases()) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      SCOPED_TRACE(::testing::Message() << c.what << ", killed after " << 2 * attempt << " ms");
      zorvan_core::test::TempAppData folder;
      store_two_charts(config);
      for (const Kept& k : c.kept) keep(k, config);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        static_cast<void>(held_work::replay_pending_records());
        ::pause();
        ::_exit(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
      ::kill(child, SIGKILL);
      ASSERT_TRUE(reap(child));
      const auto replayed = held_work::replay_pending_records();
      ASSERT_TRUE(replayed) << replayed.error().to_string();
      EXPECT_EQ(stored_perfects(), c.after);
    }
  }
}

/// What a pending store holds on disk, as it is written: the plays in RecordDB's own form, and the
/// deletions and resets as `Held` rows of kind 1 and 2 (a reset with key 0). A store of an older version
/// has no `Held` table.
struct OnDisk {
  const char* what;
  bool with_held_table;
  std::vector<std::pair<std::int64_t, std::int64_t>> held;    // (Kind, Key) in their order
  std::vector<std::pair<std::int64_t, std::uint32_t>> plays;  // (Key, Perfect)
  std::map<std::int64_t, std::uint32_t> after;
};

void write_pending_store(const OnDisk& file, const Config& config) {
  const auto path = pending_saves::pending_records_path();
  std::string sql = zorvan_core::stored::record_dbs::v013::create_table_sql() + "; PRAGMA user_version = 13;";
  if (file.with_held_table) {
    sql += "CREATE TABLE Held (Seq INTEGER PRIMARY KEY AUTOINCREMENT, Kind INTEGER NOT NULL, Key INTEGER NOT NULL);";
  }
  for (const auto& [kind, key] : file.held) {
    sql += "INSERT INTO Held (Kind, Key) VALUES (" + std::to_string(kind) + ", " + std::to_string(key) + ");";
  }
  zorvan_core::test::exec(path, sql);
  auto connection = zorvan_core::test::connect(path);
  for (const auto& [key, perfect] : file.plays) {
    auto transaction = zorvan_core::stored::db_common::Transaction::begin(connection);
    ASSERT_TRUE(transaction);
    const PlayResult p = play(perfect, perfect);
    ASSERT_TRUE(merge_play_record(std::nullopt, config, p, key, "Songs/k.zvn", kTicks).replace_into(*transaction));
    ASSERT_TRUE(transaction->commit());
  }
}

// A pending store an earlier build left (a quit while another program held RecordDB) is written by the
// next start as that build would have written it, and the work kept now lies on disk as it did then.
TEST_F(PlayRecordTest, APendingStoreOfAnEarlierBuildIsWrittenAndKeptWorkLiesOnDiskAsBefore) {
  const std::vector<OnDisk> files = {
      {"a deletion, then a play", true, {{1, kKey}}, {{kKey, 30}}, {{kKey, 30}, {kOther, 40}}},
      {"a reset, then a play", true, {{2, 0}}, {{kOther, 20}}, {{kOther, 20}}},
      {"plays only, without a Held table", false, {}, {{kOther, 90}}, {{kKey, 50}, {kOther, 90}}},
  };
  for (const OnDisk& file : files) {
    SCOPED_TRACE(file.what);
    zorvan_core::test::TempAppData folder;
    store_two_charts(config);
    write_pending_store(file, config);
    const auto replayed = held_work::replay_pending_records();
    ASSERT_TRUE(replayed) << replayed.error().to_string();
    EXPECT_EQ(*replayed, file.held.size() + file.plays.size());
    EXPECT_EQ(stored_perfects(), file.after);
    EXPECT_FALSE(std::filesystem::exists(pending_saves::pending_records_path()));
  }
  zorvan_core::test::TempAppData folder;
  ASSERT_TRUE(pending_saves::keep_chart_deletion(kKey));
  ASSERT_TRUE(pending_saves::keep_record_db_reset());
  ASSERT_TRUE(pending_saves::keep_chart_deletion(kOther));
  const auto path = pending_saves::pending_records_path();
  EXPECT_EQ(zorvan_core::test::rows(path, "SELECT Kind, Key FROM Held ORDER BY Seq"),
            (std::vector<zorvan_core::test::Row>{{"2", "0"}, {"1", std::to_string(kOther)}}));
  EXPECT_EQ(zorvan_core::test::user_version(path), 13);
}

// A kept row of a kind this build does not know (a damaged file, a later build's work) is never replayed: the
// chart's records stay, the row stays in the store for a build that knows it, and the log says so. What else
// was kept is written as usual.
TEST_F(PlayRecordTest, KeptWorkOfAnUnknownKindLeavesTheRecordsAndStaysKept) {
  for (const std::int64_t kind : {0, 3, 99, -1}) {
    SCOPED_TRACE(::testing::Message() << "kind " << kind);
    zorvan_core::test::TempAppData folder;
    store_two_charts(config);
    write_pending_store({"", true, {{kind, kKey}, {1, kOther}}, {{kOther, 20}}, {}}, config);
    zorvan_core::test::LogCapture log;
    const auto replayed = held_work::replay_pending_records();
    ASSERT_TRUE(replayed) << replayed.error().to_string();
    EXPECT_EQ(*replayed, 2u);
    EXPECT_EQ(stored_perfects(), (std::map<std::int64_t, std::uint32_t>{{kKey, 50}, {kOther, 20}}));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("不明なため、実行せずに残します"));
    const auto path = pending_saves::pending_records_path();
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::vector<zorvan_core::test::Row> left{{std::to_string(kind), std::to_string(kKey)}};
    EXPECT_EQ(zorvan_core::test::rows(path, "SELECT Kind, Key FROM Held"), left);
    // Replayed again (the next start), it is still left as it is.
    EXPECT_EQ(held_work::replay_pending_records().value_or(99), 0u);
    EXPECT_EQ(stored_perfects(), (std::map<std::int64_t, std::uint32_t>{{kKey, 50}, {kOther, 20}}));
    EXPECT_EQ(zorvan_core::test::rows(path, "SELECT Kind, Key FROM Held"), left);
  }
}

/// Holds RecordDB as another program would, until dropped.
struct HeldStore {
  vxk::sqlite::Connection connection;
  static HeldStore hold(const std::filesystem::path& path) {
    auto c = vxk::sqlite::Connection::open(path);
    EXPECT_TRUE(c.has_value());
    EXPECT_TRUE(c->execute_batch("BEGIN EXCLUSIVE"));
    return HeldStore{std::move(*c)};
  }
  void let_go() { EXPECT_TRUE(connection.execute_batch("COMMIT")); }
};

TEST_F(PlayRecordTest, AReplayWhileTheStoreIsHeldLeavesEverythingForTheNextTime) {
  store_two_charts(config);
  for (const Kept& k : {Kept{Kept::Play, kKey, 80}, Kept{Kept::Deletion, kKey}, Kept{Kept::Play, kKey, 30}}) {
    keep(k, config);
  }
  auto held = HeldStore::hold(app_data.record_db());
  const auto busy = held_work::replay_pending_records();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code(), vxk::sqlite::kBusy);
  held.let_go();
  EXPECT_EQ(stored_perfects(), (std::map<std::int64_t, std::uint32_t>{{kKey, 50}, {kOther, 40}}));
  ASSERT_TRUE(held_work::replay_pending_records());
  EXPECT_EQ(stored_perfects(), (std::map<std::int64_t, std::uint32_t>{{kKey, 30}, {kOther, 40}}));
}

// Through the writer: a play, the chart's deletion and a later play, all asked while another program holds
// RecordDB, each keep themselves (none waits behind the held one), so that the quit's test for "only kept
// work is left" holds; once the lock lets go, all are written in order and each one's `finished` is called.
TEST_F(PlayRecordTest, WorkHeldBehindHeldWorkKeepsItselfAndIsWrittenInOrderOnceTheStoreIsFree) {
  store_two_charts(config);
  auto held = HeldStore::hold(app_data.record_db());
  auto writer = std::make_shared<zorvan_core::stored::SaveWriter>();
  held_work::HeldWork writer_work(writer);
  const auto chart = score_of("Songs/a.zvn");
  auto told = std::make_shared<std::atomic<int>>(0);
  const auto play_work = [&](std::uint32_t perfect) {
    held_work::RecordWork work;
    const PlayResult p = play(perfect, perfect);
    work.write = [this, chart, p]() -> vxk::Result<void> {
      auto saved = save_play_record(config, p, chart, hooks);
      if (!saved) return std::unexpected(saved.error());
      return {};
    };
    work.keep = [this, p] {
      return held_work::keep_play(merge_play_record(std::nullopt, config, p, kKey, "Songs/a.zvn", kTicks),
                                  p.achievement_rate);
    };
    work.finished = [told](const vxk::Result<void>& done) { told->fetch_add(done ? 1 : 100); };
    return work;
  };
  writer_work.run_record_work(play_work(80));
  held_work::RecordWork deletion;
  deletion.write = [chart] { return zorvan_stages_common::quick_config::delete_chart_records(chart); };
  deletion.keep = [] { return pending_saves::keep_chart_deletion(kKey); };
  deletion.finished = [told](const vxk::Result<void>& done) { told->fetch_add(done ? 1 : 100); };
  writer_work.run_record_work(std::move(deletion));
  writer_work.run_record_work(play_work(30));

  const auto only_kept_left = [&] {
    const auto status = writer->status();
    return !status.held.empty() && status.held.size() == status.pending.size() &&
           writer_work.kept() >= status.held.size();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!only_kept_left() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(only_kept_left()) << "pending: " << writer->status().pending.size();
  EXPECT_EQ(told->load(), 0);

  held.let_go();
  ASSERT_TRUE(writer->wait_idle(vxk::Duration::from_secs(10)));
  EXPECT_EQ(stored_perfects(), (std::map<std::int64_t, std::uint32_t>{{kKey, 30}, {kOther, 40}}));
  EXPECT_EQ(told->load(), 3);
  EXPECT_EQ(writer_work.kept(), 0u);
  EXPECT_FALSE(std::filesystem::exists(pending_saves::pending_records_path()));
  writer->dispose(vxk::Duration::from_secs(10));
}

// A ScoreDB reset held for a second keeps itself for the next start and counts as kept for the quit; the lock
// let go, it is done while the program runs and nothing is left for the next start.
TEST_F(PlayRecordTest, AHeldScoreDBResetKeepsItselfAndIsDoneOnceTheStoreIsFree) {
  auto writer = std::make_shared<zorvan_core::stored::SaveWriter>();
  held_work::HeldWork writer_work(writer);
  auto free = std::make_shared<std::atomic<bool>>(false);
  auto told = std::make_shared<std::atomic<int>>(0);
  writer_work.run_score_db_reset(
      [free]() -> vxk::Result<void> {
        if (!free->load()) return vxk::fail(vxk::sqlite::kBusy, "database is locked");
        return {};
      },
      [told](const vxk::Result<void>& done) { told->fetch_add(done ? 1 : 100); }, {});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (writer_work.kept() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(writer_work.kept(), 1u);
  EXPECT_EQ(writer->status().held.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(pending_saves::pending_score_db_reset_path()));
  free->store(true);
  ASSERT_TRUE(writer->wait_idle(vxk::Duration::from_secs(10)));
  EXPECT_EQ(told->load(), 1);
  EXPECT_EQ(writer_work.kept(), 0u);
  EXPECT_FALSE(std::filesystem::exists(pending_saves::pending_score_db_reset_path()));
  writer->dispose(vxk::Duration::from_secs(10));
}

// A ScoreDB reset kept for the next start is done there once, and then forgotten.
TEST_F(PlayRecordTest, AKeptScoreDBResetIsDoneOnceAtTheNextStart) {
  int resets = 0;
  const auto reset = [&]() -> vxk::Result<void> {
    ++resets;
    return {};
  };
  EXPECT_EQ(held_work::replay_score_db_reset(reset).value_or(true), false);
  ASSERT_TRUE(pending_saves::keep_score_db_reset());
  ASSERT_TRUE(pending_saves::keep_score_db_reset());
  const auto busy = [] { return vxk::Result<void>(vxk::fail(vxk::sqlite::kBusy, "held")); };
  EXPECT_FALSE(held_work::replay_score_db_reset(busy));
  EXPECT_TRUE(std::filesystem::exists(pending_saves::pending_score_db_reset_path())) << "still held: kept";
  EXPECT_EQ(held_work::replay_score_db_reset(reset).value_or(false), true);
  EXPECT_EQ(held_work::replay_score_db_reset(reset).value_or(true), false);
  EXPECT_EQ(resets, 1);
}

}  // namespace
}  // namespace zorvan_stages::stage08_result
