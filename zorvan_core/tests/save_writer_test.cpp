// The save writer: saves of one file coalesce while a slow write holds the disk (the last text wins, every
// caller told), work on a store another program holds is kept and tried again while other files are written,
// failures and held work reach the status the player is shown, the writer is idle only once everything is
// written, and the temporary files a killed save left are removed.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include "failure_words.hpp"
#include "stored/config/config.hpp"
#include "stored/save_writer.hpp"
#include "stored/yaml/stored_file.hpp"
#include "support/db_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvan_core::stored::SaveAttempt;
using zorvan_core::stored::SaveWriter;
using zorvan_core::test::TempAppData;

constexpr auto kWait = vxk::Duration::from_secs(30);

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Holds every write of the data folder until released, counting the writes.
class HeldDisk {
 public:
  explicit HeldDisk(const fs::path& folder) {
    zorvan_core::stored::yaml::set_file_write_hook([this, folder](std::string_view call, const fs::path& path) {
      if (call != "write" || !path.string().starts_with(folder.string())) return;
      ++writes;
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (held.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    });
  }
  ~HeldDisk() { zorvan_core::stored::yaml::set_file_write_hook({}); }
  std::atomic<bool> held{true};
  std::atomic<int> writes{0};
};

TEST(SaveWriter, SavesOfOneFileWaitingBehindASlowWriteCoalesceAndTheLastWins) {
  TempAppData app;
  const fs::path file = app.dir() / "Configuration.yaml";
  HeldDisk disk(app.dir());
  SaveWriter writer;
  std::atomic<int> told{0};
  const auto count = [&](const vxk::Result<void>& saved) {
    EXPECT_TRUE(saved.has_value());
    ++told;
  };

  const auto started = std::chrono::steady_clock::now();
  writer.write_file(file, "first", "test", count);
  while (disk.writes.load() == 0 && std::chrono::steady_clock::now() - started < 10s) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(disk.writes.load(), 1) << "the first write reached the disk";
  // Asked while the first write is held: the caller is never kept waiting.
  const auto asked = std::chrono::steady_clock::now();
  for (int i = 2; i <= 6; ++i) writer.write_file(file, "text " + std::to_string(i), "test", count);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
  EXPECT_FALSE(writer.idle());
  const auto status = writer.status();
  ASSERT_EQ(status.pending.size(), 2u) << "the running write and one waiting one";
  EXPECT_EQ(status.pending[0], "Configuration.yaml");

  disk.held = false;
  ASSERT_TRUE(writer.wait_idle(kWait));
  EXPECT_EQ(read(file), "text 6");
  EXPECT_EQ(disk.writes.load(), 2) << "five saves waiting were written once";
  EXPECT_EQ(told.load(), 6) << "every caller is told";
  for (const auto& entry : fs::directory_iterator(app.dir())) {
    EXPECT_EQ(entry.path().filename(), "Configuration.yaml") << "no temporary file is left";
  }
}

TEST(SaveWriter, WorkOnAHeldStoreIsKeptAndTriedAgainWhileOtherFilesAreWritten) {
  TempAppData app;
  SaveWriter writer;
  std::atomic<bool> store_free{false};
  std::atomic<int> attempts{0};
  std::mutex order_m;
  std::vector<std::string> order;
  const auto note = [&](std::string what) {
    std::lock_guard g(order_m);
    order.push_back(std::move(what));
  };
  const std::string store = (app.dir() / "RecordDB.sqlite3").string();

  writer.run("RecordDB.sqlite3", {store}, [&] {
    ++attempts;
    if (!store_free.load()) return SaveAttempt::busy("database is locked (code 5)");
    note("record");
    return SaveAttempt::done();
  });
  // Behind it on the same store: waits for it. On another file: written meanwhile.
  writer.run("RecordDB.sqlite3", {store}, [&] {
    note("deletion");
    return SaveAttempt::done();
  });
  writer.write_file(app.dir() / "KeyConfiguration.yaml", "keys", "test",
                    [&](const vxk::Result<void>&) { note("keys"); });

  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard g(order_m);
      if (!order.empty()) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  auto status = writer.status();
  ASSERT_EQ(status.held.size(), 1u);
  EXPECT_EQ(status.held[0].first, "RecordDB.sqlite3");
  EXPECT_EQ(status.held[0].second, "database is locked (code 5)");
  EXPECT_FALSE(writer.wait_idle(vxk::Duration::from_millis(1500))) << "held work keeps the writer busy";
  EXPECT_GE(attempts.load(), 2) << "tried again after the retry delay";

  store_free = true;
  ASSERT_TRUE(writer.wait_idle(kWait));
  EXPECT_EQ(order, (std::vector<std::string>{"keys", "record", "deletion"}));
  EXPECT_TRUE(writer.status().held.empty());
  EXPECT_EQ(read(app.dir() / "KeyConfiguration.yaml"), "keys");
}

TEST(SaveWriter, FailuresAreKeptForThePlayerAndTheWriterGoesOn) {
  TempAppData app;
  SaveWriter writer;
  // A folder in the file's place cannot be replaced by a file.
  fs::create_directories(app.dir() / "Configuration.yaml");
  std::optional<vxk::Result<void>> outcome;
  std::mutex m;
  writer.write_file(app.dir() / "Configuration.yaml", "text", "test", [&](const vxk::Result<void>& saved) {
    std::lock_guard g(m);
    outcome = saved;
  });
  writer.run("ScoreDB.sqlite3", {"score"}, [] { return SaveAttempt::failed("disk full"); });
  writer.write_file(app.dir() / "InputCorrection.yaml", "ok", "test");
  ASSERT_TRUE(writer.wait_idle(kWait));
  {
    std::lock_guard g(m);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
  }
  const auto status = writer.status();
  ASSERT_EQ(status.failures.size(), 2u);
  EXPECT_EQ(status.failures[0].name, "Configuration.yaml");
  EXPECT_FALSE(status.failures[0].reason.empty()) << "the reason is logged";
  EXPECT_EQ(status.failures[0].words, "FAILURE_ファイルではなくフォルダです") << "and told in words";
  EXPECT_EQ(status.failures[1].name, "ScoreDB.sqlite3");
  EXPECT_EQ(status.failures[1].reason, "disk full");
  EXPECT_EQ(read(app.dir() / "InputCorrection.yaml"), "ok");
}

// Work its store cannot take for now (a full disk) stays in memory, told as unwritten with why; it is tried
// again on the timer and at once when a later save comes, and once written it is told so. Work behind it on
// the same store keeps its order.
TEST(SaveWriter, WorkTheDiskCannotTakeIsKeptAndWrittenWithTheNextSave) {
  TempAppData app;
  SaveWriter writer;
  std::atomic<bool> full{true};
  std::atomic<int> tries{0};
  std::vector<std::string> order;
  std::mutex m;
  const vxk::Error no_space = vxk::Error::from_errno("write", ENOSPC).context("RecordDB");
  writer.run("RecordDB.sqlite3", {"record"}, [&] {
    ++tries;
    if (full) return SaveAttempt::not_written(no_space);
    std::lock_guard g(m);
    order.push_back("play");
    return SaveAttempt::done();
  });
  writer.run("RecordDB.sqlite3", {"record"}, [&] {
    std::lock_guard g(m);
    order.push_back("after");
    return SaveAttempt::done();
  });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (writer.status().unwritten.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  auto status = writer.status();
  ASSERT_EQ(status.unwritten.size(), 1u);
  EXPECT_EQ(status.unwritten[0].words, "FAILURE_ディスクがいっぱいです");
  EXPECT_FALSE(status.unwritten[0].kept);
  EXPECT_TRUE(status.failures.empty()) << "kept, not given up";
  // No busy loop: within a second it was tried once.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(tries.load(), 1);
  EXPECT_FALSE(writer.idle());

  full = false;
  writer.write_file(app.dir() / "InputCorrection.yaml", "ok", "test");  // a later save tries it again at once
  ASSERT_TRUE(writer.wait_idle(vxk::Duration::from_secs(3)));
  EXPECT_EQ(tries.load(), 2);
  status = writer.status();
  EXPECT_TRUE(status.unwritten.empty());
  ASSERT_EQ(status.written_late.size(), 1u);
  EXPECT_EQ(status.written_late[0].name, "RecordDB.sqlite3");
  std::lock_guard g(m);
  EXPECT_EQ(order, (std::vector<std::string>{"play", "after"}));
}

// The words for a failure come from the code of its innermost cause, whoever wrapped it; the SQLite stores
// answer with the system's codes. Each cause reads as what it is, writing and reading apart.
TEST(FailureWords, EachCauseHasItsWords) {
  using zorvan_core::FailedDoing;
  using zorvan_core::failure_kind;
  using zorvan_core::failure_words;
  using zorvan_core::FailureKind;
  const struct {
    vxk::Error error;
    FailureKind kind;
    std::string_view writing, reading;
  } cases[] = {
      {vxk::Error::from_errno("write", ENOSPC).context("save"), FailureKind::DiskFull, "FAILURE_ディスクがいっぱいです",
       "FAILURE_内容を読み取れません"},
      {vxk::Error::from_errno("open", EROFS), FailureKind::ReadOnly, "FAILURE_読み取り専用です",
       "FAILURE_内容を読み取れません"},
      {vxk::Error::from_errno("open", EACCES), FailureKind::NoPermission, "FAILURE_書き込みが許可されていません",
       "FAILURE_読み取りが許可されていません"},
      {vxk::Error(vxk::hresult::E_ACCESSDENIED, "read"), FailureKind::NoPermission,
       "FAILURE_書き込みが許可されていません", "FAILURE_読み取りが許可されていません"},
      {vxk::Error(vxk::sqlite::kBusy, "database is locked"), FailureKind::InUse, "FAILURE_使用中です",
       "FAILURE_使用中です"},
      {vxk::Error::from_errno("rename", ENOENT), FailureKind::NotFound, "FAILURE_見つかりません",
       "FAILURE_ファイルがありません"},
      {vxk::Error::from_errno("mkdir", ENOTDIR), FailureKind::FileInPlace, "FAILURE_フォルダの場所にファイルがあります",
       "FAILURE_フォルダの場所にファイルがあります"},
      {vxk::Error::from_errno("mkdir", EEXIST), FailureKind::FileInPlace, "FAILURE_フォルダの場所にファイルがあります",
       "FAILURE_フォルダの場所にファイルがあります"},
      {vxk::Error::from_errno("rename", EISDIR), FailureKind::FolderInPlace, "FAILURE_ファイルではなくフォルダです",
       "FAILURE_フォルダです"},
      {vxk::Error(vxk::E_NOT_REGULAR_FILE, "fifo"), FailureKind::NotRegularFile,
       "FAILURE_ファイルではないものがあります", "FAILURE_通常のファイルではありません"},
      {vxk::Error(vxk::E_FILE_TOO_LARGE, "big"), FailureKind::TooLarge, "FAILURE_書き込めませんでした",
       "FAILURE_大きすぎます"},
      {vxk::Error(vxk::E_EMPTY_FILE, "empty"), FailureKind::Empty, "FAILURE_書き込めませんでした", "FAILURE_空です"},
      {vxk::Error("something else"), FailureKind::Other, "FAILURE_書き込めませんでした",
       "FAILURE_内容を読み取れません"},
      {vxk::Error("").context(vxk::hresult::E_FAIL, "user_version"), FailureKind::Other, "FAILURE_書き込めませんでした",
       "FAILURE_内容を読み取れません"},
  };
  const zorvan_resources::MessageCatalog catalog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.to_string());
    EXPECT_EQ(failure_kind(c.error), c.kind);
    EXPECT_EQ(failure_words(c.error, FailedDoing::Writing), c.writing);
    EXPECT_EQ(failure_words(c.error, FailedDoing::Reading), c.reading);
    for (const std::string_view language : {"", "ja-JP"}) {
      EXPECT_NE(catalog.get_text(language, c.writing), zorvan_resources::kNoText);
      EXPECT_NE(catalog.get_text(language, c.reading), zorvan_resources::kNoText);
    }
  }
  EXPECT_TRUE(zorvan_core::stored::may_pass(FailureKind::DiskFull));
  EXPECT_FALSE(zorvan_core::stored::may_pass(FailureKind::Other));

  // What is no regular file is told a folder where a folder stands.
  TempAppData app;
  const vxk::Error not_regular(vxk::E_NOT_REGULAR_FILE, "not regular");
  EXPECT_EQ(failure_kind(not_regular, app.dir()), FailureKind::FolderInPlace);
  EXPECT_EQ(failure_kind(not_regular, "/dev/zero"), FailureKind::NotRegularFile);

  // A store on a full disk: SQLite's answer carries the system's code, under E_FAIL where a caller set it.
  auto db = vxk::sqlite::Connection::open(app.dir() / "x.sqlite3").value();
  const vxk::Error full = vxk::sqlite::error_of(db.handle(), SQLITE_FULL);
  EXPECT_EQ(failure_kind(full.context(vxk::hresult::E_FAIL, "user_version")), FailureKind::DiskFull);
  EXPECT_EQ(failure_kind(vxk::sqlite::error_of(db.handle(), SQLITE_READONLY)), FailureKind::ReadOnly);
}

TEST(SaveWriter, ASettingsRecordIsCopiedUnderItsLockAndDisposeWritesWhatWaits) {
  TempAppData app;
  const fs::path file = app.dir() / "Configuration.yaml";
  auto config = std::make_shared<vxk::RwLockEx<zorvan_core::stored::config::Config>>(
      zorvan_core::stored::config::Config::default_());
  {
    HeldDisk disk(app.dir());
    SaveWriter writer;
    config->write()->PlayerName = "first";
    writer.save(*config, file);
    config->write()->PlayerName = "last";
    writer.save(*config, file);
    // The record changes after the save was asked: the file takes the record as it was then.
    config->write()->PlayerName = "not saved";
    disk.held = false;
    writer.dispose(kWait);
    EXPECT_TRUE(writer.idle());
    // Refused once disposed (logged): nothing is written behind the shut-down's back.
    writer.save(*config, file);
    EXPECT_TRUE(writer.idle());
  }
  auto loaded = zorvan_core::stored::config::Config::load(file);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->PlayerName, "last");
}

TEST(SaveWriter, TheStartRemovesTheTemporaryFilesOfSavesCutShort) {
  TempAppData app;
  const fs::path file = app.write_file("Configuration.yaml", "kept");
  app.write_file(".Configuration.yaml.tmp-a1B2c3", "half");
  app.write_file(".Configuration.yaml.tmp-zzzzzz", "");
  app.write_file(".KeyConfiguration.yaml.tmp-a1B2c3", "another file's");
  app.write_file("Configuration.yaml.tmp-a1B2c3", "not ours");
  const auto removed = zorvan_core::stored::remove_stale_temp_files(file);
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_EQ(read(file), "kept");
  EXPECT_FALSE(fs::exists(app.dir() / ".Configuration.yaml.tmp-a1B2c3"));
  EXPECT_TRUE(fs::exists(app.dir() / ".KeyConfiguration.yaml.tmp-a1B2c3"));
  EXPECT_TRUE(fs::exists(app.dir() / "Configuration.yaml.tmp-a1B2c3"));
}

}  // namespace
