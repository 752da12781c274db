#pragma once
// An animation system on a clock the test moves by hand: parts start at the clock's time, and `at(t)` moves
// the clock to t seconds after that start and advances the manager, as one frame would.
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include <zorvan_core/src/animation/animation_system.hpp>

namespace zorvan_stages::test {

class ManualAnimation {
 public:
  ManualAnimation() {
    auto system = zorvan_core::animation::AnimationSystem::new_([now = now_] { return *now; });
    EXPECT_TRUE(system.has_value());
    system_ = std::make_unique<zorvan_core::animation::AnimationSystem>(std::move(*system));
  }
  ~ManualAnimation() { system_->dispose(); }
  ManualAnimation(const ManualAnimation&) = delete;
  ManualAnimation& operator=(const ManualAnimation&) = delete;

  const zorvan_core::animation::AnimationSystem& system() const { return *system_; }
  /// The clock at `seconds` after the start time, and one manager update there.
  void at(double seconds) {
    *now_ = kStart + seconds;
    ASSERT_TRUE(system_->update().has_value());
  }
  /// Makes the timer's time unreadable as a time (scheduling then fails).
  void break_clock() { *now_ = std::numeric_limits<double>::quiet_NaN(); }
  void mend_clock() { *now_ = kStart; }

  static constexpr double kStart = 40.0;

 private:
  std::shared_ptr<double> now_ = std::make_shared<double>(kStart);
  std::unique_ptr<zorvan_core::animation::AnimationSystem> system_;
};

}  // namespace zorvan_stages::test
