#pragma once
// BlockableQueue<T>: a bounded FIFO whose producer waits while it is full and whose consumer waits while
// it is empty; blocking it empties it and releases both sides at once.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

namespace vxk::sync {

template <class T>
class BlockableQueue {
 public:
  /// An empty, unblocked queue holding at most `capacity` items; the room is taken now.
  explicit BlockableQueue(std::uint32_t capacity) : state_(capacity) {}
  BlockableQueue(const BlockableQueue&) = delete;
  BlockableQueue& operator=(const BlockableQueue&) = delete;

  /// Appends `item`, waiting while the queue is full; drops it instead if the queue is or becomes blocked.
  void push(T item) {
    auto s = state_.lock();
    while (!s->blocked) {
      if (s->count < s->slots.size()) {
        s->slots[(s->head + s->count) % s->slots.size()].emplace(std::move(item));
        ++s->count;
        cv_.notify_all();
        return;
      }
      cv_.wait(s);
    }
  }

  /// Removes and returns the oldest item, waiting while the queue is empty; empty if the queue is or
  /// becomes blocked.
  std::optional<T> pop() {
    auto s = state_.lock();
    while (!s->blocked) {
      if (s->count > 0) {
        auto& slot = s->slots[s->head];
        // Moved out of the value, not the optional: g++ 12 at -O3 otherwise takes the copied payload of an
        // optional holding a shared pointer for possibly uninitialised.
        T item = std::move(*slot);
        slot.reset();
        s->head = (s->head + 1) % s->slots.size();
        --s->count;
        cv_.notify_all();
        return item;
      }
      cv_.wait(s);
    }
    return std::nullopt;
  }

  /// A copy of the oldest item without removing it; empty if there is none or the queue is blocked.
  std::optional<T> peek() const {
    auto s = state_.lock();
    if (s->blocked || s->count == 0) return std::nullopt;
    return s->slots[s->head];
  }

  /// Blocks the queue: drops every item and wakes every waiter.
  void block() { set_blocked(true); }
  /// Unblocks the queue: drops every item and wakes every waiter.
  void unblock() { set_blocked(false); }

 private:
  // A ring over preallocated slots, oldest at `head`.
  struct State {
    explicit State(std::uint32_t capacity) : slots(capacity) {}
    std::vector<std::optional<T>> slots;
    std::size_t head = 0;
    std::size_t count = 0;
    bool blocked = false;
  };

  void set_blocked(bool blocked) {
    auto s = state_.lock();
    s->blocked = blocked;
    for (auto& slot : s->slots) slot.reset();
    s->head = 0;
    s->count = 0;
    cv_.notify_all();
  }

  MutexEx<State> state_;
  Condvar cv_;
};

}  // namespace vxk::sync

namespace vxk {
using sync::BlockableQueue;
}
