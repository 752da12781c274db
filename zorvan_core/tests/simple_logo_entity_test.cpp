// The logo entity without a display: its placement numbers and its life rules. Drawing is checked under a
// display in gui/simple_logo_entity_gui_test.cpp.
#include "simple_logo_entity.hpp"

#include <gtest/gtest.h>

#include "app_context/app_context.hpp"

namespace {

using zorvan_core::SimpleLogoEntity;
using zorvan_core::entity_system::make_entity;

TEST(SimpleLogoEntityPlacement, CentreStaysAtItsPixelFromTheTopLeft) {
  struct Case {
    float target_w, target_h;
    float x, y;  // expected translation in the quad space: origin at the target's centre, y upwards
  };
  for (const auto& c : {Case{1920, 1080, 648, -442}, Case{960, 540, 1128, -712}, Case{2000, 1200, 608, -382}}) {
    const auto p = SimpleLogoEntity::draw_param({c.target_w, c.target_h}, {582, 91}, SimpleLogoEntity::kX,
                                                SimpleLogoEntity::kY, 1.0f);
    ASSERT_TRUE(p.world.has_value());
    EXPECT_EQ(p.world->at(3, 0), c.x) << c.target_w;
    EXPECT_EQ(p.world->at(3, 1), c.y) << c.target_w;
    EXPECT_EQ(p.world->at(3, 2), 0.0f);
    EXPECT_EQ(p.source, (vxk::graphics::RectF{0, 0, 582, 91}));
  }
  // On the design-size target the logo covers x 1317 to 1899 and y 936.5 to 1027.5: the quad's centre in pixels
  // from the top-left is (translation x + W / 2, H / 2 − translation y).
  const auto p =
      SimpleLogoEntity::draw_param({1920, 1080}, {582, 91}, SimpleLogoEntity::kX, SimpleLogoEntity::kY, 1.0f);
  EXPECT_EQ(p.world->at(3, 0) + 960.0f - 291.0f, 1317.0f);
  EXPECT_EQ(540.0f - p.world->at(3, 1) - 45.5f, 936.5f);

  struct Opacity {
    float given, drawn;
  };
  for (const auto& o : {Opacity{1.0f, 1.0f}, Opacity{0.25f, 0.25f}, Opacity{1.5f, 1.0f}, Opacity{-0.5f, 0.0f}}) {
    EXPECT_EQ(SimpleLogoEntity::draw_param({1920, 1080}, {582, 91}, 0, 0, o.given).opacity, o.drawn) << o.given;
  }
}

TEST(SimpleLogoEntityLife, EveryOperationButIsDisposedStopsAfterDispose) {
  zorvan_core::app_context::AppContext context;
  const auto logo = make_entity<SimpleLogoEntity>();
  {
    auto entity = logo->lock_typed();
    EXPECT_FALSE(entity->base().active);
    EXPECT_TRUE(entity->update(context, {}).has_value());
    EXPECT_TRUE(entity->deactivate(context).has_value());
    EXPECT_FALSE(entity->is_disposed());
    entity->dispose();
    EXPECT_TRUE(entity->is_disposed());
  }
  auto entity = logo->lock_typed();
  EXPECT_DEATH(entity->dispose(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(static_cast<void>(entity->base()), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(static_cast<void>(entity->base_mut()), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(static_cast<void>(entity->activate(context, {})), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(static_cast<void>(entity->deactivate(context)), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(static_cast<void>(entity->update(context, {})), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(static_cast<void>(entity->draw(context, {}, std::nullopt)), "バグ: 既に dispose されているぞ！");
}

TEST(SimpleLogoEntityLife, DisposeDisposesTheRegisteredChildren) {
  const auto logo = make_entity<SimpleLogoEntity>();
  const auto child = make_entity<SimpleLogoEntity>();
  logo->lock_typed()->base_mut().add_child(zorvan_core::entity_system::EntityChild::new_(child, 0.0, 0.0, true));
  logo->lock_typed()->dispose();
  EXPECT_TRUE(child->lock_typed()->is_disposed());
}

}  // namespace
