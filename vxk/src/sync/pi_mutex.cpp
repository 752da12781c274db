#include "sync/pi_mutex.hpp"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "sync/lock_records.hpp"

namespace vxk::sync {

namespace {

/// Now on `clock`, plus `timeout`.
timespec deadline_on(clockid_t clock, std::chrono::nanoseconds timeout) {
  timespec now{};
  clock_gettime(clock, &now);
  const auto at = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + timeout;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(at);
  return timespec{static_cast<std::time_t>(secs.count()), static_cast<long>((at - secs).count())};
}

}  // namespace

PiMutex::PiMutex() : id_(records::next_lock_id()) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_, &a);
  pthread_mutexattr_destroy(&a);
}

PiMutex::~PiMutex() { pthread_mutex_destroy(&m_); }

bool PiMutex::lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc) {
  if (pthread_mutex_trylock(&m_) != 0) {
    // Only the slow path reads the clock. The kernel's priority-inheriting wait is timed on the monotonic clock
    // where it can be, else on the system clock (a clock set meanwhile moves only the 6-s give-up).
    records::note_waiting(id_, loc);
    timespec deadline = deadline_on(CLOCK_MONOTONIC, timeout);
    int got = pthread_mutex_clocklock(&m_, CLOCK_MONOTONIC, &deadline);
    if (got == EINVAL) {
      deadline = deadline_on(CLOCK_REALTIME, timeout);
      got = pthread_mutex_timedlock(&m_, &deadline);
    }
    records::note_not_waiting();
    if (got != 0) return false;
  }
  records::note_acquired(id_, false, loc);
  return true;
}

void PiMutex::unlock() {
  records::note_released(id_, false);
  pthread_mutex_unlock(&m_);
}

bool set_real_time_thread(bool on) noexcept { return records::set_real_time(on); }

bool is_real_time_thread() noexcept { return records::real_time(); }

}  // namespace vxk::sync
