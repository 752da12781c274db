/*
 * Runs the SQLite wrapper against real files: opening and versioning a database, two connections
 * competing for its lock, and prepared statements with their cache. Each test declares its
 * temporary folder before its connections, so they are closed before the folder is removed. Where
 * a failure is also logged, the test checks both the returned error and the captured log text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <thread>

#include "core/folder_variables.hpp"
#include "core/sqlite_db.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace vxk;

TEST(SQLiteDB, NewFileHasVersionZeroAndVersionsSurviveReopening) {
  test::TempDir dir;
  const auto path = dir.path() / "ScoreDB.sqlite3";
  {
    // The surrounding block closes this connection, so the loop below has to find the version in
    // the file.
    auto db = SQLiteDB::open(path);
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    EXPECT_TRUE(std::filesystem::exists(path));
    // SQLite starts a new database at user_version 0.
    EXPECT_EQ(db->get_user_version().value(), 0);
    ASSERT_TRUE(db->set_user_version(12).has_value());
    EXPECT_EQ(db->get_user_version().value(), 12);
  }
  // The version is a signed 32-bit value, hence a negative number and both limits. 12 comes first
  // and is not written again, so that pass reads what the block above stored.
  for (const std::int32_t version :
       {12, -3, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    {
      auto db = SQLiteDB::open(path).value();
      if (version != 12) {
        ASSERT_TRUE(db.set_user_version(version).has_value());
      }
    }
    // Read through a fresh connection, so the value cannot come from the state of the one that
    // wrote it.
    auto reopened = SQLiteDB::open(path).value();
    EXPECT_EQ(reopened.get_user_version().value(), version);
  }
}

TEST(SQLiteDB, OpenFailureLogsTheMaskedPath) {
  test::TempDir dir;
  // Maps the variable to the folder used below, which is why the log is expected to show
  // $(AppData) in place of the real path.
  FolderVariables::set("AppData", (dir.path() / "Zorvan4").string());
  test::LogCapture log;
  auto db = SQLiteDB::open(dir.path() / "Zorvan4" / "ScoreDB.sqlite3");  // the folder does not exist
  ASSERT_FALSE(db.has_value());
  // The system's own answer, so that the player is told the folder is gone.
  EXPECT_EQ(db.error().code(), hresult::from_win32(ENOENT));
  EXPECT_NE(db.error().message().find("unable to open database file"), std::string::npos) << db.error().message();
  const std::string text = log.text();
  EXPECT_NE(text.find("error sqlite3_open_v2: unable to open database file"), std::string::npos) << text;
  EXPECT_NE(text.find("error SQLiteDB ファイルへの接続または新規生成に失敗しました。[$(AppData)/ScoreDB.sqlite3]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(dir.path().string()), std::string::npos) << "unmasked path in the log: " << text;

  // The explicit length keeps the embedded zero in the path. Passed on as a C string it would end
  // after "a" and name a different file, so the open must fail.
  EXPECT_FALSE(SQLiteDB::open(std::string("a\0b", 3)).has_value());
}

TEST(SQLiteDB, VersionFailuresAreLoggedAndReturnEFail) {
  test::TempDir dir;
  const auto path = dir.path() / "RecordDB.sqlite3";
  auto db = SQLiteDB::open(path).value();
  ASSERT_TRUE(db.set_user_version(7).has_value());

  // Another connection holds the write lock: the update waits for the busy timeout, then fails.
  auto other = SQLiteDB::open(path).value();
  // An exclusive transaction keeps out readers as well as writers here, so the version read below
  // fails along with the update.
  ASSERT_TRUE(other.Connection.execute_batch("BEGIN EXCLUSIVE").has_value());
  // Replaces the default timeout, which both the failing update and the failing read would
  // otherwise sit through.
  sqlite3_busy_timeout(db.Connection.handle(), 10);  // keep the test fast
  test::LogCapture log;
  auto set = db.set_user_version(8);
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().code(), hresult::E_FAIL);
  auto get = db.get_user_version();
  ASSERT_FALSE(get.has_value());
  EXPECT_EQ(get.error().code(), hresult::E_FAIL);
  const std::string text = log.text();
  EXPECT_NE(text.find("error user_version の更新に失敗しました。database is locked"), std::string::npos) << text;
  EXPECT_NE(text.find("error user_version の取得に失敗しました。database is locked"), std::string::npos) << text;

  // The lock has to be released before the last read can succeed.
  ASSERT_TRUE(other.Connection.execute_batch("ROLLBACK").has_value());
  EXPECT_EQ(db.get_user_version().value(), 7);  // the failed write left the old version
}

TEST(SQLiteDB, ConnectionWaitsForAnotherWriterUpToTheBusyTimeout) {
  test::TempDir dir;
  const auto path = dir.path() / "busy.sqlite3";
  auto a = SQLiteDB::open(path).value();
  auto b = SQLiteDB::open(path).value();
  // Taken before the thread starts, so `b` is certain to meet the lock.
  ASSERT_TRUE(a.Connection.execute_batch("BEGIN EXCLUSIVE").has_value());
  // b's default busy timeout is 5 s: it must still be waiting when a commits 200 ms later.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Until the join, only this thread uses `a` while the main thread uses `b`.
    ASSERT_TRUE(a.Connection.execute_batch("COMMIT").has_value());
  });
  // The clock starts after the thread does, so part of its 200 ms may already have passed; the
  // check therefore asks for only 150 ms.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(b.set_user_version(5).has_value());
  // Joined before `a` is used again on this thread; a thread still joinable at destruction would
  // also end the process.
  writer.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(a.get_user_version().value(), 5);
}

TEST(SQLiteConnection, StatementsAndTheirCache) {
  test::TempDir dir;
  auto db = SQLiteDB::open(dir.path() / "t.sqlite3").value();
  auto& c = db.Connection;
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t(k INTEGER PRIMARY KEY, s TEXT, r REAL, b BLOB);").has_value());

  {
    // Parameters are found by name here. The block ends the statement's use, so the next request
    // for the same text can be served from the cache.
    auto insert = c.prepare_cached("INSERT INTO t VALUES(:k, :s, :r, :b)").value();
    const std::uint8_t blob[] = {1, 2, 3};
    ASSERT_TRUE(insert.bind(insert.parameter_index(":k").value(), std::int64_t{1}).has_value());
    ASSERT_TRUE(insert.bind(insert.parameter_index(":s").value(), std::string_view("曲")).has_value());
    ASSERT_TRUE(insert.bind(insert.parameter_index(":r").value(), 1.5).has_value());
    ASSERT_TRUE(insert.bind(insert.parameter_index(":b").value(), std::span<const std::uint8_t>(blob)).has_value());
    ASSERT_TRUE(insert.execute().has_value());
    // SQLite itself answers 0 for an unknown parameter name; the wrapper turns that into an error.
    EXPECT_FALSE(insert.parameter_index(":missing").has_value());
  }
  {
    // Back from the cache with its bindings cleared: the row gets NULLs.
    auto insert = c.prepare_cached("INSERT INTO t VALUES(:k, :s, :r, :b)").value();
    // Parameter indexes count from 1, while the column indexes used below count from 0.
    ASSERT_TRUE(insert.bind(1, std::int64_t{2}).has_value());
    ASSERT_TRUE(insert.execute().has_value());
  }
  auto select = c.prepare("SELECT k, s, r FROM t ORDER BY k").value();
  // `step` gives true while there is a row to read and false once the rows run out.
  ASSERT_TRUE(select.step().value());
  EXPECT_EQ(select.column_int64(0), 1);
  EXPECT_EQ(select.column_text(1), "曲");
  EXPECT_EQ(select.column_double(2), 1.5);
  ASSERT_TRUE(select.step().value());
  // Had the first row's bindings survived in the cached statement, this column would hold its text
  // again.
  EXPECT_TRUE(select.column_is_null(1));
  EXPECT_FALSE(select.step().value());

  auto duplicate = c.prepare("INSERT INTO t(k) VALUES(1)").value();
  auto failed = duplicate.execute();
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("UNIQUE constraint failed"), std::string::npos);
  // A syntax error surfaces when the statement is prepared, before any step.
  EXPECT_FALSE(c.prepare("SELEKT 1").has_value());

  // More distinct texts than the cache holds: each is still served correctly.
  for (int round = 0; round < 2; ++round) {
    // The second round asks for texts that later ones may have pushed out. Each statement selects
    // its own number, so a mix-up would show in the result.
    for (int i = 0; i < 20; ++i) {
      auto s = c.prepare_cached("SELECT " + std::to_string(i)).value();
      ASSERT_TRUE(s.step().value());
      EXPECT_EQ(s.column_int64(0), i);
    }
  }
  // A deferred transaction takes no lock yet, but it leaves autocommit mode at once.
  ASSERT_TRUE(c.execute_batch("BEGIN DEFERRED").has_value());
  EXPECT_FALSE(c.is_autocommit());
  ASSERT_TRUE(c.execute_batch("ROLLBACK").has_value());
  EXPECT_TRUE(c.is_autocommit());
}

}  // namespace
