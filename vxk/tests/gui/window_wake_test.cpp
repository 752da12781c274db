// The window loop sleeps in its wait between messages. SDL wakes that wait with a message of its own to the window
// whenever an event is queued while it waits; the loop takes every X event in as a window-system event (for the
// input times), so an X event that came during the wait queued one and sent a wake-up, and the wake-up, queued as
// a window-system event during the next wait, sent the next. Where the loop and the X server share a processor (a
// one-processor machine, or both held to one), the two then passed it back and forth for seconds, some ten
// thousand times a second, from any key press on. Here both are held to one processor: an X server of the test's
// own, started for it (in a process of its own, so that SDL meets this display first).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/window.hpp"
#include "core/window_private.hpp"

namespace {

using namespace vxk;
using namespace vxk::core;

constexpr const char* kXvfb = "/usr/bin/Xvfb";

/// An Xvfb held to processor `cpu`, on a display it chose; it dies with the test.
class OwnXServer {
 public:
  explicit OwnXServer(int cpu) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      ::sched_setaffinity(0, sizeof set, &set);
      ::close(fds[0]);
      if (fds[1] != 3) {
        ::dup2(fds[1], 3);
        ::close(fds[1]);
      }
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      ::execl(kXvfb, "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display's number once it takes connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&wait, 1, 10'000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~OwnXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  const std::optional<std::string>& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> display_;
};

/// The calling thread's voluntary context switches so far: each time it slept in a wait.
long own_waits() {
  std::ifstream status("/proc/thread-self/status");
  std::string name;
  long count = -1;
  while (status >> name) {
    if (name == "voluntary_ctxt_switches:" && status >> count) break;
  }
  return count;
}

/// An X event for `window` from a connection of its own, as a key press from the X server comes: a change of a
/// property of the window (SDL asks for those).
void poke(const std::string& display, ::Window window) {
  ::Display* other = XOpenDisplay(display.c_str());
  ASSERT_NE(other, nullptr);
  const Atom name = XInternAtom(other, "ZORVAN_WAKE_TEST", False);
  const unsigned char value = 'x';
  XChangeProperty(other, window, name, XA_STRING, 8, PropModeReplace, &value, 1);
  XFlush(other);
  XCloseDisplay(other);
}

struct WakeScript {
  vxk::core::Window* window = nullptr;
  std::string display;
  std::thread other;
  std::optional<long> waits_at_first;
  long waits_between = -1;
};

// A message from another thread, an X event, and a message half a second later: how often the window's thread
// slept from the first message to the last.
std::optional<std::intptr_t> count_waits(void* context, const WindowMessage& m) {
  auto& s = *static_cast<WakeScript*>(context);
  if (m.msg == wm::WM_PAINT && !s.other.joinable()) {
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(sdl_window(s.window->handle()), &info));
    const ::Window x_window = info.info.x11.window;
    s.other = std::thread([&s, x_window] {
      EXPECT_TRUE(post_window_message(s.window->handle(), wm::WM_APP_HIDE_CURSOR));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      poke(s.display, x_window);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_TRUE(post_window_message(s.window->handle(), wm::WM_APP_SHOW_CURSOR));
    });
  } else if (m.msg == wm::WM_APP_HIDE_CURSOR) {
    s.waits_at_first = own_waits();
  } else if (m.msg == wm::WM_APP_SHOW_CURSOR && s.waits_at_first) {
    s.waits_between = own_waits() - *s.waits_at_first;
    EXPECT_TRUE(s.window->request_destroy());
  }
  return std::nullopt;
}

TEST(WindowLoop, AnXEventWakesTheLoopOnceOnAProcessorSharedWithTheXServer) {
  if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb to hold to the loop's processor";
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  ASSERT_LT(cpu, CPU_SETSIZE);
  OwnXServer server(cpu);
  ASSERT_TRUE(server.display()) << "the test's own X server did not start";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const char* before = std::getenv("DISPLAY");
  const std::optional<std::string> suite_display = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("DISPLAY", server.display()->c_str(), 1);

  vxk::core::Window window;
  WakeScript script;
  script.window = &window;
  script.display = *server.display();
  window.handler = &count_waits;
  window.context = &script;
  const auto run = Windows::run(window, "ClassOfTest", "wake test", 200.0f, 100.0f);
  if (script.other.joinable()) script.other.join();
  ::sched_setaffinity(0, sizeof mine, &mine);
  if (suite_display) ::setenv("DISPLAY", suite_display->c_str(), 1);
  ASSERT_TRUE(run) << run.error().to_string();
  ASSERT_GE(script.waits_between, 0);
  // Its wait times out every 100 ms, and the cursor's change asks the X server a few things.
  EXPECT_LT(script.waits_between, 100);
}

}  // namespace
