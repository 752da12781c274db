// The whole game over a data folder it cannot write, as a process of its own with keys typed on the display
// (Xvfb): the data folder without the right to write in it, the data folder on a read-only mount (which binds
// root too), and its `Logs` a regular file. Each time the game starts (its first frame drawn), reaches its title,
// which tells the player in words what cannot be written, plays a short chart to its result and ends normally.
// Over the unwritable folder the result's refused save says again that nothing is saved, the play is told kept in
// memory only and lost at the quit; beside a `Logs` file the play is stored as usual and the log goes to the
// standard error. How soon the first frame comes is bench_zorvan_start_to_title's figure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include <zorvan_core/tests/support/wav_files.hpp>
#include "support/program_process.hpp"
#include "support/x_keyboard.hpp"

namespace zorvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kWindowMade = "ウィンドウの初期化を完了しました。";
constexpr std::string_view kFirstStage = "起動ステージを開始します。";
using namespace stage_lines;
constexpr std::string_view kTitleTold = "タイトルでお知らせします。";
constexpr std::string_view kFootTold = "画面下にお知らせします。";

std::string words(std::string_view key) {
  static const zorvan_resources::MessageCatalog catalog;
  return std::string(catalog.get_text(vxk::user_default_locale_name(), key));
}

/// The words of `key` up to its first place holder: the part every line of it says.
std::string words_head(std::string_view key) {
  const std::string text = words(key);
  return text.substr(0, text.find('%'));
}

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

/// The log, wherever it went: its files, and the standard error where it has none.
std::string log_of(const ProgramFolder& folder) { return folder.log_text() + folder.stderr_text(); }

/// Waits until the log holds `needle` `times` times or the program stopped (at most `limit`).
bool wait_for(const ProgramFolder& folder, std::string_view needle, std::size_t times, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const std::string log = log_of(folder);
    if (count_of(log, needle) >= times) return true;
    if (log.find("panicked!") != std::string::npos || log.find("Panicked!") != std::string::npos) return false;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

/// Types `key` about every `gap` until the log holds `needle` `times` times (at most `limit`).
bool type_until(const ProgramFolder& folder, XKeyboard& keyboard, unsigned long key, std::string_view needle,
                std::size_t times, std::chrono::seconds limit, std::chrono::milliseconds gap = 1500ms) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (count_of(log_of(folder), needle) >= times) return true;
    keyboard.type(key);
    std::this_thread::sleep_for(gap);
  }
  return count_of(log_of(folder), needle) >= times;
}

/// The seconds of the day of the log line that holds `needle` ("YYYY-mm-dd HH:MM:SS.ffffff," at its head).
std::optional<double> time_of(const std::string& log, std::string_view needle) {
  const auto at = log.find(needle);
  if (at == std::string::npos) return std::nullopt;
  const auto start = log.rfind('\n', at);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  const std::string line = log.substr(from, at - from);
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(^\d{4}-\d{2}-\d{2} (\d{2}):(\d{2}):(\d{2}\.\d{6}),)"))) {
    return std::nullopt;
  }
  return std::stod(m[1]) * 3600.0 + std::stod(m[2]) * 60.0 + std::stod(m[3]);
}

/// The text of every line of the log that starts with `head`, to the next log line (a told text runs over
/// lines; each log line starts with its date).
std::string told_after(const std::string& log, std::string_view head) {
  static const std::regex next_line(R"(\n\d{4}-\d{2}-\d{2} )");
  std::string told;
  for (auto at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    const std::string rest = log.substr(at);
    std::smatch m;
    std::string entry =
        std::regex_search(rest, m, next_line) ? rest.substr(0, static_cast<std::size_t>(m.position(0))) : rest;
    // The log's own mark of where the line was written is no part of what the screen said.
    if (const auto mark = entry.rfind(" [ "); mark != std::string::npos) entry.resize(mark);
    told += entry + '\n';
  }
  return told;
}

std::int64_t stored_records(const fs::path& store) {
  if (!fs::exists(store)) return 0;
  auto db = vxk::sqlite::Connection::open(store);
  if (!db) return -1;
  auto statement = db->prepare("SELECT COUNT(*) FROM Records");
  if (!statement || !statement->step()) return -1;
  return statement->column_int64(0);
}

enum class Folder { ReadOnly, ReadOnlyMount, LogsAFile };

/// `folder` bound over itself read-only while it lives: no one writes there, root neither. Mounting needs root
/// (CAP_SYS_ADMIN); `refused` says why it could not be made.
struct ReadOnlyMount {
  std::filesystem::path folder;
  bool mounted = false;
  std::string refused;
  explicit ReadOnlyMount(std::filesystem::path at) : folder(std::move(at)) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      refused = std::strerror(errno);
      return;
    }
    mounted = true;
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      refused = std::strerror(errno);
    }
  }
  bool ready() const { return mounted && refused.empty(); }
  ~ReadOnlyMount() {
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
};

struct RoadCase {
  const char* name;
  Folder folder;
};

class UnwritableFolderRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(UnwritableFolderRoad, TheGameStartsTellsPlaysToTheResultAndEndsNormally) {
  const RoadCase& c = GetParam();
  XKeyboard keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "no X server with the test extension";
  // Mode bits do not stop root: the game runs as another user there. A read-only mount stops root too.
  const bool as_other_user = ::geteuid() == 0 && c.folder != Folder::ReadOnlyMount;
  const bool unwritable = c.folder != Folder::LogsAFile;
  ProgramFolder folder(fs::path(::testing::TempDir()) /
                       (std::string("zorvan-unwritable-") + c.name + "-" + std::to_string(::getpid())));
  const fs::path songs = folder.root() / "songs";
  // One bar of quarters on the snare over a short sound.
  fs::create_directories(songs / "short");
  zorvan_core::test::write_wav(songs / "short" / "bgm.wav", 3.0, 220.0, 48000, 2);
  std::ofstream(songs / "short" / "short.zscf") << "Title=Short\nArtist=Tests\nLevel=1.0\nBgm=bgm.wav\n"
                                                << "Part=0;Lane=bgm;Resolution=4;Chips=0\n"
                                                << "Part=0;Lane=snare;Resolution=4;Chips=0,1,2,3\n";
  // The settings of a first start: every lane but the hi-hat pedal plays itself (a play with every lane
  // automatic is not stored, and so not refused).
  fs::create_directories(folder.logs());
  auto config = zorvan_core::stored::config::Config::default_();
  config.SongPath = {songs.string()};
  for (std::uint8_t k = 1; k <= 9; ++k)
    config.AutoPlay[static_cast<zorvan_core::stored::config::AutoPlay種別>(k)] = true;
  config.AutoPlay[zorvan_core::stored::config::AutoPlay種別::LeftFoot] = false;
  std::ofstream(folder.data() / "Configuration.yaml") << config.serialize().value();
  std::ofstream(folder.data() / "KeyConfiguration.yaml")
      << zorvan_core::stored::key_config::KeyConfig::default_().save_text().value();
  if (c.folder == Folder::LogsAFile) {
    fs::remove_all(folder.logs());
    std::ofstream(folder.logs()) << "not a folder";
  }
  if (as_other_user) {
    constexpr uid_t kNobody = 65534;
    folder.run_as(kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(folder.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::chown(folder.root().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::access(ZORVAN_PROGRAM, X_OK), 0);
  }
  if (c.folder == Folder::ReadOnly) {
    fs::permissions(folder.data(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    if (!as_other_user && ::access(folder.data().c_str(), W_OK) == 0) {
      GTEST_SKIP() << "mode bits do not keep this user from writing";
    }
  }
  std::optional<ReadOnlyMount> read_only;
  if (c.folder == Folder::ReadOnlyMount) {
    read_only.emplace(folder.data());
    if (!read_only->ready()) GTEST_SKIP() << "no read-only mount can be made here (" << read_only->refused << ")";
  }

  const pid_t pid = folder.start({});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for(folder, kTitle, 1, 120s)) << folder.stderr_text() << folder.log_text();
  std::string log = log_of(folder);
  // The first frame is the setup's: it waits for no disk.
  const auto window = time_of(log, kWindowMade);
  const auto first = time_of(log, kFirstStage);
  ASSERT_TRUE(window && first) << log;
  std::printf("first frame %.3f s after the window was made\n", *first - *window);

  const std::string title_told = told_after(log, kTitleTold);
  if (unwritable) {
    EXPECT_NE(title_told.find(words_head("DATAFOLDER_書き込めないため保存しません")), std::string::npos) << log;
    const char* why =
        c.folder == Folder::ReadOnlyMount ? "FAILURE_読み取り専用です" : "FAILURE_書き込みが許可されていません";
    EXPECT_NE(title_told.find(words(why)), std::string::npos) << title_told;
    EXPECT_NE(title_told.find(folder.data().string()), std::string::npos) << title_told;
  } else {
    EXPECT_NE(title_told.find(words_head("DATAFOLDER_ログを書き込めません")), std::string::npos) << log;
    EXPECT_NE(title_told.find(words("FAILURE_フォルダの場所にファイルがあります")), std::string::npos) << title_told;
    EXPECT_TRUE(fs::is_regular_file(folder.logs())) << "the file in the log folder's place was left as it was";
  }
  // No codes, no source names.
  EXPECT_EQ(title_told.find("0x"), std::string::npos) << title_told;
  EXPECT_EQ(title_told.find(".cpp"), std::string::npos) << title_told;

  // Title, mode select, song selection, the song, its play and result.
  ASSERT_TRUE(type_until(folder, keyboard, XKeyboard::kReturn, kModeSelect, 1, 60s)) << log_of(folder);
  ASSERT_TRUE(type_until(folder, keyboard, XKeyboard::kReturn, kSongSelect, 1, 60s)) << log_of(folder);
  std::this_thread::sleep_for(2s);  // the list built
  bool loading = false;
  for (const auto deadline = Clock::now() + 60s; !loading && Clock::now() < deadline;) {
    loading = type_until(folder, keyboard, XKeyboard::kReturn, kLoading, 1, 1s, 2500ms);
    if (!loading) keyboard.type(XKeyboard::kDown);
    std::this_thread::sleep_for(1000ms);
  }
  ASSERT_TRUE(loading) << log_of(folder);
  ASSERT_TRUE(wait_for(folder, kPlay, 1, 60s)) << log_of(folder);
  ASSERT_TRUE(wait_for(folder, kResult, 1, 60s)) << log_of(folder);
  if (unwritable) {
    // The refused record is told, with why nothing is kept.
    const bool told = [&] {
      const auto deadline = Clock::now() + 20s;
      while (Clock::now() < deadline) {
        if (told_after(log_of(folder), kFootTold).find(words_head("DATAFOLDER_書き込めないため保存しません")) !=
            std::string::npos) {
          return true;
        }
        std::this_thread::sleep_for(200ms);
      }
      return false;
    }();
    EXPECT_TRUE(told) << told_after(log_of(folder), kFootTold);
  }
  // Through the result back to song selection, then out through the farewell.
  EXPECT_TRUE(type_until(folder, keyboard, XKeyboard::kReturn, kSongSelect, 2, 90s, 3000ms)) << log_of(folder);
  EXPECT_TRUE(type_until(folder, keyboard, XKeyboard::kEscape, kFarewell, 1, 90s, 3000ms)) << log_of(folder);
  const auto status = ProgramFolder::wait_exit(pid, 60s);
  ASSERT_TRUE(status.has_value()) << "the game did not end normally\n" << log_of(folder);
  EXPECT_EQ(*status, 0) << folder.stderr_text();
  log = log_of(folder);
  EXPECT_EQ(log.find("panicked!"), std::string::npos) << log;

  const fs::path store = folder.data() / "RecordDB.sqlite3";
  const std::string foot = told_after(log, kFootTold);
  if (unwritable) {
    EXPECT_EQ(stored_records(store), 0) << "a read-only folder took a record";
    // The record cannot be written anywhere in the folder: it is told kept in memory only, and the farewell
    // says it is lost, never that it waits for the next start.
    EXPECT_EQ(foot.find(words("使用中のため空きしだい書き込みます")), std::string::npos) << foot;
    EXPECT_NE(foot.find(words_head("SAVE_書き込めないため保持しています")), std::string::npos) << foot;
    EXPECT_NE(log.find("終了時の表示: " + words_head("QUIT_書き込めず失われます")), std::string::npos) << log;
    EXPECT_EQ(log.find("終了時の表示: " + words_head("QUIT_書き込めず次回の起動時に書き込みます")), std::string::npos)
        << log;
    read_only.reset();
    fs::permissions(folder.data(), fs::perms::owner_all, fs::perm_options::replace);
  } else {
    EXPECT_EQ(stored_records(store), 1) << "the play was stored beside the file in the log folder's place";
    EXPECT_NE(folder.stderr_text().find(kResult), std::string::npos) << "the log went to the standard error";
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableFolderRoad,
                         ::testing::Values(RoadCase{"ReadOnly", Folder::ReadOnly},
                                           RoadCase{"ReadOnlyMount", Folder::ReadOnlyMount},
                                           RoadCase{"LogsAFile", Folder::LogsAFile}),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvan::test
