#include "quit_watch.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>

namespace zorvan::quit_watch {
namespace {

constexpr std::string_view kTarget = "zorvan::quit_watch";
/// How often the watch looks at the clock while no signal comes.
constexpr long kTickNanos = 50'000'000;
/// How long the log may take to be written out before the process ends at the limit.
constexpr std::chrono::milliseconds kLogDrain{400};

struct State {
  std::atomic<bool> started{false};
  /// When the quit began (steady clock, nanoseconds since its epoch); 0: not yet.
  std::atomic<std::int64_t> began{0};
  std::atomic<int> signals{0};
  /// The close for the first signal was asked (by the watch or by a window's first paint).
  std::atomic<bool> first_close_asked{false};
  std::atomic<std::uint32_t> target{0};
  std::atomic<bool> left_running{false};
};

// Never destroyed: the watch runs on into the process's teardown.
State& state() {
  static auto* s = new State();
  return *s;
}

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

std::int64_t ticks(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

[[noreturn]] void end_at_the_limit() {
  vxk::log::error(kTarget, "終了処理が {} 秒以内に終わらなかったため、ここで終了します。", kQuitLimit.count());
  // The saves still under way are left: their temporary files go, the files they were to replace keeping
  // their contents.
  zorvan_core::stored::yaml::remove_unfinished_writes();
  static_cast<void>(vxk::log::drain_file_log(kLogDrain));
  // What could be kept was told by then; the teardown of what still hangs is left to the system.
  ::_exit(0);
}

void watch_main() {
  State& s = state();
  const sigset_t set = termination_set();
  while (true) {
    const timespec tick{0, kTickNanos};
    siginfo_t info{};
    const int taken = ::sigtimedwait(&set, &info, &tick);
    if (taken > 0) {
      quit_began();
      const int count = s.signals.fetch_add(1) + 1;
      vxk::log::info(kTarget, "{} を受信しました。ゲームを終了します。", signal_name(taken));
      // The first signal closes the window unless its first paint took it; each further one is a further close.
      if (s.target.load() != 0 && (count > 1 || !s.first_close_asked.exchange(true))) {
        static_cast<void>(
            vxk::core::post_window_message(vxk::core::WindowHandle{s.target.load()}, vxk::core::wm::WM_CLOSE));
      }
    }
    const std::int64_t began = s.began.load();
    if (began != 0 && ticks(Clock::now()) - began >= std::chrono::nanoseconds(kQuitLimit).count()) {
      end_at_the_limit();
    }
  }
}

}  // namespace

void block_termination_signals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void start() {
  State& s = state();
  if (s.started.exchange(true)) return;
  auto thread = vxk::spawn_thread("signal_watch", watch_main);
  if (!thread) {
    vxk::log::error(kTarget, "シグナル監視スレッドの起動に失敗しました。{}", thread.error());
    s.started.store(false);
    return;
  }
  thread->detach();
}

void quit_began(Clock::time_point at) {
  State& s = state();
  if (!s.started.load()) return;
  std::int64_t none = 0;
  if (s.began.compare_exchange_strong(none, std::max<std::int64_t>(1, ticks(at)))) {
    vxk::log::info(kTarget, "終了処理を開始しました。{} 秒以内に終了します。", kQuitLimit.count());
  }
}

void restarting() { state().began.store(0); }

void note_left_running() { state().left_running.store(true); }
bool left_running() { return state().left_running.load(); }

bool signal_came() { return state().signals.load() > 0; }

bool take_signal_close() {
  State& s = state();
  return s.signals.load() > 0 && !s.first_close_asked.exchange(true);
}

void set_signal_target(vxk::core::WindowHandle window) { state().target.store(window.id); }
vxk::core::WindowHandle signal_target() { return vxk::core::WindowHandle{state().target.load()}; }

const char* signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

}  // namespace zorvan::quit_watch
