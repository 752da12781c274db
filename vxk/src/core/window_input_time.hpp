#pragma once
// vxk-private: the window system's own time of each key and mouse-button event, for the window loop's stamps.
//
// SDL hands the X event it makes a key or button event from to us just ahead of that event (as a window-system
// event), so the two are paired by order: the X key or button event, then the next SDL key or button event,
// which must be of the same kind, direction and button.
#include <SDL.h>

#include <cstdint>
#include <optional>

namespace vxk::core {

class WindowInputTimes {
 public:
  /// Starts receiving the window system's own events when the video driver is X11's (`window` is the one the
  /// loop serves); with any other driver (Wayland, the dummy driver) nothing changes and every age is 0.
  void start(SDL_Window* window);
  /// Stops receiving them (those still queued are dropped).
  void stop();

  /// Whether SDL is to queue `event`: not the window-system event made of SDL's own wake-up message (the X atom
  /// `wakeup`). SDL wakes its event wait with that message when an event is queued meanwhile, and the message,
  /// made a window-system event and queued during the next wait, sent the next one: the window thread and the X
  /// server then passed it back and forth thousands of times a second for as long as the timing held (seconds
  /// at a time), at the window thread's real-time priority.
  static bool queued(const SDL_Event& event, unsigned long wakeup);

  /// Takes `event` in when it is a window-system event (no message stands for it): true then.
  bool take(const SDL_Event& event);

  /// How long (seconds) before `now_ns` (CLOCK_MONOTONIC) the input of `event` happened by the window system's
  /// time; 0 for events that are not key or mouse-button events, have no window-system event of their own, or
  /// whose time is not plausible (logged once).
  double age_of(const SDL_Event& event, std::uint64_t now_ns);

  /// CLOCK_MONOTONIC now, in nanoseconds.
  static std::uint64_t now_ns();

 private:
  struct Pending {
    bool key = false;
    bool pressed = false;
    /// The SDL button number (mouse buttons only).
    std::uint8_t button = 0;
    std::uint32_t server_ms = 0;
  };
  std::optional<Pending> pending_;
  double clock_lag_ms_ = 0.0;
  bool warned_ = false;
};

}  // namespace vxk::core
