#include "core/window.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/aspect_fit.hpp"
#include "core/log.hpp"
#include "core/numeric.hpp"
#include "core/platform.hpp"
#include "core/thread.hpp"
#include "core/window_input_time.hpp"
#include "core/window_private.hpp"
#include "core/window_x_errors.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::core {
namespace {

constexpr std::string_view kTarget = "vxk::core::window";

/// ERROR_INVALID_WINDOW_HANDLE
constexpr HRESULT kInvalidWindowHandle = hresult::from_win32(1400);

/// The framework's posted messages, each a registered SDL event type.
constexpr std::array<std::uint32_t, 5> kPrivateMessages = {wm::WM_USER_DESTROY, wm::WM_APP_TO_FULLSCREEN_MODE,
                                                           wm::WM_APP_TO_WINDOW_MODE, wm::WM_APP_SHOW_CURSOR,
                                                           wm::WM_APP_HIDE_CURSOR};

struct Registry {
  std::set<std::uint32_t> live_windows;
  /// First registered SDL event type of the private messages (0 until registered); the one after them asks
  /// the window thread to put `clipboard` on the desktop's clipboard.
  std::uint32_t first_event = 0;
  std::optional<std::string> clipboard;
  bool video_ready = false;
  /// Messages posted once the X server has gone, for the window thread to queue itself: SDL wakes a waiting
  /// loop through a second connection of its own, and Xlib ends the process on that connection's loss, from the
  /// posting thread and holding the lock that the loop's wait takes.
  std::vector<SDL_Event> posted_after_loss;
};

/// The registry, locked for the caller.
sync::MutexEx<Registry>::Guard registry(std::source_location loc = std::source_location::current()) {
  static auto* r = new sync::MutexEx<Registry>();  // never destroyed: other threads may post during exit
  return r->lock(loc);
}

/// Registers the private messages' event types once for the process (a restart reuses them, as a window
/// class stays registered).
Result<std::uint32_t> private_event_base() {
  const auto r = registry();
  if (r->first_event != 0) return r->first_event;
  const Uint32 base = SDL_RegisterEvents(static_cast<int>(kPrivateMessages.size() + 1));
  if (base == static_cast<Uint32>(-1)) {
    return fail(hresult::E_FAIL, fmt::format("SDL_RegisterEvents: {}", SDL_GetError()));
  }
  r->first_event = base;
  return base;
}

bool is_live(std::uint32_t id) { return registry()->live_windows.contains(id); }

std::uint16_t modifiers_of(Uint16 mod) {
  std::uint16_t m = 0;
  if (mod & KMOD_SHIFT) m |= kModShift;
  if (mod & KMOD_CTRL) m |= kModCtrl;
  if (mod & KMOD_ALT) m |= kModAlt;
  if (mod & KMOD_GUI) m |= kModGui;
  return m;
}

std::int64_t pack_point(std::int32_t x, std::int32_t y) {
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                   static_cast<std::uint32_t>(x & 0xFFFF));
}

/// MK_SHIFT / MK_CONTROL from the current keyboard state.
std::uint64_t mouse_key_state() {
  const SDL_Keymod mod = SDL_GetModState();
  std::uint64_t w = 0;
  if (mod & KMOD_CTRL) w |= 0x8;
  if (mod & KMOD_SHIFT) w |= 0x4;
  return w;
}

/// The WM_SIZE that the window's current flags stand for.
std::uint64_t size_kind_of(Uint32 flags) {
  if (flags & SDL_WINDOW_MINIMIZED) return wm::SIZE_MINIMIZED;
  if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) return wm::SIZE_MAXIMIZED;
  return wm::SIZE_RESTORED;
}

bool has_border(Uint32 flags) { return (flags & SDL_WINDOW_FULLSCREEN) == 0; }

WindowMessage size_message(SDL_Window* w) {
  WindowMessage m;
  m.msg = wm::WM_SIZE;
  int width = 0;
  int height = 0;
  Uint32 flags = 0;
  if (w) {
    SDL_GetWindowSize(w, &width, &height);
    flags = SDL_GetWindowFlags(w);
  }
  m.wparam = size_kind_of(flags);
  m.lparam = pack_point(width, height);
  return m;
}

}  // namespace

std::string_view window_state_name(WindowState state) {
  switch (state) {
    case WindowState::Window: return "Window";
    case WindowState::Minimized: return "Minimized";
    case WindowState::Maximized: return "Maximized";
    case WindowState::Fullscreen: return "Fullscreen";
  }
  return "Window";
}

WindowState state_after_size(WindowState current, std::uint64_t wparam, bool border) {
  switch (wparam) {
    case wm::SIZE_RESTORED:
      return (current == WindowState::Maximized || current == WindowState::Fullscreen) ? WindowState::Window : current;
    case wm::SIZE_MINIMIZED: return WindowState::Minimized;
    case wm::SIZE_MAXIMIZED: return border ? WindowState::Maximized : WindowState::Fullscreen;
    default: return current;
  }
}

Result<void> init_video() {
  if (registry()->video_ready) return {};
  // The program takes the termination signals itself and closes the window for them: SDL installs no
  // handler of its own, nor ends the loop behind the owner's back.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Compositions longer than 32 bytes (ten kana) arrive whole instead of cut off.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return fail(hresult::E_FAIL, fmt::format("SDL_InitSubSystem: {}", SDL_GetError()));
  }
  // Where no window system answers, SDL falls back to drawing nowhere: the game would run unseen, with no
  // window to close. Unless that driver was asked for, the start fails instead.
  if (const char* driver = SDL_GetCurrentVideoDriver();
      driver != nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr &&
      (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    const char* display = std::getenv("DISPLAY");
    return fail(E_NO_DISPLAY,
                fmt::format("ディスプレイに接続できません。(DISPLAY={})", display != nullptr ? display : ""));
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  registry()->video_ready = true;
  return {};
}

SDL_Window* sdl_window(WindowHandle handle) {
  if (!handle || !is_live(handle.id)) return nullptr;
  return SDL_GetWindowFromID(handle.id);
}

WindowHandle register_window(SDL_Window* window) {
  const WindowHandle h{SDL_GetWindowID(window)};
  registry()->live_windows.insert(h.id);
  return h;
}

void unregister_window(WindowHandle handle) { registry()->live_windows.erase(handle.id); }

namespace {

/// Appends a message of `msg` that carries `e` as its native event.
WindowMessage& push_message(std::vector<WindowMessage>& out, const SDL_Event& e, std::uint32_t msg) {
  WindowMessage& m = out.emplace_back();
  m.msg = msg;
  m.native = &e;
  return m;
}

void translate_window_event(const SDL_Event& e, std::vector<WindowMessage>& out) {
  switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE: push_message(out, e, wm::WM_CLOSE); return;
    case SDL_WINDOWEVENT_EXPOSED: push_message(out, e, wm::WM_PAINT); return;
    case SDL_WINDOWEVENT_FOCUS_GAINED: push_message(out, e, wm::WM_ACTIVATE).wparam = 1; return;
    case SDL_WINDOWEVENT_FOCUS_LOST: push_message(out, e, wm::WM_ACTIVATE).wparam = 0; return;
    case SDL_WINDOWEVENT_MOVED:
      push_message(out, e, wm::WM_MOVE).lparam = pack_point(e.window.data1, e.window.data2);
      return;
    case SDL_WINDOWEVENT_MINIMIZED: push_message(out, e, wm::WM_SIZE).wparam = wm::SIZE_MINIMIZED; return;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      WindowMessage m = size_message(SDL_GetWindowFromID(e.window.windowID));
      m.native = &e;
      out.push_back(std::move(m));
      return;
    }
    default: return;
  }
}

/// A key: WM_INPUT, then its key message (the system kind with Alt or for F10).
void translate_key(const SDL_Event& e, std::vector<WindowMessage>& out) {
  push_message(out, e, wm::WM_INPUT);
  const bool down = e.type == SDL_KEYDOWN;
  const bool sys = (e.key.keysym.mod & KMOD_ALT) != 0 || e.key.keysym.sym == SDLK_F10;
  WindowMessage& m =
      push_message(out, e, down ? (sys ? wm::WM_SYSKEYDOWN : wm::WM_KEYDOWN) : (sys ? wm::WM_SYSKEYUP : wm::WM_KEYUP));
  m.scancode = static_cast<std::uint32_t>(e.key.keysym.scancode);
  m.keycode = e.key.keysym.sym;
  m.modifiers = modifiers_of(e.key.keysym.mod);
  m.repeat = e.key.repeat != 0;
}

/// A composition's text: its start, each change, and its end when the text empties.
void translate_text_editing(const SDL_Event& e, bool& composing, std::vector<WindowMessage>& out) {
  const char* text = e.type == SDL_TEXTEDITING ? e.edit.text : e.editExt.text;
  if (text != nullptr && text[0] != '\0') {
    if (!composing) push_message(out, e, wm::WM_IME_STARTCOMPOSITION);
    composing = true;
    push_message(out, e, wm::WM_IME_COMPOSITION).text = text;
  } else if (composing) {
    composing = false;
    push_message(out, e, wm::WM_IME_ENDCOMPOSITION);
  }
}

/// Where the pointer is and which modifiers are down, as a mouse message carries them.
void set_pointer(WindowMessage& m, std::int32_t x, std::int32_t y, std::uint64_t wparam) {
  m.x = x;
  m.y = y;
  m.lparam = pack_point(x, y);
  m.wparam = wparam;
  m.modifiers = modifiers_of(SDL_GetModState());
}

/// A mouse button: WM_INPUT, then its button message; other buttons give neither.
void translate_mouse_button(const SDL_Event& e, std::vector<WindowMessage>& out) {
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  std::uint32_t msg = 0;
  std::uint64_t xbutton = 0;
  switch (e.button.button) {
    case SDL_BUTTON_LEFT: msg = down ? wm::WM_LBUTTONDOWN : wm::WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: msg = down ? wm::WM_RBUTTONDOWN : wm::WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: msg = down ? wm::WM_MBUTTONDOWN : wm::WM_MBUTTONUP; break;
    case SDL_BUTTON_X1:
      msg = down ? wm::WM_XBUTTONDOWN : wm::WM_XBUTTONUP;
      xbutton = wm::XBUTTON1;
      break;
    case SDL_BUTTON_X2:
      msg = down ? wm::WM_XBUTTONDOWN : wm::WM_XBUTTONUP;
      xbutton = wm::XBUTTON2;
      break;
    default: push_message(out, e, wm::WM_INPUT); return;
  }
  push_message(out, e, wm::WM_INPUT);
  set_pointer(push_message(out, e, msg), e.button.x, e.button.y, mouse_key_state() | xbutton);
}

/// The wheel: WM_INPUT, then WM_MOUSEWHEEL with the turn in 120ths of a notch and the pointer's place.
void translate_mouse_wheel(const SDL_Event& e, std::vector<WindowMessage>& out) {
  push_message(out, e, wm::WM_INPUT);
  WindowMessage& m = push_message(out, e, wm::WM_MOUSEWHEEL);
  const float dir = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  m.wheel_x = e.wheel.preciseX * dir;
  m.wheel_y = e.wheel.preciseY * dir;
  const auto delta = static_cast<std::uint16_t>(round_sat<std::int16_t>(m.wheel_y * 120.0f));
  int x = 0;
  int y = 0;
  SDL_GetMouseState(&x, &y);
  set_pointer(m, x, y, (static_cast<std::uint64_t>(delta) << 16) | mouse_key_state());
}

}  // namespace

void translate_event(const SDL_Event& e, bool& composing, std::vector<WindowMessage>& out) {
  switch (e.type) {
    case SDL_QUIT: push_message(out, e, wm::WM_CLOSE); return;
    case SDL_WINDOWEVENT: translate_window_event(e, out); return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: translate_key(e, out); return;
    case SDL_TEXTINPUT: push_message(out, e, wm::WM_CHAR).text = e.text.text; return;
    case SDL_TEXTEDITING:
    case SDL_TEXTEDITING_EXT: translate_text_editing(e, composing, out); return;
    case SDL_MOUSEMOTION:
      set_pointer(push_message(out, e, wm::WM_MOUSEMOVE), e.motion.x, e.motion.y, mouse_key_state());
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translate_mouse_button(e, out); return;
    case SDL_MOUSEWHEEL: translate_mouse_wheel(e, out); return;
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED: push_message(out, e, wm::WM_INPUT); return;
    default: return;
  }
}

Result<void> post_window_message(WindowHandle window, std::uint32_t msg) {
  SDL_Event e{};
  if (msg == wm::WM_CLOSE) {
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = window.id;
  } else {
    std::size_t index = kPrivateMessages.size();
    for (std::size_t i = 0; i < kPrivateMessages.size(); ++i) {
      if (kPrivateMessages[i] == msg) index = i;
    }
    if (index == kPrivateMessages.size()) {
      Error err(hresult::E_INVALIDARG, fmt::format("送信できないメッセージです。(0x{:04X})", msg));
      log::error(kTarget, "SDL_PushEvent: {}", err);
      return fail(std::move(err));
    }
    auto base = private_event_base();
    if (!base) {
      log::error(kTarget, "SDL_PushEvent: {}", base.error());
      return fail(base.error());
    }
    e.type = *base + static_cast<std::uint32_t>(index);
    e.user.windowID = window.id;
  }
  if (!window || !is_live(window.id)) {
    Error err(kInvalidWindowHandle, "ウィンドウハンドルが無効です。");
    log::error(kTarget, "SDL_PushEvent: {}", err);
    return fail(std::move(err));
  }
  if (x_display_gone()) {
    registry()->posted_after_loss.push_back(e);
    return {};
  }
  if (SDL_PushEvent(&e) != 1) {
    Error err(hresult::E_FAIL, SDL_GetError());
    log::error(kTarget, "SDL_PushEvent: {}", err);
    return fail(std::move(err));
  }
  return {};
}

namespace {

/// The window thread queues what was posted after the X server had gone: no loop waits while it pushes, so
/// SDL sends no wake-up.
void queue_posted_after_loss() {
  std::vector<SDL_Event> posted;
  std::swap(posted, registry()->posted_after_loss);
  for (SDL_Event& e : posted) static_cast<void>(SDL_PushEvent(&e));
}

}  // namespace

Result<void> Window::request_destroy() const {
  log::info(kTarget, "ウィンドウ破棄メッセージを送信します。");
  return post_window_message(handle(), wm::WM_USER_DESTROY);
}

Result<void> Window::request_fullscreen_mode() const {
  log::info(kTarget, "全画面モードへの切替えメッセージを送信します。");
  return post_window_message(handle(), wm::WM_APP_TO_FULLSCREEN_MODE);
}

Result<void> Window::request_window_mode() const {
  log::info(kTarget, "ウィンドウモードへの切替えメッセージを送信します。");
  return post_window_message(handle(), wm::WM_APP_TO_WINDOW_MODE);
}

void Window::handle_size(std::uint64_t wparam) {
  log::Span span("WM_SIZE", log::Level::info, kTarget);
  if (in_size_move) return;
  SDL_Window* w = sdl_window(handle());
  const bool border = w ? has_border(SDL_GetWindowFlags(w)) : true;
  const WindowState before = state;
  const WindowState after = state_after_size(before, wparam, border);
  switch (wparam) {
    case wm::SIZE_RESTORED:
      if (before == WindowState::Maximized) {
        log::info(kTarget, "最大化モードを終了しました。");
      } else if (before == WindowState::Fullscreen) {
        log::info(kTarget, "全画面モードを終了しました。");
      } else {
        log::debug(kTarget, "何もしない(WindowState::{})", window_state_name(before));
      }
      break;
    case wm::SIZE_MINIMIZED: log::info(kTarget, "SIZE_MINIMIZED: ウィンドウが最小化されました。"); break;
    case wm::SIZE_MAXIMIZED:
      log::info(kTarget, "SIZE_MAXIMIZED: ウィンドウが最大化されました。[{}]", window_state_name(after));
      break;
    default: log::debug(kTarget, "WPARAM({}): 何もしない", wparam); break;
  }
  state = after;
}

void Window::placement_check() {
  SDL_Window* w = sdl_window(handle());
  if (!w) {
    log::error(kTarget, "SDL_GetWindowFlags: {}", Error(kInvalidWindowHandle, "ウィンドウハンドルが無効です。"));
    return;
  }
  const Uint32 flags = SDL_GetWindowFlags(w);
  if (flags & SDL_WINDOW_MINIMIZED) {
    log::info(kTarget, "ウィンドウが最小化されました。");
    state = WindowState::Minimized;
  } else if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) {
    log::info(kTarget, "ウィンドウが最大化されました。");
    state = has_border(flags) ? WindowState::Maximized : WindowState::Fullscreen;
  } else {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(w, &width, &height);
    if (width != 0 && height != 0) log::info(kTarget, "ウィンドウの移動またはサイズ変更が終了しました。");
  }
}

void Window::to_fullscreen_mode() {
  log::Span span("WM_APP_TO_FULLSCREEN_MODE", log::Level::info, kTarget);
  SDL_Window* w = sdl_window(handle());
  if (!w) {
    log::error(kTarget, "SDL_GetWindowFlags: {}", Error(kInvalidWindowHandle, "ウィンドウハンドルが無効です。"));
    return;
  }
  const Uint32 style = SDL_GetWindowFlags(w);
  saved_style = style;
  if (state == WindowState::Maximized) SDL_RestoreWindow(w);
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowPosition(w, &x, &y);
  SDL_GetWindowSize(w, &width, &height);
  saved_rect[0] = static_cast<float>(x);
  saved_rect[1] = static_cast<float>(y);
  saved_rect[2] = static_cast<float>(x + width);
  saved_rect[3] = static_cast<float>(y + height);
  // Without a window manager nobody resizes the window for full screen: it is placed over its display first.
  if (const int display = SDL_GetWindowDisplayIndex(w); display >= 0) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
      SDL_SetWindowPosition(w, bounds.x, bounds.y);
      SDL_SetWindowSize(w, bounds.w, bounds.h);
    }
  }
  if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    log::error(kTarget, "SDL_SetWindowFullscreen: {}", SDL_GetError());
    return;
  }
  // The window system reports the new size later; the state follows from the size message at once, as it
  // would from the maximised show.
  wndproc_inner(size_message(w));
  SDL_ShowCursor(SDL_DISABLE);
}

void Window::to_window_mode() {
  log::Span span("WM_APP_TO_WINDOW_MODE", log::Level::info, kTarget);
  SDL_Window* w = sdl_window(handle());
  if (!w) {
    log::error(kTarget, "SDL_SetWindowFullscreen: {}", Error(kInvalidWindowHandle, "ウィンドウハンドルが無効です。"));
    return;
  }
  if (saved_style & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(w);
  if (SDL_SetWindowFullscreen(w, saved_style & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    log::error(kTarget, "SDL_SetWindowFullscreen: {}", SDL_GetError());
    return;
  }
  const auto x = sat_cast<std::int32_t>(saved_rect[0]);
  const auto y = sat_cast<std::int32_t>(saved_rect[1]);
  const auto width = sat_cast<std::int32_t>(saved_rect[2] - saved_rect[0]);
  const auto height = sat_cast<std::int32_t>(saved_rect[3] - saved_rect[1]);
  if (width <= 0 || height <= 0) {
    // SDL ignores a size it cannot take; report it the way a failed placement is reported.
    wndproc_inner(size_message(w));
    log::error(kTarget, "SDL_SetWindowSize: {}",
               Error(hresult::E_INVALIDARG, fmt::format("無効なウィンドウサイズです。({}x{})", width, height)));
    return;
  }
  SDL_SetWindowSize(w, width, height);
  SDL_SetWindowPosition(w, x, y);
  wndproc_inner(size_message(w));
  SDL_ShowCursor(SDL_ENABLE);
}

void Window::destroy_window() {
  SDL_Window* w = sdl_window(handle());
  if (!w) return;  // already gone: nothing to do, as a failed destroy is ignored
  unregister_window(handle());
  forget_x_window();
  // On a dead connection SDL would wait for the server's answer to the unmap for ever; the process is ending.
  if (!x_display_gone()) SDL_DestroyWindow(w);
  WindowMessage destroy;
  destroy.msg = wm::WM_DESTROY;
  wndproc_inner(destroy);
}

std::intptr_t Window::default_handling(const WindowMessage& message) {
  if (message.msg == wm::WM_CLOSE) {
    // The default answer to a close request is to destroy the window.
    destroy_window();
  }
  return 0;
}

std::intptr_t Window::wndproc_inner(const WindowMessage& message) {
  if (message.msg == wm::WM_DESTROY) {
    destroyed_ = true;
    return 0;
  }
  VXK_Etw_Logger::wm_handle("Window::wndproc_inner", "begin");
  switch (message.msg) {
    case wm::WM_SIZE: handle_size(message.wparam); break;
    case wm::WM_ENTERSIZEMOVE: in_size_move = true; break;
    case wm::WM_EXITSIZEMOVE:
      in_size_move = false;
      placement_check();
      break;
    case wm::WM_USER_DESTROY: destroy_window(); break;
    case wm::WM_APP_TO_FULLSCREEN_MODE: to_fullscreen_mode(); break;
    case wm::WM_APP_TO_WINDOW_MODE: to_window_mode(); break;
    case wm::WM_APP_SHOW_CURSOR: SDL_ShowCursor(SDL_ENABLE); break;
    case wm::WM_APP_HIDE_CURSOR: SDL_ShowCursor(SDL_DISABLE); break;
    default: break;
  }
  std::optional<std::intptr_t> answer;
  if (handler) answer = handler(context, message);
  VXK_Etw_Logger::wm_handle("Window::wndproc_inner", "end");
  if (answer) return *answer;
  VXK_Etw_Logger::wm_handle("wndproc::DefWindowProcW", "begin");
  const std::intptr_t result = default_handling(message);
  VXK_Etw_Logger::wm_handle("wndproc::DefWindowProcW", "end");
  return result;
}

namespace {

SDL_Surface* icon_surface(const WindowIcon& icon, std::vector<std::uint8_t>& straight) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() < std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  // The window system takes straight alpha.
  straight = icon.pixels;
  for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
    const std::uint32_t a = straight[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c)
      straight[i + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (straight[i + c] * 255u + a / 2) / a));
  }
  return SDL_CreateRGBSurfaceWithFormatFrom(straight.data(), static_cast<int>(icon.width),
                                            static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4),
                                            SDL_PIXELFORMAT_ARGB8888);
}

// The latest text asked for goes to the clipboard (the window system's calls belong to this thread).
void put_clipboard_text() {
  std::optional<std::string> text = std::exchange(registry()->clipboard, std::nullopt);
  if (text && SDL_SetClipboardText(text->c_str()) != 0) log::warn(kTarget, "SDL_SetClipboardText: {}", SDL_GetError());
}

}  // namespace

namespace {

// The window opens with the largest client area of the design's shape (`width`:`height` of `Windows::run`)
// that fits the work area of its display, frame included, centred on it; at the given size where the work
// area is unknown.
void fit_to_work_area(SDL_Window* w, std::int32_t aspect_width, std::int32_t aspect_height) {
  const int display = std::max(0, SDL_GetWindowDisplayIndex(w));
  SDL_Rect area;
  if (SDL_GetDisplayUsableBounds(display, &area) != 0) return;
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  const PixelRect fit = fit_aspect(area.w - left - right, area.h - top - bottom, aspect_width, aspect_height);
  if (fit.width <= 0 || fit.height <= 0) return;
  SDL_SetWindowSize(w, fit.width, fit.height);
  SDL_SetWindowPosition(w, area.x + left + fit.x, area.y + top + fit.y);
}

}  // namespace

Result<void> Windows::run(Window& window, std::string_view class_name, std::string_view title, float width,
                          float height) {
  if (auto r = init_video(); !r) {
    log::error(kTarget, "SDL_InitSubSystem: {}", r.error());
    return r;
  }
  // The class stays registered across restarts: the event types are registered once per process.
  if (auto base = private_event_base(); !base) {
    log::error(kTarget, "SDL_RegisterEvents: {}", base.error());
    return fail(base.error());
  }
  const std::string title_text(title);
  SDL_Window* w = SDL_CreateWindow(title_text.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   sat_cast<std::int32_t>(width), sat_cast<std::int32_t>(height),
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!w) {
    Error err(hresult::E_FAIL, SDL_GetError());
    log::error(kTarget, "SDL_CreateWindow: {}", err);
    return fail(std::move(err));
  }
  fit_to_work_area(w, sat_cast<std::int32_t>(width), sat_cast<std::int32_t>(height));
  SDL_ShowWindow(w);
  static_cast<void>(class_name);  // SDL windows have no class: the name only labels the window in logs
  if (window.icon) {
    std::vector<std::uint8_t> straight;
    if (SDL_Surface* s = icon_surface(*window.icon, straight)) {
      SDL_SetWindowIcon(w, s);
      SDL_FreeSurface(s);
    }
  }
  window.destroyed_ = false;
  window.hwnd.store(register_window(w).id);
  watch_x_window(w);
  log::info(kTarget, "ウィンドウを生成しました。メッセージループに入ります。");

  auto base = *private_event_base();
  bool composing = false;
  std::vector<WindowMessage> messages;
  // The first paint tells the owner the window is up, whether or not the window system sends an expose.
  {
    WindowMessage paint;
    paint.msg = wm::WM_PAINT;
    window.wndproc_inner(paint);
    // The size the window was fitted to, whether or not the window system reports it.
    window.wndproc_inner(size_message(w));
  }
  // Presses are stamped when this loop takes them, less the time the window system says they waited: the loop
  // wakes ahead of a busy machine's other work, and the window system's time takes out the delivery's delay.
  const PriorityOutcome raised = raise_current_thread_priority(ThreadPriority::Input);
  WindowInputTimes input_times;
  input_times.start(w);
  bool loss_told = false;
  while (!window.destroyed_) {
    if (!loss_told && window_lost()) {
      // Nothing reaches the screen any more: the game ends as if closed, its saves written or kept.
      loss_told = true;
      if (x_display_gone()) {
        log::warn(kTarget, "X サーバーとの接続が失われたため、終了します。");
      } else {
        log::warn(kTarget, "ウィンドウが外部から破棄されたため、終了します。");
      }
      WindowMessage close;
      close.msg = wm::WM_CLOSE;
      close.wparam = wm::kCloseWindowLost;
      window.wndproc_inner(close);
      continue;
    }
    if (loss_told) queue_posted_after_loss();
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100) == 0) continue;
    const std::uint64_t taken_ns = WindowInputTimes::now_ns();
    note_x_window_destroyed(e);
    if (input_times.take(e)) continue;
    messages.clear();
    if (e.type == base + kPrivateMessages.size()) {
      put_clipboard_text();
      continue;
    }
    if (e.type >= base && e.type < base + kPrivateMessages.size()) {
      if (e.user.windowID != window.hwnd.load()) continue;
      WindowMessage m;
      m.msg = kPrivateMessages[e.type - base];
      messages.push_back(std::move(m));
    } else if (e.type == SDL_WINDOWEVENT && e.window.windowID != window.hwnd.load()) {
      continue;  // another window's (a test's hidden GL window, say)
    } else {
      translate_event(e, composing, messages);
      const double age = input_times.age_of(e, taken_ns);
      for (auto& m : messages) m.input_age = age;
    }
    for (const auto& m : messages) {
      window.wndproc_inner(m);
      if (window.destroyed_) break;
    }
    // The long form of a composition owns its text.
    if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);
  }
  input_times.stop();
  restore_current_thread_priority(raised);
  log::info(kTarget, "ウィンドウのメッセージループを終了しました。");
  return {};
}

Result<void> set_clipboard_text(WindowHandle window, std::string text) {
  auto base = private_event_base();
  if (!base) {
    log::error(kTarget, "SDL_PushEvent: {}", base.error());
    return fail(base.error());
  }
  if (!window || !is_live(window.id)) {
    Error err(kInvalidWindowHandle, "ウィンドウハンドルが無効です。");
    log::error(kTarget, "SDL_PushEvent: {}", err);
    return fail(std::move(err));
  }
  registry()->clipboard = std::move(text);
  SDL_Event e{};
  e.type = *base + static_cast<std::uint32_t>(kPrivateMessages.size());
  e.user.windowID = window.id;
  if (SDL_PushEvent(&e) != 1) {
    Error err(hresult::E_FAIL, SDL_GetError());
    log::error(kTarget, "SDL_PushEvent: {}", err);
    return fail(std::move(err));
  }
  return {};
}

test::KeyMessage::KeyMessage(char key, bool pressed, std::uint16_t modifiers) {
  auto event = std::make_shared<SDL_Event>();
  event->type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  event->key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  event->key.keysym.sym = static_cast<SDL_Keycode>(key);
  event->key.keysym.scancode = SDL_GetScancodeFromKey(event->key.keysym.sym);
  Uint16 mod = KMOD_NONE;
  if ((modifiers & kModShift) != 0) mod |= KMOD_LSHIFT;
  if ((modifiers & kModCtrl) != 0) mod |= KMOD_LCTRL;
  if ((modifiers & kModAlt) != 0) mod |= KMOD_LALT;
  if ((modifiers & kModGui) != 0) mod |= KMOD_LGUI;
  event->key.keysym.mod = mod;
  bool composing = false;
  std::vector<WindowMessage> messages;
  translate_event(*event, composing, messages);
  message_ = messages.back();
  native_ = std::move(event);
}

std::string clipboard_text() {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out(text);
  SDL_free(text);
  return out;
}

}  // namespace vxk::core
