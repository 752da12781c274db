// One whole walk of the game as a player takes it, the program of this build started as a process on the display
// (Xvfb) with keys typed on the X keyboard: the title left alone 40 s, mode select, song selection, the demo
// songs' box, Iron Comet played to its end with no hits, the result, back to song selection, a minute there at
// rest, and the quit. A crash or a hang anywhere fails the walk. scripts/walk_soak.sh runs it again and again
// (it is too long for the suite) and keeps what a failed walk leaves; it runs only with $ZORVAN_WALK_DIR set,
// the folder where the player's folder, the outcome and, for a hang, the program's threads are written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vxk/src/graphics/png_file.hpp>

#include "installed/x_screen.hpp"
#include "support/program_process.hpp"
#include "support/x_keyboard.hpp"

namespace zorvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace stage_lines;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr std::string_view kPreviewStarted = "プレビュー音声の再生を開始しました。";
constexpr std::string_view kChartRead = "譜面ファイルを読み込みます。";
constexpr std::string_view kIronComet = "iron_comet";

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

/// The last line of `text` that holds `needle`, or empty.
std::string last_line_with(const std::string& text, std::string_view needle) {
  const auto at = text.rfind(needle);
  if (at == std::string::npos) return {};
  const auto start = text.rfind('\n', at);
  const auto end = text.find('\n', at);
  return text.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? end : end - start - 1);
}

/// The walk: where the game is, and how it ended when it has.
class Walk {
 public:
  explicit Walk(const fs::path& dir) : dir_(dir), folder_(dir / "player") { folder_.keep(); }

  bool start() {
    started_ = Clock::now();
    pid_ = folder_.start({});
    at("start");
    return pid_ > 0;
  }

  /// Whether the game still runs; once it has ended, its status is kept.
  bool alive() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = status;
    ended_in_ = step_;
    ended_after_ = seconds_since(step_at_);
    return false;
  }

  /// Waits `d` while the game runs; false when it ended.
  bool rest(Clock::duration d) {
    for (const auto until = Clock::now() + d; Clock::now() < until;) {
      if (!alive()) return false;
      std::this_thread::sleep_for(50ms);
    }
    return alive();
  }

  /// Waits until the log holds `needle` `times` times (at most `limit`); false when the game ended or the
  /// limit passed (a hang).
  bool wait_for(std::string_view needle, std::size_t times, Clock::duration limit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      if (count_of(folder_.log_text(), needle) >= times) return true;
      if (!rest(200ms)) return false;
    }
    return count_of(folder_.log_text(), needle) >= times || hung(needle);
  }

  /// Types `key` every `gap` until the log holds `needle` `times` times (at most `limit`).
  bool type_until(unsigned long key, std::string_view needle, std::size_t times, Clock::duration limit,
                  Clock::duration gap) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      if (count_of(folder_.log_text(), needle) >= times) return true;
      keyboard_.type(key);
      if (!rest(gap)) return false;
    }
    return count_of(folder_.log_text(), needle) >= times || hung(needle);
  }

  void type(unsigned long key) { keyboard_.type(key); }

  /// A step of the walk begins.
  void at(std::string step) {
    step_ = std::move(step);
    step_at_ = Clock::now();
    steps_ << step_ << " " << seconds_since(started_) << "\n";
  }

  /// The quit: the game ends by itself within `limit`, or is a hang.
  bool ended_within(Clock::duration limit) {
    if (!rest(limit)) return true;
    return hung("the end of the process");
  }

  std::string log() const { return folder_.log_text(); }
  bool ready() const { return keyboard_.ready(); }
  bool hang() const { return !hang_.empty(); }

  /// The outcome, for the soak's count: "ok", "crash" (the game ended before the quit, or the quit ended
  /// with a failure) or "hang", the step it happened in and how long into it, the walk's time.
  std::string outcome() const {
    std::ostringstream out;
    if (!hang_.empty()) {
      out << "hang " << step_ << " " << seconds_since(step_at_) << " waiting for " << hang_;
    } else if (!status_) {
      out << "unfinished " << step_;
    } else if (WIFSIGNALED(*status_)) {
      out << "crash " << ended_in_ << " " << ended_after_ << " signal " << WTERMSIG(*status_);
    } else if (ended_in_ != "quit" || WEXITSTATUS(*status_) != 0) {
      out << "crash " << ended_in_ << " " << ended_after_ << " exit " << WEXITSTATUS(*status_);
    } else {
      out << "ok";
    }
    out << " walk " << seconds_since(started_);
    return out.str();
  }

  void write_outcome() const {
    std::ofstream(dir_ / "outcome.txt") << outcome() << "\n";
    std::ofstream(dir_ / "steps.txt") << steps_.str();
  }

  ~Walk() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  static long seconds_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t).count();
  }

  /// A step that waited past its limit: the screen, every thread's stack and, from the player's build, a core
  /// of the game are kept before it is ended. A sanitizer's core would hold its shadow memory, tens of GB.
  bool hung(std::string_view what) {
    hang_ = what;
    if (const auto shot = grab_largest_window()) {
      static_cast<void>(
          vxk::graphics::write_png(dir_ / "hang.png", shot->width, shot->height, shot->bgra, shot->width * 4));
    }
    // From the build's folder, where the debug information split beside the objects is found.
    std::string command = "cd '" + fs::path(ZORVAN_PROGRAM).parent_path().parent_path().string() + "' && gdb -p " +
                          std::to_string(pid_) + " -batch -nx -ex 'thread apply all bt'";
    if (!kSanitized) command += " -ex 'generate-core-file " + (dir_ / "core.hang").string() + "'";
    command += " >'" + (dir_ / "hang_threads.txt").string() + "' 2>&1";
    static_cast<void>(std::system(command.c_str()));
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
    return false;
  }

  fs::path dir_;
  ProgramFolder folder_;
  XKeyboard keyboard_;
  pid_t pid_ = -1;
  Clock::time_point started_, step_at_;
  std::string step_ = "start";
  std::ostringstream steps_;
  std::optional<int> status_;
  std::string ended_in_;
  long ended_after_ = 0;
  std::string hang_;
};

/// From song selection's top into the demo songs' box, down to Iron Comet (its preview tells that it has the
/// focus), and the choice, until the loading starts on its chart.
bool choose_iron_comet(Walk& walk) {
  // A fresh player's list opens on the random select below the box; inside, "back" comes first.
  walk.type(XKeyboard::kUp);
  if (!walk.rest(1500ms)) return false;
  walk.type(XKeyboard::kReturn);
  if (!walk.rest(2500ms)) return false;
  for (int i = 0; i < 8; ++i) {
    walk.type(XKeyboard::kDown);
    // The preview starts a moment after the focus stays.
    if (!walk.rest(4s)) return false;
    if (last_line_with(walk.log(), kPreviewStarted).find(kIronComet) != std::string::npos) break;
  }
  return walk.type_until(XKeyboard::kReturn, kLoading, 1, 30s, 2500ms);
}

TEST(WholeWalk, StartMenusPlayResultRestAndQuit) {
  const char* dir_text = std::getenv("ZORVAN_WALK_DIR");
  if (dir_text == nullptr) GTEST_SKIP() << "ZORVAN_WALK_DIR is not set (scripts/walk_soak.sh sets it)";
  const fs::path dir(dir_text);
  fs::create_directories(dir);
  Walk walk(dir);
  if (!walk.ready()) GTEST_SKIP() << "no X server with the test extension";

  // Limits are for hangs only: a sanitizer build is several times slower than the player's.
  const bool walked = [&] {
    if (!walk.start() || !walk.wait_for(kTitle, 1, 300s)) return false;
    walk.at("title");
    if (!walk.rest(40s)) return false;
    if (!walk.type_until(XKeyboard::kReturn, kModeSelect, 1, 120s, 1500ms)) return false;
    walk.at("mode select");
    if (!walk.type_until(XKeyboard::kReturn, kSongSelect, 1, 120s, 1500ms)) return false;
    walk.at("song selection");
    if (!walk.rest(3s) || !choose_iron_comet(walk)) return false;
    walk.at("loading");
    if (!walk.wait_for(kPlay, 1, 300s)) return false;
    walk.at("play");
    // The chart's 67 s, and time to spare.
    if (!walk.wait_for(kResult, 1, 400s)) return false;
    walk.at("result");
    // The result's animations, then Enter; keys a few seconds apart, one typed during a closing curtain would
    // act on the next screen.
    if (!walk.rest(8s) || !walk.type_until(XKeyboard::kReturn, kSongSelect, 2, 120s, 3000ms)) return false;
    walk.at("rest");
    if (!walk.rest(60s)) return false;
    walk.at("quit");
    if (!walk.type_until(XKeyboard::kEscape, kFarewell, 1, 120s, 3000ms)) return false;
    return walk.ended_within(60s);
  }();
  walk.write_outcome();
  const std::string log = walk.log();
  EXPECT_TRUE(walked) << walk.outcome();
  EXPECT_EQ(walk.outcome().rfind("ok ", 0), 0u) << walk.outcome();
  EXPECT_NE(last_line_with(log, kChartRead).find(kIronComet), std::string::npos)
      << "another chart was played: " << last_line_with(log, kChartRead);
}

}  // namespace
}  // namespace zorvan::test
