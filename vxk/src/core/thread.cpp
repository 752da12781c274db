#include "core/thread.hpp"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/log.hpp"
#include "sync/lock_layer.hpp"

namespace vxk {
namespace {
constexpr std::string_view kTarget = "vxk::core::thread";
}  // namespace

namespace {
bool runs_real_time();
}  // namespace

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name, body = std::move(body)]() mutable {
      // A thread started from a real-time one runs at the ordinary priority; it raises itself if it needs to.
      if (runs_real_time()) {
        const sched_param ordinary{};
        ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &ordinary);
      }
      set_current_thread_name(name);
      log::debug(kTarget, "スレッドを開始します。[{}]", name);
      body();
      log::debug(kTarget, "スレッドを終了します。[{}]", name);
    });
  } catch (const std::system_error& e) {
    log::error(kTarget, "thread::spawn: {}", e.what());
    return fail(hresult::E_FAIL, fmt::format("thread::spawn: {}", e.what()));
  }
}

namespace {

/// Sets the calling thread's nice value; an ordinary user whose hard limit allows it lifts the soft one
/// first. Returns the error of the last attempt, 0 on success.
int set_own_nice(int nice) {
  const auto tid = static_cast<id_t>(::gettid());
  if (::setpriority(PRIO_PROCESS, tid, nice) == 0) return 0;
  int err = errno;
  rlimit limit{};
  // RLIMIT_NICE counts 20 − nice: a limit of 30 allows nice −10.
  const auto needed = static_cast<rlim_t>(20 - nice);
  if (err == EACCES && ::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur < needed &&
      (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= needed)) {
    limit.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NICE, &limit) == 0 && ::setpriority(PRIO_PROCESS, tid, nice) == 0) return 0;
    err = errno;
  }
  return err;
}

std::atomic<bool> g_priority_warned[3]{};
std::atomic<bool> g_real_time_told[3]{};

/// The real-time priorities: above every ordinary thread, the sound threads below a sound server's own
/// (PulseAudio's threads run at 5), so that the server is never held up by us, and the play thread below them.
constexpr int kAudioRealTimePriority = 4;
constexpr int kGameRealTimePriority = 2;
constexpr int kInputRealTimePriority = 1;

bool runs_real_time() {
  int policy = 0;
  sched_param param{};
  if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) return false;
  policy &= ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

/// Makes the calling thread a real-time one by whichever way this user may: its own right or real-time limit
/// (lifting the soft limit to the hard one), else the desktop's real-time service. Returns "" on success, else
/// why not.
std::string make_real_time(id_t tid, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  // Processes started from these threads get the ordinary policy back (threads: `spawn_thread`).
  const int policy = SCHED_FIFO | SCHED_RESET_ON_FORK;
  int err = ::pthread_setschedparam(::pthread_self(), policy, &param);
  if (err == EPERM) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(kAudioRealTimePriority) &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= static_cast<rlim_t>(kAudioRealTimePriority))) {
      limit.rlim_cur = kAudioRealTimePriority;
      if (::setrlimit(RLIMIT_RTPRIO, &limit) == 0) err = ::pthread_setschedparam(::pthread_self(), policy, &param);
    }
  }
  if (err == 0 && runs_real_time()) return {};
  std::string why = fmt::format("sched_setscheduler: {}", std::strerror(err));
  if (SDL_LinuxSetThreadPriorityAndPolicy(static_cast<Sint64>(tid), SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR) == 0 &&
      runs_real_time()) {
    return {};
  }
  why += fmt::format(", RealtimeKit: {}", SDL_GetError());
  return why;
}

}  // namespace

PriorityOutcome raise_current_thread_priority(ThreadPriority priority) {
  const int steps = priority == ThreadPriority::Audio ? 10 : 5;
  const auto tid = static_cast<id_t>(::gettid());
  PriorityOutcome outcome;

  // Any user may shorten its own timer slack.
  static_cast<void>(::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL));
  outcome.exact_timers = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL) == 1;

  {
    // A busy machine's other threads then never make the sound, the play or a press's stamp late; the nice value
    // below is the fallback.
    const int real_time_priority = priority == ThreadPriority::Audio  ? kAudioRealTimePriority
                                   : priority == ThreadPriority::Game ? kGameRealTimePriority
                                                                      : kInputRealTimePriority;
    const std::string why = make_real_time(tid, real_time_priority);
    outcome.real_time = why.empty();
    if (!g_real_time_told[static_cast<std::size_t>(priority)].exchange(true)) {
      if (outcome.real_time) {
        log::info(kTarget, "スレッドを実時間優先度で動かします。[{}]", current_thread_name());
      } else {
        log::warn(kTarget, "スレッドを実時間優先度にできませんでした。ナイス値で上げます。[{}] ({})",
                  current_thread_name(), why);
      }
    }
  }

  errno = 0;
  const int before = ::getpriority(PRIO_PROCESS, tid);
  std::string why;
  if (errno != 0) {
    why = fmt::format("getpriority: {}", std::strerror(errno));
  } else {
    outcome.nice_before = before;
    const int wanted = std::max(-20, before - steps);
    if (const int err = set_own_nice(wanted); err != 0) {
      why = fmt::format("setpriority: {}", std::strerror(err));
      // The desktop's real-time service raises threads of ordinary users where the nice limit does not.
      if (SDL_LinuxSetThreadPriority(static_cast<Sint64>(tid), wanted) != 0) {
        why += fmt::format(", RealtimeKit: {}", SDL_GetError());
      }
    }
    errno = 0;
    const int after = ::getpriority(PRIO_PROCESS, tid);
    outcome.raised = errno == 0 && after == wanted;
  }

  const auto kind = static_cast<std::size_t>(priority);
  if ((!outcome.raised || !outcome.exact_timers) && !g_priority_warned[kind].exchange(true)) {
    log::warn(kTarget, "スレッドの優先度を上げられませんでした。[{}] 優先度: {}, タイマー精度: {} ({})",
              current_thread_name(), outcome.raised ? "OK" : "NG", outcome.exact_timers ? "OK" : "NG", why);
  } else if (outcome.raised) {
    log::debug(kTarget, "スレッドの優先度を上げました。[{}]", current_thread_name());
  }
  return outcome;
}

void restore_current_thread_priority(const PriorityOutcome& raised) {
  if (raised.real_time) {
    const sched_param ordinary{};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &ordinary);
  }
  if (raised.raised) static_cast<void>(set_own_nice(raised.nice_before));
}

std::size_t usable_processors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void lower_current_thread_for_bulk_work() noexcept {
  constexpr int kBulkNicer = 10;
  errno = 0;
  // Linux gives each thread its own nice value (the calling one for 0); the process's others keep theirs.
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno != 0 || nice >= kBulkNicer) return;
  static_cast<void>(::setpriority(PRIO_PROCESS, 0, std::min(19, nice + kBulkNicer)));
}

void sleep_for(std::chrono::nanoseconds duration, const std::source_location& loc) {
  sync::check_blocking_call("sleep", loc);
  std::this_thread::sleep_for(duration);
}

void sleep_until(std::chrono::steady_clock::time_point deadline, const std::source_location& loc) {
  sync::check_blocking_call("sleep", loc);
  std::this_thread::sleep_until(deadline);
}

void join_thread(std::thread& thread, const std::source_location& loc) {
  if (!thread.joinable()) return;
  sync::check_blocking_call("join", loc);
  thread.join();
}

}  // namespace vxk
