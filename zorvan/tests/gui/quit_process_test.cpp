// The real program as a process of its own on the display (Xvfb), ended the ways a desktop ends it: the
// termination signals at any moment (the setup included), Escape on a disk whose every fsync takes 7 s, its
// window destroyed by another client, its X server going away; a start with no display to reach; and two starts
// in the same instant on one data folder. Each ends within the quit's limit with exit status 0, its log closed with its
// shut-down lines and its settings whole; of the two starts exactly one runs and the other tells why it does not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>

#include "installed/x_screen.hpp"
#include "quit_watch.hpp"
#include "support/program_process.hpp"
#include "support/x_keyboard.hpp"

// Last: its macros would otherwise rename words in the headers above.
#include <X11/Xlib.h>

namespace zorvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// The quit's promise, and a little for a busy machine to start the process's end.
constexpr auto kQuitBound = quit_watch::kQuitLimit + 2s;

auto has(std::string_view needle) {
  return [needle](const std::string& text) { return text.find(needle) != std::string::npos; };
}

fs::path folder_root(std::string_view name) {
  return fs::path(::testing::TempDir()) / (std::string(name) + "-" + std::to_string(::getpid()));
}

/// How the program ended and how long after `since` it did.
struct Ended {
  std::optional<int> status;
  double seconds = 0.0;
};

Ended wait_end(pid_t pid, Clock::time_point since, std::chrono::seconds limit) {
  const auto status = ProgramFolder::wait_exit(pid, limit);
  return {status, std::chrono::duration<double>(Clock::now() - since).count()};
}

/// The log of the latest start ended with the program's last line, and the settings files load.
void expect_closed_cleanly(const ProgramFolder& folder) {
  std::string latest;
  std::optional<fs::file_time_type> newest;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.logs(), ec)) {
    if (!newest || entry.last_write_time() > *newest) {
      newest = entry.last_write_time();
      std::ifstream in(entry.path());
      latest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  ASSERT_FALSE(latest.empty());
  const auto last = latest.substr(latest.rfind('\n', latest.size() - 2) + 1);
  EXPECT_NE(last.find("Zorvan を終了しました。"), std::string::npos) << latest.substr(latest.size() - 3000);
  // Written whole, or (a save that could not finish) left as they were.
  if (fs::exists(folder.data() / "Configuration.yaml")) {
    EXPECT_TRUE(zorvan_core::stored::config::Config::load(folder.data() / "Configuration.yaml"));
  }
  if (fs::exists(folder.data() / "KeyConfiguration.yaml")) {
    EXPECT_TRUE(zorvan_core::stored::key_config::KeyConfig::load(folder.data() / "KeyConfiguration.yaml"));
  }
  EXPECT_EQ(folder.stderr_text().find("X Error of failed request"), std::string::npos) << folder.stderr_text();
}

/// What the data folder holds besides the game's own files (its settings, stores, marker of kept work, song
/// cache, report and logs): temporary files, backups, journals left over.
std::vector<std::string> left_behind(const ProgramFolder& folder) {
  static const std::set<std::string> own = {"Configuration.yaml",    "KeyConfiguration.yaml",
                                            "InputCorrection.yaml",  "ScoreDB.sqlite3",
                                            "RecordDB.sqlite3",      "PendingRecords.sqlite3",
                                            "PendingScoreDBReset",   "songs.msgpack",
                                            "SongFolderReport.yaml", "Logs"};
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.data(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!own.contains(name)) found.push_back(name);
  }
  return found;
}

/// The program, ended by `what` at `since`, ends within the quit's bound with status 0, its log telling
/// `told` and closed with its last line.
void expect_ends_cleanly(const ProgramFolder& folder, pid_t pid, Clock::time_point since, std::string_view what,
                         std::string_view told) {
  const Ended ended = wait_end(pid, since, 60s);
  ASSERT_TRUE(ended.status) << "the program did not end";
  EXPECT_EQ(*ended.status, 0) << folder.stderr_text();
  std::printf("the game ended %.2f s after %.*s\n", ended.seconds, static_cast<int>(what.size()), what.data());
  EXPECT_LT(ended.seconds, std::chrono::duration<double>(kQuitBound).count());
  EXPECT_TRUE(has(told)(folder.log_text())) << told;
  expect_closed_cleanly(folder);
}

// SIGTERM, SIGINT and SIGHUP as the desktop, a terminal or a logout sends them: during the setup, and on the
// title. Each closes the game as its window's close does.
TEST(QuitProcess, TerminationSignalsAtAnyMomentEndTheGameCleanlyWithinTheLimit) {
  struct Case {
    int signal;
    std::string_view at;
  };
  for (const Case& c : {Case{SIGTERM, "起動ステージを開始します。"}, Case{SIGINT, "タイトルステージを開始します。"},
                        Case{SIGHUP, "RecordDBのアップデート"}}) {
    SCOPED_TRACE(std::string(quit_watch::signal_name(c.signal)) + " at " + std::string(c.at));
    ProgramFolder folder(folder_root("zorvan-quit-signal"));
    const pid_t pid = folder.start({});
    ASSERT_GT(pid, 0);
    const std::string log = folder.wait_for_log(has(c.at), 90s);
    ASSERT_TRUE(has(c.at)(log)) << folder.stderr_text();
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const std::string name = quit_watch::signal_name(c.signal);
    expect_ends_cleanly(folder, pid, sent, name, name + " を受信しました。");
  }
}

/// Starts the program over a disk whose every fsync takes 7 s once `slow_from` exists.
pid_t start_on_slow_disk(const ProgramFolder& folder, const fs::path& slow_from) {
  const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  return folder.start({}, {"LD_PRELOAD=" ZORVAN_SLOW_FSYNC, "ZORVAN_TEST_SLOW_FSYNC_MS=7000",
                           "ZORVAN_TEST_SLOW_FSYNC_AFTER=" + slow_from.string(),
                           "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"});
}

/// The largest window's mean brightness (0–255), or nothing without a picture.
std::optional<double> screen_brightness() {
  const auto picture = grab_largest_window();
  if (!picture || picture->bgra.empty()) return std::nullopt;
  double sum = 0.0;
  for (std::size_t i = 0; i < picture->bgra.size(); i += 4) {
    sum += (picture->bgra[i] + picture->bgra[i + 1] + picture->bgra[i + 2]) / 3.0;
  }
  return sum / static_cast<double>(picture->bgra.size() / 4);
}

// Every fsync of the data folder takes 7 s from the title on: the quit's saves cannot finish. The quit draws its
// farewell while it waits (no black window), ends by its limit, and a second Escape leaves at once, saying so;
// what was saved before stays whole.
TEST(QuitProcess, OnASlowDiskTheQuitDrawsWhileItWaitsEndsByItsLimitAndASecondEscapeLeavesAtOnce) {
  XKeyboard keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "no X server with the test extension";
  for (const bool second_escape : {true, false}) {
    SCOPED_TRACE(second_escape ? "a second Escape" : "the quit left to its limit");
    ProgramFolder folder(folder_root("zorvan-quit-slow-disk"));
    const fs::path slow_from = folder.root() / "slow-from-now-on";
    const pid_t pid = start_on_slow_disk(folder, slow_from);
    ASSERT_GT(pid, 0);
    std::string log = folder.wait_for_log(has("タイトルステージを開始します。"), 90s);
    ASSERT_TRUE(has("タイトルステージを開始します。")(log)) << folder.stderr_text();
    std::ofstream(slow_from) << "";
    // The title takes keys once its transition has opened.
    const auto until = Clock::now() + 30s;
    while (!has("終了ステージを開始します。")(log) && Clock::now() < until) {
      keyboard.type(XKeyboard::kEscape);
      log = folder.wait_for_log(has("終了ステージを開始します。"), 1s);
    }
    ASSERT_TRUE(has("終了ステージを開始します。")(log));
    const auto first = Clock::now();
    // Well into the wait for the saves: the screen shows the farewell and what the game waits for.
    folder.wait_for_log(has("保存の完了を待っています。"), 10s);
    std::this_thread::sleep_for(1s);
    if (const auto brightness = screen_brightness()) {
      std::printf("the screen's brightness while the quit waits: %.1f\n", *brightness);
      EXPECT_GT(*brightness, 12.0) << "a black window while the quit waits";
    } else {
      ADD_FAILURE() << "no picture of the window";
    }
    std::optional<Clock::time_point> second;
    if (second_escape) {
      keyboard.press(XKeyboard::kEscape);
      second = Clock::now();
    }
    const Ended ended = wait_end(pid, first, 60s);
    ASSERT_TRUE(ended.status) << "the program did not end";
    EXPECT_EQ(*ended.status, 0) << folder.stderr_text();
    std::printf("the quit took %.2f s\n", ended.seconds);
    EXPECT_LT(ended.seconds, std::chrono::duration<double>(kQuitBound).count());
    if (second) {
      const double after = std::chrono::duration<double>(Clock::now() - *second).count();
      std::printf("%.2f s after the second Escape\n", after);
      EXPECT_LT(after, 2.5);
    }
    log = folder.log_text();
    EXPECT_TRUE(has("書き込みの終わらない保存を残して終了します。")(log));
    expect_closed_cleanly(folder);
    // The saves it did not wait for leave no temporary file behind.
    EXPECT_TRUE(left_behind(folder).empty()) << testing::PrintToString(left_behind(folder));
  }
}

/// The largest viewable top-level window of the display (without a window manager, the game's).
std::optional<Window> largest_window(Display* display) {
  Window root_back = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::optional<Window> best;
  int best_area = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count) == 0) return best;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    if (a.width * a.height > best_area) {
      best_area = a.width * a.height;
      best = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return best;
}

// Another client destroys the game's window (as `xdotool windowclose` does): the game takes it as a close.
TEST(QuitProcess, AWindowDestroyedFromOutsideEndsTheGameCleanly) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) GTEST_SKIP() << "no X display";
  ProgramFolder folder(folder_root("zorvan-quit-destroyed"));
  const pid_t pid = folder.start({});
  ASSERT_GT(pid, 0);
  std::string log = folder.wait_for_log(has("タイトルステージを開始します。"), 90s);
  ASSERT_TRUE(has("タイトルステージを開始します。")(log)) << folder.stderr_text();
  const auto window = largest_window(display);
  ASSERT_TRUE(window);
  XDestroyWindow(display, *window);
  XSync(display, False);
  expect_ends_cleanly(folder, pid, Clock::now(), "its window was destroyed",
                      "ウィンドウが外部から破棄されたため、終了します。");
  XCloseDisplay(display);
  EXPECT_TRUE(has("(進行描画スレッドの終了:キーコンフィグの保存), 完了。")(folder.log_text()))
      << "the saves were written";
}

/// An X server of the test's own, on a display of its own; nothing when it cannot be started.
struct OwnXServer {
  pid_t pid = -1;
  std::string display;

  OwnXServer(pid_t started, std::string name) : pid(started), display(std::move(name)) {}
  OwnXServer(OwnXServer&& other) noexcept : pid(std::exchange(other.pid, -1)), display(std::move(other.display)) {}
  OwnXServer& operator=(OwnXServer&&) = delete;

  static std::optional<OwnXServer> start() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(ready[1], 3);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    char c = 0;
    while (pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (pid <= 0 || number.empty()) {
      if (pid > 0) ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    return OwnXServer{pid, ":" + number};
  }
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~OwnXServer() { stop(); }
};

// The X server the game shows on goes away: the game ends as closed, without the X library ending it.
TEST(QuitProcess, TheXServerGoingAwayEndsTheGameCleanly) {
  auto server = OwnXServer::start();
  if (!server) GTEST_SKIP() << "Xvfb could not be started";
  ProgramFolder folder(folder_root("zorvan-quit-server-gone"));
  const pid_t pid = folder.start({}, {"DISPLAY=" + server->display, "XAUTHORITY="});
  ASSERT_GT(pid, 0);
  std::string log = folder.wait_for_log(has("タイトルステージを開始します。"), 90s);
  ASSERT_TRUE(has("タイトルステージを開始します。")(log)) << folder.stderr_text();
  std::this_thread::sleep_for(1s);
  server->stop();
  expect_ends_cleanly(folder, pid, Clock::now(), "its X server went away",
                      "X サーバーとの接続が失われたため、終了します。");
}

// A start whose display cannot be reached fails at once and says why, rather than running where nobody sees
// it, with no window to close.
TEST(QuitProcess, AStartWithoutAReachableDisplayFailsAndSaysSo) {
  ProgramFolder folder(folder_root("zorvan-quit-no-display"));
  const pid_t pid = folder.start({}, {"DISPLAY=:987", "XAUTHORITY="});
  ASSERT_GT(pid, 0);
  const auto status = ProgramFolder::wait_exit(pid, 60s);
  ASSERT_TRUE(status) << "the program did not end";
  // A failed window life ends the process normally.
  EXPECT_EQ(*status, 0);
  EXPECT_NE(folder.stderr_text().find("Zorvan could not open its window: no display can be reached (DISPLAY=:987)."),
            std::string::npos)
      << folder.stderr_text();
  EXPECT_EQ(folder.stderr_text().find("0x"), std::string::npos) << "told in words, not by a code";
}

// Each kind of stop that cuts the game's work short, on a first start (its files being made) and later: a
// termination signal while a slow disk holds the saves (the quit leaves them at its limit), and kill -9 at
// several moments, after which the game is started again. Then the data folder holds the game's own files
// only (no temporary file, backup or journal), and a store the stop left unmade is made anew without a word.
TEST(QuitProcess, EveryInterruptedStopLeavesOnlyTheGamesOwnFiles) {
  struct Case {
    std::string_view what;
    bool slow_disk;
    int signal;
    std::string_view at;
  };
  const Case cases[] = {
      {"a termination signal as a first start saves on a slow disk", true, SIGTERM, "起動ステージを開始します。"},
      {"kill -9 as a first start saves on a slow disk", true, SIGKILL, "起動ステージを開始します。"},
      {"kill -9 as a first start makes its stores", false, SIGKILL, "RecordDBのアップデート"},
      {"kill -9 at the title", false, SIGKILL, "タイトルステージを開始します。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder(folder_root("zorvan-quit-interrupted"));
    const fs::path slow_from = folder.root() / "slow-from-now-on";
    if (c.slow_disk) std::ofstream(slow_from) << "";
    const pid_t pid = start_on_slow_disk(folder, slow_from);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(has(c.at)(folder.wait_for_log(has(c.at), 90s))) << folder.stderr_text();
    ASSERT_EQ(::kill(pid, c.signal), 0);
    ASSERT_TRUE(ProgramFolder::wait_exit(pid, 60s) || c.signal == SIGKILL) << "the program did not end";
    if (c.signal == SIGKILL) {
      // The next start takes over what the killed one left, and is left at its title.
      fs::remove(slow_from);
      const auto titles = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("タイトルステージを開始します。"); at != std::string::npos;
             at = text.find("タイトルステージを開始します。", at + 1)) {
          ++n;
        }
        return n;
      };
      const std::size_t before = titles(folder.log_text());
      const pid_t next = folder.start({});
      ASSERT_GT(next, 0);
      // Its own title: the killed start's log may have one already.
      const auto own_title = [&](const std::string& text) { return titles(text) > before; };
      ASSERT_TRUE(own_title(folder.wait_for_log(own_title, 90s))) << folder.stderr_text();
      ASSERT_EQ(::kill(next, SIGTERM), 0);
      ASSERT_TRUE(ProgramFolder::wait_exit(next, 60s));
      // The log of this start: the latest name.
      std::optional<fs::path> latest;
      for (const auto& entry : fs::directory_iterator(folder.logs())) {
        if (!latest || entry.path().filename() > latest->filename()) latest = entry.path();
      }
      ASSERT_TRUE(latest);
      std::ifstream in(*latest);
      const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_FALSE(has("退避しました")(after)) << "a store set aside";
      EXPECT_FALSE(has("として使えません")(after)) << "a store called unusable";
    }
    EXPECT_TRUE(left_behind(folder).empty()) << testing::PrintToString(left_behind(folder));
  }
}

// Two starts on one data folder in the same instant: exactly one runs; the other tells the player, on stderr
// (and in a box, which the tests switch off), and ends.
TEST(QuitProcess, TwoStartsInTheSameInstantRunOneGame) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ProgramFolder folder(folder_root("zorvan-quit-twice"));
    const pid_t first = folder.start({});
    const pid_t second = folder.start({});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // The one turned away ends at once; the other stays.
    std::optional<pid_t> refused;
    std::optional<int> refused_status;
    const auto until = Clock::now() + 60s;
    while (!refused && Clock::now() < until) {
      for (const pid_t pid : {first, second}) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          refused = pid;
          refused_status = WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
      }
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(refused) << "both ran";
    EXPECT_EQ(refused_status, std::optional<int>(1));
    EXPECT_NE(folder.stderr_text().find("Another Zorvan is already running."), std::string::npos);
    const pid_t running = *refused == first ? second : first;
    const std::string log = folder.wait_for_log(has("タイトルステージを開始します。"), 90s);
    EXPECT_TRUE(has("タイトルステージを開始します。")(log));
    EXPECT_FALSE(has("bind: ")(log)) << "the running one could not open its channel";
    ASSERT_EQ(::kill(running, SIGTERM), 0);
    const auto ended = ProgramFolder::wait_exit(running, 60s);
    ASSERT_TRUE(ended) << "the running one did not end";
    EXPECT_EQ(*ended, 0);
  }
}

}  // namespace
}  // namespace zorvan::test
