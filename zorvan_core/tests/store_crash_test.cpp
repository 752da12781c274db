// A child process that upgrades the stores, or writes play records, is killed at random moments; afterwards
// each database must open and hold either the old or the new content, never a half state.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "stored/config/config_body.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/record_dbs/v013/record_db_record.hpp"
#include "stored/score_dbs/score_db.hpp"
#include "stored/score_dbs/v011/score_db_record.hpp"
#include "stored/score_dbs/v012/score_db_record.hpp"
#include "support/db_fixture.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using zorvan_core::stored::record_dbs::RecordDB;
using zorvan_core::stored::record_dbs::RecordDBRecord;
using zorvan_core::stored::score_dbs::ScoreDB;
using zorvan_core::test::columns;
using zorvan_core::test::exec;
using zorvan_core::test::rows;
using zorvan_core::test::TempAppData;
using zorvan_core::test::user_version;
using zorvan_core::test::fs::path;

constexpr int kRows = 300;
constexpr int kWriteKeys = 200;
constexpr const char* kDirVariable = "ZORVAN_STORE_CRASH_DIR";
constexpr const char* kModeVariable = "ZORVAN_STORE_CRASH_MODE";

// --- the child ---

TEST(StoreCrashChild, Work) {
  const char* dir = std::getenv(kDirVariable);
  const char* mode = std::getenv(kModeVariable);
  if (dir == nullptr || mode == nullptr) GTEST_SKIP() << "runs only as the crash test's child process";
  vxk::FolderVariables::set("AppData", dir);
  std::atomic<std::uint32_t> counter{0};
  if (std::string_view(mode) == "upgrade") {
    RecordDB::update_schema(counter);
    EXPECT_TRUE(ScoreDB::update_schema(zorvan_core::stored::config::ConfigBody{}, counter));
    return;
  }
  // Rewrites every record with the next generation number, one transaction per generation, until killed
  // (or until it has run far longer than any test waits).
  const auto stop = std::chrono::steady_clock::now() + 20s;
  for (std::uint32_t generation = 1; std::chrono::steady_clock::now() < stop; ++generation) {
    auto store = RecordDB::open();
    ASSERT_TRUE(store);
    auto tx = zorvan_core::stored::db_common::Transaction::begin(store->connection());
    ASSERT_TRUE(tx);
    for (int key = 1; key <= kWriteKeys; ++key) {
      RecordDBRecord r;
      r.Key = key;
      r.ScorePath = "/songs/" + std::to_string(key);
      r.Perfect = generation;
      r.CountMap = std::string(64, 'C');
      ASSERT_TRUE(r.replace_into(*tx));
    }
    ASSERT_TRUE(tx->commit());
  }
}

// --- the parent ---

pid_t spawn_child(const path& dir, const char* mode) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with(kDirVariable) && !entry.starts_with(kModeVariable)) env_text.emplace_back(entry);
  }
  env_text.push_back(std::string(kDirVariable) + "=" + dir.string());
  env_text.push_back(std::string(kModeVariable) + "=" + mode);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=StoreCrashChild.Work";
  std::string quiet = "--gtest_brief=1";
  char* argv[] = {exe.data(), filter.data(), quiet.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
  return pid;
}

/// Waits for the child with a time-out; a child that outlives it is killed and the test fails.
int wait_child(pid_t pid, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child did not end in time";
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
  return status;
}

void build_old_stores(const TempAppData& app) {
  std::string records =
      "CREATE TABLE Records(ScorePath NVARCHAR NOT NULL, Timestamp TEXT NOT NULL, TotalNotes INTEGER NOT NULL, "
      "Perfect INTEGER NOT NULL, Great INTEGER NOT NULL, Good INTEGER NOT NULL, Ok INTEGER NOT NULL, Miss INTEGER NOT "
      "NULL, MaxCombo INTEGER NOT NULL, CountMap NVARCHAR NOT NULL, AutoLeftCrash INTEGER NOT NULL, AutoHiHat INTEGER "
      "NOT NULL, AutoFoot INTEGER NOT NULL, AutoSnare INTEGER NOT NULL, AutoBass INTEGER NOT NULL, AutoTom1 INTEGER "
      "NOT "
      "NULL, AutoTom2 INTEGER NOT NULL, AutoTom3 INTEGER NOT NULL, AutoRightCrash INTEGER NOT NULL); "
      "PRAGMA user_version = 10; BEGIN;";
  std::string scores = zorvan_core::stored::score_dbs::v011::create_table_sql() + "; PRAGMA user_version = 11; BEGIN;";
  for (int i = 1; i <= kRows; ++i) {
    const path chart = app.write_file("songs/" + std::to_string(i) + ".zvn", "#TITLE " + std::to_string(i) + "\n");
    records += "INSERT INTO Records VALUES ('" + chart.string() + "', '2024-01-02 03:04:05.000000', 100, " +
               std::to_string(i) + ", 0, 0, 0, 0, 50, '" + std::string(64, '7') + "', 0, 0, 0, 0, 0, 0, 0, 0, 0);";
    scores += "INSERT INTO Scores VALUES (" + std::to_string(i) + ", '" + chart.string() +
              "', 'T', 't', 1.5, NULL, NULL, 1,2,3,4,5,6,7,8,9, 1,2,3,4,5,6,7,8,9, NULL, 'A', NULL, -3, " +
              std::to_string(i) + ", 60);";
  }
  exec(app.record_db(), records + "COMMIT;");
  exec(app.score_db(), scores + "COMMIT;");
}

/// Each database is intact and holds one whole version: its version label, its columns and all its rows
/// agree.
void expect_whole(const TempAppData& app) {
  constexpr int kSum = kRows * (kRows + 1) / 2;
  for (const path& db : {app.record_db(), app.score_db()}) {
    ASSERT_EQ(rows(db, "PRAGMA integrity_check")[0][0], "ok") << db;
  }
  const std::int64_t record_version = user_version(app.record_db());
  const std::map<std::int64_t, std::size_t> record_columns = {{10, 19}, {11, 20}, {12, 21}, {13, 24}};
  ASSERT_TRUE(record_columns.contains(record_version)) << record_version;
  EXPECT_EQ(columns(app.record_db(), "Records").size(), record_columns.at(record_version)) << record_version;
  EXPECT_EQ(zorvan_core::test::tables(app.record_db()), std::vector<std::string>{"Records"});
  EXPECT_EQ(rows(app.record_db(), "SELECT count(*), sum(Perfect) FROM Records")[0],
            (zorvan_core::test::Row{std::to_string(kRows), std::to_string(kSum)}));

  const std::int64_t score_version = user_version(app.score_db());
  ASSERT_TRUE(score_version == 11 || score_version == 12) << score_version;
  EXPECT_EQ(columns(app.score_db(), "Scores").size(), score_version == 11 ? 31u : 13u);
  EXPECT_EQ(zorvan_core::test::tables(app.score_db()), std::vector<std::string>{"Scores"});
  EXPECT_EQ(rows(app.score_db(), "SELECT count(*), sum(Rating) FROM Scores")[0],
            (zorvan_core::test::Row{std::to_string(kRows), std::to_string(kSum)}));
}

std::mt19937 seeded_random() {
  const unsigned seed = std::random_device{}();
  std::cout << "random seed " << seed << "\n";
  return std::mt19937(seed);
}

TEST(StoreCrash, AnUpgradeKilledAtAnyMomentLeavesWholeVersions) {
  // One run to the end: how long an upgrade takes, and that it completes.
  std::chrono::steady_clock::duration full{};
  {
    TempAppData app;
    build_old_stores(app);
    const auto start = std::chrono::steady_clock::now();
    const int status = wait_child(spawn_child(app.dir(), "upgrade"), 60s);
    full = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expect_whole(app);
    EXPECT_EQ(user_version(app.record_db()), 13);
    EXPECT_EQ(user_version(app.score_db()), 12);
  }
  auto random = seeded_random();
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(full).count());
  for (int i = 0; i < 12; ++i) {
    TempAppData app;
    build_old_stores(app);
    const pid_t child = spawn_child(app.dir(), "upgrade");
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    wait_child(child, 10s);
    SCOPED_TRACE(i);
    expect_whole(app);
    // The next start finishes what the killed one began, without losing a row.
    std::atomic<std::uint32_t> counter{0};
    RecordDB::update_schema(counter);
    ScoreDB::update_schema(zorvan_core::stored::config::ConfigBody{}, counter);
    EXPECT_EQ(user_version(app.record_db()), 13);
    EXPECT_EQ(user_version(app.score_db()), 12);
    expect_whole(app);
  }
}

TEST(StoreCrash, ARecordWriteKilledAtAnyMomentLeavesOneWholeGeneration) {
  auto random = seeded_random();
  std::uniform_int_distribution<int> moment(0, 400'000);
  for (int i = 0; i < 12; ++i) {
    TempAppData app;
    const pid_t child = spawn_child(app.dir(), "write");
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    wait_child(child, 10s);
    SCOPED_TRACE(i);
    if (!zorvan_core::test::fs::exists(app.record_db())) continue;  // killed before the file was made
    ASSERT_TRUE(RecordDB::open());  // opens after the crash (rolling back a half transaction)
    ASSERT_EQ(rows(app.record_db(), "PRAGMA integrity_check")[0][0], "ok");
    const auto counts = rows(app.record_db(), "SELECT count(*), count(DISTINCT Perfect) FROM Records")[0];
    if (counts[0] != "0") {
      EXPECT_EQ(counts, (zorvan_core::test::Row{std::to_string(kWriteKeys), "1"}));
    }
  }
}

}  // namespace
