// The stop report (its text, the log line that reaches the file before the process ends, the dialog's
// stand-in on stderr) and the deadlock report of two threads that wait for each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <vxk/src/core/thread.hpp>
#include <vxk/src/sync/lock_layer.hpp>

#include "log_setup.hpp"
#include "panic_hook.hpp"
#include <zorvan_core/tests/support/log_capture.hpp>

namespace zorvan {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(PanicHookTest, StopText) {
  EXPECT_EQ(stop_text({"Timeout!\r\n[a.cpp, line 3]", "vxk/src/x.cpp", 12, 7}),
            "Timeout!\r\n[a.cpp, line 3]\n[vxk/src/x.cpp, line 12, column 7]");
  EXPECT_EQ(stop_text({"", "f.cpp", 1, 1}), "不明なエラーが発生しました\n[f.cpp, line 1, column 1]");
}

TEST(PanicHookTest, TheStopReachesTheLogFileAndTheDialog) {
  GTEST_FLAG_SET(death_test_style, "fast");
  ::setenv("ZORVAN_NO_MESSAGE_BOX", "1", 1);
  const fs::path data = fs::path(::testing::TempDir()) / ("zorvan-panic-" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  EXPECT_DEATH(
      {
        vxk::set_current_thread_name("main");
        auto setup = setup_logging(data, false);
        install_panic_hook();
        vxk::panic("バグ: テストの停止");
      },
      // An English line heads the dialog, for players who cannot read the stop's message.
      HasSubstr("Zorvan Panicked!\nZorvan has stopped because of an internal error. The message below is also "
                "written to the log file.\n\nバグ: テストの停止\n[zorvan/tests/panic_hook_test.cpp, line "));
  ASSERT_TRUE(fs::exists(data / "Logs"));
  std::string text;
  for (const auto& entry : fs::directory_iterator(data / "Logs")) {
    std::ifstream in(entry.path());
    std::stringstream s;
    s << in.rdbuf();
    text += s.str();
  }
  EXPECT_THAT(text,
              HasSubstr("ERROR, [main], , panicked!\nバグ: テストの停止\n[zorvan/tests/panic_hook_test.cpp, line "));
  fs::remove_all(data);
}

TEST(DeadlockDetectorTest, ReportsACycleOfTwoThreads) {
  vxk::sync::TimedMutex a;
  vxk::sync::TimedMutex b;
  std::atomic<int> holding{0};
  auto worker = [&](vxk::sync::TimedMutex& first, vxk::sync::TimedMutex& second) {
    ASSERT_TRUE(first.lock_for(std::chrono::seconds(1), std::source_location::current()));
    ++holding;
    while (holding.load() < 2) std::this_thread::yield();
    // Each waits for the other's lock; both give up after three seconds.
    if (second.lock_for(std::chrono::seconds(3), std::source_location::current())) second.unlock();
    first.unlock();
  };
  zorvan_core::test::LogCapture log;
  std::thread t1(worker, std::ref(a), std::ref(b));
  std::thread t2(worker, std::ref(b), std::ref(a));
  std::size_t cycles = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (cycles == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cycles = report_deadlocks();
  }
  t1.join();
  t2.join();
  EXPECT_EQ(cycles, 1u);
  EXPECT_THAT(log.text(), HasSubstr("error 1 deadlocks detected."));
  EXPECT_THAT(log.text(), HasSubstr("error Deadlock #0"));
  EXPECT_EQ(log.count("error Thread Id "), 2u);
  EXPECT_EQ(report_deadlocks(), 0u);
}

}  // namespace
}  // namespace zorvan
