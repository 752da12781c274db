#include "sync/lock_layer.hpp"

#include <pthread.h>

#include <set>
#include <utility>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/thread_name.hpp"
#include "sync/lock_records.hpp"

namespace vxk::sync {
namespace {

constexpr std::uint64_t kWriter = 1;
constexpr std::uint64_t kParked = 2;
constexpr std::uint64_t kOneReader = 4;
constexpr std::uint64_t kMaxReaders = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint64_t readers_of(std::uint64_t state) noexcept { return state / kOneReader; }

// ---- deadlock bookkeeping -------------------------------------------------------------------------

struct Held {
  std::uint64_t lock;
  bool shared;
  // Where the guard was taken.
  std::source_location at;
};

// A plain mutex with priority inheritance for the layer's own bookkeeping: a real-time thread that takes any
// lock notes it in its state, which the deadlock detector (an ordinary thread) reads under the state's mutex.
class PiRawMutex {
 public:
  PiRawMutex() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_, &a);
    pthread_mutexattr_destroy(&a);
  }
  ~PiRawMutex() { pthread_mutex_destroy(&m_); }
  PiRawMutex(const PiRawMutex&) = delete;
  PiRawMutex& operator=(const PiRawMutex&) = delete;
  void lock() noexcept { pthread_mutex_lock(&m_); }
  void unlock() noexcept { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};

// What one thread holds and waits for. Only the owning thread changes it, under `m`; the detector reads
// it under `m`, so the owner may read its own state without locking.
struct ThreadState {
  PiRawMutex m;
  std::uint64_t tid = 0;
  std::string name;
  std::vector<Held> held;
  std::uint64_t waiting_for = 0;
  std::source_location waiting_at;
};

// Every thread that ever took a lock, while it lives. Leaked on purpose: threads may still take locks
// during static destruction.
struct Registry {
  PiRawMutex m;
  std::map<std::uint64_t, ThreadState*> threads;
  std::uint64_t next_thread = 1;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::atomic<std::uint64_t> g_next_lock{1};

// Set when the thread's state is gone; trivially destructible, so still readable while other
// thread-local objects release their locks during thread exit.
thread_local bool t_state_gone = false;

struct LocalThread {
  ThreadState state;
  LocalThread() {
    // Room for the usual nesting depth, so taking a lock does not allocate.
    state.held.reserve(16);
    auto& r = registry();
    std::lock_guard g(r.m);
    state.tid = r.next_thread++;
    r.threads.emplace(state.tid, &state);
  }
  ~LocalThread() {
    t_state_gone = true;
    auto& r = registry();
    std::lock_guard g(r.m);
    r.threads.erase(state.tid);
  }
};

// The calling thread's state; null once the thread is past destroying it (its locks go unrecorded).
ThreadState* me() {
  if (t_state_gone) return nullptr;
  thread_local LocalThread local;
  return &local.state;
}

// The calling thread runs at a real-time priority and may take no lock without priority inheritance.
thread_local bool t_real_time = false;

void check_real_time_lock(const std::source_location& loc);

bool holds_shared(std::uint64_t lock) {
  const auto* st = me();
  return st != nullptr &&
         std::any_of(st->held.begin(), st->held.end(), [&](const Held& h) { return h.lock == lock && h.shared; });
}

void note_acquired(std::uint64_t lock, bool shared, const std::source_location& at) {
  auto* st = me();
  if (st == nullptr) return;
  std::lock_guard g(st->m);
  st->held.push_back({lock, shared, at});
}

void note_waiting(std::uint64_t lock, const std::source_location& loc) {
  auto* st = me();
  if (st == nullptr) return;
  std::lock_guard g(st->m);
  if (st->name.empty()) st->name = current_thread_name();
  st->waiting_for = lock;
  st->waiting_at = loc;
}

void note_not_waiting() {
  auto* st = me();
  if (st == nullptr) return;
  std::lock_guard g(st->m);
  st->waiting_for = 0;
}

void note_released(std::uint64_t lock, bool shared) {
  auto* st = me();
  if (st == nullptr) return;
  std::lock_guard g(st->m);
  // Release the most recent matching hold.
  for (auto it = st->held.rbegin(); it != st->held.rend(); ++it) {
    if (it->lock == lock && it->shared == shared) {
      st->held.erase(std::next(it).base());
      return;
    }
  }
}

}  // namespace

// ---- FairRwLock -----------------------------------------------------------------------------------

FairRwLock::FairRwLock() : id_(g_next_lock.fetch_add(1)) {}
FairRwLock::~FairRwLock() = default;

bool FairRwLock::try_lock_shared_fast(bool reentrant) noexcept {
  auto s = state_.load(std::memory_order_relaxed);
  while (true) {
    // A thread that holds a shared guard passes queued writers: no writer can hold the lock meanwhile.
    if ((s & kWriter) != 0 || ((s & kParked) != 0 && !reentrant) || readers_of(s) >= kMaxReaders) return false;
    if (state_.compare_exchange_weak(s, s + kOneReader, std::memory_order_acquire, std::memory_order_relaxed)) {
      return true;
    }
  }
}

bool FairRwLock::try_lock_fast() noexcept {
  std::uint64_t expected = 0;
  return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
}

bool FairRwLock::lock_shared_for(std::chrono::nanoseconds timeout, const std::source_location& loc) {
  if (t_real_time) check_real_time_lock(loc);
  const bool reentrant = holds_shared(id_);
  if (!try_lock_shared_fast(reentrant) && !lock_slow(false, reentrant, timeout, loc)) return false;
  note_acquired(id_, true, loc);
  return true;
}

bool FairRwLock::lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc) {
  if (t_real_time) check_real_time_lock(loc);
  if (!try_lock_fast() && !lock_slow(true, false, timeout, loc)) return false;
  note_acquired(id_, false, loc);
  return true;
}

bool FairRwLock::lock_slow(bool exclusive, bool reentrant, std::chrono::nanoseconds timeout,
                           const std::source_location& loc) {
  std::unique_lock lk(m_);
  // Under m_ the queue cannot change: take the lock if it is free for us, else mark that waiters are
  // queued (so releases come here to hand it over) and queue up.
  auto s = state_.load(std::memory_order_relaxed);
  while (true) {
    const bool free_for_us = exclusive
                                 ? (s & ~kParked) == 0 && head_ == nullptr
                                 : (s & kWriter) == 0 && (head_ == nullptr || reentrant) && readers_of(s) < kMaxReaders;
    if (free_for_us) {
      if (state_.compare_exchange_weak(s, exclusive ? (s | kWriter) : (s + kOneReader), std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return true;
      }
      continue;
    }
    if ((s & kParked) != 0 ||
        state_.compare_exchange_weak(s, s | kParked, std::memory_order_relaxed, std::memory_order_relaxed)) {
      break;
    }
  }

  // Only the slow path reads the clock.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Waiter w(exclusive);
  w.prev = tail_;
  (tail_ ? tail_->next : head_) = &w;
  tail_ = &w;
  note_waiting(id_, loc);
  const bool granted = w.cv.wait_until(lk, deadline, [&] { return w.granted; });
  if (!granted) {
    remove_locked(w);
    // Those queued behind may be able to go now (readers behind a writer that gave up).
    grant_locked();
  }
  lk.unlock();
  note_not_waiting();
  return granted;
}

void FairRwLock::remove_locked(Waiter& w) noexcept {
  (w.prev ? w.prev->next : head_) = w.next;
  (w.next ? w.next->prev : tail_) = w.prev;
  w.prev = w.next = nullptr;
}

void FairRwLock::grant_locked() {
  while (head_ != nullptr) {
    auto s = state_.load(std::memory_order_relaxed);
    if (head_->exclusive) {
      if ((s & ~kParked) != 0) break;
      Waiter* w = head_;
      const std::uint64_t next = kWriter | (w->next ? kParked : 0);
      // Only m_ holders change a state that is parked and unheld; the loop guards against surprises.
      if (!state_.compare_exchange_strong(s, next, std::memory_order_acq_rel, std::memory_order_relaxed)) continue;
      remove_locked(*w);
      w->granted = true;
      w->cv.notify_one();
      break;
    }
    if ((s & kWriter) != 0) break;
    // Every reader at the head of the queue goes together; the first writer behind them waits.
    std::uint64_t n = 0;
    while (head_ != nullptr && !head_->exclusive) {
      Waiter* w = head_;
      remove_locked(*w);
      w->granted = true;
      w->cv.notify_one();
      ++n;
    }
    state_.fetch_add(n * kOneReader, std::memory_order_acq_rel);
    break;
  }
  if (head_ == nullptr) state_.fetch_and(~kParked, std::memory_order_acq_rel);
}

void FairRwLock::unlock_shared() {
  note_released(id_, true);
  const auto prev = state_.fetch_sub(kOneReader, std::memory_order_acq_rel);
  if (readers_of(prev) == 1 && (prev & kParked) != 0) unlock_slow(false);
}

void FairRwLock::unlock() {
  note_released(id_, false);
  std::uint64_t expected = kWriter;
  if (!state_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed)) {
    unlock_slow(true);
  }
}

void FairRwLock::unlock_slow(bool exclusive) {
  std::lock_guard lk(m_);
  if (exclusive) state_.fetch_and(~kWriter, std::memory_order_acq_rel);
  grant_locked();
}

// ---- what the layer's other locks record (lock_records.hpp) ------------------------------------

namespace records {
std::uint64_t next_lock_id() { return g_next_lock.fetch_add(1); }
void note_acquired(std::uint64_t lock, bool shared, const std::source_location& at) {
  sync::note_acquired(lock, shared, at);
}
void note_waiting(std::uint64_t lock, const std::source_location& loc) { sync::note_waiting(lock, loc); }
void note_not_waiting() { sync::note_not_waiting(); }
void note_released(std::uint64_t lock, bool shared) { sync::note_released(lock, shared); }
bool set_real_time(bool on) noexcept { return std::exchange(t_real_time, on); }
bool real_time() noexcept { return t_real_time; }
}  // namespace records

namespace {
void check_blocking_call_except(std::uint64_t released, std::string_view what, const std::source_location& loc);
}  // namespace

// ---- Condvar --------------------------------------------------------------------------------------

void Condvar::notify_all() {
  {
    std::lock_guard g(m_);
    ++generation_;
  }
  cv_.notify_all();
}

bool Condvar::wait_raw(FairRwLock& held, std::optional<std::chrono::steady_clock::time_point> deadline,
                       const std::source_location& loc) {
  // The guard waited on is released for the wait; any other is held across it.
  check_blocking_call_except(held.id(), "wait", loc);
  std::unique_lock inner(m_);
  // A notification after this point changes the generation, so none is lost between the release of
  // `held` and the wait.
  const auto seen = generation_;
  inner.unlock();
  held.unlock();
  inner.lock();
  bool notified = true;
  if (deadline) {
    notified = cv_.wait_until(inner, *deadline, [&] { return generation_ != seen; });
  } else {
    cv_.wait(inner, [&] { return generation_ != seen; });
  }
  inner.unlock();
  if (!held.lock_for(kLockTimeout, loc)) panic_timeout(loc);
  return notified;
}

// ---- blocking calls under a guard ---------------------------------------------------------------

namespace {

std::mutex g_reports_m;
std::vector<std::string>& reports() {
  static auto* r = new std::vector<std::string>();
  return *r;
}

}  // namespace

bool blocking_check_enabled() noexcept {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

namespace {

std::set<std::string>& real_time_places() {
  static auto* p = new std::set<std::string>();
  return *p;
}

// Kept for tests, written to stderr and the log; the program stops when the suite asks it to.
void report_fault(const std::string& report, const std::source_location& loc) {
  {
    std::lock_guard g(g_reports_m);
    reports().push_back(report);
  }
  std::fprintf(stderr, "%s\n", report.c_str());
  log::error("vxk::sync", "{}", report);
  const char* mode = std::getenv("ZORVAN_BLOCKING_CHECK");
  if (mode != nullptr && std::string_view(mode) == "stop") panic(report, loc);
}

// Lock ids start at 1: 0 excepts none.
void check_blocking_call_except(std::uint64_t released, std::string_view what, const std::source_location& loc) {
  if (!blocking_check_enabled()) return;
  const auto* st = me();
  if (st == nullptr) return;
  // Only the owner changes its list, so it reads it without the state's mutex. The latest guard is named: it is
  // the one nearest the call.
  const auto counts = [&](const Held& h) { return h.lock != released; };
  const auto held = std::find_if(st->held.rbegin(), st->held.rend(), counts);
  if (held == st->held.rend()) return;
  const auto others = std::count_if(st->held.begin(), st->held.end(), counts) - 1;
  std::string report = fmt::format("Blocking call ({}) at {} while the guard taken at {} is held", what,
                                   location_text(loc), location_text(held->at));
  if (others > 0) report += fmt::format(" (and {} more)", others);
  report_fault(report, loc);
}

// Reported once for each place: such a lock is taken every period.
void check_real_time_lock(const std::source_location& loc) {
  if (!blocking_check_enabled()) return;
  std::string report = fmt::format(
      "Real-time thread ({}) takes a lock without priority inheritance at {}: a thread of ordinary priority that "
      "holds it keeps this one waiting",
      current_thread_name(), location_text(loc));
  {
    std::lock_guard g(g_reports_m);
    if (!real_time_places().insert(location_text(loc)).second) return;
  }
  report_fault(report, loc);
}

}  // namespace

void check_blocking_call(std::string_view what, const std::source_location& loc) {
  check_blocking_call_except(0, what, loc);
}

std::vector<std::string> blocking_call_reports() {
  std::lock_guard g(g_reports_m);
  return reports();
}

std::chrono::steady_clock::time_point deadline_after(const Duration& timeout) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const auto room = steady_clock::time_point::max() - now;
  const auto room_secs = duration_cast<seconds>(room).count() - 1;
  if (room_secs < 0 || timeout.secs >= static_cast<std::uint64_t>(room_secs)) return steady_clock::time_point::max();
  return now + duration_cast<steady_clock::duration>(seconds(timeout.secs) + nanoseconds(timeout.nanos));
}

// ---- deadlock report ------------------------------------------------------------------------------

std::vector<std::vector<DeadlockedThread>> check_deadlock() {
  struct Snapshot {
    std::string name;
    std::vector<Held> held;
    std::uint64_t waiting_for;
    std::source_location waiting_at;
  };
  std::map<std::uint64_t, Snapshot> threads;
  {
    auto& r = registry();
    std::lock_guard g(r.m);
    for (auto& [tid, st] : r.threads) {
      std::lock_guard sg(st->m);
      threads.emplace(tid, Snapshot{st->name, st->held, st->waiting_for, st->waiting_at});
    }
  }
  // Edge t -> u when t waits for a lock that u holds.
  std::map<std::uint64_t, std::vector<std::uint64_t>> edges;
  for (auto& [tid, st] : threads) {
    if (st.waiting_for == 0) continue;
    for (auto& [uid, other] : threads) {
      if (std::any_of(other.held.begin(), other.held.end(), [&](const Held& h) { return h.lock == st.waiting_for; })) {
        edges[tid].push_back(uid);
      }
    }
  }
  std::vector<std::vector<DeadlockedThread>> cycles;
  std::map<std::uint64_t, int> color;  // 0 new, 1 on the path, 2 done
  std::vector<std::uint64_t> path;
  std::function<void(std::uint64_t)> visit = [&](std::uint64_t t) {
    color[t] = 1;
    path.push_back(t);
    for (auto u : edges[t]) {
      if (color[u] == 1) {
        std::vector<DeadlockedThread> cycle;
        for (auto it = std::find(path.begin(), path.end(), u); it != path.end(); ++it) {
          const auto& st = threads.at(*it);
          cycle.push_back({st.name, *it, st.waiting_for, location_text(st.waiting_at)});
        }
        cycles.push_back(std::move(cycle));
      } else if (color[u] == 0) {
        visit(u);
      }
    }
    path.pop_back();
    color[t] = 2;
  };
  for (auto& [tid, _] : edges) {
    if (color[tid] == 0) visit(tid);
  }
  return cycles;
}

std::string deadlock_report(const std::vector<std::vector<DeadlockedThread>>& cycles) {
  std::string out = fmt::format("{} deadlock(s) detected", cycles.size());
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    out += fmt::format("\nDeadlock #{}", i);
    for (const auto& t : cycles[i]) {
      out += fmt::format("\nThread {} ({}) waits for lock {} at {}", t.thread_id,
                         t.thread_name.empty() ? "unnamed" : t.thread_name, t.waiting_for, t.waiting_at);
    }
  }
  return out;
}

}  // namespace vxk::sync
