// The animation system: its update moves the variables to the timer's time, on the creating thread only;
// disposal and use after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "animation/animation_system.hpp"

namespace zorvan_core::animation {
namespace {

using ::testing::HasSubstr;

// The linear transition takes 1.0 second to reach 10.0 and is scheduled at the timer's 100.0. At
// 100.5 half of it has passed, so the value is 5.0; at 102.0 the transition is over and the value
// rests at 10.0 without running past it.
TEST(AnimationSystemTest, UpdateAdvancesTheManagerToTheTimersTime) {
  double now = 100.0;
  // The lambda captures `now` by reference, so each assignment below moves the system's clock
  // without any waiting.
  auto system = AnimationSystem::new_([&] { return now; });
  ASSERT_TRUE(system);
  auto variable = system->manager()->create_animation_variable(0.0);
  auto storyboard = system->manager()->create_storyboard();
  ASSERT_TRUE(storyboard->add_transition(variable, *system->transition_library()->create_linear_transition(1.0, 10.0)));
  ASSERT_TRUE(storyboard->schedule(*system->timer()->get_time()));
  now = 100.5;
  ASSERT_TRUE(system->update());
  EXPECT_DOUBLE_EQ(variable->get_value(), 5.0);
  now = 102.0;
  ASSERT_TRUE(system->update());
  EXPECT_DOUBLE_EQ(variable->get_value(), 10.0);
}

// The threadsafe style runs each death statement in a freshly started process, which matters here
// because the first statement creates a thread of its own.
TEST(AnimationSystemTest, MisuseStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto system = AnimationSystem::new_();
        std::thread other([&] { static_cast<void>(system->update()); });
        other.join();
      },
      HasSubstr("生成スレッドと異なるスレッドで呼び出されたぞ！"));

  // The system in the first death statement existed only in the child process, so this one is made
  // for the disposal checks.
  auto system = AnimationSystem::new_();
  ASSERT_TRUE(system);
  system->dispose();
  EXPECT_TRUE(system->is_disposed());
  // The disposed test comes before the absent objects'.
  EXPECT_DEATH(static_cast<void>(system->update()), HasSubstr("バグ: 既に dispose されているぞ！"));
  EXPECT_DEATH(system->dispose(), HasSubstr("バグ: 既に dispose されているぞ！"));
  // After disposal the accessors stop with a message naming the object they lack, not with the one
  // `update` and `dispose` give.
  EXPECT_DEATH(system->manager(), HasSubstr("バグ: AnimationSystem::Manager が None だぞ！"));
  EXPECT_DEATH(system->timer(), HasSubstr("バグ: AnimationSystem::Timer が None だぞ！"));
  EXPECT_DEATH(system->transition_library(), HasSubstr("バグ: AnimationSystem::TransitionLibrary が None だぞ！"));
}

}  // namespace
}  // namespace zorvan_core::animation
