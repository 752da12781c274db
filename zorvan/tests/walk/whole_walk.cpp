// One whole walk of the game as a player takes it, the program of this build started as a process on the display
// (Xvfb) with keys typed on the X keyboard: the title left alone, mode select, song selection, the demo songs'
// box, Iron Comet played to its end with no hits, the result, back to song selection, a time there at rest, and
// the quit. A crash or a hang anywhere fails the walk; each key waits until the game has shown frames after the
// one before, so a slow build loses none, and a walk that lost its way is told apart from a hang.
// In the suite it is the short walk (the title and the rest a few seconds). scripts/walk_soak.sh runs the whole
// one (the title 40 s, a minute at rest) again and again with $ZORVAN_WALK_DIR set, the folder where the
// player's folder, the outcome and, for a hang, the program's threads are written and kept.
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
#include <vxk/tests/support/temp_folder.hpp>

#include "installed/x_screen.hpp"
#include "support/program_process.hpp"
#include "support/x_frames.hpp"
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
  /// `keep`: the player's folder stays whatever the outcome (the soak decides what it keeps).
  Walk(const fs::path& dir, bool keep) : dir_(dir), folder_(dir / "player") {
    if (keep) folder_.keep();
  }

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

  /// Whether `done` comes to hold for the log within `limit` (false too when the game ended).
  template <class Done>
  bool wait_until(Done done, Clock::duration limit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      if (done(folder_.log_text())) return true;
      if (!rest(200ms)) return false;
    }
    return done(folder_.log_text());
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

  /// Waits until the game has shown `frames` frames and at least `d` has passed: what was typed before has
  /// been taken, however slowly the game runs. False when it ended or showed nothing for a minute (a hang).
  bool settle(Clock::duration d = 300ms, std::uint64_t frames = 4) {
    const std::uint64_t from = frames_.shown();
    const auto at_least = Clock::now() + d;
    auto last_frame = Clock::now();
    std::uint64_t seen = from;
    while (Clock::now() < at_least || frames_.shown() < from + frames) {
      if (!rest(20ms)) return false;
      if (frames_.shown() != seen) {
        seen = frames_.shown();
        last_frame = Clock::now();
      } else if (Clock::now() - last_frame > 60s) {
        return hung("a frame");
      }
    }
    return true;
  }

  /// Types `key` once the game has taken what came before, and waits until it has taken it too.
  bool type(unsigned long key) {
    if (!settle()) return false;
    keyboard_.type(key);
    return settle();
  }

  /// Types `key`, at least `gap` apart, until the log holds `needle` `times` times (at most `limit`). The log
  /// is read again just before each key: a wait for frames in a screen's change can outlast the change, and a
  /// key typed on the next screen would act there (Enter on song selection's random select plays another song).
  bool type_until(unsigned long key, std::string_view needle, std::size_t times, Clock::duration limit,
                  Clock::duration gap) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      if (!settle()) return false;
      if (count_of(folder_.log_text(), needle) >= times) return true;
      keyboard_.type(key);
      if (!settle(gap)) return false;
    }
    return count_of(folder_.log_text(), needle) >= times || hung(needle);
  }

  /// The walk cannot go on as planned (the game runs, but not where the walk leads it): it is ended.
  bool astray(std::string why) {
    astray_ = std::move(why);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
    return false;
  }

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
  bool ready() const { return keyboard_.ready() && frames_.ready(); }
  bool hang() const { return !hang_.empty(); }

  /// The outcome, for the soak's count: "ok", "crash" (the game ended before the quit, or the quit ended
  /// with a failure), "hang" or "astray" (the walk lost its way), the step it happened in and how long into it,
  /// the walk's time.
  std::string outcome() const {
    std::ostringstream out;
    if (!astray_.empty()) {
      out << "astray " << step_ << " " << astray_;
    } else if (!hang_.empty()) {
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
  XFrames frames_;
  pid_t pid_ = -1;
  Clock::time_point started_, step_at_;
  std::string step_ = "start";
  std::ostringstream steps_;
  std::optional<int> status_;
  std::string ended_in_;
  long ended_after_ = 0;
  std::string hang_;
  std::string astray_;
};

/// From song selection's top into the demo songs' box, down to Iron Comet (its preview tells that it has the
/// focus), and the choice, until the loading starts on its chart.
bool choose_iron_comet(Walk& walk) {
  // A fresh player's list opens on the random select below the box; inside, "back" and the box's random
  // select come first.
  if (!walk.type(XKeyboard::kUp) || !walk.type(XKeyboard::kReturn)) return false;
  for (int i = 0; i < 6; ++i) {
    const std::size_t previews = count_of(walk.log(), kPreviewStarted);
    if (!walk.type(XKeyboard::kDown)) return false;
    // The preview starts a moment after the focus stays; a row with no song has none.
    if (!walk.wait_until([&](const std::string& log) { return count_of(log, kPreviewStarted) > previews; }, 10s)) {
      continue;
    }
    if (last_line_with(walk.log(), kPreviewStarted).find(kIronComet) != std::string::npos) {
      return walk.type_until(XKeyboard::kReturn, kLoading, 1, 60s, 2500ms);
    }
  }
  return walk.astray("Iron Comet's preview never started: " + last_line_with(walk.log(), kPreviewStarted));
}

/// How long the walk leaves the game alone where a player would linger.
struct Pace {
  Clock::duration title;
  Clock::duration rest;
};
constexpr Pace kSoakPace{40s, 60s};
constexpr Pace kSuitePace{3s, 5s};

TEST(WholeWalk, StartMenusPlayResultRestAndQuit) {
  const char* dir_text = std::getenv("ZORVAN_WALK_DIR");
  const bool soak = dir_text != nullptr;
  // The suite's walk leaves its folder only after a failure.
  std::optional<vxk::test::TempFolder> own;
  if (!soak) own.emplace("zorvan-whole-walk");
  const fs::path dir = soak ? fs::path(dir_text) : own->path();
  const Pace pace = soak ? kSoakPace : kSuitePace;
  fs::create_directories(dir);
  Walk walk(dir, soak);
  if (!walk.ready()) GTEST_SKIP() << "no X server with the test and damage extensions";

  // Limits are for hangs only: a sanitizer build is several times slower than the player's.
  // Each step ends the walk when it fails; the outcome says how.
  static_cast<void>([&] {
    if (!walk.start() || !walk.wait_for(kTitle, 1, 300s)) return false;
    walk.at("title");
    if (!walk.rest(pace.title)) return false;
    if (!walk.type_until(XKeyboard::kReturn, kModeSelect, 1, 120s, 1500ms)) return false;
    walk.at("mode select");
    if (!walk.type_until(XKeyboard::kReturn, kSongSelect, 1, 120s, 1500ms)) return false;
    walk.at("song selection");
    // The curtain opens first.
    if (!walk.settle(3s) || !choose_iron_comet(walk)) return false;
    walk.at("loading");
    if (!walk.wait_for(kPlay, 1, 300s)) return false;
    walk.at("play");
    // The chart's 67 s, and time to spare.
    if (!walk.wait_for(kResult, 1, 400s)) return false;
    walk.at("result");
    // The result's animations, then Enter; keys a few seconds apart, one typed during a closing curtain would
    // act on the next screen.
    if (!walk.settle(8s) || !walk.type_until(XKeyboard::kReturn, kSongSelect, 2, 120s, 3000ms)) return false;
    walk.at("rest");
    if (!walk.rest(pace.rest)) return false;
    walk.at("quit");
    if (!walk.type_until(XKeyboard::kEscape, kFarewell, 1, 120s, 3000ms)) return false;
    return walk.ended_within(60s);
  }());
  walk.write_outcome();
  const std::string log = walk.log();
  EXPECT_EQ(walk.outcome().rfind("ok ", 0), 0u) << walk.outcome() << "\n" << dir.string();
  EXPECT_NE(last_line_with(log, kChartRead).find(kIronComet), std::string::npos)
      << "another chart was played: " << last_line_with(log, kChartRead);
}

}  // namespace
}  // namespace zorvan::test
