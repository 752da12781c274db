// The window system's time of a key or button event as the press's own: the server's 32-bit millisecond count
// turned into an age (wrap, truncation, implausible times), and the pairing of each X input event with the SDL
// event made from it. No display: the events are made by hand.
#include <gtest/gtest.h>

#include <SDL_syswm.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/input_time.hpp"
#include "core/window_input_time.hpp"
#include "support/log_capture.hpp"

namespace vxk::core {
namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

// The server's count says only which millisecond an event fell in, so the expected age is measured
// from the middle of it: counts 5 ms apart give 4.5.
TEST(InputAge, ServerMillisecondsBecomeTheAgeOfTheMiddleOfTheirMillisecond) {
  struct Case {
    const char* what;
    std::uint32_t server_ms;
    std::uint64_t now_ns;
    double lag_ms;
    std::optional<double> age_ms;
  };
  constexpr std::uint64_t kNow = 50'096'709ull * kNsPerMs;
  // The 32-bit count starts again at zero here: a now of kWrap + 3 ms truncates to 3, and 3 -
  // 0xFFFFFFFE in unsigned 32-bit arithmetic is 5.
  constexpr std::uint64_t kWrap = 1ull << 32;
  // The ages follow from now - server_ms - 0.5, less half the lag, and never below zero: 0.2 ms
  // into the same millisecond would give -0.3 and becomes 0, while a lag of 1 takes 4.5 down to
  // 4.0. A difference of 200 whole milliseconds is still accepted and 201 is not. A count ahead of
  // now has no age, nor has one half the counter's range away.
  const std::vector<Case> cases{
      {"5 ms ago, now on the millisecond", 50'096'704, kNow, 0.0, 4.5},
      {"5 ms ago, now 0.75 ms into it", 50'096'704, kNow + 750'000, 0.0, 5.25},
      {"the same millisecond, late in it", 50'096'709, kNow + 900'000, 0.0, 0.4},
      {"the same millisecond, early in it: never after now", 50'096'709, kNow + 200'000, 0.0, 0.0},
      {"a coarse server clock lagging by a 1 ms tick", 50'096'704, kNow, 1.0, 4.0},
      {"across the counter's wrap", 0xFFFF'FFFEu, (kWrap + 3) * kNsPerMs, 0.0, 4.5},
      {"the oldest taken", 50'096'509, kNow, 0.0, 199.5},
      {"older than that", 50'096'508, kNow, 0.0, std::nullopt},
      {"a millisecond ahead of now", 50'096'710, kNow, 0.0, std::nullopt},
      {"from another clock altogether", 50'096'709u + 0x8000'0000u, kNow, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto age = input_age(c.server_ms, c.now_ns, c.lag_ms);
    // This has to end the test on a mismatch, because the comparison below dereferences c.age_ms
    // after checking age alone.
    ASSERT_EQ(age.has_value(), c.age_ms.has_value()) << c.what;
    if (age) {
      // input_age answers in seconds, while the table is in milliseconds.
      EXPECT_NEAR(*age * 1000.0, *c.age_ms, 1e-9) << c.what;
    }
  }
}

/// An X event, and the window-system event SDL hands it over in (valid while the record lives).
struct XInput {
  SDL_SysWMmsg msg{};
  XInput(int type, std::uint32_t time, unsigned int detail = 0) {
    msg.subsystem = SDL_SYSWM_X11;
    XEvent& x = msg.msg.x11.event;
    x.type = type;
    if (type == KeyPress || type == KeyRelease) {
      x.xkey.time = time;
      x.xkey.keycode = detail;
    } else if (type == ButtonPress || type == ButtonRelease) {
      x.xbutton.time = time;
      x.xbutton.button = detail;
    } else if (type == MotionNotify) {
      x.xmotion.time = time;
    }
  }
  // The pointer is taken at each call, so records copied into a vector stay usable. The cast is
  // there because SDL's field points to a non-const message.
  SDL_Event event() const {
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = const_cast<SDL_SysWMmsg*>(&msg);
    return e;
  }
};

SDL_Event key(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = SDL_SCANCODE_X;
  return e;
}

SDL_Event button(bool down, std::uint8_t which, std::uint32_t device = 0) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  e.button.which = device;
  return e;
}

SDL_Event plain(std::uint32_t type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

TEST(WindowInputTimes, EachInputTakesTheTimeOfTheXEventJustBeforeItOfItsKindAndDirection) {
  constexpr std::uint64_t kNow = 7'000'000ull * kNsPerMs;
  // Ten whole milliseconds before kNow, which the half-millisecond rounding turns into the 9.5 of
  // the table.
  constexpr std::uint32_t kTenAgo = 7'000'000 - 10;
  struct Case {
    const char* what;
    std::vector<XInput> x;
    /// SDL events between the X event and the input (none are window-system events).
    std::vector<SDL_Event> between;
    SDL_Event input;
    double age_ms;
  };
  // An age of 0.0 stands for no pairing. X and SDL number the buttons differently: the second side
  // button is 9 in X and 5 in SDL, because X uses 4 to 7 for the wheel. The wheel row therefore
  // has a 4 on both sides and still must not pair.
  const std::vector<Case> cases{
      {"a key press", {{KeyPress, kTenAgo, 53}}, {}, key(true), 9.5},
      {"a key release", {{KeyRelease, kTenAgo, 53}}, {}, key(false), 9.5},
      {"SDL's own and other threads' events in between",
       {{KeyPress, kTenAgo, 53}},
       {plain(SDL_TEXTINPUT), plain(SDL_USEREVENT), plain(SDL_JOYBUTTONDOWN)},
       key(true),
       9.5},
      {"the right button", {{ButtonPress, kTenAgo, 3}}, {}, button(true, SDL_BUTTON_RIGHT), 9.5},
      {"the second side button", {{ButtonRelease, kTenAgo, 9}}, {}, button(false, SDL_BUTTON_X2), 9.5},
      {"a release taken for a press", {{KeyRelease, kTenAgo, 53}}, {}, key(true), 0.0},
      {"a key taken for a button", {{KeyPress, kTenAgo, 53}}, {}, button(true, SDL_BUTTON_LEFT), 0.0},
      {"another button", {{ButtonPress, kTenAgo, 1}}, {}, button(true, SDL_BUTTON_RIGHT), 0.0},
      {"a wheel notch is no button", {{ButtonPress, kTenAgo, 4}}, {}, button(true, 4), 0.0},
      {"another X event in between", {{KeyPress, kTenAgo, 53}, {MotionNotify, kTenAgo}}, {}, key(true), 0.0},
      {"a touch's stand-in for the mouse",
       {{ButtonPress, kTenAgo, 1}},
       {},
       button(true, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
       0.0},
      {"no X event at all (injected)", {}, {}, key(true), 0.0},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that an X event left unpaired by one row cannot reach the next.
    WindowInputTimes times;
    for (const XInput& x : c.x) EXPECT_TRUE(times.take(x.event())) << c.what;
    for (const SDL_Event& e : c.between) {
      // take must turn these away, and asking for their age must leave the waiting X event in
      // place: the row with events in between still expects 9.5 afterwards.
      EXPECT_FALSE(times.take(e)) << c.what;
      EXPECT_EQ(times.age_of(e, kNow), 0.0) << c.what;
    }
    EXPECT_FALSE(times.take(c.input)) << c.what;
    EXPECT_NEAR(times.age_of(c.input, kNow) * 1000.0, c.age_ms, 1e-9) << c.what;
    // Each X event stands for one input only.
    EXPECT_EQ(times.age_of(c.input, kNow), 0.0) << c.what;
  }
}

TEST(WindowInputTimes, ImplausibleTimesFallBackToTheLoopsStampAndAreLoggedOnce) {
  test::LogCapture log;
  constexpr std::uint64_t kNow = 7'000'000ull * kNsPerMs;
  WindowInputTimes times;
  // The first is 5 ms ahead of now and the second 1,000,000 ms old, far beyond the 200 accepted.
  // Both go through the same object, so the single log line covers two different reasons.
  for (const std::uint32_t server_ms : {7'000'005u, 6'000'000u}) {
    const XInput ahead(KeyPress, server_ms, 53);
    ASSERT_TRUE(times.take(ahead.event()));
    EXPECT_EQ(times.age_of(key(true), kNow), 0.0) << server_ms;
  }
  EXPECT_EQ(log.count("ウィンドウシステムの入力時刻が使えない"), 1u) << log.text();
  // A plausible one after them is still taken.
  const XInput fine(KeyPress, 7'000'000 - 3, 53);
  ASSERT_TRUE(times.take(fine.event()));
  EXPECT_NEAR(times.age_of(key(true), kNow) * 1000.0, 2.5, 1e-9);
}

}  // namespace
}  // namespace vxk::core
