#pragma once
// An unbounded many-to-one channel between the play stage and its play thread: a send never waits, the
// receiver learns when every sender is gone. Ends are move-only; dropping the last one closes that side.
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>

#include <vxk/src/core/mod.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace zorvan_core::fast_update {

enum class RecvStatus : std::uint8_t { Received, Empty, Disconnected };

namespace channel_detail {
template <class T>
struct State {
  vxk::sync::TimedMutex mutex;
  vxk::sync::Condvar ready;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
    const auto lock = vxk::lock_with_timeout(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!state_) return;
    const auto lock = vxk::lock_with_timeout(state_->mutex);
    if (--state_->senders == 0) state_->ready.notify_all();
  }

  /// Queues `item`; false (the item dropped) once the receiver is gone.
  bool send(T item) const {
    const auto lock = vxk::lock_with_timeout(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(item));
    state_->ready.notify_all();
    return true;
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&& other) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (!state_) return;
    const auto lock = vxk::lock_with_timeout(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
  }

  /// The oldest item without waiting; `Disconnected` only once the queue is empty and every sender gone.
  RecvStatus try_recv(std::optional<T>& out) {
    const auto lock = vxk::lock_with_timeout(state_->mutex);
    return take(out);
  }

  /// As `try_recv`, waiting at most `timeout` for an item or the last sender to go.
  RecvStatus recv_timeout(std::optional<T>& out, std::chrono::nanoseconds timeout,
                          const std::source_location& loc = std::source_location::current()) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto lock = vxk::lock_with_timeout(state_->mutex, loc);
    while (state_->items.empty() && state_->senders != 0) {
      if (!state_->ready.wait_until(lock, deadline, loc)) break;
    }
    return take(out);
  }

 private:
  RecvStatus take(std::optional<T>& out) {
    if (state_->items.empty()) return state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
    out.emplace(std::move(state_->items.front()));
    state_->items.pop_front();
    return RecvStatus::Received;
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

/// A new channel: its only sender and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zorvan_core::fast_update
