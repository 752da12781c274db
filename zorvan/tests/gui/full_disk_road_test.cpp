// The whole game with its data folder on a small disk (a tmpfs) that fills up during the play, on a display
// (Xvfb) with keys pressed on the window. The result's record cannot be written: the screen says it is kept,
// not written, and why in words (no code). In the first road space is freed at the result and the record is
// written while the game still runs, the screen saying so; RecordDB holds it after the quit. In the second the
// disk stays full: the quit's farewell says the record was not saved and is lost, never that it was kept.
// Mounting needs root; without it the tests skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_stage.hpp>
#include <zorvan_stages_common/src/save_notice.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>
#include "support/stage_driver.hpp"
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

using test::cell_of;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;
using zorvan_stages::select_song::SelectSongState;
using zorvan_stages::stage08_result::ResultPhase;
using zorvan_stages::stage08_result::ResultStage;

constexpr std::string_view kTitle = "Full Disk";

fs::path root() {
  static const fs::path r = test::program_root("zorvan-full-disk");
  return r;
}
fs::path data() { return root() / "data" / "Zorvan4"; }
fs::path filler() { return data() / "filler"; }

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::SnareBarEnvironment(root(), "full", std::string(kTitle)));

/// The data folder on a tmpfs of its own, unmounted at the end.
struct SmallDisk {
  bool mounted = false;
  std::string refused;
  SmallDisk() {
    fs::remove_all(data());
    fs::create_directories(data());
    if (::mount("tmpfs", data().c_str(), "tmpfs", 0, "size=16m") != 0) {
      refused = std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(data().c_str(), MNT_DETACH);
  }
};

/// Takes every free block of the data folder's disk; true when nothing is left.
bool fill_disk() {
  struct statvfs st {};
  if (::statvfs(data().c_str(), &st) != 0) return false;
  const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const off_t free_bytes = static_cast<off_t>(st.f_bavail) * static_cast<off_t>(st.f_frsize);
  int rc = ::posix_fallocate(fd, 0, free_bytes);
  // What fallocate left (a page or two): written until the disk says it is full.
  static const char block[4096] = {};
  while (::write(fd, block, sizeof block) > 0) {
  }
  rc = errno;
  ::close(fd);
  return rc == ENOSPC;
}

std::int64_t stored_records() {
  auto db = vxk::sqlite::Connection::open(zorvan_core::stored::record_dbs::record_db_path());
  if (!db) return -1;
  auto statement = db->prepare("SELECT COUNT(*) FROM Records");
  if (!statement || !statement->step()) return -1;
  return statement->column_int64(0);
}

/// True when `text` shows something of a raw code.
bool has_code(const std::string& text) {
  return text.find("0x") != std::string::npos || text.find("(code") != std::string::npos ||
         text.find("errno") != std::string::npos;
}

struct Driver : test::StageDriver {
  Driver() : StageDriver(test::picture_folder(root())) {}

  /// Space comes back at the result (the first road) or never.
  bool free_space = true;
  bool filled = false;
  std::string locale;
  /// The notice's lines while the record was kept unwritten, and once it was written.
  std::string kept_notice;
  std::string written_notice;
  std::optional<Clock::time_point> freed_at;
  std::optional<Clock::time_point> written_at;
  bool left_result = false;

  std::string notice(const AppContext& context) const {
    return zorvan_stages_common::SaveNotice::compose(*context.message_catalog, context.locale_name,
                                                     context.save_writer->status(), Clock::now());
  }

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    const bool entering = begin_state(stage, context);
    if (closing) return state;
    if (stuck(stage, state, context, 40.0)) return state;
    locale = context.locale_name;
    if (through_front(stage, state, context)) return state;
    switch (stage) {
      case CurrentStage::SelectSong:
        if (static_cast<SelectSongState>(state) != SelectSongState::Selecting) break;
        if (visit == 1) {
          auto_play_but_the_pedal(context);
          static_cast<void>(go_to_song(context, kTitle, true));
        } else if (seconds() > 1.0) {
          close(context);
        }
        break;
      case CurrentStage::Play:
        // The disk fills up during the play: the result's record is the first thing that cannot be written.
        if (entering) filled = fill_disk();
        break;
      case CurrentStage::Result: {
        const auto result = cell_of<ResultStage>(entities[stage]);
        if (result->lock_typed()->record_pending()) break;
        const auto status = context.save_writer->status();
        if (!status.unwritten.empty() && kept_notice.empty() && seconds() > 1.0) {
          kept_notice = notice(context);
        }
        // A frame after the notice was laid out.
        if (!kept_notice.empty() && seconds() > 2.0)
          screenshot(context, free_space ? "full_disk_kept" : "disk_stays_full");
        if (free_space && shot("full_disk_kept") && !freed_at) {
          std::error_code ec;
          fs::remove(filler(), ec);
          freed_at = Clock::now();
        }
        if (freed_at && !written_at && !status.written_late.empty()) {
          written_at = Clock::now();
          written_notice = notice(context);
        }
        if (written_at && Clock::now() - *written_at > 300ms) screenshot(context, "full_disk_written");
        const bool done = free_space ? shot("full_disk_written") || (freed_at && Clock::now() - *freed_at > 20s)
                                     : shot("disk_stays_full");
        if (!done) break;
        if (static_cast<ResultPhase>(state) == ResultPhase::Presenting) {
          press(context, test::kEnterKey, 1000ms);
        } else if (static_cast<ResultPhase>(state) == ResultPhase::Waiting) {
          left_result = true;
          press(context, test::kEnterKey, 1000ms);
        }
        break;
      }
      default: break;
    }
    return state;
  }
};

std::string words(const std::string& locale, std::string_view key) {
  static const zorvan_resources::MessageCatalog catalog;
  return std::string(catalog.get_text(locale, key));
}

TEST(FullDiskRoad, ARecordTheFullDiskCannotTakeIsKeptAndWrittenOnceSpaceIsFreed) {
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.refused << "): needs root";
  zorvan_core::test::LogCapture log;
  auto driver = std::make_shared<Driver>();
  const auto restart = test::run_life(driver);
  ASSERT_TRUE(restart) << restart.error().to_string();
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  ASSERT_TRUE(driver->filled) << "the disk was filled";
  ASSERT_FALSE(driver->kept_notice.empty()) << "the screen said the record was kept" << log.text();
  std::printf("while full: %s\nonce freed: %s\n", driver->kept_notice.c_str(), driver->written_notice.c_str());
  EXPECT_NE(driver->kept_notice.find("RecordDB.sqlite3"), std::string::npos) << driver->kept_notice;
  EXPECT_NE(driver->kept_notice.find(words(driver->locale, "FAILURE_ディスクがいっぱいです")), std::string::npos)
      << driver->kept_notice;
  EXPECT_FALSE(has_code(driver->kept_notice)) << driver->kept_notice;
  ASSERT_TRUE(driver->written_at) << "the record was written while the game ran" << log.text();
  const double late = std::chrono::duration<double>(*driver->written_at - *driver->freed_at).count();
  std::printf("written %.1f s after space was freed\n", late);
  EXPECT_LT(late, 12.0);
  EXPECT_NE(driver->written_notice.find(words(driver->locale, "SAVE_保持していた保存を書き込みました")),
            std::string::npos)
      << driver->written_notice;
  EXPECT_FALSE(has_code(driver->written_notice)) << driver->written_notice;
  EXPECT_TRUE(driver->left_result);
  // What the next start reads: the record is in RecordDB.
  EXPECT_EQ(stored_records(), 1);
  EXPECT_FALSE(log.contains("保存されずに失われます")) << log.text();
}

TEST(FullDiskRoad, ADiskThatStaysFullIsToldAtTheQuitAsTheRecordLost) {
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.refused << "): needs root";
  zorvan_core::test::LogCapture log;
  auto driver = std::make_shared<Driver>();
  driver->free_space = false;
  const auto started = Clock::now();
  const auto restart = test::run_life(driver);
  ASSERT_TRUE(restart) << restart.error().to_string();
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  ASSERT_TRUE(driver->filled);
  ASSERT_FALSE(driver->kept_notice.empty()) << log.text();
  EXPECT_FALSE(has_code(driver->kept_notice)) << driver->kept_notice;
  EXPECT_TRUE(log.contains("書き込めなかった保存を失って終了します。[RecordDB.sqlite3]")) << log.text();
  // The farewell says it is lost, with why, and nothing of it says kept.
  std::string lost = words(driver->locale, "QUIT_書き込めず失われます");
  lost = lost.substr(0, lost.find("%WORDS%"));
  EXPECT_TRUE(log.contains("終了時の表示: " + lost)) << log.text();
  EXPECT_FALSE(log.contains(words(driver->locale, "保留した保存は次回の起動時に書き込みます"))) << log.text();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 120.0);
  EXPECT_EQ(stored_records(), 0) << "nothing was written that the screen called lost";
  // The stores the full disk kept from being made are made again each time without a backup of nothing, and the
  // player is not told of an empty store.
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(data())) {
    if (entry.path().filename().string().find(".bak") != std::string::npos) {
      backups.push_back(entry.path().filename().string());
    }
  }
  EXPECT_TRUE(backups.empty()) << testing::PrintToString(backups);
  EXPECT_FALSE(log.contains("データベースファイルを退避しました。")) << log.text();
}

}  // namespace
}  // namespace zorvan
