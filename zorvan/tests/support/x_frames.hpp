#pragma once
// The frames a program shows on the X display (Xvfb), counted from outside: each present damages the root window,
// and the damage extension reports it. A program takes a typed key in the next frame it updates, so a key has
// been taken once a few frames have been shown after it, however slowly the program runs (a sanitizer's build).
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace zorvan::test {

class XFrames {
 public:
  XFrames() {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xdamage_ = ::dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
    if (x11_ == nullptr || xdamage_ == nullptr) return;
    const auto open = reinterpret_cast<OpenDisplay>(::dlsym(x11_, "XOpenDisplay"));
    const auto root_of = reinterpret_cast<DefaultRoot>(::dlsym(x11_, "XDefaultRootWindow"));
    const auto query = reinterpret_cast<QueryExtension>(::dlsym(xdamage_, "XDamageQueryExtension"));
    const auto create = reinterpret_cast<CreateDamage>(::dlsym(xdamage_, "XDamageCreate"));
    close_ = reinterpret_cast<CloseDisplay>(::dlsym(x11_, "XCloseDisplay"));
    pending_ = reinterpret_cast<Pending>(::dlsym(x11_, "XPending"));
    next_ = reinterpret_cast<NextEvent>(::dlsym(x11_, "XNextEvent"));
    flush_ = reinterpret_cast<Flush>(::dlsym(x11_, "XFlush"));
    subtract_ = reinterpret_cast<Subtract>(::dlsym(xdamage_, "XDamageSubtract"));
    if (!open || !root_of || !query || !create || !close_ || !pending_ || !next_ || !flush_ || !subtract_) return;
    display_ = open(nullptr);
    if (display_ == nullptr) return;
    int error_base = 0;
    if (!query(display_, &damage_event_, &error_base)) return;
    // Reported once the damage is not empty and taken back at each report: one report a present.
    constexpr int kReportNonEmpty = 3;
    damage_ = create(display_, root_of(display_), kReportNonEmpty);
    flush_(display_);
    watcher_ = std::thread([this] { watch(); });
  }
  ~XFrames() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (display_ != nullptr) close_(display_);
    if (xdamage_ != nullptr) ::dlclose(xdamage_);
    if (x11_ != nullptr) ::dlclose(x11_);
  }
  XFrames(const XFrames&) = delete;
  XFrames& operator=(const XFrames&) = delete;

  bool ready() const { return watcher_.joinable(); }
  /// How many frames have been shown so far.
  std::uint64_t shown() const { return shown_.load(); }

 private:
  using OpenDisplay = void* (*)(const char*);
  using CloseDisplay = int (*)(void*);
  using DefaultRoot = unsigned long (*)(void*);
  using Pending = int (*)(void*);
  using NextEvent = int (*)(void*, void*);
  using Flush = int (*)(void*);
  using QueryExtension = int (*)(void*, int*, int*);
  using CreateDamage = unsigned long (*)(void*, unsigned long, int);
  using Subtract = void (*)(void*, unsigned long, unsigned long, unsigned long);

  void watch() {
    // Xlib's event is a union of 24 longs; its first member is the type.
    long event[24];
    while (!stop_) {
      while (pending_(display_) > 0) {
        next_(display_, event);
        // The damage report is the extension's first event.
        int type = 0;
        std::memcpy(&type, event, sizeof type);
        if (type != damage_event_) continue;
        subtract_(display_, damage_, 0, 0);
        ++shown_;
      }
      flush_(display_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void* x11_ = nullptr;
  void* xdamage_ = nullptr;
  void* display_ = nullptr;
  CloseDisplay close_ = nullptr;
  Pending pending_ = nullptr;
  NextEvent next_ = nullptr;
  Flush flush_ = nullptr;
  Subtract subtract_ = nullptr;
  int damage_event_ = 0;
  unsigned long damage_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> shown_{0};
  std::thread watcher_;
};

}  // namespace zorvan::test
