// The rank effect's sequence on a hand-moved clock: the delay, the skip, and what is played when.
#include <memory>

#include <gtest/gtest.h>

#include "stage08_result/rank_effect_entity.hpp"

namespace {

using zorvan_core::app_context::AppContext;
using zorvan_stages::stage08_result::RankEffectEntity;
using zorvan_stages::stage08_result::RankEffectState;

struct Fixture {
  std::shared_ptr<double> now = std::make_shared<double>(10.0);
  RankEffectEntity entity{[now = now] { return *now; }};
  AppContext context;

  RankEffectState state() const { return *entity.state->read(); }
  void update_at(double seconds_after_start) {
    *now = 10.0 + seconds_after_start;
    ASSERT_TRUE(entity.update(context, {}).has_value());
  }
  /// An effect as a successful load leaves it.
  void loaded() { entity.effect.emplace(); }
  bool played() const { return entity.effect && entity.effect->played_from.has_value(); }
};

TEST(RankEffect, HasAPackageSlotForEveryRank) {
  Fixture f;
  ASSERT_EQ(f.entity.packages.size(), 7u);
  for (std::uint8_t rank = 0; rank < 7; ++rank) EXPECT_TRUE(f.entity.packages.contains(rank)) << int(rank);
  EXPECT_EQ(f.state(), RankEffectState::Idle);
  EXPECT_FALSE(f.entity.effect);
}

TEST(RankEffect, PlaysOnceTheDelayHasPassed) {
  Fixture f;
  f.loaded();
  f.update_at(0.0);
  EXPECT_EQ(f.state(), RankEffectState::Waiting) << "the first update starts the delay";
  f.update_at(0.6);
  EXPECT_EQ(f.state(), RankEffectState::Waiting) << "strictly more than 0.6 s";
  EXPECT_FALSE(f.played());
  f.update_at(0.61);
  EXPECT_EQ(f.state(), RankEffectState::Started);
  ASSERT_TRUE(f.played());
  EXPECT_EQ(*f.entity.effect->played_from, 0.0) << "from its first frame";
}

TEST(RankEffect, TheDelayCountsFromTheFirstUpdate) {
  Fixture f;
  f.loaded();
  *f.now = 100.0;  // a long time between construction and the first update
  ASSERT_TRUE(f.entity.update(f.context, {}).has_value());
  *f.now = 100.5;
  ASSERT_TRUE(f.entity.update(f.context, {}).has_value());
  EXPECT_EQ(f.state(), RankEffectState::Waiting);
}

TEST(RankEffect, StopPlaysAPendingEffectAtOnce) {
  struct Case {
    int updates;  // 0: idle, 1: waiting, 2: started
    bool played_after_stop;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    Fixture f;
    f.loaded();
    if (c.updates >= 1) f.update_at(0.0);
    if (c.updates >= 2) f.update_at(0.7);
    f.entity.stop();
    EXPECT_EQ(f.state(), RankEffectState::Stopped) << c.updates;
    EXPECT_EQ(f.played(), c.played_after_stop) << c.updates;
    f.entity.stop();
    f.update_at(5.0);
    EXPECT_EQ(f.state(), RankEffectState::Stopped) << "a second stop and later updates change nothing";
  }
}

TEST(RankEffect, WithoutAnEffectTheSequenceStillRuns) {
  Fixture f;
  f.update_at(0.0);
  f.update_at(0.7);
  EXPECT_EQ(f.state(), RankEffectState::Started);
}

TEST(RankEffect, DeactivateDisposesTheEffect) {
  Fixture f;
  f.loaded();
  ASSERT_TRUE(f.entity.deactivate(f.context).has_value());
  EXPECT_FALSE(f.entity.effect);
  f.loaded();
  f.entity.dispose();
  EXPECT_TRUE(f.entity.is_disposed());
  EXPECT_DEATH(f.entity.stop(), "");
}

}  // namespace
