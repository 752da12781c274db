// Pad arrows: the tile's placement, and the flash of the arrow with action on a clock the test moves.
#include <gtest/gtest.h>

#include <zorvan_resources/src/assets.hpp>

#include "pad_arrow_entity.hpp"
#include "pad_arrow_with_action_entity.hpp"
#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;
using zorvan_stages_common::test::FakeClock;

// Uses the real map, so the expected cells also pin its tile layout: tiles are 41 pixels wide and
// the second column and row start at 42, one pixel further on.
TEST(PadArrowLayout, CentredOnItsPointWithItsScale) {
  const auto map = *RectangleMap::from_bytes(zorvan_resources::asset_bytes(PadArrowEntity::kMap));
  const auto p = PadArrowEntity::layout(map.get("Up"), 1860, 490, 1.0f, 1.0f, {1920, 1080});
  // 1860 - 960 = 900 and 540 - 490 = 50: pixels from the top left become offsets from the centre
  // with y up.
  EXPECT_FLOAT_EQ(p.world->at(3, 0), 900.0f);
  EXPECT_FLOAT_EQ(p.world->at(3, 1), 50.0f);
  EXPECT_EQ(p.source, (RectF{0, 0, 41, 41}));
  const auto q =
      PadArrowEntity::layout(map.get(sprite_name(PadArrowDirection::Right)), 1344.5f, 21.5f, 1.4f, 0.3f, {1920, 1080});
  EXPECT_FLOAT_EQ(q.world->at(0, 0), 1.4f);
  EXPECT_FLOAT_EQ(q.world->at(1, 1), 1.4f);
  // The scale does not enter the translation, so an enlarged arrow stays centred on its point:
  // 1344.5 - 960 = 384.5.
  EXPECT_FLOAT_EQ(q.world->at(3, 0), 384.5f);
  EXPECT_FLOAT_EQ(q.world->at(3, 1), 518.5f);
  EXPECT_EQ(q.opacity, 0.3f);
  EXPECT_EQ(q.source, (RectF{42, 42, 83, 83}));
}

// A copy of the values that the flash changes or depends on, so they can be compared without
// holding the arrow's lock.
struct Flash {
  float scale, opacity;
  std::uint8_t blend;
};

// The lock ends with this function, which leaves the arrow free for the next update.
Flash flash_of(const PadArrowWithActionEntity& e) {
  auto arrow = e.flash_arrow()->lock_typed();
  return {arrow->scale, arrow->opacity, arrow->blend};
}

// With p as the elapsed time over 200 ms, the flash has 1.5 × (1 + p) times the base scale and
// opacity 0.5 × (1 - p). At 199 ms p is 0.995, which gives 2.9925 and 0.0025; at 200 ms the flash
// is over and the arrow returns to the base scale, hidden.
TEST(PadArrowWithAction, FlashGrowsAndFadesOver200Milliseconds) {
  zorvan_core::app_context::AppContext context;
  const FakeClock clock;
  PadArrowWithActionEntity e(clock.source());
  const auto target = test::sized_target();
  ASSERT_TRUE(e.update(context, target).has_value());
  EXPECT_EQ(flash_of(e).opacity, 0.0f) << "a fresh arrow shows only the steady arrow";
  EXPECT_EQ(flash_of(e).blend, 1);

  e.set_scale(2.0f);
  e.start_action();
  struct Step {
    double at_ms;
    float scale_factor, opacity;
  };
  double now = 0;
  for (const Step& s :
       {Step{0, 1.5f, 0.5f}, Step{100, 2.25f, 0.25f}, Step{199, 2.9925f, 0.0025f}, Step{200, 1.0f, 0.0f}}) {
    // The table holds times since the start, while the clock takes steps, so only the difference
    // to the previous row is added.
    clock.advance_ms(s.at_ms - now);
    now = s.at_ms;
    ASSERT_TRUE(e.update(context, target).has_value());
    const Flash f = flash_of(e);
    EXPECT_NEAR(f.scale, 2.0f * s.scale_factor, 1e-4) << s.at_ms;
    EXPECT_NEAR(f.opacity, s.opacity, 1e-4) << s.at_ms;
    EXPECT_EQ(f.blend, 1);
  }
  // Later it stays hidden at the base scale.
  clock.advance_ms(1000);
  ASSERT_TRUE(e.update(context, target).has_value());
  EXPECT_EQ(flash_of(e).opacity, 0.0f);
  EXPECT_EQ(flash_of(e).scale, 2.0f);
}

TEST(PadArrowWithAction, ScaleChangedDuringAFlashAndRestarts) {
  zorvan_core::app_context::AppContext context;
  const FakeClock clock;
  PadArrowWithActionEntity e(clock.source());
  const auto target = test::sized_target();
  e.start_action();
  ASSERT_TRUE(e.update(context, target).has_value());
  clock.advance_ms(100);
  // The base changes halfway through the flash. The elapsed 100 ms must be kept, so the scale
  // becomes 1.4 × 2.25 = 3.15 rather than starting over.
  e.set_scale(1.4f);
  ASSERT_TRUE(e.update(context, target).has_value());
  EXPECT_NEAR(flash_of(e).scale, 1.4f * 2.25f, 1e-4) << "the running flash continues from the new base";
  e.start_action();  // a restart goes back to 1.5 × base
  ASSERT_TRUE(e.update(context, target).has_value());
  EXPECT_NEAR(flash_of(e).scale, 1.4f * 1.5f, 1e-4);
  EXPECT_EQ(e.steady_arrow()->lock_typed()->scale, 1.4f);

  e.set_direction(PadArrowDirection::Down);
  e.set_position(1860, 610);
  // Direction and position must reach both arrows, or the flash would appear away from the steady
  // arrow or point another way.
  for (const auto& arrow : {e.steady_arrow(), e.flash_arrow()}) {
    auto a = arrow->lock_typed();
    EXPECT_EQ(a->direction, PadArrowDirection::Down);
    EXPECT_EQ(a->x, 1860.0f);
    EXPECT_EQ(a->y, 610.0f);
  }
  const auto& children = e.base().children;
  ASSERT_EQ(children.size(), 2u);
  // Different draw orders fix which of the two arrows is drawn on top of the other.
  EXPECT_EQ(children[0].draw_order, 0.0);
  EXPECT_EQ(children[1].draw_order, 10.0);
}

}  // namespace
