#pragma once
// An unbounded many-to-one channel between the play stage and its play thread: a send never waits, the
// receiver learns when every sender is gone. Ends are move-only; dropping the last one closes that side.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvan_stages::stage07_play::fast_update {

enum class RecvStatus : std::uint8_t { Received, Empty, Disconnected };

namespace channel_detail {
template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->ready.notify_all();
  }

  /// Queues `item`; false (the item dropped) once the receiver is gone.
  bool send(T item) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(item));
    state_->ready.notify_one();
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
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
  }

  /// The oldest item without waiting; `Disconnected` only once the queue is empty and every sender gone.
  RecvStatus try_recv(std::optional<T>& out) {
    std::lock_guard lock(state_->mutex);
    return take(out);
  }

  /// As `try_recv`, waiting at most `timeout` for an item or the last sender to go.
  RecvStatus recv_timeout(std::optional<T>& out, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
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

}  // namespace zorvan_stages::stage07_play::fast_update
