// The real program as a process of its own on the display (Xvfb): once the title is up, Escape typed on the
// keyboard (through the X server's test extension) leads through the farewell screen to a clean end with
// exit status 0.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/program_process.hpp"

namespace zorvan::test {
namespace {

using namespace std::chrono_literals;

/// Key presses through the X server's test extension, reached at run time (only the libraries ship, not
/// their development headers).
class XKeyboard {
 public:
  XKeyboard() {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11_ == nullptr || xtst_ == nullptr) return;
    open_ = reinterpret_cast<OpenDisplay>(::dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<CloseDisplay>(::dlsym(x11_, "XCloseDisplay"));
    flush_ = reinterpret_cast<Flush>(::dlsym(x11_, "XFlush"));
    keycode_ = reinterpret_cast<KeysymToKeycode>(::dlsym(x11_, "XKeysymToKeycode"));
    key_ = reinterpret_cast<FakeKey>(::dlsym(xtst_, "XTestFakeKeyEvent"));
    motion_ = reinterpret_cast<FakeMotion>(::dlsym(xtst_, "XTestFakeMotionEvent"));
    if (open_ && close_ && flush_ && keycode_ && key_ && motion_) display_ = open_(nullptr);
  }
  ~XKeyboard() {
    if (display_ != nullptr) close_(display_);
    if (xtst_ != nullptr) ::dlclose(xtst_);
    if (x11_ != nullptr) ::dlclose(x11_);
  }
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  bool ready() const { return display_ != nullptr; }

  /// The pointer to the screen's centre (keys go to the window under it), then a press and a release.
  void type(unsigned long keysym) {
    motion_(display_, -1, 960, 540, 0);
    const unsigned char code = keycode_(display_, keysym);
    key_(display_, code, 1, 0);
    key_(display_, code, 0, 30);
    flush_(display_);
  }

  static constexpr unsigned long kEscape = 0xff1b;

 private:
  using OpenDisplay = void* (*)(const char*);
  using CloseDisplay = int (*)(void*);
  using Flush = int (*)(void*);
  using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
  using FakeKey = int (*)(void*, unsigned int, int, unsigned long);
  using FakeMotion = int (*)(void*, int, int, int, unsigned long);

  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  OpenDisplay open_ = nullptr;
  CloseDisplay close_ = nullptr;
  Flush flush_ = nullptr;
  KeysymToKeycode keycode_ = nullptr;
  FakeKey key_ = nullptr;
  FakeMotion motion_ = nullptr;
};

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
