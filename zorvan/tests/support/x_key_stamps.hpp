#pragma once
// The X server's stamps of the key presses it delivers to a window, read on a connection of our own.
//
// Xlib's macros (None, Bool, KeyPress…) leak into what follows: include this after every other header.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdint>
#include <vector>

namespace zorvan::test {

/// The server sends a key event to every client that asks for the window's key presses, each with the stamp
/// the server gave it when it took the input: asking for them too shows the moment a press happened for the
/// server, and so for a program that places presses by their stamps. Xlib is reached at run time.
class XKeyStamps {
 public:
  /// Watches `window` (an X window id) on the display of $DISPLAY.
  explicit XKeyStamps(unsigned long window) {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11_ == nullptr) return;
    open_ = reinterpret_cast<OpenDisplay>(::dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<CloseDisplay>(::dlsym(x11_, "XCloseDisplay"));
    select_ = reinterpret_cast<SelectInput>(::dlsym(x11_, "XSelectInput"));
    sync_ = reinterpret_cast<Sync>(::dlsym(x11_, "XSync"));
    pending_ = reinterpret_cast<Pending>(::dlsym(x11_, "XPending"));
    next_ = reinterpret_cast<NextEvent>(::dlsym(x11_, "XNextEvent"));
    if (!open_ || !close_ || !select_ || !sync_ || !pending_ || !next_) return;
    display_ = open_(nullptr);
    if (display_ == nullptr) return;
    select_(display_, window, KeyPressMask);
    // Once the server has the request, every later press reaches us.
    sync_(display_, False);
  }
  ~XKeyStamps() {
    if (display_ != nullptr) close_(display_);
    if (x11_ != nullptr) ::dlclose(x11_);
  }
  XKeyStamps(const XKeyStamps&) = delete;
  XKeyStamps& operator=(const XKeyStamps&) = delete;

  bool ready() const { return display_ != nullptr; }

  /// The stamps of the presses delivered since the last call, in order: the server's CLOCK_MONOTONIC in whole
  /// milliseconds, cut to 32 bits. Never waits.
  std::vector<std::uint32_t> take() {
    std::vector<std::uint32_t> out;
    while (pending_(display_) > 0) {
      XEvent e{};
      next_(display_, &e);
      if (e.type == KeyPress) out.push_back(static_cast<std::uint32_t>(e.xkey.time));
    }
    return out;
  }

 private:
  using OpenDisplay = Display* (*)(const char*);
  using CloseDisplay = int (*)(Display*);
  using SelectInput = int (*)(Display*, Window, long);
  using Sync = int (*)(Display*, int);
  using Pending = int (*)(Display*);
  using NextEvent = int (*)(Display*, XEvent*);

  void* x11_ = nullptr;
  Display* display_ = nullptr;
  OpenDisplay open_ = nullptr;
  CloseDisplay close_ = nullptr;
  SelectInput select_ = nullptr;
  Sync sync_ = nullptr;
  Pending pending_ = nullptr;
  NextEvent next_ = nullptr;
};

}  // namespace zorvan::test
