// The program itself on a display (Xvfb): it starts, opens its window, runs frames and, asked to close
// (the desktop's close request, sent as the termination signal), shuts down cleanly on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zorvan {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::string read_logs(const fs::path& logs) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logs, ec)) {
    std::ifstream in(entry.path());
    std::stringstream s;
    s << in.rdbuf();
    text += s.str();
  }
  return text;
}

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

TEST(ProgramProcessTest, StartsRunsFramesAndQuitsWhenAskedToClose) {
  const fs::path root = fs::path(::testing::TempDir()) / ("zorvan-process-gui-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  const std::string home = "HOME=" + root.string();
  const std::string data = "XDG_DATA_HOME=" + (root / "data").string();
  const std::string runtime = "XDG_RUNTIME_DIR=" + (root / "runtime").string();
  std::vector<std::string> env_text = {home, data, runtime, "SDL_AUDIODRIVER=dummy", "ZORVAN_NO_MESSAGE_BOX=1",
                                       "LIBGL_ALWAYS_SOFTWARE=1"};
  for (const char* keep :
       {"DISPLAY", "XAUTHORITY", "PATH", "MESA_SHADER_CACHE_DISABLE", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
  }
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string program = ZORVAN_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  // Its standard error is kept: a start on a machine without JACK or a MIDI sequencer is quiet there.
  const fs::path errors = root / "stderr.txt";
  posix_spawn_file_actions_t actions;
  ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
  ASSERT_EQ(::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);

  // 120 frames: each one resets the draw context (a span the log shows once per frame).
  const fs::path logs = root / "data" / "Zorvan4" / "Logs";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = read_logs(logs);
    if (count(text, "(描画コンテキストのリセット), new") >= 120) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(count(text, "(描画コンテキストのリセット), new"), 120u) << text;
  EXPECT_THAT(text, HasSubstr("ウィンドウを生成しました。メッセージループに入ります。"));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = -1;
  const auto end_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end_deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  text = read_logs(logs);
  EXPECT_THAT(text, HasSubstr("進行描画スレッドの進行描画ループ終了を確認しました。"));
  EXPECT_THAT(text, HasSubstr("(進行描画スレッドの終了:コンフィグの保存), 完了。"));
  const auto last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_THAT(last, HasSubstr(", Zorvan を終了しました。 [")) << text;
  EXPECT_TRUE(fs::exists(root / "data" / "Zorvan4" / "Configuration.yaml"));
  EXPECT_FALSE(fs::exists(root / "runtime" / "Zorvan2Viewer"));
  std::ifstream error_file(errors);
  std::stringstream error_text;
  error_text << error_file.rdbuf();
  std::string lowered = error_text.str();
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_THAT(lowered, Not(HasSubstr("jack"))) << error_text.str();
  // At most the one line that MIDI is not there, and only in the log.
  EXPECT_LE(count(text, "MIDI入力を利用できません。"), 1u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace zorvan
