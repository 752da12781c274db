#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "song_and_score/score.hpp"
#include "stored/db_common/store_file.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/record_dbs/v011/record_db_record.hpp"
#include "stored/record_dbs/v012/record_db_record.hpp"
#include "stored/record_dbs/v013/record_db_record.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/old_stores.hpp"

namespace {

using namespace zorvan_core::stored::record_dbs;
using zorvan_core::stored::db_common::Transaction;
using zorvan_core::test::columns;
using zorvan_core::test::exec;
using zorvan_core::test::kV10Table;
using zorvan_core::test::LogCapture;
using zorvan_core::test::Row;
using zorvan_core::test::rows;
using zorvan_core::test::TempAppData;
using zorvan_core::test::user_version;
using zorvan_core::test::v10_row;

const std::string kZeroMap(64, '0');
const std::string kMapA = "0123456789ABC" + std::string(51, 'C');

std::string signed_key_of(const zorvan_core::test::fs::path& path) {
  auto key = zorvan_core::song_and_score::compute_score_key(path.string());
  EXPECT_TRUE(key);
  return std::to_string(static_cast<std::int64_t>(*key));
}

/// The table's CREATE text as SQLite keeps it, with the "IF NOT EXISTS" that it drops put back.
std::string stored_sql(const zorvan_core::test::fs::path& path) {
  std::string sql = rows(path, "SELECT sql FROM sqlite_master WHERE name='Records'")[0][0];
  return sql.replace(0, 12, "CREATE TABLE IF NOT EXISTS");
}

std::vector<std::string> columns_of_current() {
  return {"Key",           "ScorePath", "Timestamp",      "TotalNotes",   "Perfect",    "Great",
          "Good",          "Ok",        "Miss",           "MaxCombo",     "CountMap",   "IdealCountMap",
          "AutoLeftCrash", "AutoHiHat", "AutoFoot",       "AutoSnare",    "AutoBass",   "AutoTom1",
          "AutoTom2",      "AutoTom3",  "AutoRightCrash", "IdealPerfect", "IdealGreat", "IdealMaxCombo"};
}

TEST(RecordDbOpen, CreatesTheCurrentTableInANewFile) {
  TempAppData app;
  auto store = RecordDB::open();
  ASSERT_TRUE(store);
  EXPECT_EQ(stored_sql(app.record_db()), v013::create_table_sql());
  EXPECT_EQ(v013::create_table_sql().size(), 705u);
  EXPECT_EQ(v013::replace_into_sql().size(), 302u);
  EXPECT_EQ(user_version(app.record_db()), 13);
  EXPECT_TRUE(rows(app.record_db(), "SELECT * FROM Records").empty());
}

TEST(RecordDbOpen, LeavesAnExistingTableAndAddsAMissingOne) {
  struct Case {
    const char* setup;
    std::int64_t version_after;
    std::vector<std::string> columns_after;
  };
  const Case cases[] = {
      {"CREATE TABLE Records(x); PRAGMA user_version = 0;", 0, {"x"}},
      {"CREATE TABLE Other(a); PRAGMA user_version = 7;", 13, columns_of_current()},
  };
  for (const auto& c : cases) {
    TempAppData app;
    exec(app.record_db(), c.setup);
    ASSERT_TRUE(RecordDB::open()) << c.setup;
    EXPECT_EQ(user_version(app.record_db()), c.version_after) << c.setup;
    EXPECT_EQ(columns(app.record_db(), "Records"), c.columns_after) << c.setup;
  }
}

TEST(RecordDbOpen, AFileThatIsNoDatabaseIsKeptAsABackupAndANewStoreCreated) {
  TempAppData app;
  const std::string garbage(4096, 'x');
  app.write_file("RecordDB.sqlite3", garbage);
  LogCapture log;
  ASSERT_TRUE(RecordDB::open());
  EXPECT_TRUE(log.contains("RecordDB のオープンに失敗しました。新規に生成します。"));
  EXPECT_EQ(user_version(app.record_db()), 13);
  const auto backups = app.backups_of(app.record_db());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(zorvan_core::test::fs::file_size(backups[0]), garbage.size());
}

// An empty file is a store whose first write never reached the disk (a kill as it was made, a full disk): it
// holds nothing, so it is made anew without a backup, and the title is told nothing. A journal left beside it
// goes with it.
TEST(RecordDbOpen, AnEmptyFileIsMadeAnewWithNoBackupNorWord) {
  TempAppData app;
  static_cast<void>(zorvan_core::stored::db_common::take_set_aside_stores());
  for (const std::string& journal : {std::string(), std::string(512, '\0'), std::string(8704, 'j')}) {
    app.write_file("RecordDB.sqlite3", "");
    if (!journal.empty()) app.write_file("RecordDB.sqlite3-journal", journal);
    ASSERT_TRUE(RecordDB::open()) << journal.size();
    EXPECT_EQ(user_version(app.record_db()), 13);
    EXPECT_TRUE(app.backups_of(app.record_db()).empty());
    EXPECT_FALSE(zorvan_core::test::fs::exists(app.record_db().string() + "-journal")) << journal.size();
    EXPECT_TRUE(zorvan_core::stored::db_common::take_set_aside_stores().empty());
    zorvan_core::test::fs::remove(app.record_db());
  }
}

// A journal whose header begins with zeros is not hot and SQLite leaves it: the open removes it, while a store
// another connection holds keeps its journal. (A hot journal is SQLite's own to play back.) Such a journal is
// left by a kill as a transaction ended (the header zeroed), or before the journal was synced (its magic and
// count still zero, the rest of its header and its pages written).
TEST(RecordDbOpen, AJournalWithAZeroedHeaderIsRemovedWhenTheStoreIsFree) {
  TempAppData app;
  ASSERT_TRUE(RecordDB::open());
  const std::string journal = app.record_db().string() + "-journal";
  std::string unsynced(8720, '\x5A');
  unsynced.replace(0, 12, std::string(12, '\0'));
  const auto stale = [&] { std::ofstream(journal, std::ios::binary) << std::string(512, '\0'); };
  // Not synced yet: the store itself is as it was.
  std::ofstream(journal, std::ios::binary) << unsynced;
  {
    LogCapture log;
    ASSERT_TRUE(RecordDB::open());
    EXPECT_FALSE(zorvan_core::test::fs::exists(journal));
    EXPECT_EQ(user_version(app.record_db()), 13);
  }
  {
    stale();
    auto other = vxk::sqlite::Connection::open(app.record_db());
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
    // Held: the store opens for reading, and the journal stays.
    static_cast<void>(RecordDB::open(std::chrono::milliseconds{100}));
    EXPECT_TRUE(zorvan_core::test::fs::exists(journal));
    ASSERT_TRUE(other->execute_batch("COMMIT"));
  }
  stale();
  LogCapture log;
  ASSERT_TRUE(RecordDB::open());
  EXPECT_FALSE(zorvan_core::test::fs::exists(journal));
  EXPECT_TRUE(log.contains("使われなくなったジャーナルファイルを削除しました。"));
}

/// A version-10 store with rows that exercise every rule of the three steps.
struct V10Store {
  TempAppData app;
  zorvan_core::test::fs::path a, b, c, f;
  V10Store() {
    a = app.write_file("songs/a.zvn", "#TITLE A\n");
    b = app.write_file("songs/b.zvn", "#TITLE A\n");  // the same contents as a: the same key
    c = app.write_file("songs/c.zvn", "#TITLE C\n");
    f = app.write_file("songs/f.zvn", "#TITLE F\n");
    exec(app.record_db(),
         std::string(kV10Table) +
             v10_row(a.string(), "05/01/2024 21:03:07.250000", "100, 90, 5, 3, 1, 1, 50", kMapA,
                     "0, 0, 0, 0, 0, 0, 0, 0, 0") +
             v10_row(b.string(), "2023-12-31 23:59:59.123456", "200, 180, 10, 5, 3, 2, 120", kMapA,
                     "1, 0, 0, 0, 0, 0, 0, 0, 1") +
             v10_row(c.string(), "2020-01-02 03:04:05.000000", "10, 9, 1, 0, 0, 0, 10", "0123456789",
                     "0, 0, 0, 0, 0, 0, 0, 0, 0") +
             v10_row((app.dir() / "gone.zvn").string(), "2020-01-02 03:04:05.000000", "1, 1, 0, 0, 0, 0, 1", kMapA,
                     "0, 0, 0, 0, 0, 0, 0, 0, 0") +
             v10_row(c.string(), "2020-01-02 03:04:05.000000", "1, 1, 0, 0, 0, -1, 1", kMapA,
                     "0, 0, 0, 0, 0, 0, 0, 0, 0") +
             v10_row(f.string(), "yesterday", "7, 6, 1, 0, 0, 0, 7", kMapA, "0, 0, 0, 0, 0, 0, 0, 0, 2"));
  }
};

TEST(RecordDbUpdate, BringsAVersion10StoreToVersion13RowForRow) {
  V10Store store;
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  RecordDB::update_schema(counter);

  const auto& path = store.app.record_db();
  EXPECT_EQ(user_version(path), 13);
  EXPECT_EQ(zorvan_core::test::tables(path), std::vector<std::string>{"Records"});
  EXPECT_EQ(stored_sql(path), v013::create_table_sql());
  // 10 to 11: five readable rows (the negative Miss is not); 11 to 12: four whose file exists; 12 to 13: three
  // once a and b, of the same contents, share a key (b, converted later, wins).
  EXPECT_EQ(counter.load(), 5u + 4u + 3u);
  // What each song's record keeps: its counts and auto columns as stored, its time year first, no ideal count
  // map, and as ideal figures its own Perfect, Great and MaxCombo.
  const auto got = rows(path,
                        "SELECT Key, ScorePath, Timestamp, "
                        "TotalNotes || ' ' || Perfect || ' ' || Great || ' ' || Good || ' ' || Ok || ' ' || Miss || "
                        "' ' || MaxCombo, CountMap, IdealCountMap, "
                        "AutoLeftCrash || ' ' || AutoHiHat || ' ' || AutoFoot || ' ' || AutoSnare || ' ' || AutoBass "
                        "|| ' ' || AutoTom1 || ' ' || AutoTom2 || ' ' || AutoTom3 || ' ' || AutoRightCrash, "
                        "IdealPerfect || ' ' || IdealGreat || ' ' || IdealMaxCombo "
                        "FROM Records ORDER BY ScorePath");
  struct Kept {
    const zorvan_core::test::fs::path& song;
    const char* timestamp;
    const char* counts;
    std::string count_map;
    const char* autos;
    const char* ideal;
  };
  const Kept kept[] = {
      // a and b share a key: b's record, converted later, is the one kept.
      {store.b, "2023-12-31 23:59:59.123456", "200 180 10 5 3 2 120", kMapA, "1 0 0 0 0 0 0 0 1", "180 10 120"},
      // Its second row, with a negative Miss, could not be read; the time moves a microsecond through a double.
      {store.c, "2020-01-02 03:04:04.999999", "10 9 1 0 0 0 10", "0123456789", "0 0 0 0 0 0 0 0 0", "9 1 10"},
      // A time that does not read becomes tick 0's.
      {store.f, "1677-09-21 00:12:43.145224", "7 6 1 0 0 0 7", kMapA, "0 0 0 0 0 0 0 0 2", "6 1 7"},
  };
  std::vector<Row> expected;
  for (const Kept& k : kept) {
    expected.push_back(
        {signed_key_of(k.song), k.song.string(), k.timestamp, k.counts, k.count_map, kZeroMap, k.autos, k.ideal});
  }
  EXPECT_EQ(got, expected);

  EXPECT_TRUE(log.contains("RecordDB のバージョンは v010 です。"));
  EXPECT_TRUE(log.contains("RecordDB を v011 にアップデートしました。"));
  EXPECT_TRUE(log.contains("RecordDB を v012 にアップデートしました。"));
  EXPECT_TRUE(log.contains("RecordDB を v013 にアップデートしました。"));
  // The word, then twice the text written for tick 0, which lies before the earliest time that converts.
  EXPECT_EQ(log.count("Timestamp の解析に失敗しました。"), 3u);
}

TEST(RecordDbUpdate, TimestampsAreRewrittenYearFirstThroughTheirTickValue) {
  struct Case {
    const char* stored;
    const char* written;
  };
  // Both conversions pass through a double, so the last digit may move by a microsecond or two.
  const Case cases[] = {
      {"12/31/2023 23:59:59.123456", "2023-12-31 23:59:59.123456"},
      {"2023-12-31 23:59:59.123456", "2023-12-31 23:59:59.123456"},
      {"09/20/2020 16:30:53.096033", "2020-09-20 16:30:53.096032"},
      {"2023-12-31 23:59:59.000001", "2023-12-31 23:59:59.000000"},
      {"", "1677-09-21 00:12:43.145224"},
  };
  for (const auto& c : cases) {
    TempAppData app;
    exec(app.record_db(),
         std::string(kV10Table) + v10_row("/x", c.stored, "1, 1, 0, 0, 0, 0, 1", kMapA, "0, 0, 0, 0, 0, 0, 0, 0, 0"));
    std::atomic<std::uint32_t> counter{0};
    ASSERT_EQ(RecordDB::upgrade_to_v011(counter), 11);
    EXPECT_EQ(rows(app.record_db(), "SELECT Timestamp FROM Records")[0][0], c.written) << c.stored;
  }
}

TEST(RecordDbUpdate, EachStepTurnsAnEmptyTableIntoAnEmptyTableOfTheNextVersion) {
  using Step = vxk::Result<std::int32_t> (*)(std::atomic<std::uint32_t>&);
  struct Case {
    std::string old_table;
    Step step;
    std::int32_t reached;
    std::string new_table;
  };
  const Case cases[] = {
      {kV10Table, &RecordDB::upgrade_to_v011, 11, v011::create_table_sql()},
      {v011::create_table_sql() + "; PRAGMA user_version = 11;", &RecordDB::upgrade_to_v012, 12,
       v012::create_table_sql()},
      {v012::create_table_sql() + "; PRAGMA user_version = 12;", &RecordDB::upgrade_to_v013, 13,
       v013::create_table_sql()},
  };
  EXPECT_EQ(v011::create_table_sql().size(), 612u);
  EXPECT_EQ(v011::replace_into_sql().size(), 259u);
  EXPECT_EQ(v012::create_table_sql().size(), 620u);
  EXPECT_EQ(v012::replace_into_sql().size(), 265u);
  for (const auto& c : cases) {
    TempAppData app;
    exec(app.record_db(), c.old_table);
    std::atomic<std::uint32_t> counter{7};
    EXPECT_EQ(c.step(counter), c.reached);
    EXPECT_EQ(user_version(app.record_db()), c.reached);
    EXPECT_EQ(stored_sql(app.record_db()), c.new_table);
    EXPECT_EQ(rows(app.record_db(), "SELECT count(*) FROM Records")[0][0], "0");
    EXPECT_EQ(counter.load(), 7u);
  }
}

TEST(RecordDbUpdate, OtherVersionsAreLeftAlone) {
  for (const int version : {0, 9, 13, 14}) {
    TempAppData app;
    exec(app.record_db(),
         std::string(kV10Table) + "PRAGMA user_version = " + std::to_string(version) + ";" +
             v10_row("/x", "2020-01-02 03:04:05.000000", "1, 1, 0, 0, 0, 0, 1", kMapA, "0, 0, 0, 0, 0, 0, 0, 0, 0"));
    LogCapture log;
    std::atomic<std::uint32_t> counter{0};
    RecordDB::update_schema(counter);
    EXPECT_EQ(user_version(app.record_db()), version);
    EXPECT_EQ(rows(app.record_db(), "SELECT count(*) FROM Records")[0][0], "1");
    EXPECT_TRUE(log.contains(fmt::format("RecordDB のバージョンは v{:03} です。", version)));
    EXPECT_FALSE(log.contains("アップデート"));
  }
}

TEST(RecordDbUpdate, AFailedStepRollsBackAndKeepsTheWholeFileAsABackup) {
  V10Store store;
  const auto& path = store.app.record_db();
  exec(path, "CREATE TABLE PrevRecords(x)");  // makes the rename fail
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  RecordDB::update_schema(counter);

  EXPECT_TRUE(log.contains("テーブルの改名に失敗しました。"));
  EXPECT_TRUE(log.contains("v011 へのアップデートに失敗しました。"));
  EXPECT_FALSE(log.contains("v012"));
  EXPECT_FALSE(zorvan_core::test::fs::exists(path));
  const auto backups = store.app.backups_of(path);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(user_version(backups[0]), 10);
  EXPECT_EQ(rows(backups[0], "SELECT count(*) FROM Records")[0][0], "6");
  EXPECT_EQ(columns(backups[0], "Records").size(), 19u);

  // The next open starts a new store.
  ASSERT_TRUE(RecordDB::open());
  EXPECT_EQ(user_version(path), 13);
}

TEST(RecordDbUpdate, ABusyDatabaseFailsTheStepAndStaysWhereItIs) {
  V10Store store;
  const auto& path = store.app.record_db();
  auto other = zorvan_core::test::connect(path);
  ASSERT_TRUE(other.execute_batch("BEGIN IMMEDIATE"));  // holds the write lock
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  RecordDB::update_schema(counter);  // waits out the busy time-out (twice: the step and the backup)
  EXPECT_TRUE(log.contains("v011 へのアップデートに失敗しました。"));
  ASSERT_TRUE(other.execute_batch("ROLLBACK"));

  EXPECT_TRUE(store.app.backups_of(path).empty());
  EXPECT_EQ(user_version(path), 10);
  EXPECT_EQ(rows(path, "SELECT count(*) FROM Records")[0][0], "6");
  EXPECT_EQ(zorvan_core::test::tables(path), std::vector<std::string>{"Records"});

  // Once the lock is gone the next start upgrades it.
  RecordDB::update_schema(counter);
  EXPECT_EQ(user_version(path), 13);
}

TEST(RecordDbUpdate, AnErrorWhileReadingTheOldRowsFailsTheStepInsteadOfDroppingThem) {
  TempAppData app;
  std::string sql = std::string(kV10Table) + "BEGIN;";
  for (int i = 0; i < 2000; ++i) {
    sql += v10_row("/songs/" + std::to_string(i) + ".zvn", "2020-01-02 03:04:05.000000", "1, 1, 0, 0, 0, 0, 1", kMapA,
                   "0, 0, 0, 0, 0, 0, 0, 0, 0");
  }
  exec(app.record_db(), sql + "COMMIT;");
  // Damage one page in the middle of the table: reading stops there with an error of SQLite, not with a row
  // that the reader rejects.
  const auto pages = std::stoll(rows(app.record_db(), "PRAGMA page_count")[0][0]);
  const auto page_size = std::stoll(rows(app.record_db(), "PRAGMA page_size")[0][0]);
  {
    std::fstream file(app.record_db(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((pages / 2) * page_size);
    const std::string garbage(static_cast<std::size_t>(page_size), '\xFF');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  EXPECT_FALSE(RecordDB::upgrade_to_v011(counter));
  EXPECT_TRUE(log.contains("Statement::query に失敗しました。"));
  EXPECT_EQ(user_version(app.record_db()), 10);
  EXPECT_EQ(zorvan_core::test::tables(app.record_db()), std::vector<std::string>{"Records"});
  EXPECT_EQ(columns(app.record_db(), "Records").size(), 19u);
}

TEST(RecordDbUpdate, AFailedCommitLeavesTheOldTableWithItsOldVersion) {
  V10Store store;
  const auto& path = store.app.record_db();
  auto reader = zorvan_core::test::connect(path);
  ASSERT_TRUE(reader.execute_batch("BEGIN"));
  auto reading = reader.prepare("SELECT * FROM Records");
  ASSERT_TRUE(reading && *reading->step());  // holds a read lock, so the commit cannot write
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  EXPECT_FALSE(RecordDB::upgrade_to_v011(counter));  // waits out the busy time-out at the commit
  EXPECT_TRUE(log.contains("コミットに失敗しました。"));
  reading = vxk::fail("released");
  ASSERT_TRUE(reader.execute_batch("COMMIT"));

  EXPECT_EQ(user_version(path), 10);
  EXPECT_EQ(columns(path, "Records").size(), 19u);
  EXPECT_EQ(rows(path, "SELECT count(*) FROM Records")[0][0], "6");
  EXPECT_EQ(zorvan_core::test::tables(path), std::vector<std::string>{"Records"});
}

TEST(RecordDbUpdate, ATableAlreadyInTheNewFormOnlyGetsItsVersion) {
  // An older program wrote the version after its commit; when that write failed, the rebuilt table was left
  // with the old version. Running the step again must not read it with the old reader.
  TempAppData app;
  const auto chart = app.write_file("songs/a.zvn", "#TITLE A\n");
  exec(app.record_db(), v013::create_table_sql() + "; PRAGMA user_version = 12; INSERT INTO Records VALUES (5, '" +
                            chart.string() + "', '2020-01-02 03:04:05.000000', 1, 2, 3, 4, 5, 6, 7, '" + kMapA +
                            "', '" + kMapA + "', 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 9, 10);");
  std::atomic<std::uint32_t> counter{0};
  RecordDB::update_schema(counter);
  EXPECT_EQ(user_version(app.record_db()), 13);
  EXPECT_EQ(rows(app.record_db(), "SELECT Key, IdealPerfect FROM Records"), (std::vector<Row>{{"5", "8"}}));
  EXPECT_EQ(counter.load(), 0u);
}

TEST(RecordDbRecord, WritesAndReadsBackEveryField) {
  TempAppData app;
  auto store = RecordDB::open();
  ASSERT_TRUE(store);
  RecordDBRecord r;
  r.Key = -1234567890123456789;
  r.ScorePath = "/songs/ü.zvn";
  r.Timestamp = 133485407871234560;  // 2023-12-31 23:59:47.123456
  r.TotalNotes = 4294967295u;
  r.Perfect = 1;
  r.Great = 2;
  r.Good = 3;
  r.Ok = 4;
  r.Miss = 5;
  r.MaxCombo = 6;
  r.CountMap = kMapA;
  r.IdealCountMap = kZeroMap;
  r.AutoLeftCrash = 1;
  r.AutoRightCrash = 1;
  r.IdealPerfect = 7;
  r.IdealGreat = 8;
  r.IdealMaxCombo = 9;
  RecordDBRecord second = r;
  second.Perfect = 99;
  {
    auto tx = Transaction::begin(store->connection());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(r.replace_into(*tx));
    ASSERT_TRUE(second.replace_into(*tx));  // the same key: replaces the row
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(rows(app.record_db(), "SELECT count(*), TotalNotes, Timestamp FROM Records"),
            (std::vector<Row>{{"1", "4294967295", "2023-12-31 23:59:47.123456"}}));
  auto back = RecordDBRecord::read_by_key(store->connection(), r.Key);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, second);
  auto missing = RecordDBRecord::read_by_key(store->connection(), r.Key + 1);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST(RecordDbRecord, ReadingRulesOfAStoredRow) {
  struct Case {
    const char* timestamp;
    const char* total_notes;
    bool readable;
    std::int64_t ticks;
    bool logged;
  };
  const Case cases[] = {
      {"'12/31/2023 23:59:59.123456'", "1", true, 133485407991234560, false},
      {"'2023-12-31 23:59:59.123456'", "1", true, 133485407991234560, false},
      {"'05/01/2024 21:03:07.250000'", "4294967295", true, 133590709872500000, false},
      {"'not a time'", "1", true, 0, true},
      {"NULL", "1", false, 0, false},
      {"20231231", "1", false, 0, false},
      {"'2023-12-31 23:59:59.123456'", "-1", false, 0, false},
      {"'2023-12-31 23:59:59.123456'", "4294967296", false, 0, false},
      {"'2023-12-31 23:59:59.123456'", "1.0", false, 0, false},
  };
  for (const auto& c : cases) {
    TempAppData app;
    exec(app.record_db(),
         "CREATE TABLE Records(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x);"
         "INSERT INTO Records VALUES (1, '/p', " +
             std::string(c.timestamp) + ", " + c.total_notes +
             ", 0, 0, 0, 0, 0, 0, 'm', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
    auto connection = zorvan_core::test::connect(app.record_db());
    auto query = connection.prepare("SELECT * FROM Records");
    ASSERT_TRUE(query && *query->step());
    LogCapture log;
    auto record = RecordDBRecord::from_row(*query);
    EXPECT_EQ(record.has_value(), c.readable) << c.timestamp << " " << c.total_notes;
    if (record) {
      EXPECT_EQ(record->Timestamp, c.ticks) << c.timestamp;
    }
    EXPECT_EQ(log.contains("Timestamp の解析に失敗しました。"), c.logged) << c.timestamp;
  }
}

TEST(RecordDbRecord, DeletesOneRecordOrAll) {
  TempAppData app;
  auto store = RecordDB::open();
  ASSERT_TRUE(store);
  {
    auto tx = Transaction::begin(store->connection());
    ASSERT_TRUE(tx);
    for (std::int64_t key : {1, 2, 3}) {
      RecordDBRecord r;
      r.Key = key;
      ASSERT_TRUE(r.replace_into(*tx));
    }
    ASSERT_TRUE(RecordDB::delete_record(2, *tx));
    ASSERT_TRUE(RecordDB::delete_record(42, *tx));  // no such record: still a success
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(rows(app.record_db(), "SELECT Key FROM Records ORDER BY Key"), (std::vector<Row>{{"1"}, {"3"}}));
  LogCapture log;
  ASSERT_TRUE(RecordDB::delete_all_records());
  EXPECT_TRUE(log.contains("成績データベースの全レコード（2件）を削除しました。"));
  ASSERT_TRUE(RecordDB::delete_all_records());
  EXPECT_TRUE(log.contains("成績データベースの全レコード（0件）を削除しました。"));
}

}  // namespace
