#include "core/window_x_errors.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/log.hpp"
#include "core/window.hpp"
#include "core/window_private.hpp"

namespace vxk::core {
namespace {

constexpr std::string_view kTarget = "vxk::core::window";

// What the X server told of the window: kept outside the registry, as Xlib's handlers run with the display
// locked, where nothing may wait.
struct XState {
  /// The game window's X id (0 while there is none).
  std::atomic<unsigned long> window{0};
  std::atomic<bool> window_gone{false};
  std::atomic<bool> display_gone{false};
  std::atomic<std::uint32_t> errors{0};
};

XState& x_state() {
  static auto* s = new XState();  // never destroyed: Xlib may report during exit
  return *s;
}

/// The X errors the game meets, by their protocol number.
std::string_view x_error_name(unsigned char code) {
  switch (code) {
    case BadRequest: return "BadRequest";
    case BadValue: return "BadValue";
    case BadWindow: return "BadWindow";
    case BadPixmap: return "BadPixmap";
    case BadAtom: return "BadAtom";
    case BadCursor: return "BadCursor";
    case BadMatch: return "BadMatch";
    case BadDrawable: return "BadDrawable";
    case BadAccess: return "BadAccess";
    case BadAlloc: return "BadAlloc";
    case BadLength: return "BadLength";
    default: return "X error";
  }
}

/// How many X errors are logged one by one; the rest are counted.
constexpr std::uint32_t kLoggedXErrors = 8;

// Xlib's default ends the process at the first error: one the window system reports of a window destroyed
// from outside (or of any request) is logged instead, and the window's loss is noted.
int on_x_error(Display*, XErrorEvent* event) {
  XState& x = x_state();
  const std::uint32_t count = x.errors.fetch_add(1) + 1;
  const bool ours = event->resourceid != 0 && event->resourceid == x.window.load();
  if (ours && (event->error_code == BadWindow || event->error_code == BadDrawable)) x.window_gone.store(true);
  if (count <= kLoggedXErrors) {
    log::warn(kTarget, "X エラー: {} (要求 {}.{}, リソース 0x{:x})", x_error_name(event->error_code),
              static_cast<int>(event->request_code), static_cast<int>(event->minor_code), event->resourceid);
  } else if (count == kLoggedXErrors + 1) {
    log::warn(kTarget, "X エラーが続いています。以降は記録しません。");
  }
  return 0;
}

int on_x_io_error(Display*) {
  if (!x_state().display_gone.exchange(true)) log::error(kTarget, "X サーバーとの接続が失われました。");
  return 0;
}

// Called after the handler above on a display that was handed to `survive_display_loss`: returning keeps the
// process alive, every later call on the dead connection does nothing, and the game ends on its own.
void on_x_io_exit(Display*, void*) {}

/// The X side of a window (none outside X11).
std::optional<SDL_SysWMinfo> x11_info(SDL_Window* w) {
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return info;
}

}  // namespace

void survive_display_loss(void* display) {
  static std::once_flag handlers;
  std::call_once(handlers, [] {
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
  });
  if (display != nullptr) XSetIOErrorExitHandler(static_cast<Display*>(display), on_x_io_exit, nullptr);
}

bool window_lost() {
  const XState& x = x_state();
  return x.window_gone.load() || x.display_gone.load();
}

void watch_x_window(SDL_Window* window) {
  XState& x = x_state();
  x.window_gone.store(false);
  x.errors.store(0);
  if (const auto info = x11_info(window)) {
    // After SDL's own video start, whose handler would pass every error on to Xlib's default.
    survive_display_loss(info->info.x11.display);
    x.window.store(info->info.x11.window);
  }
}

void forget_x_window() { x_state().window.store(0); }

bool x_display_gone() { return x_state().display_gone.load(); }

void note_x_window_destroyed(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  const unsigned long ours = x_state().window.load();
  if (x.type == DestroyNotify && ours != 0 && x.xdestroywindow.window == ours) x_state().window_gone.store(true);
#else
  static_cast<void>(event);
#endif
}

}  // namespace vxk::core
