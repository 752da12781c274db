// The rank effect's sequence on a hand-moved clock, with a real effect of a built-in package playing in an
// effect system on a recording graphics backend: the delay, the skip, and what is played when.
#include <memory>

#include <gtest/gtest.h>

#include <effect_glue/src/glue_objects.hpp>
#include <vxk/src/effekseer/effekseer_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_resources/src/assets.hpp>

#include <effect_glue/tests/support/recording_backend.hpp>
#include "stage08_result/rank_effect_entity.hpp"

namespace {

using vxk::effekseer::EffekseerEffect;
using vxk::effekseer::EffekseerSystem;
using zorvan_core::app_context::AppContext;
using zorvan_stages::stage08_result::RankEffectEntity;
using zorvan_stages::stage08_result::RankEffectState;

EffekseerSystem system_on(std::shared_ptr<effect_glue_test::RecordingBackend> backend) {
  vxk::graphics::RenderTargetTexture2D back_buffer;
  back_buffer.viewports = {vxk::graphics::Viewport{0.0f, 0.0f, 1920.0f, 1080.0f}};
  return EffekseerSystem::new_(std::move(backend), back_buffer, 0);
}

// Declaration order matters: the entity's clock copies the pointer `now`, and `effects` is built
// from `backend`, so each source must come before its user. Tests move time by writing through
// `now`.
struct Fixture {
  std::shared_ptr<double> now = std::make_shared<double>(10.0);
  RankEffectEntity entity{[now = now] { return *now; }};
  AppContext context;
  std::shared_ptr<effect_glue_test::RecordingBackend> backend = std::make_shared<effect_glue_test::RecordingBackend>();
  EffekseerSystem effects = system_on(backend);

  RankEffectState state() const { return *entity.state->read(); }
  // Sets the clock to an absolute time, not a step: 0.6 always means 10.6. The delay matches these
  // numbers only if the first update is made at 0.0.
  void update_at(double seconds_after_start) {
    *now = 10.0 + seconds_after_start;
    ASSERT_TRUE(entity.update(context, {}).has_value());
  }
  /// The effect of the C rank as a successful activation leaves it.
  void loaded() {
    auto package = vxk::effekseer::load_package(zorvan_resources::asset_bytes("effects/rank_c.zip"));
    ASSERT_TRUE(package.has_value());
    auto core = EffekseerEffect::build(*package, 1.0f);
    ASSERT_TRUE(core.has_value());
    // Uses the fixture's own manager core, so that `played_frame` can look the handle up in the
    // same manager.
    entity.effect.emplace(std::move(*core), effects.manager_core);
  }
  // A handle above 0 marks an effect that has been played; with no effect loaded the answer is
  // false.
  bool played() const { return entity.effect && entity.effect->handle() > 0; }
  /// The frame the played instance is at.
  std::optional<double> played_frame() const {
    // Dereferences the effect unchecked, so call it only after `played()` has been asserted.
    return effects.manager_core->lock()->glue()->manager->instance_frame(entity.effect->handle());
  }
};

TEST(RankEffect, HasAPackageForEveryRank) {
  Fixture f;
  // Together with the loop this pins the keys to exactly 0 to 6: seven entries, and each of those
  // found.
  ASSERT_EQ(f.entity.packages.size(), 7u);
  for (std::uint8_t rank = 0; rank < 7; ++rank) {
    ASSERT_TRUE(f.entity.packages.contains(rank)) << int(rank);
    const auto package = vxk::effekseer::load_package(f.entity.packages.at(rank));
    ASSERT_TRUE(package.has_value()) << int(rank);
    EXPECT_TRUE(EffekseerEffect::build(*package, 1.0f).has_value()) << int(rank);
  }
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
  // The update that starts the effect does not also advance it.
  EXPECT_EQ(f.played_frame(), 0.0) << "from its first frame";
}

TEST(RankEffect, TheDelayCountsFromTheFirstUpdate) {
  Fixture f;
  f.loaded();
  *f.now = 100.0;  // a long time between construction and the first update
  // The delay starts here, at 100.0. At 100.5 only 0.5 s have passed, though 90.5 s have since
  // construction, so a delay counted from there would already be over.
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
  // Stopping while idle plays nothing, stopping during the delay plays the effect early, and
  // stopping after the start leaves it played.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    Fixture f;
    f.loaded();
    if (c.updates >= 1) f.update_at(0.0);
    if (c.updates >= 2) f.update_at(0.7);
    f.entity.stop();
    EXPECT_EQ(f.state(), RankEffectState::Stopped) << c.updates;
    EXPECT_EQ(f.played(), c.played_after_stop) << c.updates;
    // Taken after the first stop, since another play would give a different handle.
    const int handle = f.entity.effect->handle();
    f.entity.stop();
    // Far beyond the 0.6 s delay, so a sequence still pending would start here.
    f.update_at(5.0);
    EXPECT_EQ(f.state(), RankEffectState::Stopped) << "a second stop and later updates change nothing";
    EXPECT_EQ(f.entity.effect->handle(), handle) << "nothing played again";
  }
}

TEST(RankEffect, WithoutAnEffectTheSequenceStillRuns) {
  Fixture f;
  // `loaded()` is left out on purpose: the state must reach Started on time alone, with
  // `entity.effect` empty.
  f.update_at(0.0);
  f.update_at(0.7);
  EXPECT_EQ(f.state(), RankEffectState::Started);
}

TEST(RankEffect, DeactivateDisposesTheEffect) {
  Fixture f;
  f.loaded();
  ASSERT_TRUE(f.entity.deactivate(f.context).has_value());
  EXPECT_FALSE(f.entity.effect);
  // Loaded again because deactivation emptied it; `dispose` needs an effect of its own to release.
  f.loaded();
  f.entity.dispose();
  EXPECT_TRUE(f.entity.is_disposed());
  EXPECT_FALSE(f.entity.effect);
  // Stopping a disposed entity ends the process; the death test runs it in a child process, so the
  // test itself goes on.
  EXPECT_DEATH(f.entity.stop(), "");
}

}  // namespace
