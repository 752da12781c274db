#pragma once
// The program stop: a broken invariant runs the installed hook, then aborts.
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include <vxk/src/core/source_place.hpp>

namespace vxk {

struct PanicInfo {
  std::string message;
  /// Source file relative to the source tree.
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

using PanicHook = std::function<void(const PanicInfo&)>;

/// Installs the hook that reports a stop (the shell shows a message box); returns the previous one.
/// The default hook writes the message and its location to stderr.
PanicHook set_panic_hook(PanicHook hook);

/// Stops the program: runs the hook once (a stop inside the hook goes straight to abort), then aborts.
[[noreturn]] void panic(std::string_view message, std::source_location loc = std::source_location::current());

/// "バグ: 既に dispose されているぞ！"
[[noreturn]] void panic_disposed(std::source_location loc = std::source_location::current());

/// "Timeout!\r\n[file, line N]" for the waiting caller's location; the stop itself is located at `here`.
[[noreturn]] void panic_timeout(const std::source_location& caller,
                                std::source_location here = std::source_location::current());

/// "バグ: 弱参照が既に外れているぞ！\r\n[file, line N]"
[[noreturn]] void panic_weak_gone(const std::source_location& caller,
                                  std::source_location here = std::source_location::current());

/// Upgrades a weak reference or stops the program with the caller's location.
template <class T>
std::shared_ptr<T> upgrade_weak_or_panic(const std::weak_ptr<T>& weak,
                                         std::source_location loc = std::source_location::current()) {
  if (auto strong = weak.lock()) return strong;
  panic_weak_gone(loc);
}

}  // namespace vxk
