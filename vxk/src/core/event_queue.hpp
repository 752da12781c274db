#pragma once
// EventQueue<T>: an unbounded FIFO paired with an event that is set while items may be waiting, for
// handing requests to one worker thread.
#include <atomic>
#include <deque>
#include <optional>
#include <source_location>
#include <utility>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk {

template <class T>
class EventQueue {
 public:
  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  /// Appends `item` and sets the event. Stops the program once the queue is disposed.
  void push(T item) {
    check_not_disposed();
    auto items = items_.write();
    items->push_back(std::move(item));
    // Set under the queue's lock, so a concurrent try_pop cannot reset the event over this item.
    event_.set();
  }

  /// The oldest item, or empty; never waits. Finding the queue empty resets the event.
  std::optional<T> try_pop() {
    check_not_disposed();
    auto items = items_.write();
    if (items->empty()) {
      event_.reset();
      return std::nullopt;
    }
    std::optional<T> item(std::move(items->front()));
    items->pop_front();
    return item;
  }

  /// The oldest item, waiting on the event while the queue is empty.
  T pop_wait() {
    check_not_disposed();
    while (true) {
      if (auto item = try_pop()) return std::move(*item);
      event_.wait();
      // A queue disposed meanwhile stops the program in the next try_pop.
      if (disposed_.load()) continue;
      if (auto item = try_pop()) return std::move(*item);
    }
  }

  /// The oldest item, waiting on the event at most `timeout` while the queue is empty; empty when none came.
  std::optional<T> pop_wait_for(const Duration& timeout) {
    if (auto item = try_pop()) return item;
    static_cast<void>(event_.wait_timeout(timeout));
    if (disposed_.load()) return std::nullopt;
    return try_pop();
  }

  /// Marks the queue disposed and wakes a consumer blocked in pop_wait. A second dispose stops the program.
  void dispose() {
    check_not_disposed();
    disposed_.store(true);
    event_.set();
  }

 private:
  void check_not_disposed(std::source_location loc = std::source_location::current()) const {
    if (disposed_.load()) panic_disposed(loc);
  }

  sync::ManualResetEvent event_{false};
  RwLockEx<std::deque<T>> items_;
  std::atomic<bool> disposed_{false};
};

}  // namespace vxk
