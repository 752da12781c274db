/*
 * Checks a queue whose try_pop returns at once, with or without an item, and whose pop_wait blocks
 * until one arrives. One test stays on a single thread, the next feeds one consumer from several
 * producer threads, and the last expects the process to end on push, try_pop, pop_wait or a second
 * dispose once the queue is disposed. So dispose has to come after the last use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/event_queue.hpp"

namespace {

using namespace std::chrono_literals;

// EXPECT_DEATH takes this as a regular expression to be found in the child's stderr; it holds no
// pattern characters, so it matches literally.
constexpr const char* kDisposed = "バグ: 既に dispose されているぞ！";

TEST(EventQueue, FirstInFirstOutWithoutWaiting) {
  vxk::EventQueue<std::string> queue;
  EXPECT_FALSE(queue.try_pop().has_value());
  queue.push("a");
  queue.push("b");
  EXPECT_EQ(queue.try_pop(), "a");
  EXPECT_EQ(queue.pop_wait(), "b");
  EXPECT_FALSE(queue.try_pop().has_value());
  // The event was reset by the empty try_pop; a push sets it again and pop_wait returns.
  queue.push("c");
  EXPECT_EQ(queue.pop_wait(), "c");
}

TEST(EventQueue, ConsumerWaitsForProducers) {
  auto queue = std::make_shared<vxk::EventQueue<int>>();
  constexpr int kProducers = 3;
  constexpr int kEach = 200;
  auto consumer = std::async(std::launch::async, [queue] {
    std::vector<std::vector<int>> seen(kProducers);
    for (int n = 0; n < kProducers * kEach; ++n) {
      const int v = queue->pop_wait();
      // Undoes the producers' p * kEach + i: 405 is producer 2, item 5.
      seen[v / kEach].push_back(v % kEach);
    }
    queue->dispose();
    return seen;
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([queue, p] {
      for (int i = 0; i < kEach; ++i) {
        queue->push(p * kEach + i);
        if (i % 50 == 0) std::this_thread::sleep_for(1ms);
      }
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_EQ(consumer.wait_for(10s), std::future_status::ready);
  const auto seen = consumer.get();
  // Every item arrives once, each producer's items in their order.
  for (const auto& items : seen) {
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(items[i], i);
  }
}

TEST(EventQueueDeathTest, EveryUseAfterDisposeStops) {
  // The threadsafe style starts the test binary afresh for each death check, which matters as the
  // last one creates a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto disposed = [] {
    auto q = std::make_unique<vxk::EventQueue<int>>();
    q->dispose();
    return q;
  };
  EXPECT_DEATH(disposed()->push(1), kDisposed);
  EXPECT_DEATH(disposed()->try_pop(), kDisposed);
  EXPECT_DEATH(disposed()->pop_wait(), kDisposed);
  EXPECT_DEATH(disposed()->dispose(), kDisposed);
  // A consumer blocked in pop_wait wakes when the queue is disposed under it, and stops.
  EXPECT_DEATH(
      {
        vxk::EventQueue<int> q;
        std::thread([&] {
          // Gives pop_wait time to block first.
          std::this_thread::sleep_for(50ms);
          q.dispose();
        }).detach();
        q.pop_wait();
      },
      kDisposed);
}

}  // namespace
