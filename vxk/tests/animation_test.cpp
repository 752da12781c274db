#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "animation/animation.hpp"

namespace {

using namespace vxk::animation;

struct Fixture {
  std::shared_ptr<AnimationManager> manager = AnimationManager::create();
  TransitionLibrary library;

  std::shared_ptr<Transition> take(vxk::Result<std::shared_ptr<Transition>> r) {
    EXPECT_TRUE(r.has_value());
    return *r;
  }
  StoryboardStatus status(const std::shared_ptr<Storyboard>& s) { return *s->get_status(); }
};

// One variable, a storyboard of the given transitions scheduled at t = 10, sampled after updates.
TEST(Animation, TransitionCurvesAtSampleTimes) {
  struct Sample {
    double t;
    double value;
  };
  struct Case {
    const char* name;
    double initial;
    std::function<std::vector<std::shared_ptr<Transition>>(Fixture&)> make;
    std::vector<Sample> samples;
  };
  const std::vector<Case> cases = {
      {"instantaneous",
       1.0,
       [](Fixture& f) { return std::vector{f.take(f.library.create_instantaneous_transition(5.0))}; },
       {{0.0, 5.0}, {1.0, 5.0}}},
      {"constant then linear",
       0.0,
       [](Fixture& f) {
         return std::vector{f.take(f.library.create_constant_transition(1.0)),
                            f.take(f.library.create_linear_transition(2.0, 1.0))};
       },
       {{0.5, 0.0}, {1.0, 0.0}, {2.0, 0.5}, {3.0, 1.0}, {9.0, 1.0}}},
      {"linear from speed",
       10.0,
       [](Fixture& f) { return std::vector{f.take(f.library.create_linear_transition_from_speed(4.0, 2.0))}; },
       {{1.0, 6.0}, {2.0, 2.0}, {5.0, 2.0}}},
      {"discrete",
       0.0,
       [](Fixture& f) { return std::vector{f.take(f.library.create_discrete_transition(0.75, 1.0, 0.0))}; },
       {{0.5, 0.0}, {0.74, 0.0}, {0.75, 1.0}, {2.0, 1.0}}},
      // Accelerate for the first half, decelerate for the second: a quarter of the way at a quarter of the
      // time's square law (0.5·v/ta·t² with v = 2·D/T).
      {"accelerate-decelerate",
       0.0,
       [](Fixture& f) {
         return std::vector{f.take(f.library.create_accelerate_decelerate_transition(2.0, 8.0, 0.5, 0.5))};
       },
       {{0.5, 1.0}, {1.0, 4.0}, {1.5, 7.0}, {2.0, 8.0}}},
      // Cubic from rest at 70 to 0 with final velocity 0: the smoothstep curve.
      {"cubic",
       70.0,
       [](Fixture& f) { return std::vector{f.take(f.library.create_cubic_transition(0.5, 0.0, 0.0))}; },
       {{0.25, 35.0}, {0.5, 0.0}}},
      // Linear at +2/s then a reversal of 1 s: overshoots by 0.5 and comes back.
      {"reversal",
       0.0,
       [](Fixture& f) {
         return std::vector{f.take(f.library.create_linear_transition(1.0, 2.0)),
                            f.take(f.library.create_reversal_transition(1.0))};
       },
       {{1.0, 2.0}, {1.5, 2.5}, {2.0, 2.0}}},
      // Smooth stop from a velocity of 2/s over a distance of 1: uniform deceleration, 1 s.
      {"smooth stop",
       0.0,
       [](Fixture& f) {
         return std::vector{f.take(f.library.create_linear_transition(1.0, 2.0)),
                            f.take(f.library.create_smooth_stop_transition(5.0, 3.0))};
       },
       {{1.5, 2.75}, {2.0, 3.0}, {4.0, 3.0}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto var = f.manager->create_animation_variable(c.initial);
    auto sb = f.manager->create_storyboard();
    for (auto& t : c.make(f)) ASSERT_TRUE(sb->add_transition(var, t).has_value()) << c.name;
    ASSERT_TRUE(sb->schedule(10.0).has_value());
    for (const auto& s : c.samples) {
      ASSERT_TRUE(f.manager->update(10.0 + s.t).has_value());
      EXPECT_NEAR(var->get_value(), s.value, 1e-9) << c.name << " at " << s.t;
    }
  }
}

TEST(Animation, FinishedTransitionReadsExactlyItsFinalValue) {
  Fixture f;
  auto var = f.manager->create_animation_variable(0.1);
  auto sb = f.manager->create_storyboard();
  ASSERT_TRUE(sb->add_transition(var, f.take(f.library.create_linear_transition(0.3, 0.7))));
  EXPECT_DOUBLE_EQ(var->get_final_value(), 0.1);  // nothing scheduled yet
  ASSERT_TRUE(sb->schedule(0.1));
  EXPECT_EQ(var->get_final_value(), 0.7);
  ASSERT_TRUE(f.manager->update(0.1 + 0.3));
  EXPECT_EQ(var->get_value(), 0.7);
  EXPECT_EQ(var->get_integer_value(), 1);
}

TEST(Animation, StoryboardStatusRules) {
  Fixture f;
  auto var = f.manager->create_animation_variable(0.0);
  auto sb = f.manager->create_storyboard();
  EXPECT_EQ(f.status(sb), StoryboardStatus::Building);
  ASSERT_TRUE(sb->add_transition(var, f.take(f.library.create_linear_transition(1.0, 1.0))));
  ASSERT_TRUE(f.manager->update(5.0));
  ASSERT_TRUE(sb->schedule(5.0));
  // Not ready the moment it is scheduled, even before any time has passed.
  EXPECT_EQ(f.status(sb), StoryboardStatus::Scheduled);
  EXPECT_FALSE(sb->add_transition(var, f.take(f.library.create_constant_transition(1.0))).has_value());
  ASSERT_TRUE(f.manager->update(5.5));
  EXPECT_EQ(f.status(sb), StoryboardStatus::Playing);
  EXPECT_DOUBLE_EQ(var->get_value(), 0.5);
  ASSERT_TRUE(f.manager->update(6.0));
  EXPECT_EQ(f.status(sb), StoryboardStatus::Ready);
  // A ready storyboard can be scheduled again; its transitions start from the variable's value now.
  ASSERT_TRUE(sb->schedule(6.0));
  EXPECT_EQ(f.status(sb), StoryboardStatus::Scheduled);
  ASSERT_TRUE(f.manager->update(6.5));
  EXPECT_DOUBLE_EQ(var->get_value(), 1.0);

  // A zero-length storyboard is scheduled until the next update.
  auto instant = f.manager->create_storyboard();
  auto other = f.manager->create_animation_variable(0.0);
  ASSERT_TRUE(instant->add_transition(other, f.take(f.library.create_instantaneous_transition(3.0))));
  ASSERT_TRUE(instant->schedule(6.5));
  EXPECT_EQ(f.status(instant), StoryboardStatus::Scheduled);
  EXPECT_EQ(other->get_value(), 0.0);  // values move only on update
  ASSERT_TRUE(f.manager->update(6.5));
  EXPECT_EQ(f.status(instant), StoryboardStatus::Ready);
  EXPECT_EQ(other->get_value(), 3.0);

  // A storyboard scheduled in the future stays scheduled until its start.
  auto later = f.manager->create_storyboard();
  ASSERT_TRUE(later->add_transition(other, f.take(f.library.create_constant_transition(1.0))));
  ASSERT_TRUE(later->schedule(10.0));
  ASSERT_TRUE(f.manager->update(7.0));
  EXPECT_EQ(f.status(later), StoryboardStatus::Scheduled);
}

TEST(Animation, FinishAbandonAndTakeOver) {
  Fixture f;
  auto var = f.manager->create_animation_variable(0.0);
  auto sb = f.manager->create_storyboard();
  ASSERT_TRUE(sb->add_transition(var, f.take(f.library.create_linear_transition(10.0, 10.0))));
  ASSERT_TRUE(sb->schedule(0.0));
  ASSERT_TRUE(f.manager->update(2.0));
  EXPECT_DOUBLE_EQ(var->get_value(), 2.0);
  // The remaining 8 s play within 1 s.
  ASSERT_TRUE(sb->finish(1.0));
  ASSERT_TRUE(f.manager->update(2.5));
  EXPECT_DOUBLE_EQ(var->get_value(), 6.0);
  ASSERT_TRUE(sb->finish(0.0));
  ASSERT_TRUE(f.manager->update(2.5));
  EXPECT_EQ(var->get_value(), 10.0);
  EXPECT_EQ(f.status(sb), StoryboardStatus::Ready);

  auto a = f.manager->create_storyboard();
  ASSERT_TRUE(a->add_transition(var, f.take(f.library.create_linear_transition(4.0, 0.0))));
  ASSERT_TRUE(a->schedule(3.0));
  ASSERT_TRUE(f.manager->update(4.0));
  EXPECT_DOUBLE_EQ(var->get_value(), 7.5);
  ASSERT_TRUE(a->abandon());
  ASSERT_TRUE(f.manager->update(6.0));
  EXPECT_DOUBLE_EQ(var->get_value(), 7.5);
  EXPECT_EQ(f.status(a), StoryboardStatus::Ready);

  // A second storyboard takes the variable over from its start; the first ends there.
  auto first = f.manager->create_storyboard();
  ASSERT_TRUE(first->add_transition(var, f.take(f.library.create_linear_transition(10.0, 17.5))));
  ASSERT_TRUE(first->schedule(6.0));
  auto second = f.manager->create_storyboard();
  ASSERT_TRUE(second->add_transition(var, f.take(f.library.create_linear_transition(1.0, 0.0))));
  ASSERT_TRUE(second->schedule(8.0));
  ASSERT_TRUE(f.manager->update(8.5));
  EXPECT_DOUBLE_EQ(var->get_value(), 4.75);  // from 9.5 at t = 8 halfway to 0
  EXPECT_EQ(f.status(first), StoryboardStatus::Ready);
  ASSERT_TRUE(f.manager->update(9.0));
  EXPECT_EQ(var->get_value(), 0.0);
}

TEST(Animation, KeyFramesAndBadArguments) {
  Fixture f;
  auto x = f.manager->create_animation_variable(0.0);
  auto y = f.manager->create_animation_variable(0.0);
  auto sb = f.manager->create_storyboard();
  auto move_x = f.take(f.library.create_linear_transition(1.0, 1.0));
  ASSERT_TRUE(sb->add_transition(x, move_x));
  auto after_x = sb->add_key_frame_after_transition(move_x);
  ASSERT_TRUE(after_x);
  auto later = sb->add_key_frame_at_offset(*after_x, 0.5);
  ASSERT_TRUE(later);
  ASSERT_TRUE(sb->add_transition_at_key_frame(y, f.take(f.library.create_linear_transition(1.0, 2.0)), *later));
  ASSERT_TRUE(sb->schedule(0.0));
  ASSERT_TRUE(f.manager->update(1.5));
  EXPECT_EQ(y->get_value(), 0.0);
  ASSERT_TRUE(f.manager->update(2.0));
  EXPECT_DOUBLE_EQ(y->get_value(), 1.0);

  EXPECT_FALSE(f.library.create_linear_transition(-1.0, 0.0).has_value());
  EXPECT_FALSE(f.library.create_constant_transition(NAN).has_value());
  EXPECT_FALSE(f.library.create_accelerate_decelerate_transition(1.0, 1.0, 0.7, 0.7).has_value());
  // A transition serves one storyboard only.
  auto once = f.take(f.library.create_constant_transition(1.0));
  auto s1 = f.manager->create_storyboard();
  auto s2 = f.manager->create_storyboard();
  ASSERT_TRUE(s1->add_transition(x, once));
  EXPECT_FALSE(s2->add_transition(x, once).has_value());
}

}  // namespace
