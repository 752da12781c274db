/*
 * Checks the locks that wait with a deadline, and the reports built on them: deadlock cycles,
 * guards held across blocking calls, and real-time threads that take a lock without priority
 * inheritance. Where order matters, threads are lined up with promises, atomic flags and counters,
 * or a probe for a queued writer. Source locations are part of what is tested: several
 * expectations contain this path and a line number computed next to the call, so such pairs of
 * lines must stay together. The death tests let a child process run into the stop and match its
 * message as a regular expression.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_packet_reader.hpp"
#include "core/mod.hpp"
#include "core/outside_file.hpp"
#include "core/panic.hpp"
#include "core/thread.hpp"
#include "sync/lock_layer.hpp"
#include "sync/manual_reset_event.hpp"
#include "sync/mutex_ex.hpp"
#include "sync/pi_mutex.hpp"
#include "sync/recursive_timed_mutex.hpp"
#include "sync/rw_lock_ex.hpp"
#include "support/blocking_check.hpp"

namespace {

using namespace std::chrono_literals;
using vxk::sync::FairRwLock;

// The one location handed to the direct lock calls below. Its line is therefore the waiting place
// the deadlock report has to print.
const std::source_location kHere = std::source_location::current();

// Escapes a literal text for the POSIX extended regular expressions of death tests.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The set holds the backslash too, and each input character is looked at once, so added
    // backslashes are not escaped again: "[a.c]" becomes "\[a\.c\]". Bytes of non-ASCII text match
    // nothing in the set and pass unchanged.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string timeout_stop(unsigned line) {
  return literal("Timeout!\r\n[vxk/tests/sync_test.cpp, line " + std::to_string(line) + "]");
}

// Blocks until a writer is queued on `lock`: from then on a plain reader cannot get in at once.
// Probes from a thread that holds nothing, so the re-entrant rule does not apply.
void wait_until_writer_queued(FairRwLock& lock) {
  // Bounds the polling, so a writer that never queues gives a failure instead of an endless loop.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < give_up) {
    bool got = std::async(std::launch::async, [&] {
                 // A zero timeout makes this a mere try. Success means that no writer is queued
                 // yet, so the lock is given back and tried again 1 ms later. A writer that
                 // already holds the lock would look the same, so callers keep the lock shared
                 // meanwhile.
                 if (!lock.lock_shared_for(0ns, kHere)) return false;
                 lock.unlock_shared();
                 return true;
               }).get();
    if (!got) return;
    std::this_thread::sleep_for(1ms);
  }
  // FAIL returns from this helper only; the calling test is marked as failed but goes on.
  FAIL() << "the writer never queued";
}

TEST(TimedLockDeathTest, HeldPastTheDeadlineStopsWithTheWaitingCallersLocation) {
  // In this style the child starts the test program anew instead of only forking, which suits a
  // statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vxk::RwLockEx<int> lock(0);
  // Must stand directly above the lambda: the expected location is that of the write() call inside
  // it.
  constexpr unsigned kWaitLine = __LINE__ + 1;
  auto wait_for_write = [&] { auto g = lock.write(); };
  // In the child the main thread keeps the write guard for 7 s while the detached thread waits for
  // it. The lock's own deadline has to end the process within that time; if the statement runs to
  // its end, the expectation fails.
  EXPECT_DEATH(
      {
        auto held = lock.write();
        std::thread(wait_for_write).detach();
        std::this_thread::sleep_for(7s);
      },
      // The stop names the waiting caller, and is itself located in the lock (its header, by either include root).
      timeout_stop(kWaitLine) + "\n  at (build/)?(vxk/src|include/vxk)/sync/rw_lock_ex\\.hpp:");
}

TEST(TimedLock, WaitsEndWithTheLockOrWithTheDeadline) {
  enum class Kind { Shared, Exclusive };
  struct Case {
    const char* name;
    Kind holder;
    Kind waiter;
  };
  // Shared against shared is left out, as two readers do not keep each other waiting.
  const Case cases[] = {
      {"reader waits for writer", Kind::Exclusive, Kind::Shared},
      {"writer waits for reader", Kind::Shared, Kind::Exclusive},
      {"writer waits for writer", Kind::Exclusive, Kind::Exclusive},
  };
  // Both modes pass through one pair of helpers, so each case runs the same steps. A lock must be
  // given back with the kind it was taken with.
  auto take = [](FairRwLock& l, Kind k, std::chrono::nanoseconds t) {
    return k == Kind::Shared ? l.lock_shared_for(t, kHere) : l.lock_for(t, kHere);
  };
  auto give = [](FairRwLock& l, Kind k) { k == Kind::Shared ? l.unlock_shared() : l.unlock(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FairRwLock lock;
    std::promise<void> release;
    std::promise<void> taken;
    std::thread holder([&] {
      ASSERT_TRUE(take(lock, c.holder, 1s));
      taken.set_value();
      release.get_future().wait();
      give(lock, c.holder);
    });
    // The holder has the lock from here on; without this the waiter could come first and get it.
    taken.get_future().wait();
    // Never released within the deadline: the wait gives up.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(take(lock, c.waiter, 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    // Released before the deadline: the waiter goes on.
    std::thread releaser([&] {
      std::this_thread::sleep_for(50ms);
      release.set_value();
    });
    // The release comes after about 50 ms, far inside the 5 s, so a false result here means a
    // missed wake-up.
    EXPECT_TRUE(take(lock, c.waiter, 5s));
    give(lock, c.waiter);
    // Both threads use the lock and promises of this round by reference, so they must end before
    // the round does.
    releaser.join();
    holder.join();
  }
}

TEST(TimedLock, ReleasedInTimeDoesNotStop) {
  vxk::RwLockEx<int> rw(1);
  vxk::MutexEx<int> mutex(2);
  std::promise<void> taken;
  std::thread holder([&] {
    auto w = rw.write();
    auto m = mutex.lock();
    // Signalled only once both guards are held, so the reads below cannot overtake the holder.
    taken.set_value();
    std::this_thread::sleep_for(100ms);
    *w = 10;
    *m = 20;
  });
  taken.get_future().wait();
  // The holder writes at the end of its 100 ms, so reading 1 here would mean that the read did not
  // wait.
  EXPECT_EQ(*rw.read(), 10);
  EXPECT_EQ(*mutex.lock(), 20);
  holder.join();
}

TEST(TimedLock, WaitingWriterBlocksNewReadersFromOtherThreads) {
  FairRwLock lock;
  std::promise<void> readers_in;
  std::promise<void> release_readers;
  // A shared future lets both readers wait on the one promise.
  auto release = release_readers.get_future().share();
  std::atomic<int> holding{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      ASSERT_TRUE(lock.lock_shared_for(1s, kHere));
      // Only the reader that brings the count to 2 signals; setting the promise twice would throw.
      if (++holding == 2) readers_in.set_value();
      release.wait();
      lock.unlock_shared();
    });
  }
  readers_in.get_future().wait();

  // Hands out turns: whoever gets the lock first takes 1, the next 2. The turns are plain ints
  // because each has one writing thread and is read after the joins.
  std::atomic<int> order{0};
  int writer_turn = 0;
  int third_reader_turn = 0;
  std::thread writer([&] {
    ASSERT_TRUE(lock.lock_for(5s, kHere));
    // The turn is taken with the exclusive lock held, so a reader let in after the writer must
    // draw the later number.
    writer_turn = ++order;
    std::this_thread::sleep_for(20ms);
    lock.unlock();
  });
  wait_until_writer_queued(lock);
  std::thread third_reader([&] {
    ASSERT_TRUE(lock.lock_shared_for(5s, kHere));
    third_reader_turn = ++order;
    lock.unlock_shared();
  });
  // While only readers hold the lock, the third reader still queues behind the writer.
  std::this_thread::sleep_for(50ms);
  // Zero means that neither the writer nor the third reader has got in while the two readers hold
  // on.
  EXPECT_EQ(order.load(), 0);
  release_readers.set_value();
  for (auto& r : readers) r.join();
  writer.join();
  third_reader.join();
  EXPECT_EQ(writer_turn, 1);
  EXPECT_EQ(third_reader_turn, 2);
}

TEST(TimedLock, HolderOfASharedGuardGetsAnotherAtOnceWhileAWriterWaits) {
  FairRwLock lock;
  ASSERT_TRUE(lock.lock_shared_for(1s, kHere));
  std::atomic<bool> writer_got{false};
  std::thread writer([&] {
    EXPECT_TRUE(lock.lock_for(5s, kHere));
    writer_got = true;
    lock.unlock();
  });
  wait_until_writer_queued(lock);
  const auto start = std::chrono::steady_clock::now();
  // Queueing behind the writer would be a deadlock, since the writer waits for this very thread.
  // The call would then return false after 2 s.
  ASSERT_TRUE(lock.lock_shared_for(2s, kHere));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(writer_got.load());
  lock.unlock_shared();
  // Shared holds are counted: one of the two is left, and it keeps the writer out.
  EXPECT_FALSE(writer_got.load());
  lock.unlock_shared();
  writer.join();
  EXPECT_TRUE(writer_got.load());

  // Through the public lock, nested reads of one thread go on while a writer waits.
  vxk::RwLockEx<int> rw(5);
  auto outer = rw.read();
  // This writer has to wait for `outer`, which is why that guard is dropped before the join.
  std::thread rw_writer([&] { *rw.write() = 6; });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(*rw.read(), 5);
  { auto drop = std::move(outer); }
  rw_writer.join();
  EXPECT_EQ(*rw.read(), 6);
}

TEST(TimedLock, NoOtherReEntry) {
  FairRwLock lock;
  // A shared holder asking for the exclusive lock, and an exclusive holder asking again in either mode,
  // wait out the deadline.
  ASSERT_TRUE(lock.lock_shared_for(1s, kHere));
  // The caller's own shared hold is in the way, so an upgrade cannot succeed however long it
  // waits.
  EXPECT_FALSE(lock.lock_for(50ms, kHere));
  lock.unlock_shared();
  ASSERT_TRUE(lock.lock_for(1s, kHere));
  EXPECT_FALSE(lock.lock_for(50ms, kHere));
  EXPECT_FALSE(lock.lock_shared_for(50ms, kHere));
  lock.unlock();
  // The failed attempts left nothing behind.
  ASSERT_TRUE(lock.lock_for(0ns, kHere));
  lock.unlock();
}

TEST(TimedLock, UnwindingReleasesTheLockAndKeepsTheValue) {
  vxk::RwLockEx<int> rw(0);
  vxk::MutexEx<int> mutex(0);
  try {
    auto w = rw.write();
    auto m = mutex.lock();
    *w = 3;
    *m = 4;
    // Leaving the block destroys both guards, which unlocks, while the values already written
    // stay.
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  // A lock still held after the exception would make this wait run into its deadline.
  EXPECT_EQ(*rw.write(), 3);
  EXPECT_EQ(*mutex.lock(), 4);
}

TEST(TimedLock, ManyThreadsNeverSeeAHalfWrittenValue) {
  struct Pair {
    long a = 0;
    long b = 0;
  };
  vxk::RwLockEx<Pair> rw;
  vxk::MutexEx<long> total(0L);
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  constexpr int kRounds = 1000;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < kRounds; ++n) {
        auto w = rw.write();
        // Between the two increments a is one larger than b. A reader let in at that moment would
        // see the pair torn.
        ++w->a;
        ++w->b;
      }
    });
    threads.emplace_back([&] {
      for (int n = 0; n < kRounds; ++n) {
        auto r = rw.read();
        // A nested read while writers may be queued. It relies on the rule that a shared holder
        // gets in again at once; otherwise reader and writer could wait for each other.
        auto again = rw.read();
        if (r->a != r->b || again->a != r->a) torn = true;
        // Taken with the read guards still held. Threads that need both locks take `rw` first and
        // `total` second, so no cycle can form.
        ++*total.lock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn.load());
  // Three writers with 1000 rounds each give 3000; a lost increment would make it less.
  EXPECT_EQ(rw.read()->a, 3 * kRounds);
  EXPECT_EQ(*total.lock(), 3 * kRounds);
}

// The cycles the deadlock report finds first within `limit` (none when it finds none).
std::vector<std::vector<vxk::sync::DeadlockedThread>> cycles_seen_within(std::chrono::milliseconds limit) {
  std::vector<std::vector<vxk::sync::DeadlockedThread>> cycles;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  // The cycle exists only while its threads wait, so callers choose a limit below those threads'
  // own deadline.
  while (cycles.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
    cycles = vxk::sync::check_deadlock();
  }
  return cycles;
}

TEST(DeadlockReport, NamesTwoThreadsThatWaitForEachOther) {
  FairRwLock first;
  FairRwLock second;
  std::atomic<int> holding{0};
  auto worker = [&](const char* name, FairRwLock& mine, FairRwLock& theirs) {
    // `name` is a parameter that is gone once worker returns, so it is copied. The two locks are
    // references to the test's own objects, which outlive the threads.
    return std::thread([&, name] {
      vxk::set_current_thread_name(name);
      ASSERT_TRUE(mine.lock_for(1s, kHere));
      // Each thread counts itself after taking its own lock and goes on when both have. So each
      // asks for a lock that is surely held, and the cycle must form.
      ++holding;
      while (holding.load() < 2) std::this_thread::yield();
      // Whichever gives up first releases its lock; the other then gets in.
      if (theirs.lock_for(1500ms, kHere)) theirs.unlock();
      mine.unlock();
    });
  };
  // Nothing waits yet, so a cycle reported later comes from the two workers.
  EXPECT_TRUE(vxk::sync::check_deadlock().empty());
  std::thread a = worker("deadlock_a", first, second);
  std::thread b = worker("deadlock_b", second, first);
  // 1200 ms lies below the 1500 ms after which a worker gives up, so the search runs while both
  // still wait.
  const auto cycles = cycles_seen_within(1200ms);
  // Joined before the assertions: a failed ASSERT returns, and a thread still joinable then would
  // end the process.
  a.join();
  b.join();
  ASSERT_EQ(cycles.size(), 1u);
  ASSERT_EQ(cycles[0].size(), 2u);
  std::vector<std::string> names{cycles[0][0].thread_name, cycles[0][1].thread_name};
  // The cycle may be listed from either thread, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"deadlock_a", "deadlock_b"}));
  const auto report = vxk::sync::deadlock_report(cycles);
  EXPECT_NE(report.find("1 deadlock(s) detected"), std::string::npos) << report;
  // deadlock_a holds `first` and asks for `second`, so the report must give the id of the wanted
  // lock, not of the held one.
  EXPECT_NE(report.find("(deadlock_a) waits for lock " + std::to_string(second.id())), std::string::npos) << report;
  EXPECT_NE(report.find("(deadlock_b) waits for lock " + std::to_string(first.id())), std::string::npos) << report;
  EXPECT_NE(report.find("[vxk/tests/sync_test.cpp, line " + std::to_string(kHere.line()) + "]"), std::string::npos)
      << report;
  // Once they gave up, nothing is reported.
  EXPECT_TRUE(vxk::sync::check_deadlock().empty());
}

TEST(WeakUpgradeDeathTest, GoneOrEmptyStopsWithTheCallersLocation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto live = std::make_shared<int>(7);
  std::weak_ptr<int> weak = live;
  auto strong = vxk::upgrade_weak_or_panic(weak);
  EXPECT_EQ(*strong, 7);
  // `live` and `strong`: the upgrade adds one owner.
  EXPECT_EQ(live.use_count(), 2);

  // Left open after "line " so that each use can append its own number and the escaped closing
  // bracket.
  const std::string gone = literal("バグ: 弱参照が既に外れているぞ！\r\n[vxk/tests/sync_test.cpp, line ");
  std::weak_ptr<int> empty;
  // The call and __LINE__ must share a line, as the message names the line of the call.
  EXPECT_DEATH(vxk::upgrade_weak_or_panic(empty), gone + std::to_string(__LINE__) + "\\]");
  // The only owner is a temporary that dies with this statement, so the pointer has expired,
  // unlike the one above that never had an owner.
  std::weak_ptr<int> expired = std::make_shared<int>(1);
  EXPECT_DEATH(vxk::upgrade_weak_or_panic(expired), gone + std::to_string(__LINE__) + "\\]");
}

TEST(TimedMutex, GuardAndCondvarWork) {
  vxk::sync::TimedMutex m;
  vxk::sync::Condvar cv;
  bool ready = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    auto g = vxk::lock_with_timeout(m);
    // Set under the same mutex the waiter holds while it checks, so the change cannot slip in
    // between the check and the wait.
    ready = true;
    cv.notify_all();
  });
  {
    auto g = vxk::lock_with_timeout(m);
    // Fixed once outside the loop, so early wake-ups do not lengthen the 5 s.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ready) ASSERT_TRUE(cv.wait_until(g, deadline));
    EXPECT_TRUE(g.owns_lock());
  }
  setter.join();
  // Nobody notifies: the deadline ends the wait and the lock is held again.
  auto g = vxk::lock_with_timeout(m);
  // False stands for the deadline. The guard owns the mutex again in this case too, so its
  // destructor may unlock.
  EXPECT_FALSE(cv.wait_until(g, std::chrono::steady_clock::now() + 30ms));
  EXPECT_TRUE(g.owns_lock());
}

// The recursive kind: its holder takes it again at once, another thread waits until the last of them is
// released, or gives up at its deadline; a wait for it is seen by the deadlock report.
TEST(RecursiveTimedMutex, NestsForItsHolderAndTimesOthersOut) {
  vxk::sync::RecursiveTimedMutex m;
  const auto other_gets_it = [&](std::chrono::nanoseconds within) {
    // Asks from a fresh thread: the calling one may be the holder and would then get in at once.
    return std::async(std::launch::async,
                      [&] {
                        if (!m.lock_for(within, kHere)) return false;
                        m.unlock();
                        return true;
                      })
        .get();
  };
  {
    auto outer = vxk::lock_with_timeout(m);
    {
      auto inner = vxk::lock_with_timeout(m);
      EXPECT_FALSE(other_gets_it(20ms));
    }
    // Releasing the inner guard takes one level off; the outer one still keeps others out.
    EXPECT_FALSE(other_gets_it(20ms));
  }
  // Zero wait: the last release must leave the mutex free at once.
  EXPECT_TRUE(other_gets_it(0ns));

  // Two holders, each nested, that wait for each other make a cycle the report names.
  vxk::sync::RecursiveTimedMutex second;
  std::atomic<int> holding{0};
  const auto worker = [&](vxk::sync::RecursiveTimedMutex& mine, vxk::sync::RecursiveTimedMutex& theirs) {
    return std::thread([&] {
      auto outer = vxk::lock_with_timeout(mine);
      auto inner = vxk::lock_with_timeout(mine);
      ++holding;
      while (holding.load() < 2) std::this_thread::yield();
      // Whoever times out first ends its thread body, which releases both nested guards and lets
      // the other one in before its own deadline or soon after gives up too.
      if (theirs.lock_for(1500ms, kHere)) theirs.unlock();
    });
  };
  std::thread a = worker(m, second);
  std::thread b = worker(second, m);
  const auto cycles = cycles_seen_within(1200ms);
  a.join();
  b.join();
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].size(), 2u);
}

}  // namespace

// A guard of any lock of the layer alive across any blocking helper is reported with both places, the latest
// guard named; a guard released in time and the guard a condition variable waits on are not.
TEST(BlockingCall, AGuardOfAnyKindHeldAcrossABlockingCallIsReportedWithBothPlaces) {
  if (!vxk::sync::blocking_check_enabled()) GTEST_SKIP() << "optimised build: nothing is checked";
  // Reports are gathered for the whole test. Each take() has to return only those made since the
  // last one, or the counts of 1 below would grow.
  vxk::test::BlockingCheckReports reports;
  vxk::RwLockEx<int> value(1);
  vxk::MutexEx<int> entity(2);
  vxk::sync::TimedMutex plain;
  vxk::sync::RecursiveTimedMutex recursive;
  vxk::ManualResetEvent event(false);
  // The thread does nothing, so the join is short and cannot depend on the guard; holding one is
  // enough for a report.
  const auto join_one = [] {
    auto thread = vxk::spawn_thread("blocking_check", [] {});
    ASSERT_TRUE(thread.has_value());
    vxk::join_thread(*thread);
  };

  unsigned guard_line = 0;
  {
    // Computes the line of the statement right below, so nothing may come between the two.
    guard_line = std::source_location::current().line() + 1;
    const auto guard = value.read();
    join_one();
  }
  auto under_read = reports.take();
  ASSERT_EQ(under_read.size(), 1u);
  EXPECT_NE(under_read[0].find("Blocking call (join) at [vxk/tests/sync_test.cpp, line "), std::string::npos)
      << under_read[0];
  EXPECT_NE(under_read[0].find("guard taken at [vxk/tests/sync_test.cpp, line " + std::to_string(guard_line) + "]"),
            std::string::npos)
      << under_read[0];

  using Body = std::function<void()>;
  // Each entry holds its guard while it runs the body, so the place of the guard differs with the
  // kind while the call stays the same.
  const std::pair<std::string_view, std::function<void(const Body&)>> guards[] = {
      {"read",
       [&](const Body& body) {
         const auto g = value.read();
         body();
       }},
      {"write",
       [&](const Body& body) {
         const auto g = value.write();
         body();
       }},
      {"MutexEx",
       [&](const Body& body) {
         const auto g = entity.lock();
         body();
       }},
      {"TimedMutex",
       [&](const Body& body) {
         const auto g = vxk::lock_with_timeout(plain);
         body();
       }},
      {"RecursiveTimedMutex",
       [&](const Body& body) {
         const auto g = vxk::lock_with_timeout(recursive);
         body();
       }},
      {"RecursiveTimedMutex taken again",
       [&](const Body& body) {
         // The inner guard is gone before the body runs, but the outer one still holds the mutex,
         // so exactly one report must come.
         const auto outer = vxk::lock_with_timeout(recursive);
         { const auto inner = vxk::lock_with_timeout(recursive); }
         body();
       }},
  };
  const auto folder = std::filesystem::path(::testing::TempDir());
  // The names are the words the report puts in brackets, compared literally below.
  const std::pair<std::string_view, Body> calls[] = {
      {"join", join_one},
      {"sleep", [] { vxk::sleep_for(1ms); }},
      {"wait", [&] { static_cast<void>(event.wait_timeout(vxk::Duration::from_millis(1))); }},
      {"future wait",
       [] {
         std::promise<int> promise;
         // The value is there before the wait, so nothing would really block. The report depends
         // on the call being made, not on time spent.
         promise.set_value(1);
         EXPECT_TRUE(vxk::wait_for_future(promise.get_future(), 1ms));
       }},
      {"file read",
       [&] { static_cast<void>(vxk::read_outside_file(folder / "none.txt", vxk::OutsideFileKind::Definition)); }},
      {"folder listing",
       [&] {
         std::error_code ec;
         static_cast<void>(vxk::open_folder_listing(folder, ec));
       }},
      {"sound decode",
       [&] {
         // The result is thrown away: the case counts the report, whether or not a source can be
         // opened.
         const vxk::audio::FileAudioSource file{vxk::audio::FileAudioSource::File{(folder / "none.ogg").string()}};
         static_cast<void>(vxk::audio::AudioPacketReader::create(file));
       }},
  };
  // Six guards with seven calls make 42 combinations. Exactly one report for each also shows that
  // a helper does not report twice.
  for (const auto& [kind, under] : guards) {
    for (const auto& [what, call] : calls) {
      under(call);
      const auto made = reports.take();
      ASSERT_EQ(made.size(), 1u) << what << " under " << kind;
      EXPECT_NE(made[0].find("Blocking call (" + std::string(what) + ")"), std::string::npos) << made[0];
      EXPECT_NE(made[0].find("while the guard taken at [vxk/tests/sync_test.cpp, line "), std::string::npos) << made[0];
    }
  }

  // Temporaries of a full expression count too: the guard lives until the end of the statement.
  if (*value.read() > 0 && event.wait_timeout(vxk::Duration::from_millis(1))) ADD_FAILURE() << "never set";
  // The value is 1, so the left side is true and the wait is reached; the event stays unset, so
  // the branch is not taken.
  EXPECT_EQ(reports.take().size(), 1u);

  // Nested guards: the latest is named, the others counted.
  {
    const auto outer = value.read();
    // The expected line is that of the MutexEx guard, the later of the two; the read guard is the
    // "1 more".
    guard_line = std::source_location::current().line() + 1;
    const auto inner = entity.lock();
    join_one();
  }
  const auto nested = reports.take();
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_NE(nested[0].find("line " + std::to_string(guard_line) + "] is held (and 1 more)"), std::string::npos)
      << nested[0];

  // A condition variable's wait releases the guard it waits on; any other guard is held across it.
  vxk::sync::Condvar changed;
  {
    auto g = entity.lock();
    static_cast<void>(changed.wait_until(g, std::chrono::steady_clock::now() + 1ms));
  }
  // The only guard alive was the one the wait itself released, so there is nothing to report.
  EXPECT_TRUE(reports.take().empty());
  {
    const auto held = value.read();
    auto g = vxk::lock_with_timeout(plain);
    static_cast<void>(changed.wait_until(g, std::chrono::steady_clock::now() + 1ms));
  }
  // The guard on `plain` is released by the wait, but `held` stays, which leaves one report.
  EXPECT_EQ(reports.take().size(), 1u);

  {
    // The read guard is a temporary and ends at the semicolon; only a plain int lives on in the
    // block.
    const auto copied = *value.read();
    static_cast<void>(copied);
  }
  join_one();
  vxk::sleep_for(1ms);
  const auto none = reports.take();
  // front() is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(none.empty()) << none.front();
}

TEST(BlockingCallDeathTest, StopsWhenTheSuiteAsksForIt) {
  if (!vxk::sync::blocking_check_enabled()) GTEST_SKIP() << "optimised build: nothing is checked";
  // The variable is set inside the statement, so only the child process has it and the other tests
  // keep gathering reports. The check is called directly, without a real fsync.
  EXPECT_DEATH(
      {
        ::setenv("ZORVAN_BLOCKING_CHECK", "stop", 1);
        vxk::RwLockEx<int> value(1);
        const auto guard = value.read();
        vxk::sync::check_blocking_call("fsync");
      },
      "Blocking call \\(fsync\\)");
}

TEST(PiMutex, ARealTimeThreadTakingALockWithoutPriorityInheritanceIsReportedOnceForEachPlace) {
  if (!vxk::sync::blocking_check_enabled()) GTEST_SKIP() << "optimised build: nothing is checked";
  vxk::test::BlockingCheckReports reports;
  vxk::RwLockEx<int> plain(1);
  vxk::MutexEx<int> exclusive(2);
  vxk::PiLockEx<int> inheriting(3);
  std::vector<std::string> seen;
  std::thread real_time([&] {
    // Marks this thread for as long as the object lives, here the whole thread body.
    const vxk::sync::RealTimeScope marked;
    for (int round = 0; round < 3; ++round) {
      // Nested and taken again by its holder: the inheriting lock is recursive, and reported never.
      const auto outer = inheriting.write();
      // A read inside the same thread's write is granted here, unlike with FairRwLock, where it
      // waits out the deadline.
      const auto inner = inheriting.read();
      static_cast<void>(*plain.read());
      static_cast<void>(*exclusive.lock());
    }
  });
  // Joined first, so all three rounds are finished before the reports are taken.
  real_time.join();
  // An ordinary thread takes any lock unreported.
  static_cast<void>(*plain.write());
  seen = reports.take();
  // Two lock places over three rounds give 2 reports rather than 6. The list may be empty when
  // this fails, hence the test before front().
  ASSERT_EQ(seen.size(), 2u) << (seen.empty() ? "" : seen.front());
  for (const auto& report : seen) {
    EXPECT_NE(report.find("Real-time thread"), std::string::npos) << report;
    EXPECT_NE(report.find("sync_test.cpp"), std::string::npos) << report;
  }
}

TEST(PiMutex, HeldByAnotherThreadItWaitsAndGivesUpAfterTheDeadline) {
  vxk::PiMutex m;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    ASSERT_TRUE(m.lock_for(std::chrono::seconds(1), std::source_location::current()));
    // Set only after the lock is taken, so the attempt below surely meets a held mutex.
    held = true;
    while (!release) std::this_thread::sleep_for(1ms);
    m.unlock();
  });
  while (!held) std::this_thread::sleep_for(1ms);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.lock_for(50ms, std::source_location::current()));
  // Accepts a wait up to 5 ms shorter than the 50 ms asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 45ms);
  release = true;
  // The holder looks at `release` about every millisecond, so the mutex comes free far inside the
  // 2 s. It also shows that the timed-out attempt left it usable.
  EXPECT_TRUE(m.lock_for(std::chrono::seconds(2), std::source_location::current()));
  m.unlock();
  holder.join();
}
