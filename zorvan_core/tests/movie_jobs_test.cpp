// The movie thread: work is run in the order asked on a thread of its own, the caller never waits for it and
// learns by number what has run, the disposal lets every job run first, and work asked after it is refused.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vxk/src/sync/manual_reset_event.hpp>

#include "song_and_score/movie_jobs.hpp"

namespace {

using zorvan_core::song_and_score::MovieJobs;
constexpr auto kWait = vxk::Duration::from_secs(30);

TEST(MovieJobs, RunInOrderOffTheCallerWhoLearnsByNumberWhatHasRun) {
  MovieJobs jobs;
  vxk::ManualResetEvent release(false);
  std::mutex m;
  std::vector<int> ran;
  std::thread::id runner;
  const auto first = jobs.post("held", [&] {
    runner = std::this_thread::get_id();
    ASSERT_TRUE(release.wait_timeout(kWait));
    std::lock_guard g(m);
    ran.push_back(1);
  });
  // Posted while the first job holds the thread: the caller goes on.
  const auto second = jobs.post("second", [&] {
    std::lock_guard g(m);
    ran.push_back(2);
  });
  EXPECT_LT(first, second);
  EXPECT_FALSE(jobs.finished(first));
  EXPECT_FALSE(jobs.finished(second));
  EXPECT_FALSE(jobs.idle());
  EXPECT_FALSE(jobs.wait_idle(vxk::Duration::from_millis(50)));
  release.set();
  ASSERT_TRUE(jobs.wait_idle(kWait));
  EXPECT_TRUE(jobs.finished(second));
  EXPECT_NE(runner, std::this_thread::get_id());
  std::lock_guard g(m);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(MovieJobs, DisposalRunsWhatWaitsAndRefusesLaterWork) {
  MovieJobs jobs;
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) {
    jobs.post("slow", [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ran;
    });
  }
  jobs.dispose(kWait);
  EXPECT_EQ(ran.load(), 3);
  // Refused: it never runs, and what it would wait for has run.
  const auto late = jobs.post("late", [&] { ++ran; });
  EXPECT_TRUE(jobs.finished(late));
  EXPECT_TRUE(jobs.idle());
  EXPECT_EQ(ran.load(), 3);
}

TEST(MovieJobs, ADisposalLetsAHeldJobGoAtItsLimit) {
  auto release = std::make_shared<vxk::ManualResetEvent>(false);
  {
    MovieJobs jobs;
    jobs.post("held", [release] { static_cast<void>(release->wait_timeout(kWait)); });
    jobs.post("behind", [] {});
    const auto before = std::chrono::steady_clock::now();
    jobs.dispose(vxk::Duration::from_millis(100));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_FALSE(jobs.idle());
  }
  // The thread, let go, ends by itself once its job does.
  release->set();
}

}  // namespace
