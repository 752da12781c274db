#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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

}  // namespace
