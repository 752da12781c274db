// The game as a player gets it from its package: the program installed under a throw-away root
// ($ZORVAN_INSTALLED_ROOT, laid out as /usr), started as a process on the display (Xvfb) with keys typed on
// the keyboard. A first start writes the settings and ends from the title; the settings are given every lane
// in automatic play; a second start plays a demo song (random select) to its result and ends with
// status 0; a third start (the restart) finds the play's record. The player's folder (home/player in the root) is kept.
// With $ZORVAN_DOCS_PICTURES set, the song selection and the play screen are written there as the README's pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <vxk/src/core/sqlite_db.hpp>
#include <vxk/src/graphics/png_file.hpp>

#include "support/program_process.hpp"
#include "support/x_keyboard.hpp"
#include "x_screen.hpp"

namespace zorvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

/// Types `key` about every `gap` until the log holds `needle` `times` times (at most `limit`); the last log.
std::string type_until(const ProgramFolder& folder, XKeyboard& keyboard, unsigned long key, std::string_view needle,
                       std::size_t times, std::chrono::seconds limit, std::chrono::milliseconds gap = 1000ms) {
  const auto deadline = Clock::now() + limit;
  std::string log = folder.log_text();
  while (count_of(log, needle) < times && Clock::now() < deadline) {
    keyboard.type(key);
    std::this_thread::sleep_for(gap);
    log = folder.log_text();
  }
  return log;
}

/// Waits until the log holds `needle` `times` times, or the program stopped on an internal error (its stop
/// dialog would wait for a player forever).
bool wait_for(const ProgramFolder& folder, std::string_view needle, std::size_t times, std::chrono::seconds limit) {
  const auto log = folder.wait_for_log(
      [&](const std::string& text) {
        return count_of(text, needle) >= times || text.find("panicked!") != std::string::npos;
      },
      limit);
  return count_of(log, needle) >= times;
}

/// The window as it is now, written as a PNG file (for review, or the README's picture).
void picture(const fs::path& path) {
  const auto shot = grab_largest_window();
  ASSERT_TRUE(shot.has_value()) << "no window to take a picture of";
  EXPECT_GE(shot->width, 640u);
  fs::create_directories(path.parent_path());
  const auto written = vxk::graphics::write_png(path, shot->width, shot->height, shot->bgra, shot->width * 4);
  ASSERT_TRUE(written) << written.error().to_string();
  std::cout << "picture: " << path.string() << "\n";
}

/// The log's stage starts and errors, for a failure's message.
std::string stage_lines(const std::string& log) {
  std::string out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("ステージを開始") != std::string::npos || line.find("ERROR") != std::string::npos) {
      out += line.substr(0, 160) + "\n";
    }
  }
  return out;
}

/// The log's last lines, for a failure that no stage line explains.
std::string last_lines(const std::string& log, std::size_t count) {
  std::size_t at = log.size();
  for (std::size_t n = 0; n <= count && at != std::string::npos && at > 0; ++n) at = log.rfind('\n', at - 1);
  return at == std::string::npos ? log : log.substr(at + 1);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using namespace stage_lines;

TEST(InstalledGame, PlaysADemoSongToItsResultAndFindsTheRecordAfterARestart) {
  const char* installed = std::getenv("ZORVAN_INSTALLED_ROOT");
  if (installed == nullptr) GTEST_SKIP() << "ZORVAN_INSTALLED_ROOT is not set (scripts/package_test.sh sets it)";
  XKeyboard keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "no X server with the test extension";
  const fs::path program = fs::path(installed) / "usr" / "bin" / "zorvan";
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  const char* docs = std::getenv("ZORVAN_DOCS_PICTURES");
  const fs::path pictures = docs != nullptr ? fs::path(docs) : fs::path(installed).parent_path() / "pictures";
  // The player's home lies in the root, so that the package's removal is seen to leave it alone.
  ProgramFolder folder(fs::path(installed) / "home" / "player", program);
  folder.keep();

  // The first start writes the settings; Escape on the title ends it.
  pid_t pid = folder.start({});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for(folder, kTitle, 1, 120s)) << folder.stderr_text();
  type_until(folder, keyboard, XKeyboard::kEscape, kFarewell, 1, 60s);
  auto status = ProgramFolder::wait_exit(pid, 60s);
  ASSERT_TRUE(status.has_value()) << "the first start did not end";
  ASSERT_EQ(*status, 0) << folder.stderr_text();

  const fs::path config = folder.data() / "Configuration.yaml";
  std::string settings = read_text(config);
  ASSERT_NE(settings.find("AutoPlay_Snare: false"), std::string::npos) << settings;
  settings = std::regex_replace(settings, std::regex("(AutoPlay_[A-Za-z]+): false"), "$1: true");
  std::ofstream(config, std::ios::trunc) << settings;

  // The second start: title, mode select, song selection (its first song), loading, play, result.
  pid = folder.start({});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for(folder, kTitle, 2, 120s)) << folder.stderr_text();
  type_until(folder, keyboard, XKeyboard::kReturn, kModeSelect, 1, 60s, 1500ms);
  type_until(folder, keyboard, XKeyboard::kReturn, kSongSelect, 1, 60s, 1500ms);
  ASSERT_TRUE(wait_for(folder, kSongSelect, 1, 5s)) << folder.log_text();
  std::this_thread::sleep_for(3s);  // the list built and its pictures shown
  picture(pictures / "song_selection.png");
  // The list opens on "random select" (Enter plays a random demo song) or on the demo songs' box (Enter goes in
  // and lands on "back"; Down moves to the box's own random select).
  for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;) {
    if (count_of(type_until(folder, keyboard, XKeyboard::kReturn, kLoading, 1, 1s, 2500ms), kLoading) > 0) break;
    keyboard.type(XKeyboard::kDown);
    std::this_thread::sleep_for(1000ms);
  }
  ASSERT_TRUE(wait_for(folder, kPlay, 1, 120s)) << folder.log_text();
  std::this_thread::sleep_for(14s);  // well into the song
  picture(pictures / "play.png");
  if (!wait_for(folder, kResult, 1, 400s)) {
    picture(fs::path(::testing::TempDir()) / "zorvan-installed-no-result.png");
    FAIL() << "no result\n"
           << stage_lines(folder.log_text()) << "the log's end:\n"
           << last_lines(folder.log_text(), 60);
  }
  // Through the result's animations back to song selection, then out through the farewell.
  // Keys a few seconds apart: one typed during a screen's closing transition would act on the next screen.
  type_until(folder, keyboard, XKeyboard::kReturn, kSongSelect, 2, 90s, 3000ms);
  type_until(folder, keyboard, XKeyboard::kEscape, kFarewell, 2, 90s, 3000ms);
  if (!wait_for(folder, kFarewell, 2, 1s)) picture(fs::path(::testing::TempDir()) / "zorvan-installed-stuck.png");
  status = ProgramFolder::wait_exit(pid, 60s);
  ASSERT_TRUE(status.has_value()) << "the play's start did not end\n" << stage_lines(folder.log_text());
  EXPECT_EQ(*status, 0) << folder.stderr_text();

  // The restart finds the record the play stored.
  pid = folder.start({});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for(folder, kTitle, 3, 120s)) << folder.stderr_text();
  type_until(folder, keyboard, XKeyboard::kEscape, kFarewell, 3, 60s);
  status = ProgramFolder::wait_exit(pid, 60s);
  ASSERT_TRUE(status.has_value()) << "the restart did not end";
  EXPECT_EQ(*status, 0) << folder.stderr_text();
  auto db = vxk::sqlite::Connection::open((folder.data() / "RecordDB.sqlite3").string());
  ASSERT_TRUE(db) << db.error().to_string();
  auto statement = db->prepare("SELECT ScorePath, TotalNotes FROM Records");
  ASSERT_TRUE(statement) << statement.error().to_string();
  auto step = statement->step();
  ASSERT_TRUE(step && *step) << "no record";
  const std::string played = statement->column_text(0);
  EXPECT_NE(played.find("/usr/share/zorvan/Demo/"), std::string::npos) << played;
  EXPECT_GT(statement->column_int64(1), 0);
}

}  // namespace
}  // namespace zorvan::test
