// The window and its message loop on a real display (Xvfb): the owner's handler sees the messages after the
// framework, full screen and window mode switch the state, the cursor follows its messages, a destroy
// request ends the loop, and the loop can run again (restart).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/window.hpp"
#include "core/window_private.hpp"

namespace {

using namespace vxk;
using namespace vxk::core;

struct Script {
  Window* window = nullptr;
  int paints = 0;
  std::vector<std::uint32_t> seen;
  std::vector<WindowState> states_after_switch;
  std::vector<int> cursor_after;
};

std::optional<std::intptr_t> scripted(void* context, const WindowMessage& m) {
  auto& s = *static_cast<Script*>(context);
  s.seen.push_back(m.msg);
  switch (m.msg) {
    case wm::WM_PAINT:
      if (s.paints++ == 0) {
        EXPECT_TRUE(s.window->request_fullscreen_mode());
      }
      break;
    case wm::WM_APP_TO_FULLSCREEN_MODE:
      s.states_after_switch.push_back(s.window->state);
      s.cursor_after.push_back(SDL_ShowCursor(SDL_QUERY));
      EXPECT_TRUE(s.window->request_window_mode());
      break;
    case wm::WM_APP_TO_WINDOW_MODE:
      s.states_after_switch.push_back(s.window->state);
      s.cursor_after.push_back(SDL_ShowCursor(SDL_QUERY));
      EXPECT_TRUE(post_window_message(s.window->handle(), wm::WM_APP_HIDE_CURSOR));
      break;
    case wm::WM_APP_HIDE_CURSOR:
      s.cursor_after.push_back(SDL_ShowCursor(SDL_QUERY));
      EXPECT_TRUE(post_window_message(s.window->handle(), wm::WM_APP_SHOW_CURSOR));
      break;
    case wm::WM_APP_SHOW_CURSOR:
      s.cursor_after.push_back(SDL_ShowCursor(SDL_QUERY));
      EXPECT_TRUE(s.window->request_destroy());
      break;
    default: break;
  }
  return std::nullopt;
}

/// Closes the window if the script stalls, so that no run can hang the test.
class Watchdog {
 public:
  explicit Watchdog(const Window& w)
      : thread_([this, &w] {
          std::unique_lock lock(m_);
          if (!cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            ADD_FAILURE() << "window script stalled";
            static_cast<void>(post_window_message(w.handle(), wm::WM_CLOSE));
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST(WindowLoop, SwitchesCursorAndDestroyAcrossRestarts) {
  for (int run = 0; run < 2; ++run) {
    Window window;
    Script script;
    script.window = &window;
    window.handler = &scripted;
    window.context = &script;
    window.icon = WindowIcon{2, 2, std::vector<std::uint8_t>(16, 255)};
    Result<void> r;
    {
      Watchdog watchdog(window);
      r = Windows::run(window, "ClassOfTest", "window test", 320.0f, 200.0f);
    }
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(script.states_after_switch.size(), 2u);
    EXPECT_EQ(script.states_after_switch[0], WindowState::Fullscreen);
    EXPECT_EQ(script.states_after_switch[1], WindowState::Window);
    EXPECT_EQ(script.cursor_after, (std::vector<int>{SDL_DISABLE, SDL_ENABLE, SDL_DISABLE, SDL_ENABLE}));
    // WM_DESTROY never reaches the handler; the destroy request does.
    EXPECT_EQ(std::count(script.seen.begin(), script.seen.end(), wm::WM_DESTROY), 0);
    EXPECT_EQ(std::count(script.seen.begin(), script.seen.end(), wm::WM_USER_DESTROY), 1);
    // The saved rectangle is the windowed one: the window opened at the largest size of the 320 × 200 shape
    // that fits the display's work area.
    const float saved_width = window.saved_rect[2] - window.saved_rect[0];
    const float saved_height = window.saved_rect[3] - window.saved_rect[1];
    EXPECT_GE(saved_width, 320.0f);
    EXPECT_NEAR(saved_width / saved_height, 320.0f / 200.0f, 0.01f);
    // Posting to a destroyed window fails with the invalid-handle error.
    auto late = window.request_destroy();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code(), hresult::from_win32(1400));
  }
}

std::optional<std::intptr_t> close_on_paint(void* context, const WindowMessage& m) {
  auto* w = static_cast<Window*>(context);
  if (m.msg == wm::WM_PAINT) {
    EXPECT_TRUE(post_window_message(w->handle(), wm::WM_CLOSE));
  }
  // Answering WM_CLOSE keeps the window; the default handling (no answer) destroys it.
  return std::nullopt;
}

TEST(WindowLoop, UnansweredCloseDestroysTheWindow) {
  Window window;
  window.handler = &close_on_paint;
  window.context = &window;
  Watchdog watchdog(window);
  ASSERT_TRUE(Windows::run(window, "ClassOfTest", "close test", 200.0f, 100.0f));
  EXPECT_EQ(sdl_window(window.handle()), nullptr);
}

struct ClipboardScript {
  Window* window = nullptr;
  std::vector<std::string> read_back;
};

// Text put from another thread reaches the desktop's clipboard before the window's next message.
std::optional<std::intptr_t> clipboard_round_trip(void* context, const WindowMessage& m) {
  auto& s = *static_cast<ClipboardScript*>(context);
  if (m.msg == wm::WM_PAINT && s.read_back.empty()) {
    std::thread other([&] {
      EXPECT_TRUE(set_clipboard_text(s.window->handle(), "first"));
      EXPECT_TRUE(set_clipboard_text(s.window->handle(), "/home/player/曲フォルダ"));
      EXPECT_TRUE(post_window_message(s.window->handle(), wm::WM_APP_HIDE_CURSOR));
    });
    other.join();
    s.read_back.push_back(clipboard_text());
  } else if (m.msg == wm::WM_APP_HIDE_CURSOR) {
    s.read_back.push_back(clipboard_text());
    EXPECT_TRUE(s.window->request_destroy());
  }
  return std::nullopt;
}

TEST(WindowLoop, ClipboardTextIsPutByTheWindowsThread) {
  Window window;
  ClipboardScript script;
  script.window = &window;
  window.handler = &clipboard_round_trip;
  window.context = &script;
  {
    Watchdog watchdog(window);
    ASSERT_TRUE(Windows::run(window, "ClassOfTest", "clipboard test", 200.0f, 100.0f));
  }
  // Not before the window's thread got to it; then the latest text asked for.
  ASSERT_EQ(script.read_back.size(), 2u);
  EXPECT_NE(script.read_back[0], "/home/player/曲フォルダ");
  EXPECT_EQ(script.read_back[1], "/home/player/曲フォルダ");
  // A window that is gone takes no text.
  EXPECT_FALSE(set_clipboard_text(window.handle(), "late"));
}

}  // namespace
