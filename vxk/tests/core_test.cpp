#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

#include "core/counted_share.hpp"
#include "core/error.hpp"
#include "core/numeric.hpp"
#include "core/panic.hpp"
#include "core/thread.hpp"

namespace {

using namespace vxk;

TEST(Error, ContextKeepsCodeAndChainsCauses) {
  Error inner(hresult::E_POINTER, "ID3D11Device::Create: None");
  Error outer = inner.context("テクスチャの生成に失敗しました。");
  EXPECT_EQ(outer.code(), hresult::E_POINTER);
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "ID3D11Device::Create: None");
  EXPECT_EQ(&outer.root_cause(), outer.cause());
  EXPECT_EQ(outer.to_string(), "テクスチャの生成に失敗しました。: ID3D11Device::Create: None (0x80004003)");
  EXPECT_EQ(hresult::from_win32(0x5B4), hresult::E_TIMEOUT);
}

TEST(Numeric, SaturatingCasts) {
  struct Case {
    double in;
    std::int32_t i32;
    std::uint8_t u8;
  };
  const Case cases[] = {
      {0.0, 0, 0},
      {1.9, 1, 1},
      {-1.9, -1, 0},
      {300.0, 300, 255},
      {1e300, std::numeric_limits<std::int32_t>::max(), 255},
      {-1e300, std::numeric_limits<std::int32_t>::min(), 0},
      {std::nan(""), 0, 0},
      {INFINITY, std::numeric_limits<std::int32_t>::max(), 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sat_cast<std::int32_t>(c.in), c.i32) << c.in;
    EXPECT_EQ(sat_cast<std::uint8_t>(c.in), c.u8) << c.in;
  }
  EXPECT_EQ(sat_cast<std::int64_t>(9.3e18f), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_sat<int>(2.5), 3);
  EXPECT_EQ(round_sat<int>(-2.5), -3);
}

TEST(Numeric, DurationFromSeconds) {
  EXPECT_EQ(Duration::from_secs_f64(1.5), (Duration{1, 500'000'000}));
  EXPECT_EQ(Duration::from_secs_f64(1.0 / 48000.0), (Duration{0, 20'833}));
  EXPECT_EQ(Duration::from_secs_f64(0.9999999999), (Duration{1, 0}));
  Duration d;
  EXPECT_FALSE(Duration::try_from_secs_f64(-1.0, d));
  EXPECT_FALSE(Duration::try_from_secs_f64(std::nan(""), d));
  EXPECT_FALSE(Duration::try_from_secs_f64(1e30, d));
  EXPECT_DEATH(Duration::from_secs_f64(-0.5), "Duration");
}

TEST(Numeric, ShortestFloatText) {
  EXPECT_EQ(f32_text(2.5f), "2.5");
  EXPECT_EQ(f32_text(3.0f), "3");
  EXPECT_EQ(f32_text(0.0498f), "0.0498");
  EXPECT_EQ(f64_text(0.1), "0.1");
  auto id = random_id_text();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');
  EXPECT_NE(id, random_id_text());
}

TEST(Panic, StopMessageNamesFileRelativeToSourceTree) {
  // No machine path may appear: the recorded file is "vxk/tests/core_test.cpp".
  EXPECT_EQ(relative_source_file(std::source_location::current().file_name()), "vxk/tests/core_test.cpp");
  EXPECT_EQ(relative_source_file("../../vxk/src/sync/x.cpp"), "vxk/src/sync/x.cpp");
  EXPECT_EQ(relative_source_file("/home/u/src/zorvan/vxk/src/sync/x.cpp"), "vxk/src/sync/x.cpp");
  EXPECT_DEATH(panic_disposed(), "バグ: 既に dispose されているぞ！\n  at vxk/tests/core_test.cpp:");
  auto here = std::source_location::current();
  EXPECT_DEATH(panic_timeout(here), fmt::format("Timeout!\r\n\\[vxk/tests/core_test.cpp, line {}\\]", here.line()));
}

TEST(Panic, HookRunsBeforeAbort) {
  EXPECT_DEATH(
      {
        set_panic_hook([](const PanicInfo& info) { fprintf(stderr, "hooked:%s:%u\n", info.file.c_str(), info.line); });
        panic("x");
      },
      "hooked:vxk/tests/core_test.cpp:");
}

TEST(Panic, AStopWhileAnotherThreadReportsOneWaitsForThatReport) {
  // The first stop's report stays up while it is read (here 300 ms); a second thread that stops meanwhile (a
  // lock time-out behind the first thread's locks) does not end the process under it.
  EXPECT_DEATH(
      {
        std::atomic<bool> in_hook{false};
        static std::atomic<bool>* flag = &in_hook;
        set_panic_hook([](const PanicInfo& info) {
          flag->store(true);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          fprintf(stderr, "report closed:%s\n", info.message.c_str());
        });
        std::thread second([&] {
          while (!in_hook.load()) std::this_thread::yield();
          panic("second stop");
        });
        second.detach();
        panic("first stop");
      },
      "second stop(.|\n)*report closed:first stop");
}

TEST(Panic, UpgradeWeak) {
  auto strong = std::make_shared<int>(5);
  std::weak_ptr<int> weak = strong;
  auto again = upgrade_weak_or_panic(weak);
  EXPECT_EQ(strong.use_count(), 2);
  std::weak_ptr<int> empty;
  EXPECT_DEATH(upgrade_weak_or_panic(empty), "バグ: 弱参照が既に外れているぞ！\r\n\\[vxk/tests/core_test.cpp, line");
}

TEST(CountedShare, SoleOnlyWithoutAnyOtherStrongOrWeakReference) {
  struct Case {
    const char* name;
    bool copy;
    bool weak;
    bool sole;
  };
  for (const Case& c : {Case{"alone", false, false, true}, Case{"a copy kept", true, false, false},
                        Case{"a weak reference kept", false, true, false}}) {
    SCOPED_TRACE(c.name);
    CountedShare<int> share(std::make_shared<int>(7));
    std::shared_ptr<int> copy;
    std::weak_ptr<int> weak;
    if (c.copy) copy = share.shared();
    if (c.weak) weak = share.shared();
    {
      // Copies and weak references that are gone again count for nothing.
      const auto gone = share.shared();
      const std::weak_ptr<int> gone_weak = gone;
    }
    EXPECT_EQ(share.release_if_sole(), c.sole);
    EXPECT_EQ(*share, 7);  // the object outlives its share
    if (c.copy) {
      EXPECT_EQ(share.shared(), copy);  // another owner: nothing changed
    }
  }
}

TEST(Thread, NamesAreCutForTheSystemOnly) {
  EXPECT_EQ(os_thread_name("prefetch.0123ABCD-0000"), "prefetch.0123AB");
  EXPECT_EQ(os_thread_name("スレッド名前"), "スレッド名");  // 15 bytes = 5 characters of 3 bytes
  EXPECT_EQ(os_thread_name("wasapi"), "wasapi");
  std::string seen;
  auto t = spawn_thread("deadlock_detector", [&] { seen = current_thread_name(); });
  ASSERT_TRUE(t.has_value());
  t->join();
  EXPECT_EQ(seen, "deadlock_detector");
}

/// Gives the calling process the nice limits (soft, hard) and drops its capabilities: from here on it has only
/// an ordinary user's rights.
bool become_ordinary_user(rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  if (::setrlimit(RLIMIT_NICE, &limit) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, 2> none{};
  return ::syscall(SYS_capset, &header, none.data()) == 0;
}

/// Whether this process may set a hard nice limit of 30 (in a child, so that its own limits stay).
bool can_grant_nice_limit() {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{20, 30};
    std::_Exit(::setrlimit(RLIMIT_NICE, &limit) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Thread, WithoutTheRightToRaiseItTheTimersAreStillExactAndTheLogSaysSoOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  rlimit current{};
  ASSERT_EQ(::getrlimit(RLIMIT_NICE, &current), 0);
  EXPECT_EXIT(
      {
        // The soft limit allows nice 0 only, as a new login has it, and the hard one no more.
        if (!become_ordinary_user(std::min<rlim_t>(current.rlim_max, 20), std::min<rlim_t>(current.rlim_max, 20))) {
          std::_Exit(3);
        }
        const auto first = raise_current_thread_priority(ThreadPriority::Game);
        std::fprintf(stderr, "second try\n");
        const auto second = raise_current_thread_priority(ThreadPriority::Game);
        std::_Exit(!first.raised && first.exact_timers && !second.raised ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "スレッドの優先度を上げられませんでした。.*second try\n$");
}

TEST(Thread, AThreadStartedFromARealTimeOneRunsAtTheOrdinaryPriority) {
  // A decoder or worker that a sound thread starts must not take a core from everything else.
  int policy_of_child = -1;
  bool raised = false;
  std::thread t([&] {
    raised = raise_current_thread_priority(ThreadPriority::Audio).real_time;
    auto child = spawn_thread("child", [&] {
      sched_param param{};
      ::pthread_getschedparam(::pthread_self(), &policy_of_child, &param);
    });
    ASSERT_TRUE(child.has_value());
    join_thread(*child);
  });
  t.join();
  if (!raised) GTEST_SKIP() << "this machine gives no real-time priority";
  EXPECT_EQ(policy_of_child & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
}

TEST(Thread, AThreadRaisedForInputCanBeGivenItsNiceValueBack) {
  // The window thread goes on with other work after its loop: what it starts then must not run raised.
  bool raised = false;
  int before = 0;
  int during = 0;
  int after = 0;
  int policy_after = -1;
  std::thread t([&] {
    const auto tid = static_cast<id_t>(::gettid());
    before = ::getpriority(PRIO_PROCESS, tid);
    const auto outcome = raise_current_thread_priority(ThreadPriority::Input);
    raised = outcome.raised;
    during = ::getpriority(PRIO_PROCESS, tid);
    restore_current_thread_priority(outcome);
    after = ::getpriority(PRIO_PROCESS, tid);
    policy_after = ::sched_getscheduler(0);
  });
  t.join();
  EXPECT_EQ(policy_after & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << "the real-time priority is given back too";
  if (!raised) GTEST_SKIP() << "this user may not raise a thread";
  EXPECT_EQ(during, std::max(-20, before - 5));
  EXPECT_EQ(after, before);
}

TEST(Thread, ThePriorityRaiseTakesEffectForAnOrdinaryUserWhomTheSystemAllowsIt) {
  // A hard nice limit of 30 (nice −10), as the system's limits give an audio user: the raise lifts the soft
  // limit to it and takes it. Setting that limit needs the administrator's right to.
  if (!can_grant_nice_limit()) GTEST_SKIP() << "this process may not set the nice limits an administrator gives";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!become_ordinary_user(20, 30)) std::_Exit(3);
        const auto outcome = raise_current_thread_priority(ThreadPriority::Audio);
        const bool nice_is_set = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) == -10;
        std::_Exit(outcome.raised && outcome.exact_timers && nice_is_set ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
