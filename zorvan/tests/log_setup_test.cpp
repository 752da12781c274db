// The logging set-up: the file name, the 30-day retention with files that cannot be looked at or deleted,
// a name clash, and the lines as the file holds them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <vxk/src/core/thread.hpp>

#include "log_setup.hpp"

namespace zorvan {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using std::chrono::hours;
using Clock = std::chrono::system_clock;

// Gives each test a data folder of its own. The process id and the test's name are part of the
// path, so test processes running side by side do not share logs.
class LogSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected lines contain "[main]", which is this thread's name as the log prints it.
    vxk::set_current_thread_name("main");
    data_ = fs::path(::testing::TempDir()) / ("zorvan-log-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }

  fs::path logs() const { return data_ / "Logs"; }
  // Needs the Logs folder to exist already: opening the stream creates the file but no folder, and
  // a failure would go unnoticed here.
  void touch(const std::string& name) const { std::ofstream(logs() / name) << "old"; }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path data_;
};

TEST(LogFileNameTest, Pattern) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2 is March. With tm_isdst at -1, mktime
  // works out daylight saving itself. The time is built as local time, so the expected name holds
  // local time too, followed by six digits of microseconds.
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 21;
  tm.tm_min = 30;
  tm.tm_sec = 5;
  tm.tm_isdst = -1;
  const auto when = Clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(123456);
  EXPECT_EQ(log_file_name(when), "Log-20250307-213005123456.txt");
}

// One entry for each outcome around the 30-day limit: 31 days goes, 29 days stays, a folder stays
// however old it is, and a file whose age or deletion fails is reported and stays.
TEST_F(LogSetupTest, RetentionSkipsWhatItCannotHandle) {
  const auto now = Clock::now();
  fs::create_directories(logs() / "old-folder");
  for (const auto* name : {"Log-31.txt", "Log-29.txt", "notes.bin", "stubborn.txt", "unreadable.txt"}) touch(name);
  // "unreadable.txt" is left out on purpose: the lookup below finds no age for it and answers with
  // EACCES.
  const std::map<std::string, hours> ages = {{"Log-31.txt", hours(31 * 24)},
                                             {"Log-29.txt", hours(29 * 24)},
                                             {"notes.bin", hours(40 * 24)},
                                             {"stubborn.txt", hours(40 * 24)},
                                             {"old-folder", hours(400 * 24)}};
  LogFolderOps ops;
  ops.creation_time = [&](const fs::path& p) -> vxk::Result<Clock::time_point> {
    const auto it = ages.find(p.filename().string());
    if (it == ages.end()) return vxk::fail(vxk::Error::from_errno("statx", EACCES));
    return now - it->second;
  };
  // Copied before the member is replaced, because the replacement calls it for the other files.
  // Calling ops.remove from inside would call itself without end.
  const auto default_remove = ops.remove;
  ops.remove = [&](const fs::path& p) {
    if (p.filename() == "stubborn.txt") return std::make_error_code(std::errc::permission_denied);
    return default_remove(p);
  };
  auto setup = setup_logging(data_, false, now, ops);
  // Written after the clean-up, to show that its failures did not stop the logging.
  vxk::log::info("zorvan", "after");
  // The guard is let go before the file is read, here and in the other tests that look at the
  // log's text.
  setup.guard.reset();

  EXPECT_FALSE(fs::exists(logs() / "Log-31.txt"));
  EXPECT_FALSE(fs::exists(logs() / "notes.bin"));  // any name
  EXPECT_TRUE(fs::exists(logs() / "Log-29.txt"));
  EXPECT_TRUE(fs::exists(logs() / "old-folder"));
  EXPECT_TRUE(fs::exists(logs() / "stubborn.txt"));
  EXPECT_TRUE(fs::exists(logs() / "unreadable.txt"));
  const std::string text = read(setup.file);
  EXPECT_THAT(text,
              HasSubstr(" Warn, [main], , 古いログファイルをスキップしました。ログファイルの削除に失敗しました。"));
  EXPECT_THAT(text, HasSubstr("stubborn.txt"));
  EXPECT_THAT(text, HasSubstr("unreadable.txt"));
  EXPECT_THAT(text, HasSubstr("after"));
}

// The folder keeps a bound: the oldest logs go, by creation time, while there are more than the folder keeps
// or they and a new file at its cap would take more than its bytes. Other files are the 30-day rule's alone.
TEST_F(LogSetupTest, TheFolderKeepsABoundByDroppingTheOldestLogs) {
  struct Case {
    const char* what;
    std::size_t files;
    std::uintmax_t bytes_each;
    std::size_t kept;
  };
  constexpr std::uintmax_t kLarge = 40ull << 20;
  // The first case meets the limit on the number of files, where one place is left for the new
  // log, hence the minus 1. The second meets the limit on bytes: a new file at its full size is
  // set aside first, and the division rounds down. With 100 MiB left, for example, two files of 40
  // MiB would stay.
  const Case cases[] = {
      {"many small logs", kLogFolderFiles + 20, 10, kLogFolderFiles - 1},
      {"a few large logs", 8, kLarge, (kLogFolderBytes - vxk::log::kMaxLogFileBytes) / kLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(logs());
    fs::create_directories(logs());
    const auto now = Clock::now();
    std::map<std::string, Clock::time_point> created;
    for (std::size_t i = 0; i < c.files; ++i) {
      // Four digits with leading zeros make the order of names the order of age, which the check
      // on the sorted list relies on.
      const std::string name = fmt::format("Log-{:04}.txt", i);
      std::ofstream(logs() / name).close();
      fs::resize_file(logs() / name, c.bytes_each);  // sparse: takes no room
      // The lower the index, the older the file: of 8 files, number 0 is 8 minutes old and number
      // 7 is 1 minute old. All are far younger than 30 days, so only the folder's bound can remove
      // them.
      created[name] = now - std::chrono::minutes(c.files - i);
    }
    touch("notes.txt");
    LogFolderOps ops;
    ops.creation_time = [&](const fs::path& p) -> vxk::Result<Clock::time_point> {
      const auto it = created.find(p.filename().string());
      // Names not in the map, such as notes.txt, count as just created, so the 30-day rule leaves
      // them alone.
      return it == created.end() ? now : it->second;
    };
    auto setup = setup_logging(data_, false, now, ops);
    setup.guard.reset();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(logs())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The newest of the old logs, the new one and the other file.
    ASSERT_EQ(left.size(), c.kept + 2) << ::testing::PrintToString(left);
    // The first name left is the oldest survivor. In the first case that is (N + 20) - (N - 1) =
    // 21, so Log-0021 comes first and 0000 to 0020 are gone. The new log's name starts with the
    // year and sorts after these, and lower-case "notes.txt" comes last.
    EXPECT_EQ(left[0], fmt::format("Log-{:04}.txt", c.files - c.kept));
    EXPECT_TRUE(fs::exists(logs() / "notes.txt"));
    EXPECT_TRUE(fs::exists(setup.file));
  }
}

TEST_F(LogSetupTest, LinesLevelsAndSpans) {
  auto setup = setup_logging(data_, false);
  EXPECT_EQ(setup.file.parent_path(), logs());
  vxk::log::info("zorvan", "plain");
  vxk::log::debug("zorvan", "hidden");
  {
    // Lines written while the span lives carry its name in the fourth field. Opening it also
    // writes a line of its own, the one checked for "new" below.
    vxk::log::Span span("WM_INPUT", vxk::log::Level::info, "zorvan");
    vxk::log::error("zorvan", "inside");
  }
  // A thread without a name is shown by its id as "tid=". It is joined before the guard goes, so
  // its line is written in time.
  std::thread([] { vxk::log::warn("zorvan", "nameless"); }).join();
  setup.guard.reset();

  const std::string text = read(setup.file);
  // Matches a whole line. The level is padded on the left to five characters, which gives two
  // spaces before "Info", and the field between the next commas is empty because no span is open.
  const std::regex plain(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6},  Info, \[main\], , plain \[ zorvan/tests/log_setup_test\.cpp:\d+ \]$)");
  std::istringstream lines(text);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) found = found || std::regex_match(line, plain);
  EXPECT_TRUE(found) << text;
  EXPECT_THAT(text, Not(HasSubstr("hidden")));
  EXPECT_THAT(text, HasSubstr(",  Info, [main], (WM_INPUT), new ["));
  EXPECT_THAT(text, HasSubstr(", ERROR, [main], (WM_INPUT), inside ["));
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(,  Warn, \[tid=\d+\], , nameless \[)"))) << text;
}

// The second argument is what lets debug lines through; the same call with false hides them in the
// test above.
TEST_F(LogSetupTest, DebugLogWritesDebugButNotTrace) {
  auto setup = setup_logging(data_, true);
  vxk::log::debug("zorvan", "shown");
  vxk::log::trace("zorvan", "never");
  setup.guard.reset();
  const std::string text = read(setup.file);
  EXPECT_THAT(text, HasSubstr("Debug, [main], , shown"));
  EXPECT_THAT(text, Not(HasSubstr("never")));
}

TEST_F(LogSetupTest, ASecondStartInTheSameMicrosecondKeepsTheFirstLog) {
  const auto now = Clock::now();
  auto first = setup_logging(data_, false, now);
  vxk::log::info("zorvan", "first start");
  first.guard.reset();
  // The same time gives the same file name, so this start has to pick another one and leave the
  // first log's text in place.
  auto second = setup_logging(data_, false, now);
  second.guard.reset();
  EXPECT_NE(first.file, second.file);
  EXPECT_THAT(read(first.file), HasSubstr("first start"));
  // "Log-" with 8 digits, a dash and 12 digits is 25 characters, so the substr drops ".txt" and
  // the counter goes before the extension.
  EXPECT_EQ(second.file.filename().string(), log_file_name(now).substr(0, 25) + "-1.txt");
}

// Where no log file can be made the log goes to the standard error alone, says why, and the start goes on.
TEST_F(LogSetupTest, NoLogFileLeavesTheLogOnStandardErrorAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> make;  // the data folder to give the set-up
    // The errno value the set-up is expected to report as its reason.
    int refusal;
  };
  const std::vector<Case> cases = {
      {"Logs a regular file",
       [](const fs::path& data) {
         std::ofstream(data / "Logs") << "a file";
         return data;
       },
       ENOTDIR},
      {"the data folder a file",
       [](const fs::path& data) {
         std::ofstream(data / "blocker") << "a file";
         return data / "blocker";
       },
       ENOTDIR},
      {"the data folder gone", [](const fs::path& data) { return data / "gone" / "Zorvan4"; }, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty folder; otherwise the file one case puts in the way would
    // still be there for the next.
    fs::remove_all(data_);
    fs::create_directories(data_);
    const fs::path folder = c.make(data_);
    const fs::path errors = data_ / "stderr.txt";
    // Text still buffered belongs to the real standard error and has to leave before the
    // descriptor is switched.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Checked before the switch, so a failure here is still reported on the real standard error.
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    {
      // The inner block ends the set-up while standard error still points at the file, so whatever
      // is written as the guard goes is caught as well.
      auto setup = setup_logging(folder, false);
      EXPECT_TRUE(setup.file.empty());
      EXPECT_EQ(setup.refusal, c.refusal) << std::strerror(setup.refusal);
      // There is a guard even without a log file, since logging goes on to standard error.
      EXPECT_TRUE(setup.guard);
      vxk::log::info("zorvan", "still logged");
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    const std::string text = read(errors);
    EXPECT_THAT(text, HasSubstr("ログファイルを作成できないため、標準エラー出力にのみ記録します。"));
    EXPECT_THAT(text, HasSubstr("still logged"));
  }
}

}  // namespace
}  // namespace zorvan
