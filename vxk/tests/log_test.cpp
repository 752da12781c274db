#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/log.hpp"
#include "core/platform.hpp"
#include "core/thread.hpp"

namespace {

using namespace vxk;

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(Log, LineFormat) {
  std::tm tm{};
  tm.tm_year = 125, tm.tm_mon = 2, tm.tm_mday = 7, tm.tm_hour = 21, tm.tm_min = 30, tm.tm_sec = 5, tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(123456);
  EXPECT_EQ(log::format_line(when, log::Level::info, "main", "", "text", "zorvan/src/main.cpp", 12),
            "2025-03-07 21:30:05.123456,  Info, [main], , text [ zorvan/src/main.cpp:12 ]");
  EXPECT_EQ(log::format_line(when, log::Level::err, "tid=77", "WM_INPUT:inner", "x", "", 0),
            "2025-03-07 21:30:05.123456, ERROR, [tid=77], (WM_INPUT:inner), x [ :0 ]");
}

TEST(Log, BytesThatAreNotUtf8AreEscaped) {
  auto when = std::chrono::system_clock::now();
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"ok \xE6\x97\xA5", "ok \xE6\x97\xA5"},          // well-formed text is kept
      {"sjis \x93\xFA", "sjis \\x93\\xFA"},            // lone bytes
      {"cut \xE6\x97", "cut \\xE6\\x97"},              // a character cut short
      {"\xE6\x97x\xC0\xAF", "\\xE6\\x97x\\xC0\\xAF"},  // overlong form, then text resumes
  };
  for (const auto& c : cases) {
    auto line = log::format_line(when, log::Level::warn, "main", "", c.message, "", 0);
    EXPECT_NE(line.find(", " + c.shown + " [ :0 ]"), std::string::npos) << line;
    EXPECT_TRUE(is_valid_utf8(line)) << line;
  }
}

TEST(Log, FileLogWritesSpansThreadsAndSourcesAtTheLevel) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int fd = dup(fileno(file));
  {
    auto guard = log::install_file_log(file, log::Level::debug, 1000, false);
    set_current_thread_name("main");
    log::info("zorvan", "hello {}", 1);
    {
      log::Span span("WM_INPUT");
      log::debug("zorvan", "inside");
      log::trace("zorvan", "never");
    }
    std::thread([] { log::warn("zorvan", "unnamed"); }).join();
  }
  std::FILE* again = fdopen(fd, "r");
  auto text = read_all(again);
  std::fclose(again);
  EXPECT_NE(text.find(",  Info, [main], , hello 1 [ vxk/tests/log_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(",  Info, [main], (WM_INPUT), new [ vxk/tests/log_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(", Debug, [main], (WM_INPUT), inside ["), std::string::npos) << text;
  EXPECT_EQ(text.find("never"), std::string::npos);
  EXPECT_NE(text.find(",  Warn, [tid="), std::string::npos) << text;
}

TEST(Log, AFullQueueDropsNewLines) {
  std::FILE* file = std::tmpfile();
  int fd = dup(fileno(file));
  {
    auto guard = log::install_file_log(file, log::Level::info, 0, false);
    log::info("zorvan", "dropped");
  }
  std::FILE* again = fdopen(fd, "r");
  EXPECT_EQ(read_all(again), "");
  std::fclose(again);
}

/// What `body` logs through a file log of `max_bytes`, once the log is closed.
template <class Body>
std::string logged(Body body, std::uint64_t max_bytes = log::kMaxLogFileBytes) {
  std::FILE* file = std::tmpfile();
  int fd = dup(fileno(file));
  {
    auto guard = log::install_file_log(file, log::Level::info, 128000, false, max_bytes);
    body();
  }
  std::FILE* again = fdopen(fd, "r");
  auto text = read_all(again);
  std::fclose(again);
  return text;
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A burst of one line (the same level, place, spans and text), even interleaved with another burst, is written once
// and then counted; the same text from another place, or another text from the same place, is another line.
TEST(Log, ABurstOfTheSameLineIsWrittenOnceWithACount) {
  const auto text = logged([] {
    for (int i = 0; i < 1000; ++i) {
      log::error("zorvan", "a burst");
      log::warn("zorvan", "another burst {}", i % 2);
      const log::Span span(i % 2 == 0 ? "even" : "odd");
    }
    log::error("zorvan", "a burst");
    log::info("zorvan", "the end");
  });
  // The loop's line once, and the same text from the line after the loop.
  EXPECT_EQ(count_of(text, ", a burst ["), 2u) << text.substr(0, 2000);
  EXPECT_EQ(count_of(text, ", another burst 0 ["), 1u);
  EXPECT_EQ(count_of(text, ", another burst 1 ["), 1u);
  EXPECT_EQ(count_of(text, "the end"), 1u);
  // A span's "new" line names the span: two spans made at one place are two lines.
  EXPECT_EQ(count_of(text, "(even), new ["), 1u);
  EXPECT_EQ(count_of(text, "(odd), new ["), 1u);
  EXPECT_EQ(count_of(text, "次の行を 999 回記録しませんでした: a burst"), 1u) << text;
  EXPECT_EQ(count_of(text, "次の行を 499 回記録しませんでした: another burst 0"), 1u) << text;
  EXPECT_EQ(count_of(text, "次の行を 499 回記録しませんでした: another burst 1"), 1u) << text;
  EXPECT_EQ(count_of(text, "\n"), 12u) << text;
}

// Debug lines are what a developer asked for with the debug level, each one (every frame's): none is held back.
TEST(Log, DebugLinesAreEachWritten) {
  std::FILE* file = std::tmpfile();
  int fd = dup(fileno(file));
  {
    auto guard = log::install_file_log(file, log::Level::debug, 128000, false);
    for (int i = 0; i < 100; ++i) log::debug("zorvan", "a frame");
  }
  std::FILE* again = fdopen(fd, "r");
  const auto text = read_all(again);
  std::fclose(again);
  EXPECT_EQ(count_of(text, ", a frame ["), 100u) << text.substr(0, 2000);
}

// A flood of different lines fills the file to its cap; the lines past it are counted, and the last of them
// (how the session ended) are written when the log closes.
TEST(Log, AFileStopsAtItsCapAndEndsWithTheLastLines) {
  constexpr std::uint64_t kCap = 64u << 10;
  const auto text = logged(
      [] {
        for (int i = 0; i < 20000; ++i) log::info("zorvan", "line {}", i);
      },
      kCap);
  EXPECT_NE(text.find(", line 0 ["), std::string::npos);
  EXPECT_EQ(text.find(", line 10000 ["), std::string::npos);
  EXPECT_NE(text.find(", line 19999 ["), std::string::npos);
  EXPECT_NE(text.find("ログファイルが上限"), std::string::npos);
  // The cap, the line that tells of the rest and the last 256 lines.
  EXPECT_LT(text.size(), kCap + 257 * 200);
}

/// The times the thread named `name` of this process went to sleep; none when there is no such thread.
std::optional<long> sleeps_of_thread(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    std::ifstream status(task.path() / "status");
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
    }
  }
  return std::nullopt;
}

// With nothing to write the writer sleeps: on a machine of one processor every wake of it is taken from the
// game's own threads (a wait that timed out at once made it wake thousands of times a second).
TEST(Log, AnIdleWriterSleeps) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  auto guard = log::install_file_log(file, log::Level::info, 1000, false);
  log::info("zorvan", "one line");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto before = sleeps_of_thread("log_writer");
  if (!before) GTEST_SKIP() << "the writer's thread is not named in /proc here";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto after = sleeps_of_thread("log_writer");
  ASSERT_TRUE(after);
  // A wait of half the burst gap at most: a few wakes in 1.5 s.
  EXPECT_LE(*after - *before, 10) << "the writer woke " << (*after - *before) << " times in 1.5 s";
}

}  // namespace
