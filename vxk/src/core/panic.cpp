#include "core/panic.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/log.hpp"

namespace vxk {
namespace {

void default_hook(const PanicInfo& info) {
  auto text = fmt::format("Zorvan Panicked!\n{}\n  at {}:{}\n", info.message, info.file, info.line);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

PanicHook& hook_slot() {
  static PanicHook hook = default_hook;
  return hook;
}

std::atomic<bool> g_panicking{false};
thread_local bool t_panicking = false;

}  // namespace

PanicHook set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  auto previous = std::move(hook_slot());
  hook_slot() = hook ? std::move(hook) : PanicHook(default_hook);
  return previous;
}

void panic(std::string_view message, std::source_location loc) {
  PanicInfo info{std::string(message), relative_source_file(loc.file_name()), loc.line(), loc.column()};
  if (t_panicking) {
    // A stop inside the hook must not re-enter it.
    default_hook(info);
    std::abort();
  }
  t_panicking = true;
  if (g_panicking.exchange(true)) {
    // Another thread is stopping the program already, and this stop is most likely its consequence (a lock
    // that thread holds while its report is on screen). The first report is the one to read: this one is
    // written out, and the thread waits for the process to end with the first.
    log::error("vxk::core::panic",
               "panicked while another thread was stopping the program:\n{}\n[{}, line {}, column {}]", info.message,
               info.file, info.line, info.column);
    default_hook(info);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  try {
    hook(info);
  } catch (...) {
    default_hook(info);
  }
  std::abort();
}

void panic_disposed(std::source_location loc) { panic("バグ: 既に dispose されているぞ！", loc); }

void panic_timeout(const std::source_location& caller, std::source_location here) {
  panic(fmt::format("Timeout!\r\n{}", location_text(caller)), here);
}

void panic_weak_gone(const std::source_location& caller, std::source_location here) {
  panic(fmt::format("バグ: 弱参照が既に外れているぞ！\r\n{}", location_text(caller)), here);
}

}  // namespace vxk
