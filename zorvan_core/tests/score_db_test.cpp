#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include <zscformat/src/score/score.hpp>

#include "song_and_score/score.hpp"
#include "stored/config/config.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/score_dbs/score_db.hpp"
#include "stored/score_dbs/v009/score_db_record.hpp"
#include "stored/score_dbs/v010/score_db_record.hpp"
#include "stored/score_dbs/v011/score_db_record.hpp"
#include "stored/score_dbs/v012/score_db_record.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/old_stores.hpp"

namespace {

using namespace zorvan_core::stored::score_dbs;
using zorvan_core::stored::db_common::Transaction;
using zorvan_core::test::columns;
using zorvan_core::test::exec;
using zorvan_core::test::kV8Table;
using zorvan_core::test::LogCapture;
using zorvan_core::test::Row;
using zorvan_core::test::rows;
using zorvan_core::test::TempAppData;
using zorvan_core::test::user_version;
using zorvan_core::test::v8_row;
using zorvan_core::test::fs::path;
using zscformat::score::ChipKind;
using zscformat::score::ZscfScore;

// A chart of two bars at 120 BPM with a tempo change to 150, four snare notes and a bass note.
constexpr const char* kChart =
    "#TITLE Fixture\n#ARTIST Someone\n#DLEVEL 35\n#BPM 120\n#BPM01 150\n#00012: 01010101\n#00113: 01\n#00108: 01\n";

std::string stored_sql(const path& db) {
  std::string sql = rows(db, "SELECT sql FROM sqlite_master WHERE name='Scores'")[0][0];
  return sql.replace(0, 12, "CREATE TABLE IF NOT EXISTS");
}

std::string signed_key_of(const path& file) {
  auto key = zorvan_core::song_and_score::compute_score_key(file.string());
  EXPECT_TRUE(key);
  return std::to_string(static_cast<std::int64_t>(*key));
}

std::uint32_t duration_of_file(const path& file) {
  auto score = ZscfScore::from_file(file);
  EXPECT_TRUE(score);
  return duration_of(*score);
}

TEST(ScoreDbOpen, CreatesTheCurrentTableOrLeavesAnExistingOne) {
  EXPECT_EQ(v012::create_table_sql().size(), 346u);
  EXPECT_EQ(v012::replace_into_sql().size(), 158u);
  EXPECT_EQ(v011::replace_into_sql().size(), 684u);
  EXPECT_EQ(v010::create_table_sql().size(), 1138u);
  EXPECT_EQ(v010::replace_into_sql().size(), 678u);
  EXPECT_EQ(
      v011::create_table_sql(),
      "CREATE TABLE IF NOT EXISTS Scores( Key INTEGER NOT NULL PRIMARY KEY, ScorePath NVARCHAR NOT NULL, Title "
      "NVARCHAR NOT NULL, LastWriteTime NVARCHAR NOT NULL, Level NUMERIC NOT NULL, MinBPM NUMERIC, MaxBPM NUMERIC, "
      "TotalNotes_Drummers_LeftCymbal INTEGER NOT NULL, TotalNotes_Drummers_HiHat INTEGER NOT NULL, "
      "TotalNotes_Drummers_LeftPedal INTEGER NOT NULL, TotalNotes_Drummers_Snare INTEGER NOT NULL, "
      "TotalNotes_Drummers_Bass INTEGER NOT NULL, TotalNotes_Drummers_HighTom INTEGER NOT NULL, "
      "TotalNotes_Drummers_LowTom INTEGER NOT NULL, TotalNotes_Drummers_FloorTom INTEGER NOT NULL, "
      "TotalNotes_Drummers_RightCymbal INTEGER NOT NULL, TotalNotes_Gamers_LeftCymbal INTEGER NOT NULL, "
      "TotalNotes_Gamers_HiHat INTEGER NOT NULL, TotalNotes_Gamers_LeftPedal INTEGER NOT NULL, "
      "TotalNotes_Gamers_Snare INTEGER NOT NULL, TotalNotes_Gamers_Bass INTEGER NOT NULL, TotalNotes_Gamers_HighTom "
      "INTEGER NOT NULL, TotalNotes_Gamers_LowTom INTEGER NOT NULL, TotalNotes_Gamers_FloorTom INTEGER NOT NULL, "
      "TotalNotes_Gamers_RightCymbal INTEGER NOT NULL, PreImage NVARCHAR, Artist NVARCHAR, PreSound NVARCHAR, "
      "BGMAdjust INTEGER NOT NULL, Rating INTEGER NOT NULL, Duration INTEGER NOT NULL)");
  struct Case {
    const char* setup;
    std::int64_t version_after;
    bool current_table;
  };
  const Case cases[] = {
      {"", 12, true},
      {"CREATE TABLE Scores(x); PRAGMA user_version = 9;", 9, false},
      {"CREATE TABLE Other(a); PRAGMA user_version = 3;", 12, true},
  };
  for (const auto& c : cases) {
    TempAppData app;
    if (*c.setup != 0) exec(app.score_db(), c.setup);
    ASSERT_TRUE(ScoreDB::open()) << c.setup;
    EXPECT_EQ(user_version(app.score_db()), c.version_after) << c.setup;
    EXPECT_EQ(stored_sql(app.score_db()) == v012::create_table_sql(), c.current_table) << c.setup;
  }
}

TEST(ScoreDbOpen, AFileThatIsNoDatabaseIsKeptAsABackup) {
  TempAppData app;
  app.write_file("ScoreDB.sqlite3", std::string(3000, 'z'));
  ASSERT_TRUE(ScoreDB::open());
  EXPECT_EQ(user_version(app.score_db()), 12);
  EXPECT_EQ(app.backups_of(app.score_db()).size(), 1u);
}

TEST(ScoreDbUpdate, ADamagedFileIsSetAsideAndMadeAnew) {
  const struct {
    std::string_view name;
    std::function<void(std::string&)> apply;
  } cases[] = {
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"junk", [](std::string& b) { b.assign(b.size(), '\x5A'); }},
      {"junk header", [](std::string& b) { std::fill_n(b.begin(), 100, '\x5A'); }},
      {"four junk pages in the middle", [](std::string& b) { std::fill_n(b.begin() + 40 * 4096, 4 * 4096, '\x5A'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppData app;
    ASSERT_TRUE(ScoreDB::open());
    exec(app.score_db(),
         "CREATE TABLE Filler(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
         "INSERT INTO Filler SELECT hex(randomblob(100)) FROM n;");
    std::string bytes;
    {
      std::ifstream in(app.score_db(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 60u * 4096);
    c.apply(bytes);
    app.write_file("ScoreDB.sqlite3", bytes);

    LogCapture log;
    std::atomic<std::uint32_t> counter{0};
    EXPECT_TRUE(ScoreDB::update_schema(zorvan_core::stored::config::Config::default_(), counter));
    EXPECT_TRUE(log.contains("warning データベースファイルが壊れています。退避して新しく作り直します。")) << log.text();
    ASSERT_EQ(app.backups_of(app.score_db()).size(), 1u);
    ASSERT_TRUE(ScoreDB::open());
    EXPECT_EQ(rows(app.score_db(), "PRAGMA integrity_check")[0][0], "ok");
    EXPECT_EQ(user_version(app.score_db()), 12);
  }

  // A sound file stays where it is.
  TempAppData app;
  ASSERT_TRUE(ScoreDB::open());
  std::atomic<std::uint32_t> counter{0};
  EXPECT_FALSE(ScoreDB::update_schema(zorvan_core::stored::config::Config::default_(), counter));
  EXPECT_TRUE(app.backups_of(app.score_db()).empty());
}

/// A version-8 store: two loadable charts, one missing chart, one row without an artist.
struct V8Store {
  TempAppData app;
  path a, d;
  V8Store() {
    a = app.write_file("songs/a.zvn", kChart);
    d = app.write_file("songs/d.zvn", std::string(kChart) + "#00211: 01\n");
    exec(app.score_db(), std::string(kV8Table) + v8_row(a.string(), "05/01/2023 12:34:56.000000", "'Art'") +
                             v8_row((app.dir() / "songs/gone.zvn").string(), "2023-05-01 12:34:56.000000", "'x'") +
                             v8_row(a.string() + ".other", "2023-05-01 12:34:56.000000", "NULL") +
                             v8_row(d.string(), "", "''", "2147483647, 4294967295"));
  }
};

TEST(ScoreDbUpdate, BringsAVersion8StoreToVersion12RowForRow) {
  V8Store store;
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  const auto config = zorvan_core::stored::config::Config::default_();
  EXPECT_TRUE(ScoreDB::update_schema(config, counter));

  const path& db = store.app.score_db();
  EXPECT_EQ(user_version(db), 12);
  EXPECT_EQ(zorvan_core::test::tables(db), std::vector<std::string>{"Scores"});
  EXPECT_EQ(stored_sql(db), v012::create_table_sql());
  EXPECT_EQ(counter.load(), 2u * 4u);
  // Level is bound as a real; the column's NUMERIC affinity keeps an integral value as an integer.
  const auto got = rows(db,
                        "SELECT Key, ScorePath, Title, LastWriteTime, Level, typeof(Level), MinBPM, MaxBPM, PreImage, "
                        "Artist, PreSound, BGMAdjust, Rating, Duration FROM Scores ORDER BY ScorePath");
  const std::vector<Row> expected = {
      {signed_key_of(store.a), store.a.string(), "T", "2023-05-01 12:34:56.000000", "3", "integer", "NULL", "NULL",
       "NULL", "Art", "pre.ogg", "-5", "4", std::to_string(duration_of_file(store.a))},
      {signed_key_of(store.d), store.d.string(), "T", "1677-09-21 00:12:43.145224", "3", "integer", "NULL", "NULL",
       "NULL", "", "pre.ogg", "2147483647", "4294967295", std::to_string(duration_of_file(store.d))},
  };
  EXPECT_EQ(got, expected);
  EXPECT_GT(duration_of_file(store.d), duration_of_file(store.a));

  EXPECT_TRUE(log.contains("ScoreDB のバージョンは 008 です。"));
  for (const char* v : {"v009", "v010", "v011", "v012"}) {
    EXPECT_TRUE(log.contains(fmt::format("ScoreDB を {} にアップデートしました。", v))) << v;
  }
  EXPECT_TRUE(log.contains("譜面ファイルの読み込みに失敗しました。"));
  EXPECT_TRUE(log.contains(", [$(AppData)/songs/gone.zvn]"));
  EXPECT_EQ(log.count("Timestamp の解析に失敗しました。"), 1u);
}

TEST(ScoreDbUpdate, EachStepTurnsAnEmptyTableIntoAnEmptyTableOfTheNextVersion) {
  using Step = vxk::Result<std::int32_t> (*)(std::atomic<std::uint32_t>&);
  struct Case {
    std::string old_table;
    Step step;
    std::int32_t reached;
    std::size_t columns;
  };
  static const auto config = zorvan_core::stored::config::Config::default_();
  const Case cases[] = {
      {kV8Table, [](std::atomic<std::uint32_t>& c) { return ScoreDB::upgrade_to_v009(c); }, 9, 21},
      {v009::create_table_sql() + "; PRAGMA user_version = 9;",
       [](std::atomic<std::uint32_t>& c) { return ScoreDB::upgrade_to_v010(config, c); }, 10, 30},
      {v010::create_table_sql() + "; PRAGMA user_version = 10;",
       [](std::atomic<std::uint32_t>& c) { return ScoreDB::upgrade_to_v011(config, c); }, 11, 31},
      {v011::create_table_sql() + "; PRAGMA user_version = 11;",
       [](std::atomic<std::uint32_t>& c) { return ScoreDB::upgrade_to_v012(config, c); }, 12, 13},
  };
  for (const auto& c : cases) {
    TempAppData app;
    exec(app.score_db(), c.old_table);
    std::atomic<std::uint32_t> counter{7};
    EXPECT_EQ(c.step(counter), c.reached);
    EXPECT_EQ(user_version(app.score_db()), c.reached);
    EXPECT_EQ(columns(app.score_db(), "Scores").size(), c.columns) << c.reached;
    EXPECT_EQ(rows(app.score_db(), "SELECT count(*) FROM Scores")[0][0], "0");
    EXPECT_EQ(counter.load(), 7u);
  }
}

TEST(ScoreDbUpdate, Version10KeepsTheOldTotalsForDrummersAndCountsThoseForGamers) {
  TempAppData app;
  const path chart = app.write_file("songs/a.zvn", kChart);
  exec(app.score_db(), v009::create_table_sql() + "; PRAGMA user_version = 9; INSERT INTO Scores VALUES ('" +
                           chart.string() +
                           "', 'T', 't', 3, 100, 150, 11, 12, 13, 14, 15, 16, 17, 18, 19, NULL, 'A', NULL, 0, 0, 60);");
  std::atomic<std::uint32_t> counter{0};
  ASSERT_EQ(ScoreDB::upgrade_to_v010(zorvan_core::stored::config::Config::default_(), counter), 10);
  EXPECT_EQ(counter.load(), 1u);
  EXPECT_EQ(rows(app.score_db(),
                 "SELECT TotalNotes_Drummers_LeftCymbal, TotalNotes_Drummers_RightCymbal, TotalNotes_Gamers_Snare, "
                 "TotalNotes_Gamers_Bass, TotalNotes_Gamers_HiHat, MinBPM, Duration FROM Scores"),
            (std::vector<Row>{{"11", "19", "4", "1", "0", "100", "60"}}));
}

TEST(ScoreDbUpdate, OtherVersionsAreLeftAlone) {
  for (const int version : {3, 12, 13}) {
    TempAppData app;
    exec(app.score_db(), std::string(kV8Table) + "PRAGMA user_version = " + std::to_string(version) + ";");
    LogCapture log;
    std::atomic<std::uint32_t> counter{0};
    EXPECT_FALSE(ScoreDB::update_schema(zorvan_core::stored::config::Config::default_(), counter));
    EXPECT_EQ(user_version(app.score_db()), version);
    EXPECT_TRUE(log.contains(fmt::format("ScoreDB のバージョンは {:03} です。", version)));
    EXPECT_FALSE(log.contains("アップデート"));
  }
}

TEST(ScoreDbUpdate, AFailedFirstStepKeepsTheFileAsABackup) {
  V8Store store;
  exec(store.app.score_db(), "CREATE TABLE PrevScores(x)");
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  EXPECT_FALSE(ScoreDB::update_schema(zorvan_core::stored::config::Config::default_(), counter));
  EXPECT_TRUE(log.contains("テーブルの改名に失敗しました。"));
  EXPECT_TRUE(log.contains("v009 へのアップデートに失敗しました。"));
  const auto backups = store.app.backups_of(store.app.score_db());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(user_version(backups[0]), 8);
  EXPECT_EQ(rows(backups[0], "SELECT count(*) FROM Scores")[0][0], "4");
  ASSERT_TRUE(ScoreDB::open());
  EXPECT_EQ(user_version(store.app.score_db()), 12);
}

TEST(ScoreDbUpdate, AnUnreadableChartStopsTheKeyStepAndKeepsEveryRow) {
  TempAppData app;
  const path readable = app.write_file("songs/a.zvn", kChart);
  std::filesystem::create_directories(app.dir() / "songs/folder.zvn");  // exists, cannot be read as a file
  exec(app.score_db(), v010::create_table_sql() + "; PRAGMA user_version = 10;");
  const std::string values =
      "'T', '2023-05-01 12:34:56', 3, NULL, NULL, 1,2,3,4,5,6,7,8,9, 1,2,3,4,5,6,7,8,9, NULL, "
      "'A', NULL, 0, 0, 0)";
  exec(app.score_db(), "INSERT INTO Scores VALUES ('" + readable.string() + "', " + values +
                           "; INSERT INTO Scores VALUES ('" + (app.dir() / "songs/folder.zvn").string() + "', " +
                           values);
  LogCapture log;
  std::atomic<std::uint32_t> counter{0};
  auto reached = ScoreDB::upgrade_to_v011(zorvan_core::stored::config::Config::default_(), counter);
  EXPECT_FALSE(reached);
  EXPECT_TRUE(log.contains("主キーの生成に失敗しました。"));
  EXPECT_EQ(user_version(app.score_db()), 10);
  EXPECT_EQ(rows(app.score_db(), "SELECT count(*) FROM Scores")[0][0], "2");
  EXPECT_EQ(zorvan_core::test::tables(app.score_db()), std::vector<std::string>{"Scores"});
}

TEST(ScoreDbUpdate, ATableAlreadyInTheNewFormKeepsItsRows) {
  TempAppData app;
  exec(app.score_db(),
       v012::create_table_sql() +
           "; PRAGMA user_version = 11; INSERT INTO Scores VALUES (-9, '/p', 'T', 't', 1.5, NULL, NULL, "
           "NULL, 'A', NULL, 250, 5, 100);");
  std::atomic<std::uint32_t> counter{0};
  EXPECT_TRUE(ScoreDB::update_schema(zorvan_core::stored::config::Config::default_(), counter));
  EXPECT_EQ(user_version(app.score_db()), 12);
  EXPECT_EQ(rows(app.score_db(), "SELECT Key, BGMAdjust, Rating FROM Scores"), (std::vector<Row>{{"-9", "250", "5"}}));
}

TEST(ScoreDbNotes, GamersTotalsFollowTheAutoPlaySettings) {
  TempAppData app;
  auto score = ZscfScore::from_file(app.write_file("a.zvn", kChart));
  ASSERT_TRUE(score);
  auto config = zorvan_core::stored::config::Config::default_();
  using L = zorvan_core::表示レーン種別;
  auto manual = ScoreDB::count_total_notes(config, *score);
  EXPECT_EQ(manual.size(), 10u);
  EXPECT_EQ(manual[L::Snare], 4u);
  EXPECT_EQ(manual[L::Bass], 1u);
  config.AutoPlay[zorvan_core::stored::config::AutoPlay種別::Snare] = true;  // some, not all, lanes automatic
  auto some_auto = ScoreDB::count_total_notes(config, *score);
  EXPECT_EQ(some_auto[L::Snare], 0u);
  EXPECT_EQ(some_auto[L::Bass], 1u);
}

TEST(ScoreDbRecord, IsBuiltFromAChart) {
  TempAppData app;
  const path file = app.write_file("songs/a.zvn", kChart);
  auto record = ScoreDBRecord::from_file(file.string());
  ASSERT_TRUE(record);
  EXPECT_EQ(std::to_string(record->Key), signed_key_of(file));
  EXPECT_EQ(record->ScorePath, file.string());
  EXPECT_EQ(record->Title, "Fixture");
  EXPECT_EQ(record->Artist, "Someone");
  EXPECT_EQ(record->MinBPM, 120.0);
  EXPECT_EQ(record->MaxBPM, 150.0);
  EXPECT_FALSE(record->PreImage);
  EXPECT_FALSE(record->PreSound);
  EXPECT_EQ(record->BGMAdjust, 0);
  EXPECT_EQ(record->Rating, 0u);
  EXPECT_EQ(record->LastWriteTime.size(), 19u);

  LogCapture log;
  EXPECT_FALSE(ScoreDBRecord::from_file((app.dir() / "missing.zvn").string()));
  EXPECT_TRUE(log.contains("譜面ファイルの読み込みに失敗しました。"));
}

TEST(ScoreDbRecord, BpmRangeAndDurationOfTheChipList) {
  struct Case {
    std::vector<std::pair<ChipKind, double>> chips;  // kind and BPM; time = the BPM value for the others
    std::optional<double> min, max;
    std::uint32_t duration;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{}, 120.0, 120.0, 0},
      {{{ChipKind::BPM, 150.0}}, 150.0, 150.0, 150},
      {{{ChipKind::BPM, 90.0}, {ChipKind::BPM, 180.0}, {ChipKind::BPM, 120.0}}, 90.0, 180.0, 120},
      {{{ChipKind::BPM, nan}, {ChipKind::Snare, 125.9}}, 120.0, 120.0, 125},
      {{{ChipKind::Snare, -3.0}}, 120.0, 120.0, 0},
      {{{ChipKind::Snare, 5e9}}, 120.0, 120.0, 4294967295u},
      {{{ChipKind::Snare, nan}}, 120.0, 120.0, 0},
  };
  TempAppData app;
  for (const auto& c : cases) {
    ZscfScore score;
    score.score_path = app.write_file("c.zvn", "x");
    for (const auto& [kind, value] : c.chips) {
      zscformat::score::Chip chip;
      chip.kind = kind;
      chip.bpm = value;
      chip.time = value;
      score.chips.push_back(chip);
    }
    auto record = ScoreDBRecord::new_(score);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->MinBPM, c.min);
    EXPECT_EQ(record->MaxBPM, c.max);
    EXPECT_EQ(record->Duration, c.duration);
  }
}

TEST(ScoreDbRecord, LastWriteTimeDropsTheFraction) {
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 1;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  const auto time = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(800);
  EXPECT_EQ(v012::format_last_write_time(time), "2024-03-01 09:05:07");
}

ScoreDBRecord sample() {
  ScoreDBRecord r;
  r.Key = std::numeric_limits<std::int64_t>::min() + 5;
  r.ScorePath = "/songs/a.zvn";
  r.Title = "";
  r.LastWriteTime = "2024-03-01 09:05:07";
  r.Level = 8.5;
  r.Artist = "";
  r.BGMAdjust = -5;
  r.Rating = 4294967295u;
  r.Duration = 125;
  return r;
}

TEST(ScoreDbRecord, WritesAndReadsBackARow) {
  TempAppData app;
  auto store = ScoreDB::open();
  ASSERT_TRUE(store);
  ScoreDBRecord r = sample();
  {
    auto tx = Transaction::begin(store->connection());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(r.replace_into(*tx));
    r.Level = 9.0;
    ASSERT_TRUE(r.replace_into(*tx));  // the same key replaces the row
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(
      rows(app.score_db(), "SELECT count(*), MinBPM, PreImage, Artist, typeof(Artist), Rating, BGMAdjust FROM Scores"),
      (std::vector<Row>{{"1", "NULL", "NULL", "", "text", "4294967295", "-5"}}));
  auto query = store->connection().prepare("SELECT * FROM Scores WHERE Key = ?1");
  ASSERT_TRUE(query);
  ASSERT_TRUE(query->bind(1, r.Key));
  ASSERT_TRUE(*query->step());
  auto back = ScoreDBRecord::from_row(*query);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  query = zorvan_core::test::connect(app.score_db()).prepare("SELECT 1");  // release before deleting
  {
    auto tx = Transaction::begin(store->connection());
    ASSERT_TRUE(tx);
    EXPECT_TRUE(ScoreDB::delete_record(r.Key, *tx));
    EXPECT_TRUE(ScoreDB::delete_record(77, *tx));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(rows(app.score_db(), "SELECT count(*) FROM Scores")[0][0], "0");
  LogCapture log;
  EXPECT_TRUE(ScoreDB::delete_all_records());
  EXPECT_TRUE(log.contains("譜面データベースの全レコード（0件）を削除しました。"));
}

TEST(ScoreDbRecord, WritingFailsCleanly) {
  TempAppData app;
  {
    auto store = ScoreDB::open();
    ASSERT_TRUE(store);
    auto statement = store->connection().prepare(
        "REPLACE INTO Scores VALUES (:Kex, :ScorePath, :Title, :LastWriteTime, :Level, :MinBPM, :MaxBPM, :PreImage, "
        ":Artist, :PreSound, :BGMAdjust, :Rating, :Duration)");
    ASSERT_TRUE(statement);
    auto written = sample().bind_and_execute(*statement);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find(":Key"), std::string::npos);
    EXPECT_EQ(rows(app.score_db(), "SELECT count(*) FROM Scores")[0][0], "0");
  }
  // A table of version 11 does not take the current REPLACE: an empty failure, nothing written.
  TempAppData old;
  exec(old.score_db(), v011::create_table_sql());
  auto store = ScoreDB::open();
  ASSERT_TRUE(store);
  auto tx = Transaction::begin(store->connection());
  ASSERT_TRUE(tx);
  auto written = sample().replace_into(*tx);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), 0);
}

TEST(ScoreDbRecord, RowsThatBreakTheTypesAreRefused) {
  const char* cases[] = {
      "-1, '/p', 'T', 't', 1, NULL, NULL, NULL, NULL, NULL, 0, 0, 0",          // Artist NULL
      "-1, '/p', 'T', 't', 1, NULL, NULL, NULL, 'A', NULL, 0, -1, 0",          // negative Rating
      "-1, '/p', 'T', 't', 1, NULL, NULL, NULL, 'A', NULL, 2147483648, 0, 0",  // BGMAdjust beyond i32
      "-1, '/p', 'T', 't', 'x', NULL, NULL, NULL, 'A', NULL, 0, 0, 0",         // Level as text
      "-1, '/p', 'T', 't', 1, NULL, NULL, x'00', 'A', NULL, 0, 0, 0",          // PreImage as a blob
      "1.5, '/p', 'T', 't', 1, NULL, NULL, NULL, 'A', NULL, 0, 0, 0",          // Key as a real
  };
  for (const char* values : cases) {
    TempAppData app;
    exec(app.score_db(),
         "CREATE TABLE Scores(a,b,c,d,e,f,g,h,i,j,k,l,m); INSERT INTO Scores VALUES (" + std::string(values) + ")");
    auto connection = zorvan_core::test::connect(app.score_db());
    auto query = connection.prepare("SELECT * FROM Scores");
    ASSERT_TRUE(query && *query->step());
    EXPECT_FALSE(ScoreDBRecord::from_row(*query)) << values;
  }
}

TEST(ScoreDbRecord, MessagePackForms) {
  const ScoreDBRecord r = sample();
  msgpack::sbuffer map_buffer;
  msgpack::packer<msgpack::sbuffer> map_packer(map_buffer);
  r.serialize(map_packer, true);
  const std::string bytes(map_buffer.data(), map_buffer.size());
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x8D\xA3Key", 5));
  EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0xD3);  // a negative key as int 64

  msgpack::sbuffer array_buffer;
  msgpack::packer<msgpack::sbuffer> array_packer(array_buffer);
  r.serialize(array_packer, false);
  EXPECT_EQ(static_cast<unsigned char>(array_buffer.data()[0]), 0x9D);

  for (const msgpack::sbuffer* buffer : {&map_buffer, &array_buffer}) {
    auto handle = msgpack::unpack(buffer->data(), buffer->size());
    auto back = ScoreDBRecord::from_msgpack(handle.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
  }

  // A further key in the map is skipped.
  msgpack::sbuffer extra;
  msgpack::packer<msgpack::sbuffer> extra_packer(extra);
  extra_packer.pack_map(14);
  extra_packer.pack(std::string("Unknown"));
  extra_packer.pack(1);
  msgpack::sbuffer body;
  msgpack::packer<msgpack::sbuffer> body_packer(body);
  r.serialize(body_packer, true);
  extra.write(body.data() + 1, body.size() - 1);
  auto handle = msgpack::unpack(extra.data(), extra.size());
  auto back = ScoreDBRecord::from_msgpack(handle.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

}  // namespace
