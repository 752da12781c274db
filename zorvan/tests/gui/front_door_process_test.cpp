// The real program as a process of its own on the display (Xvfb): once the title is up, Escape typed on the
// keyboard (through the X server's test extension) leads through the farewell screen to a clean end with
// exit status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/program_process.hpp"
#include "support/x_keyboard.hpp"

namespace zorvan::test {
namespace {

using namespace std::chrono_literals;

TEST(FrontDoorProcess, EscapeOnTheTitleEndsTheProgramThroughTheFarewellWithStatusZero) {
  XKeyboard keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "no X server with the test extension";
  ProgramFolder folder(std::filesystem::path(::testing::TempDir()) /
                       ("zorvan-front-process-" + std::to_string(::getpid())));
  const pid_t pid = folder.start({});
  ASSERT_GT(pid, 0);

  const auto has = [](std::string_view needle) {
    return [needle](const std::string& text) { return text.find(needle) != std::string::npos; };
  };
  std::string log = folder.wait_for_log(has("タイトルステージを開始します。"), 90s);
  ASSERT_TRUE(has("タイトルステージを開始します。")(log)) << folder.stderr_text();
  // The title takes keys once its transition has opened: Escape until the farewell screen starts.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!has("終了ステージを開始します。")(log) && std::chrono::steady_clock::now() < deadline) {
    keyboard.type(XKeyboard::kEscape);
    log = folder.wait_for_log(has("終了ステージを開始します。"), 1s);
  }
  const auto status = ProgramFolder::wait_exit(pid, 60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0) << folder.stderr_text();

  log = folder.log_text();
  std::size_t at = 0;
  for (const char* line :
       {"起動ステージを開始します。", "タイトルステージを開始します。", "タイトルステージを終了します。",
        "終了ステージを開始します。", "終了ステージを終了します。", "アプリ終了ステージを開始します。",
        "ウィンドウへクローズメッセージを送信しました。", "Zorvan を終了しました。"}) {
    const auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  EXPECT_EQ(log.find("モード選択ステージを開始します。"), std::string::npos);
}

}  // namespace
}  // namespace zorvan::test
