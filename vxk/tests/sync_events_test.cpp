/*
 * Runs the manual-reset events and the bounded blocking queue from several threads and checks what
 * a waiter gets back and how long it was held. A wait that has to block runs in std::async, while
 * the test thread changes the state and then asks for the result through ready_within. The short
 * sleeps before a set or reset only give the waiters time to block: one that comes late finds the
 * state already there and ends with the same result. Shared and weak pointers serve as payloads
 * where a test must see when a value is let go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/numeric.hpp"
#include "sync/blockable_queue.hpp"
#include "sync/manual_reset_event.hpp"
#include "sync/manual_reset_param_event.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vxk::Duration;

// Waits for a thread's result without hanging the suite.
template <class T>
bool ready_within(std::future<T>& f, std::chrono::milliseconds limit) {
  // Only the status is read, so the result stays in the future for a later get(), and T may be
  // void. A deferred future would count as not ready; the ones passed here are started with
  // std::launch::async.
  return f.wait_for(limit) == std::future_status::ready;
}

TEST(ManualResetEvent, WaitsThatFindTheirStateReturnAtOnce) {
  vxk::ManualResetEvent set(true);
  vxk::ManualResetEvent unset(false);
  const auto start = Clock::now();
  EXPECT_TRUE(set.wait_timeout(Duration::from_secs(5)));
  EXPECT_TRUE(unset.wait_reset_timeout(Duration::from_secs(5)));
  set.wait();
  // The bound lies far below the 5 s timeouts, so a wait that ran to its deadline fails here
  // whatever it returned.
  EXPECT_LT(Clock::now() - start, 1s);
  // A wait takes nothing away: the event is still set after two waits on it.
  EXPECT_TRUE(set.is_set());
  EXPECT_TRUE(unset.is_reset());
}

TEST(ManualResetEvent, TimeOutWhenNobodyChangesTheState) {
  vxk::ManualResetEvent unset(false);
  vxk::ManualResetEvent set(true);
  auto start = Clock::now();
  EXPECT_FALSE(unset.wait_timeout(Duration::from_millis(80)));
  // Only the lower bound is checked. A busy machine may end the wait late, but it must not end
  // before its 80 ms are over.
  EXPECT_GE(Clock::now() - start, 80ms);
  start = Clock::now();
  EXPECT_FALSE(set.wait_reset_timeout(Duration::from_millis(80)));
  EXPECT_GE(Clock::now() - start, 80ms);
}

TEST(ManualResetEvent, EveryChangeWakesEveryWaiter) {
  vxk::ManualResetEvent event(false);
  std::vector<std::future<bool>> set_waiters;
  for (int i = 0; i < 3; ++i) {
    set_waiters.push_back(std::async(std::launch::async, [&] { return event.wait_timeout(Duration::from_secs(10)); }));
  }
  auto untimed = std::async(std::launch::async, [&] { event.wait(); });
  // Lets the four waiters block first, so that one set() has to wake them all, timed and untimed
  // alike.
  std::this_thread::sleep_for(30ms);
  event.set();
  for (auto& w : set_waiters) {
    ASSERT_TRUE(ready_within(w, 5000ms));
    EXPECT_TRUE(w.get());
  }
  // The untimed wait returns nothing, so its having ended is all there is to check.
  ASSERT_TRUE(ready_within(untimed, 5000ms));

  std::vector<std::future<bool>> reset_waiters;
  for (int i = 0; i < 3; ++i) {
    reset_waiters.push_back(
        std::async(std::launch::async, [&] { return event.wait_reset_timeout(Duration::from_secs(10)); }));
  }
  std::this_thread::sleep_for(30ms);
  // The event is still set from the first half, because the waits did not clear it. This reset is
  // what the second group of waiters needs.
  event.reset();
  for (auto& w : reset_waiters) {
    ASSERT_TRUE(ready_within(w, 5000ms));
    EXPECT_TRUE(w.get());
  }
}

TEST(ManualResetEvent, WakeUpsForTheOtherStateKeepTheFirstDeadline) {
  vxk::ManualResetEvent event(false);
  std::atomic<bool> done{false};
  // Resets keep waking the waiter without setting the event.
  std::thread resetter([&] {
    while (!done) {
      // One reset about every 40 ms gives roughly ten wake-ups, at 0, 40, up to 360 ms, within the
      // 400 ms wait.
      event.reset();
      std::this_thread::sleep_for(40ms);
    }
  });
  const auto start = Clock::now();
  // EXPECT rather than ASSERT: returning here would destroy a thread that is still joinable, which
  // ends the process.
  EXPECT_FALSE(event.wait_timeout(Duration::from_millis(400)));
  // Taken before the join, which may last another 40 ms while the resetter finishes its sleep.
  const auto took = Clock::now() - start;
  done = true;
  resetter.join();
  EXPECT_GE(took, 400ms);
  // A wait that started over at each wake-up would last at least 360 + 400 ms.
  EXPECT_LT(took, 700ms);
}

TEST(ManualResetStateEvent, TheLastParameterGoesToTheFirstWaiter) {
  vxk::ManualResetStateEvent<std::shared_ptr<int>> event;
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> first_weak = first;
  // The pointer is moved in, so the event is its sole owner and the weak pointer shows when the
  // event drops it.
  event.set(std::move(first));
  // Replaces the parameter nobody has fetched yet; parameters are not queued, and the first is
  // destroyed at once.
  event.set(std::make_shared<int>(2));
  EXPECT_TRUE(first_weak.expired());

  auto got = event.wait_timeout(Duration::from_secs(1));
  ASSERT_TRUE(got.has_value());
  // There are two layers: the outer one says whether the wait ended in time, the inner one whether
  // a parameter was still there to take.
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(*got->value(), 2);
  // The state stays set; the parameter is gone.
  auto again = event.wait_timeout(Duration::from_secs(1));
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

TEST(ManualResetStateEvent, TwoWaitersOneParameter) {
  vxk::ManualResetStateEvent<int> event;
  auto waiter = [&] { return event.wait_timeout(Duration::from_secs(10)); };
  auto a = std::async(std::launch::async, waiter);
  auto b = std::async(std::launch::async, waiter);
  std::this_thread::sleep_for(30ms);
  event.set(42);
  ASSERT_TRUE(ready_within(a, 5000ms));
  ASSERT_TRUE(ready_within(b, 5000ms));
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.has_value());
  ASSERT_TRUE(rb.has_value());
  // Which thread gets the parameter is left open. The two flags add up to 1 in either order, 1 + 0
  // or 0 + 1.
  EXPECT_EQ(ra->has_value() + rb->has_value(), 1);
  // The waiter without the parameter counts as 0, so the sum is 42; a parameter handed out twice
  // would give 84.
  EXPECT_EQ(ra->value_or(0) + rb->value_or(0), 42);
}

TEST(ManualResetStateEvent, TimeOutIsAnErrorWithTheTimeoutCode) {
  vxk::ManualResetStateEvent<int> event;
  const auto start = Clock::now();
  auto got = event.wait_timeout(Duration::from_millis(50));
  EXPECT_GE(Clock::now() - start, 50ms);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code(), vxk::hresult::E_TIMEOUT);
  // Pins the number itself besides the named constant. The cast makes the comparison unsigned, as
  // the top bit of the value is set.
  EXPECT_EQ(static_cast<std::uint32_t>(got.error().code()), 0x800705B4u);
}

TEST(BlockableQueue, FullQueueHoldsThePusherUntilAPop) {
  vxk::BlockableQueue<int> queue(3);
  for (int i = 1; i <= 3; ++i) queue.push(i);
  auto pusher = std::async(std::launch::async, [&] { queue.push(4); });
  // Three items fill the queue, so the fourth push must still be waiting after 50 ms.
  EXPECT_FALSE(ready_within(pusher, 50ms));
  // Frees one slot. The waiting 4 goes in behind 2 and 3, which the loop below then reads in that
  // order.
  EXPECT_EQ(queue.pop(), 1);
  ASSERT_TRUE(ready_within(pusher, 5000ms));
  // Strict push order, across the wrap of the ring.
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(queue.pop(), i);
}

TEST(BlockableQueue, EmptyQueueHoldsThePopperUntilAPush) {
  vxk::BlockableQueue<int> queue(3);
  auto popper = std::async(std::launch::async, [&] { return queue.pop(); });
  EXPECT_FALSE(ready_within(popper, 50ms));
  queue.push(7);
  ASSERT_TRUE(ready_within(popper, 5000ms));
  EXPECT_EQ(popper.get(), 7);
}

TEST(BlockableQueue, BlockReleasesBothSidesAndEmptiesTheQueue) {
  using Item = std::shared_ptr<int>;
  vxk::BlockableQueue<Item> full(3);
  std::vector<std::weak_ptr<int>> queued;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_shared<int>(i);
    // A weak pointer does not keep the item alive, so it expires as soon as the queue lets go.
    queued.push_back(item);
    full.push(std::move(item));
  }
  auto fourth = std::make_shared<int>(4);
  std::weak_ptr<int> fourth_weak = fourth;
  // The item moves into the closure and from there into push, which needs the lambda to be
  // mutable. The test itself keeps no owner that would hold fourth_weak alive.
  auto pusher = std::async(std::launch::async, [&, item = std::move(fourth)]() mutable { full.push(std::move(item)); });
  vxk::BlockableQueue<Item> empty(3);
  auto popper = std::async(std::launch::async, [&] { return empty.pop(); });
  EXPECT_FALSE(ready_within(pusher, 30ms));
  EXPECT_FALSE(ready_within(popper, 0ms));

  full.block();
  empty.block();
  ASSERT_TRUE(ready_within(pusher, 5000ms));
  ASSERT_TRUE(ready_within(popper, 5000ms));
  EXPECT_FALSE(popper.get().has_value());
  pusher.get();
  // The push that was waiting gives its item up instead of queueing it after the release.
  EXPECT_TRUE(fourth_weak.expired());
  for (auto& w : queued) EXPECT_TRUE(w.expired());

  // Blocked: pushes are dropped, pops and peeks are empty without waiting.
  full.push(std::make_shared<int>(5));
  EXPECT_FALSE(full.pop().has_value());
  EXPECT_FALSE(full.peek().has_value());

  full.unblock();
  // Still empty: the 5 pushed while blocked was not kept for later.
  EXPECT_FALSE(full.peek().has_value());
  full.push(std::make_shared<int>(6));
  EXPECT_EQ(*full.pop().value(), 6);
}

TEST(BlockableQueue, UnblockDropsWhatWasQueued) {
  vxk::BlockableQueue<int> queue(2);
  queue.push(1);
  // No block() came before: unblock empties the queue on its own account too.
  queue.unblock();
  EXPECT_FALSE(queue.peek().has_value());
}

TEST(BlockableQueue, PeekCopiesTheOldestAndLeavesItQueued) {
  vxk::BlockableQueue<std::shared_ptr<int>> queue(3);
  queue.push(std::make_shared<int>(1));
  queue.push(std::make_shared<int>(2));
  auto peeked = queue.peek();
  ASSERT_TRUE(peeked.has_value());
  EXPECT_EQ(**peeked, 1);
  // One owner is the queue's entry and the other the copy in `peeked`; a peek that moved the item
  // out would leave 1.
  EXPECT_EQ(peeked->use_count(), 2);
  EXPECT_EQ(*queue.pop().value(), 1);
  EXPECT_EQ(*queue.pop().value(), 2);
}

}  // namespace
