/*
 * Turns a panic into one text used for both the log and the stop dialog, and polls the lock layer
 * for deadlocks from a background thread. The poll only logs what it finds: it releases no lock
 * and does not end the process.
 */
#include "panic_hook.hpp"

#include <thread>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace zorvan {
namespace {

constexpr std::string_view kTarget = "zorvan";
/// Heads the stop dialog, so that a player who does not read the Japanese message still knows what happened.
constexpr std::string_view kStopNotice =
    "Zorvan has stopped because of an internal error. The message below is also written to the log file.";

}  // namespace

std::string stop_text(const vxk::PanicInfo& info) {
  const std::string_view payload = info.message.empty() ? std::string_view("不明なエラーが発生しました") : info.message;
  return fmt::format("{}\n[{}, line {}, column {}]", payload, info.file, info.line, info.column);
}

void panic_hook(const vxk::PanicInfo& info) {
  const std::string text = stop_text(info);
  vxk::log::error(kTarget, "panicked!\n{}", text);
  // The process ends right after the hook: the line must reach the file first.
  static_cast<void>(vxk::log::drain_file_log(std::chrono::seconds(2)));
  // Comes after the log, so the record does not depend on the dialog; the wait above is given two
  // seconds.
  vxk::core::show_message_box(vxk::core::WindowHandle{}, "Zorvan Panicked!",
                              fmt::format("{}\n\n{}", kStopNotice, text));
}

void install_panic_hook() { static_cast<void>(vxk::set_panic_hook(&panic_hook)); }

std::size_t report_deadlocks() {
  const auto cycles = vxk::sync::check_deadlock();
  // Without cycles nothing is logged, so the periodic check stays silent while there is nothing to
  // tell.
  if (cycles.empty()) return 0;
  vxk::log::error(kTarget, "{} deadlocks detected.", cycles.size());
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    vxk::log::error(kTarget, "Deadlock #{}", i);
    for (const auto& thread : cycles[i]) {
      vxk::log::error(kTarget, "Thread Id {}", thread.thread_id);
      vxk::log::error(kTarget, "  thread: {}\n  waits for lock {}\n  at {}", thread.thread_name, thread.waiting_for,
                      thread.waiting_at);
    }
  }
  return cycles.size();
}

vxk::Result<void> start_deadlock_detector(std::chrono::milliseconds period) {
  // `period` is captured by value because the thread outlives this call. The loop sleeps first, so
  // the first check comes one period after the start.
  auto thread = vxk::spawn_thread("deadlock_detector", [period] {
    while (true) {
      vxk::sleep_for(period);
      report_deadlocks();
    }
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  // The loop has no exit, so a join would never return.
  thread->detach();
  return {};
}

}  // namespace zorvan
