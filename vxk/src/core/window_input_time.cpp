/*
 * Finds how long an input waited before the loop took it, by pairing the X event with the SDL
 * event made from it. The two meet in one pending slot: `take` fills or clears it, `age_of`
 * compares and empties it. Events must therefore pass through both in queue order, on one thread,
 * as nothing locks the slot. Without X11 the slot stays empty and each age is 0.
 */
#include "core/window_input_time.hpp"

#include <SDL_syswm.h>

#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "core/input_time.hpp"
#include "core/log.hpp"

namespace vxk::core {
namespace {

constexpr std::string_view kTarget = "vxk::core::window";

bool is_x11() {
  // Null before SDL's video has started, which counts as not X11; a string_view must not be built
  // from it.
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) == "x11";
}

/// SDL's number of an X pointer button; 0 for the wheel's and other buttons SDL makes no button event of.
std::uint8_t sdl_button_of(unsigned int x_button) {
  switch (x_button) {
    case 1: return SDL_BUTTON_LEFT;
    case 2: return SDL_BUTTON_MIDDLE;
    case 3: return SDL_BUTTON_RIGHT;
    // X numbers the scroll directions 4 to 7, so its side button 8 becomes SDL's 4.
    case 8: return SDL_BUTTON_X1;
    case 9: return SDL_BUTTON_X2;
    default: return 0;
  }
}

/// SDL's filter: drops the window-system events of SDL's own wake-up message (`userdata` holds its atom).
int keep_unless_wakeup(void* userdata, SDL_Event* event) {
  return WindowInputTimes::queued(*event, reinterpret_cast<std::uintptr_t>(userdata)) ? 1 : 0;
}

}  // namespace

void WindowInputTimes::start(SDL_Window* window) {
  pending_.reset();
  if (!is_x11()) return;
  clock_lag_ms_ = server_clock_lag_ms();
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info{};
  // SDL reads this version to learn which struct layout the caller has, and the query fails
  // without it.
  SDL_VERSION(&info.version);
  if (window != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    // SDL made the atom when its video started.
    const Atom wakeup = XInternAtom(info.info.x11.display, "_SDL_WAKEUP", True);
    if (wakeup != None) {
      // Setting a filter drops what is queued: the window's first events are taken out and put back after.
      std::vector<SDL_Event> waiting;
      SDL_Event chunk[64];
      // Empties the queue in order: 150 waiting events come out as 64, 64 and 22, then 0 ends the
      // loop.
      for (int n; (n = SDL_PeepEvents(chunk, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0;) {
        waiting.insert(waiting.end(), chunk, chunk + n);
      }
      // The atom itself travels in the pointer, so nothing has to outlive this call.
      SDL_SetEventFilter(&keep_unless_wakeup, reinterpret_cast<void*>(std::uintptr_t{wakeup}));
      if (!waiting.empty()) {
        SDL_PeepEvents(waiting.data(), static_cast<int>(waiting.size()), SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
      }
    }
  }
#else
  static_cast<void>(window);
#endif
  // Enabled only after the filter stands, so no wake-up message slips into the queue first.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void WindowInputTimes::stop() {
  pending_.reset();
  if (!is_x11()) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  // This empties the queue of other kinds of events too.
  SDL_SetEventFilter(nullptr, nullptr);
}

// Uses no member state, since SDL runs a filter on whichever thread adds the event.
bool WindowInputTimes::queued(const SDL_Event& event, unsigned long wakeup) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || wakeup == 0) return true;
  const SDL_SysWMmsg* msg = event.syswm.msg;
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return true;
  const XEvent& x = msg->msg.x11.event;
  return !(x.type == ClientMessage && x.xclient.message_type == wakeup);
#else
  static_cast<void>(event);
  static_cast<void>(wakeup);
  return true;
#endif
}

bool WindowInputTimes::take(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT) return false;
  // Any other window-system event between an input and its SDL event breaks the pair.
  pending_.reset();
#if defined(SDL_VIDEO_DRIVER_X11)
  const SDL_SysWMmsg* msg = event.syswm.msg;
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return true;
  const XEvent& x = msg->msg.x11.event;
  switch (x.type) {
    case KeyPress:
    case KeyRelease: pending_ = Pending{true, x.type == KeyPress, 0, static_cast<std::uint32_t>(x.xkey.time)}; break;
    case ButtonPress:
    case ButtonRelease:
      // Scroll buttons give 0 and leave the slot empty.
      if (const std::uint8_t button = sdl_button_of(x.xbutton.button); button != 0) {
        pending_ = Pending{false, x.type == ButtonPress, button, static_cast<std::uint32_t>(x.xbutton.time)};
      }
      break;
    default: break;
  }
#endif
  return true;
}

double WindowInputTimes::age_of(const SDL_Event& event, std::uint64_t now) {
  bool key = false;
  bool pressed = false;
  std::uint8_t button = 0;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      key = true;
      pressed = event.type == SDL_KEYDOWN;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // A touch's stand-in for a mouse has no X button event of its own.
      if (event.button.which == SDL_TOUCH_MOUSEID) return 0.0;
      pressed = event.type == SDL_MOUSEBUTTONDOWN;
      button = event.button.button;
      break;
    // Other events, such as motion, leave the slot alone and may come between the two halves of a
    // pair.
    default: return 0.0;
  }
  const std::optional<Pending> pending = pending_;
  // Emptied before the comparison, so a mismatch uses the time up too: an X key press followed by
  // SDL_KEYUP gives 0, and so does the next event without its own X event.
  pending_.reset();
  if (!pending || pending->key != key || pending->pressed != pressed || pending->button != button) return 0.0;
  const auto age = input_age(pending->server_ms, now, clock_lag_ms_);
  if (!age) {
    // `start` does not reset this flag, so the warning comes once per object.
    if (!warned_) {
      warned_ = true;
      log::warn(kTarget,
                "ウィンドウシステムの入力時刻が使えないため、入力は受け取った時点で打刻します。[入力時刻: {} ms, "
                "現在: {} ms]",
                pending->server_ms, static_cast<std::uint32_t>(now / 1'000'000));
    }
    return 0.0;
  }
  return *age;
}

std::uint64_t WindowInputTimes::now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace vxk::core
