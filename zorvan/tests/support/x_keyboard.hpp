#pragma once
// Keys typed on the X display (Xvfb) for a program running as a process of its own.
#include <dlfcn.h>

namespace zorvan::test {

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
    point_at(960, 540);
    const unsigned char code = keycode_(display_, keysym);
    key_(display_, code, 1, 0);
    key_(display_, code, 0, 30);
    flush_(display_);
  }

  /// A press and its release at once, to the window that has the focus (the pointer stays where it is).
  void press(unsigned long keysym) {
    const unsigned char code = keycode_(display_, keysym);
    key_(display_, code, 1, 0);
    key_(display_, code, 0, 0);
    flush_(display_);
  }
  /// Moves the pointer to (x, y) on the screen.
  void point_at(int x, int y) {
    motion_(display_, -1, x, y, 0);
    flush_(display_);
  }

  static constexpr unsigned long kEscape = 0xff1b;
  static constexpr unsigned long kX = 0x78;
  static constexpr unsigned long kC = 0x63;
  static constexpr unsigned long kReturn = 0xff0d;
  static constexpr unsigned long kDown = 0xff54;
  static constexpr unsigned long kUp = 0xff52;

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

}  // namespace zorvan::test
