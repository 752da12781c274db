#pragma once
// The program's one top-level window and its message loop (SDL2 underneath).
//
// The loop runs on the thread that calls `Windows::run` (the main thread). Window-system events arrive as
// `WindowMessage`s numbered like the classic window messages, so the owner's handler reads the same numbers
// (WM_CLOSE, WM_KEYDOWN, …) whatever the platform. The framework handles its own messages first (size and
// display state, full screen, cursor, destroy) and then hands every message to the owner's handler.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk::core {

/// Message numbers. The first group is what the window system reports; the second the framework's own.
namespace wm {
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_MOVE = 0x0003;
constexpr std::uint32_t WM_SIZE = 0x0005;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_PAINT = 0x000F;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_INPUT = 0x00FF;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
constexpr std::uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
constexpr std::uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
constexpr std::uint32_t WM_IME_COMPOSITION = 0x010F;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
constexpr std::uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr std::uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_APP = 0x8000;

/// WM_USER + 1: destroy the window.
constexpr std::uint32_t WM_USER_DESTROY = WM_USER + 1;
constexpr std::uint32_t WM_APP_TO_FULLSCREEN_MODE = WM_APP + 100;
constexpr std::uint32_t WM_APP_TO_WINDOW_MODE = WM_APP + 101;
constexpr std::uint32_t WM_APP_SHOW_CURSOR = WM_APP + 102;
constexpr std::uint32_t WM_APP_HIDE_CURSOR = WM_APP + 103;

/// WPARAM of WM_SIZE.
constexpr std::uint64_t SIZE_RESTORED = 0;
constexpr std::uint64_t SIZE_MINIMIZED = 1;
constexpr std::uint64_t SIZE_MAXIMIZED = 2;

/// WPARAM of a WM_CLOSE the framework gives when the window was destroyed from outside or the connection to
/// the window system was lost: nothing drawn reaches the screen any more.
constexpr std::uint64_t kCloseWindowLost = 1;

/// WPARAM bits of WM_XBUTTON*.
constexpr std::uint64_t XBUTTON1 = 0x0001'0000;
constexpr std::uint64_t XBUTTON2 = 0x0002'0000;
}  // namespace wm

/// Modifier bits of keyboard and mouse messages.
enum KeyModifier : std::uint16_t {
  kModShift = 1 << 0,
  kModCtrl = 1 << 1,
  kModAlt = 1 << 2,
  kModGui = 1 << 3,
};

/// One message of the window. `msg`, `wparam` and `lparam` follow the classic meanings where they have one
/// (WM_SIZE: wparam SIZE_*, lparam = height << 16 | width; WM_ACTIVATE: wparam 1 = focused, 0 = lost;
/// WM_MOUSEWHEEL: wparam's signed high word = notches × 120); the decoded fields carry the rest.
struct WindowMessage {
  std::uint32_t msg = wm::WM_NULL;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  /// Pointer position in client pixels (mouse messages).
  std::int32_t x = 0;
  std::int32_t y = 0;
  /// Wheel notches (WM_MOUSEWHEEL), positive = away from the user / to the right.
  float wheel_x = 0.0f;
  float wheel_y = 0.0f;
  /// Keyboard: the USB HID usage of the physical key (page 7) and the layout's key symbol.
  std::uint32_t scancode = 0;
  std::int32_t keycode = 0;
  std::uint16_t modifiers = 0;
  bool repeat = false;
  /// WM_CHAR and WM_IME_COMPOSITION: UTF-8 text.
  std::string text;
  /// The platform event this message came from (nullptr for posted and synthetic messages). Only vxk's
  /// input layer reads it, through vxk's private window header.
  const void* native = nullptr;
  /// Key and mouse-button messages: how long before the loop took the event the input happened, by the window
  /// system's own time of it (seconds); 0 where the window system gives no time that can be trusted.
  double input_age = 0.0;
};

enum class WindowState : std::uint8_t {
  Window = 0,
  Minimized = 1,
  Maximized = 2,
  Fullscreen = 3,
};

/// "Window", "Minimized", "Maximized", "Fullscreen" (as they appear in log texts).
std::string_view window_state_name(WindowState state);

/// The state after a WM_SIZE with `wparam` (outside an interactive move or resize). `has_border` is false
/// while the window is in borderless full screen. Pure: the window procedure logs and stores the result.
WindowState state_after_size(WindowState current, std::uint64_t wparam, bool has_border);

/// A window as other threads name it: stays valid as a value after the window is gone (posting to it then
/// fails). 0 = no window.
struct WindowHandle {
  std::uint32_t id = 0;
  explicit operator bool() const noexcept { return id != 0; }
  friend bool operator==(WindowHandle, WindowHandle) = default;
};

/// Premultiplied BGRA pixels of the window icon, top row first.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

/// The owner's message function: called with the owner's context for every message after the framework's
/// own handling. A value means "handled, answer this"; nothing means the default handling runs (for
/// WM_CLOSE: destroy the window).
using WindowHandler = std::optional<std::intptr_t> (*)(void* context, const WindowMessage& message);

/// Window-style bits kept in `saved_style` (SDL window flags).
namespace window_style {
/// Set while the window is borderless full screen.
constexpr std::uint32_t kFullscreenDesktop = 0x0000'1001;
constexpr std::uint32_t kMaximized = 0x0000'0080;
constexpr std::uint32_t kMinimized = 0x0000'0040;
/// Style of a new window: resizable, with a title bar (the classic overlapped window).
constexpr std::uint32_t kOverlappedWindow = 0x0000'0020;
}  // namespace window_style

/// The window record. The owner creates it and keeps it at a fixed address for the window's whole life.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// The class icon (drawn by the owner).
  std::optional<WindowIcon> icon;
  WindowHandler handler = nullptr;
  /// Written on the window thread before the owner reports the window ready; read from any thread.
  std::atomic<std::uint32_t> hwnd{0};
  /// Handed to the handler with every message.
  void* context = nullptr;
  /// The window rectangle (left, top, right, bottom; screen coordinates) before the last switch to full screen.
  float saved_rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  /// The window style before the last switch to full screen.
  std::uint32_t saved_style = window_style::kOverlappedWindow;
  bool in_size_move = false;
  WindowState state = WindowState::Window;

  WindowHandle handle() const noexcept { return WindowHandle{hwnd.load()}; }

  /// Posts WM_USER + 1; the window thread then destroys the window. Logs "ウィンドウ破棄メッセージを送信します。".
  Result<void> request_destroy() const;
  /// Posts WM_APP_TO_FULLSCREEN_MODE. Logs "全画面モードへの切替えメッセージを送信します。".
  Result<void> request_fullscreen_mode() const;
  /// Posts WM_APP_TO_WINDOW_MODE. Logs "ウィンドウモードへの切替えメッセージを送信します。".
  Result<void> request_window_mode() const;

  /// The framework's window procedure: the framework's handling, then the owner's handler, then the default
  /// handling when the handler answered nothing. Runs on the window thread; `Windows::run` calls it for every
  /// message, tests may call it with synthetic messages.
  std::intptr_t wndproc_inner(const WindowMessage& message);

 private:
  friend struct Windows;
  void handle_size(std::uint64_t wparam);
  void placement_check();
  void to_fullscreen_mode();
  void to_window_mode();
  std::intptr_t default_handling(const WindowMessage& message);
  void destroy_window();
  bool destroyed_ = false;
};

/// The failure of `Windows::run` where no window system answers (HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)).
inline constexpr HRESULT E_NO_DISPLAY = hresult::from_win32(1167);

struct Windows {
  /// Creates the window with the given client size, runs the message loop on the calling thread and returns
  /// when the window has been destroyed; `E_NO_DISPLAY` when no window system answers.
  static Result<void> run(Window& window, std::string_view class_name, std::string_view title, float width,
                          float height);
};

/// Whether the window was destroyed from outside, or the connection to the window system lost: what is drawn
/// reaches no screen. From any thread.
bool window_lost();

/// Posts a message (WPARAM 0, LPARAM 0) to the window's thread; from any thread. Errors are logged as
/// "SDL_PushEvent: …". Supported: WM_CLOSE and the framework's five messages.
Result<void> post_window_message(WindowHandle window, std::uint32_t msg);

/// Shows a message box over the window (or none when `window` is empty); without a display, or with
/// ZORVAN_NO_MESSAGE_BOX set, the text goes to stderr.
void show_message_box(WindowHandle window, std::string_view title, std::string_view text);
/// Shows a message box on the X display that closes by itself after `timeout` unless answered before; false
/// (and nothing shown nor printed) when there is no X display to show it on, or with ZORVAN_NO_MESSAGE_BOX set.
bool show_message_box_for(std::string_view title, std::string_view text, std::chrono::milliseconds timeout);

/// The clipboard's text ("" when none). On the window's thread (the window system answers there).
std::string clipboard_text();

namespace test {
/// A key message as the window's loop makes it from the platform's key event (which it keeps), for tests of
/// a window procedure. `key`: a lower-case letter; `modifiers`: `KeyModifier` bits.
class KeyMessage {
 public:
  KeyMessage(char key, bool pressed, std::uint16_t modifiers = 0);
  const WindowMessage& message() const { return message_; }

 private:
  std::shared_ptr<const void> native_;
  WindowMessage message_;
};
}  // namespace test

/// Puts text on the clipboard from any thread: the window's thread does it (the latest text wins when
/// several are asked before it gets there). Errors are logged as "SDL_PushEvent: …".
Result<void> set_clipboard_text(WindowHandle window, std::string text);

}  // namespace vxk::core
