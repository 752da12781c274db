// The program itself on a display (Xvfb): it starts, opens its window, runs frames and, asked to close
// (the desktop's close request, sent as the termination signal), shuts down cleanly on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/program_process.hpp"

namespace zorvan {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

TEST(ProgramProcessTest, StartsRunsFramesAndQuitsWhenAskedToClose) {
  const test::ProgramFolder folder(fs::path(::testing::TempDir()) /
                                   ("zorvan-process-gui-" + std::to_string(::getpid())));
  // With the debug level: the per-frame lines are written.
  const pid_t pid = folder.start({"-DEBUGLOG"});
  ASSERT_GT(pid, 0);

  // 120 frames: each one resets the draw context (a span the debug log shows once per frame).
  std::string text =
      folder.wait_for_log([](const std::string& t) { return count(t, "(描画コンテキストのリセット), new") >= 120; },
                          std::chrono::seconds(60));
  EXPECT_GE(count(text, "(描画コンテキストのリセット), new"), 120u) << text;
  EXPECT_EQ(count(text, " Info, [update], (描画コンテキストのリセット)"), 0u)
      << "a debug line at the information level";
  EXPECT_THAT(text, HasSubstr("ウィンドウを生成しました。メッセージループに入ります。"));
  // The system shows the game by its name: ps, top and pgrep read the main thread's.
  {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "zorvan");
  }

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const auto code = test::ProgramFolder::wait_exit(pid, std::chrono::seconds(30));
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 0);

  text = folder.log_text();
  EXPECT_THAT(text, HasSubstr("SIGTERM を受信しました。"));
  EXPECT_THAT(text, HasSubstr("進行描画スレッドの終了要請を受信しました。"));
  EXPECT_THAT(text, HasSubstr("(進行描画スレッドの終了:コンフィグの保存), 完了。"));
  const auto last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_THAT(last, HasSubstr(", Zorvan を終了しました。 [")) << text;
  EXPECT_TRUE(fs::exists(folder.root() / "data" / "Zorvan4" / "Configuration.yaml"));
  EXPECT_FALSE(fs::exists(folder.runtime() / "Zorvan2Viewer"));
  std::string lowered = folder.stderr_text();
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_THAT(lowered, Not(HasSubstr("jack"))) << folder.stderr_text();
  // At most the one line that MIDI is not there, and only in the log.
  EXPECT_LE(count(text, "MIDI入力を利用できません。"), 1u);
}

}  // namespace
}  // namespace zorvan
