// The song duration panel: the backing rectangle sized to the digits, and the length of the chart for play.
#include "song_duration_entity.hpp"

#include <gtest/gtest.h>

#include <zorvan_core/src/play_info.hpp>

#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

TEST(SongDuration, PanelSizedToTheText) {
  struct Case {
    SizeF text;
    ColorPanelItem panel;
  };
  for (const auto& c : {Case{{85, 32}, {492, 487, 617, 527, 0.5f, ColorType::Black}},
                        Case{{0, 0}, {492, 487, 532, 495, 0.5f, ColorType::Black}},
                        Case{{136, 32}, {492, 487, 668, 527, 0.5f, ColorType::Black}}}) {
    const auto p = SongDurationEntity::panel_for({492, 487}, {20, 4}, c.text);
    EXPECT_EQ(p.left, c.panel.left);
    EXPECT_EQ(p.top, c.panel.top);
    EXPECT_EQ(p.right, c.panel.right);
    EXPECT_EQ(p.bottom, c.panel.bottom);
    EXPECT_EQ(p.opacity, 0.5f);
    EXPECT_EQ(p.color, ColorType::Black);
  }
}

TEST(SongDuration, ActivationTakesTheChosenChartsLength) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  const test::WithPlayInfo play_info(context);
  SongDurationEntity duration;
  duration.position = {389, 600};
  duration.play_time = vxk::Duration::from_secs(7);
  const auto target = test::sized_target();
  ASSERT_TRUE(duration.activate(context, target).has_value());
  EXPECT_EQ(duration.play_time, vxk::Duration::from_secs(7)) << "no chart: the own value stays";

  auto chart = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  chart->write()->score.Duration = 154;
  context.play_info->write()->current_score = chart;
  ASSERT_TRUE(duration.activate(context, target).has_value());
  EXPECT_EQ(duration.play_time, vxk::Duration::from_secs(154));
  {
    auto digits = duration.play_time_entity()->lock_typed();
    EXPECT_EQ(digits->play_time, vxk::Duration::from_secs(154));
    EXPECT_EQ(digits->anchor_x, 409.0f);
    EXPECT_EQ(digits->anchor_y, 604.0f);
  }
  // Without digits (no graphics here) the panel is just the margins.
  ASSERT_TRUE(duration.update(context, target).has_value());
  const auto panels = duration.color_panel()->lock_typed()->panels;
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].right - panels[0].left, 40.0f);
  EXPECT_EQ(panels[0].bottom - panels[0].top, 8.0f);
  const auto& children = duration.base().children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].draw_order, 10.0);
  EXPECT_EQ(children[1].draw_order, 20.0);
}

}  // namespace
