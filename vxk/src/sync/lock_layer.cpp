#include "sync/lock_layer.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/panic.hpp"
#include "core/thread.hpp"

namespace vxk::sync {
namespace {

struct Held {
  std::uint64_t lock;
  bool shared;
};

struct ThreadState {
  std::uint64_t tid = 0;
  std::string name;
  std::vector<Held> held;
  std::uint64_t waiting_for = 0;
  std::source_location waiting_at;
};

// Every thread that ever took a lock, while it lives. Leaked on purpose: threads may still take locks
// during static destruction.
struct Registry {
  std::mutex m;
  std::map<std::uint64_t, ThreadState*> threads;
  std::atomic<std::uint64_t> next_thread{1};
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::atomic<std::uint64_t> g_next_lock{1};

struct LocalThread {
  ThreadState state;
  LocalThread() {
    auto& r = registry();
    state.tid = r.next_thread.fetch_add(1);
    std::lock_guard g(r.m);
    r.threads.emplace(state.tid, &state);
  }
  ~LocalThread() {
    auto& r = registry();
    std::lock_guard g(r.m);
    r.threads.erase(state.tid);
  }
};

ThreadState& me() {
  thread_local LocalThread local;
  return local.state;
}

bool holds_shared(std::uint64_t lock) {
  auto& r = registry();
  auto& st = me();
  std::lock_guard g(r.m);
  return std::any_of(st.held.begin(), st.held.end(), [&](const Held& h) { return h.lock == lock && h.shared; });
}

void note_acquired(std::uint64_t lock, bool shared) {
  auto& r = registry();
  auto& st = me();
  std::lock_guard g(r.m);
  st.held.push_back({lock, shared});
  st.waiting_for = 0;
}

void note_waiting(std::uint64_t lock, const std::source_location& loc) {
  auto& r = registry();
  auto& st = me();
  std::lock_guard g(r.m);
  if (st.name.empty()) st.name = current_thread_name();
  st.waiting_for = lock;
  st.waiting_at = loc;
}

void note_not_waiting() {
  auto& r = registry();
  auto& st = me();
  std::lock_guard g(r.m);
  st.waiting_for = 0;
}

void note_released(std::uint64_t lock, bool shared) {
  auto& r = registry();
  auto& st = me();
  std::lock_guard g(r.m);
  // Release the most recent matching hold.
  for (auto it = st.held.rbegin(); it != st.held.rend(); ++it) {
    if (it->lock == lock && it->shared == shared) {
      st.held.erase(std::next(it).base());
      return;
    }
  }
}

}  // namespace

FairRwLock::FairRwLock() : id_(g_next_lock.fetch_add(1)) {}
FairRwLock::~FairRwLock() = default;

bool FairRwLock::try_lock_shared_locked(bool holds_shared) const {
  return !writer_ && (writers_waiting_ == 0 || holds_shared) && readers_ < std::numeric_limits<std::uint32_t>::max();
}

bool FairRwLock::lock_shared_for(std::chrono::nanoseconds timeout, const std::source_location& loc) {
  const bool again = holds_shared(id_);
  std::unique_lock lk(m_);
  if (!try_lock_shared_locked(again)) {
    // Slow path: only now is the clock read.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    note_waiting(id_, loc);
    bool ok = cv_.wait_until(lk, deadline, [&] { return try_lock_shared_locked(again); });
    note_not_waiting();
    if (!ok) return false;
  }
  ++readers_;
  lk.unlock();
  note_acquired(id_, true);
  return true;
}

bool FairRwLock::lock_for(std::chrono::nanoseconds timeout, const std::source_location& loc) {
  std::unique_lock lk(m_);
  if (writer_ || readers_ != 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    note_waiting(id_, loc);
    ++writers_waiting_;
    bool ok = cv_.wait_until(lk, deadline, [&] { return !writer_ && readers_ == 0; });
    --writers_waiting_;
    note_not_waiting();
    if (!ok) {
      // Readers queued behind this writer may go now.
      cv_.notify_all();
      return false;
    }
  }
  writer_ = true;
  lk.unlock();
  note_acquired(id_, false);
  return true;
}

void FairRwLock::unlock_shared() {
  note_released(id_, true);
  {
    std::lock_guard lk(m_);
    --readers_;
  }
  cv_.notify_all();
}

void FairRwLock::unlock() {
  note_released(id_, false);
  {
    std::lock_guard lk(m_);
    writer_ = false;
  }
  cv_.notify_all();
}

std::vector<std::vector<DeadlockedThread>> check_deadlock() {
  auto& r = registry();
  std::lock_guard g(r.m);
  // Edge t -> u when t waits for a lock that u holds.
  std::map<std::uint64_t, std::vector<std::uint64_t>> edges;
  for (auto& [tid, st] : r.threads) {
    if (st->waiting_for == 0) continue;
    for (auto& [uid, other] : r.threads) {
      if (uid == tid) continue;
      for (const auto& h : other->held) {
        if (h.lock == st->waiting_for) {
          edges[tid].push_back(uid);
          break;
        }
      }
    }
  }
  std::vector<std::vector<DeadlockedThread>> cycles;
  std::vector<std::uint64_t> reported;
  std::map<std::uint64_t, int> color;  // 0 new, 1 on stack, 2 done
  std::vector<std::uint64_t> stack;
  std::function<void(std::uint64_t)> visit = [&](std::uint64_t t) {
    color[t] = 1;
    stack.push_back(t);
    for (auto u : edges[t]) {
      if (color[u] == 1) {
        auto from = std::find(stack.begin(), stack.end(), u);
        std::vector<DeadlockedThread> cycle;
        for (auto it = from; it != stack.end(); ++it) {
          auto* st = r.threads.at(*it);
          cycle.push_back({st->name, st->tid, st->waiting_for,
                           fmt::format("[{}, line {}]", relative_source_file(st->waiting_at.file_name()),
                                       st->waiting_at.line())});
        }
        cycles.push_back(std::move(cycle));
      } else if (color[u] == 0) {
        visit(u);
      }
    }
    stack.pop_back();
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
