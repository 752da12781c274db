// The data folder's own files replaced by what they are not: each of the settings files, the stores, the song
// cache and the song-folder report in turn is a folder, a FIFO, a link to /dev/zero, an empty file or 100 MB
// of garbage. The real program starts over each: its first frame and its title are drawn, the title tells the
// player in words which file it was and what stood there, memory stays bounded, and what stood there is kept
// beside it under a backup name while the file itself is made anew (an empty store, which holds nothing, is only
// made anew). A file the game may not read is tried as another
// user (mode bits do not stop root), every file at once, through the program as a process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/hostile_files.hpp"
#include "support/program_process.hpp"
#include "support/stage_driver.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-data-folder-files");
  return r;
}
fs::path data() { return root() / "data" / "Zorvan4"; }
fs::path seed() { return root() / "seed"; }
fs::path songs() { return root() / "songs"; }

/// One song, so that a rebuild of the song list has something to find and is quick.
void write_songs(const fs::path& folder) {
  fs::create_directories(folder / "one");
  std::ofstream(folder / "one" / "one.zscf") << "Title=One\nLevel=2.0\nPart=0;Lane=snare;Resolution=4;Chips=0\n";
}

class DataFolderEnvironment : public test::InProcessProgramEnvironment {
 public:
  DataFolderEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    write_songs(songs());
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DataFolderEnvironment);

using Kind = test::Hostile;
using test::kHostileKinds;

/// The backups beside `file`: the entries named after it with "bak" in the name (a store's journal, which goes
/// with it, aside).
std::vector<fs::path> backups_of(const fs::path& file) {
  std::vector<fs::path> found;
  const std::string name = file.filename().string() + ".";
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string other = entry.path().filename().string();
    if (other.starts_with(name) && other.find("bak") != std::string::npos && !other.ends_with("-journal")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

std::uint64_t peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}
/// Starts the peak over from what the process holds now.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Closes the program once the title has stood a moment, noting when the first frame and the title came.
struct TitleDriver : test::StageDriver {
  TitleDriver() : StageDriver(test::picture_folder(root() / "pictures")) {}
  std::string picture;
  std::optional<Clock::time_point> first_frame;
  std::optional<Clock::time_point> title;

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    if (!first_frame) first_frame = Clock::now();
    begin_state(stage, context);
    if (stage == CurrentStage::Title) {
      if (!title) title = Clock::now();
      if (seconds() > 1.0) {
        screenshot(context, picture);
        close(context);
      }
    } else {
      stuck(stage, state, context, 60.0);
    }
    return state;
  }
};

/// What one life showed: when its first frame and its title came after the window, what the title told, and
/// the peak memory of the process in it.
struct Life {
  double first_frame = 0.0;
  double title = 0.0;
  std::string told;
  std::uint64_t peak_kb = 0;
};

Life run_to_title(const std::string& picture) {
  zorvan_core::test::LogCapture log;
  std::atomic<bool> watching{true};
  std::optional<Clock::time_point> window_made;
  std::thread watcher([&] {
    while (watching && !window_made) {
      if (log.contains("ウィンドウの初期化を完了しました。")) window_made = Clock::now();
      std::this_thread::sleep_for(2ms);
    }
  });
  reset_peak_rss();
  auto driver = std::make_shared<TitleDriver>();
  driver->picture = picture;
  const auto run = test::run_life(driver);
  watching = false;
  watcher.join();
  Life life;
  life.peak_kb = peak_rss_kb();
  EXPECT_TRUE(run) << run.error().to_string();
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(window_made && driver->first_frame && driver->title) << "the title came";
  if (!window_made || !driver->first_frame || !driver->title) return life;
  life.first_frame = std::chrono::duration<double>(*driver->first_frame - *window_made).count();
  life.title = std::chrono::duration<double>(*driver->title - *window_made).count();
  const std::string text = log.text();
  constexpr std::string_view kTold = "タイトルでお知らせします。";
  if (const auto at = text.find(kTold); at != std::string::npos) {
    const auto end = text.find(" [ zorvan_stages/", at);
    life.told = text.substr(at + kTold.size(), end == std::string::npos ? std::string::npos : end - at - kTold.size());
  }
  return life;
}

/// The data folder as a clean start left it, with the song folder set and an input correction saved.
void restore_seed() {
  for (const auto& entry : fs::directory_iterator(data())) {
    if (entry.path().filename() != "Logs") fs::remove_all(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(seed())) fs::copy(entry.path(), data() / entry.path().filename());
}

/// The line of the title's notice that tells of `name` (the file's name opens it or follows a blank).
std::string told_line(const std::string& told, std::string_view name) {
  std::size_t start = 0;
  while (start < told.size()) {
    const std::size_t end = std::min(told.find('\n', start), told.size());
    const std::string_view line(told.data() + start, end - start);
    for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
      if (at == 0 || line[at - 1] == ' ') return std::string(line);
    }
    start = end + 1;
  }
  return {};
}

/// The words the title uses, in the player's language.
std::string words(std::string_view key) {
  static const zorvan_resources::MessageCatalog catalog;
  return std::string(catalog.get_text(vxk::user_default_locale_name(), key));
}

struct FileCase {
  const char* name;
  /// What the title says of 100 MB of garbage in it (the files have different caps and contents).
  const char* garbage_words;
  /// Whether the garbage is kept as a backup (a cache is made anew over it).
  bool garbage_kept = true;
};

void PrintTo(const FileCase& file, std::ostream* out) { *out << file.name; }

class DataFolderFiles : public ::testing::TestWithParam<FileCase> {
 protected:
  /// A clean start once per process: the seed every case starts from, and the figures to hold the cases to.
  static const Life& clean() {
    static const Life life = [] {
      fs::remove_all(seed());
      restore_seed_from_nothing();
      Life first = run_to_title("clean");
      fs::create_directories(seed());
      for (const auto& entry : fs::directory_iterator(data())) {
        if (entry.path().filename() != "Logs") fs::copy(entry.path(), seed() / entry.path().filename());
      }
      // The store of work kept for the next start is there only while work is kept: a valid one.
      fs::copy(data() / "RecordDB.sqlite3", seed() / "PendingRecords.sqlite3");
      std::printf("clean start: first frame %.3f s, title %.2f s after the window, peak %llu MB\n", first.first_frame,
                  first.title, static_cast<unsigned long long>(first.peak_kb / 1024));
      return first;
    }();
    return life;
  }

 private:
  static void restore_seed_from_nothing() {
    for (const auto& entry : fs::directory_iterator(data())) fs::remove_all(entry.path());
    auto config = zorvan_core::stored::config::Config::default_();
    config.SongPath = {songs().string()};
    ASSERT_TRUE(config.save(zorvan_core::stored::config::CONFIG_PATH().unmasked()));
    std::ofstream(data() / "InputCorrection.yaml") << "InputLatency: 12\n";
  }
};

TEST_P(DataFolderFiles, EachKindOfHostileFileIsToldSetAsideAndMadeAnew) {
  const Life& baseline = clean();
  ASSERT_FALSE(baseline.title == 0.0) << "the clean start reached its title";
  ASSERT_TRUE(baseline.told.empty()) << baseline.told;
  const FileCase& file = GetParam();
  const fs::path path = data() / file.name;
  for (const Kind kind : kHostileKinds) {
    SCOPED_TRACE(std::string(file.name) + " is " + test::hostile_name(kind));
    restore_seed();
    ASSERT_TRUE(test::make_hostile(path, kind));
    const Life life = run_to_title(std::string(file.name) + "-" + std::to_string(static_cast<int>(kind)));
    std::printf("%s as %s: first frame %.3f s, title %.2f s, peak %llu MB\n", file.name, test::hostile_name(kind),
                life.first_frame, life.title, static_cast<unsigned long long>(life.peak_kb / 1024));
    // The first frame and the title were drawn (`run_to_title` judges both); how soon is a figure of
    // bench_zorvan_start_to_title, which starts the program over each of these files.
    // Nothing read without bound (a link to /dev/zero read to its end takes gigabytes): 100 MB read whole and
    // what the lives before left in the process are the most a case may add.
    if (!test::kSanitized) {
      EXPECT_LT(life.peak_kb, baseline.peak_kb + (400u << 10));
    }

    std::error_code ec;
    const auto now = fs::symlink_status(path, ec);
    EXPECT_TRUE(!fs::exists(now) || fs::is_regular_file(now)) << "the path holds a usable file";
    if (kind == Kind::Empty && path.extension() == ".sqlite3") {
      // An empty store holds nothing (its first write never reached the disk): made anew, kept nowhere, told
      // to nobody.
      EXPECT_TRUE(told_line(life.told, file.name).empty()) << life.told;
      EXPECT_TRUE(backups_of(path).empty()) << testing::PrintToString(backups_of(path));
      continue;
    }

    // The player is told which file, and what stood there.
    const std::string why = [&] {
      switch (kind) {
        case Kind::Folder: return words("FAILURE_フォルダです");
        case Kind::Fifo:
        case Kind::LinkToZero: return words("FAILURE_通常のファイルではありません");
        case Kind::Empty: return words("FAILURE_空です");
        case Kind::Garbage: return words(file.garbage_words);
      }
      return std::string();
    }();
    const std::string line = told_line(life.told, file.name);
    // A store's damaged content is told by its heading, on the line that names it.
    EXPECT_NE(line.find(why), std::string::npos) << life.told;

    // What stood there is kept beside it as it was; the file itself is a regular file again, or gone.
    if (kind != Kind::Garbage || file.garbage_kept) {
      const auto backups = backups_of(path);
      ASSERT_EQ(backups.size(), 1u) << testing::PrintToString(backups);
      EXPECT_TRUE(test::is_hostile(backups.front(), kind)) << backups.front();
      EXPECT_NE(life.told.find(backups.front().filename().string()), std::string::npos) << life.told;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DataFolderFiles,
                         ::testing::Values(FileCase{"Configuration.yaml", "FAILURE_大きすぎます"},
                                           FileCase{"KeyConfiguration.yaml", "FAILURE_大きすぎます"},
                                           FileCase{"InputCorrection.yaml", "FAILURE_大きすぎます"},
                                           FileCase{"ScoreDB.sqlite3", "壊れたデータベースを退避し新しく作りました"},
                                           FileCase{"RecordDB.sqlite3", "壊れたデータベースを退避し新しく作りました"},
                                           FileCase{"PendingRecords.sqlite3",
                                                    "壊れたデータベースを退避し新しく作りました"},
                                           FileCase{"songs.msgpack", "FAILURE_内容を読み取れません", false},
                                           FileCase{"SongFolderReport.yaml", "FAILURE_大きすぎます"}),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

// Every file at once in a mode the game may not read, the game run as another user where the test runs as
// root (whom mode bits do not stop): each is told as unreadable and set aside, and the game reaches its title.
TEST(DataFolderFilesProcess, FilesTheGameMayNotReadAreToldAndSetAside) {
  const bool as_other_user = ::geteuid() == 0;
  test::ProgramFolder folder(fs::path(::testing::TempDir()) / ("zorvan-unreadable-" + std::to_string(::getpid())));
  fs::create_directories(folder.data());
  write_songs(folder.root() / "songs");
  auto config = zorvan_core::stored::config::Config::default_();
  config.SongPath = {(folder.root() / "songs").string()};
  std::ofstream(folder.data() / "Configuration.yaml") << config.serialize().value();
  std::ofstream(folder.data() / "KeyConfiguration.yaml")
      << zorvan_core::stored::key_config::KeyConfig::default_().save_text().value();
  std::ofstream(folder.data() / "InputCorrection.yaml") << "InputLatency: 12\n";
  std::ofstream(folder.data() / "songs.msgpack") << "a cache";
  std::ofstream(folder.data() / "SongFolderReport.yaml") << "Problems: []\n";
  for (const char* store : {"ScoreDB.sqlite3", "RecordDB.sqlite3", "PendingRecords.sqlite3"}) {
    std::ofstream(folder.data() / store) << "a store";
  }
  constexpr uid_t kNobody = 65534;
  if (as_other_user) {
    folder.run_as(kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(folder.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::chown(folder.root().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::access(ZORVAN_PROGRAM, X_OK), 0);
  }
  const std::vector<std::string> files = {"Configuration.yaml", "KeyConfiguration.yaml", "InputCorrection.yaml",
                                          "ScoreDB.sqlite3",    "RecordDB.sqlite3",      "PendingRecords.sqlite3",
                                          "songs.msgpack"};
  for (const auto& name : files) fs::permissions(folder.data() / name, fs::perms::none);
  if (!as_other_user && std::ifstream(folder.data() / "ScoreDB.sqlite3").good()) {
    GTEST_SKIP() << "mode bits do not keep this user from reading";
  }

  const pid_t pid = folder.start({});
  ASSERT_GT(pid, 0);
  constexpr std::string_view kTold = "タイトルでお知らせします。";
  const std::string log = folder.wait_for_log(
      [](const std::string& text) { return text.find("タイトルステージを開始します。") != std::string::npos; }, 120s);
  ::kill(pid, SIGTERM);
  static_cast<void>(test::ProgramFolder::wait_exit(pid, 30s));
  const auto at = log.find(kTold);
  ASSERT_NE(at, std::string::npos) << folder.stderr_text() << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  const std::string told = log.substr(at, log.find("タイトルステージを開始します。", at) - at);
  const std::string unreadable = words("FAILURE_読み取りが許可されていません");
  for (const auto& name : files) {
    SCOPED_TRACE(name);
    EXPECT_NE(told_line(told, name).find(unreadable), std::string::npos) << told;
    const auto backups = backups_of(folder.data() / name);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(fs::status(backups.front()).permissions() & fs::perms::all, fs::perms::none) << "kept as it was";
  }
}

}  // namespace
}  // namespace zorvan
