// The colour panel's batch: one stretched cell per panel, in list order, with the opacity clamped.
#include "color_panel_entity.hpp"

#include <gtest/gtest.h>

#include <zorvan_resources/src/assets.hpp>

namespace {

using namespace zorvan_stages_common;

// Parses the map from the built-in assets by the entity's own map name, so the cells expected
// below are those of the map the widget itself uses.
RectangleMap atlas_map() {
  return *RectangleMap::from_bytes(zorvan_resources::asset_bytes(ColorPanelEntity::kAtlasMap));
}

// Checks one panel per call, so a wrong scale, position, opacity or cell can be traced to a single
// row of the table.
TEST(ColorPanelLayout, CellsStretchedOverEachPanel) {
  const ColorPanelEntity entity;
  struct Case {
    ColorPanelItem panel;
    float sx, sy, tx, ty;
    std::optional<float> opacity;
    RectF cell;
  };
  // The scale is the panel's size over the 8-pixel cell: 4 / 8 = 0.5 and 300 / 8 = 37.5. The
  // translation is the panel's centre measured from the target's centre with y pointing up, so
  // (102, 350) becomes (-858, 190).
  const Case cases[] = {
      // 4 × 300 at (100, 200): centred on (102, 350).
      {{100, 200, 104, 500, 1.0f, ColorType::NavyBlue}, 0.5f, 37.5f, 102 - 960, 540 - 350, 1.0f, {16, 0, 24, 8}},
      {{0, 0, 1920, 1080, 1.7f, ColorType::Black}, 240.0f, 135.0f, 0, 0, 1.0f, {0, 0, 8, 8}},
      {{10, 10, 20, 20, -0.2f, ColorType::White}, 1.25f, 1.25f, 15 - 960, 540 - 15, 0.0f, {8, 0, 16, 8}},
      // Right edge left of the left edge: mirrored, same colour.
      {{200, 0, 100, 8, 0.5f, ColorType::Red}, -12.5f, 1.0f, 150 - 960, 540 - 4, 0.5f, {8, 8, 16, 16}},
      {{0, 0, 8, 8, 1.0f, ColorType::Blue}, 1.0f, 1.0f, 4 - 960, 540 - 4, 1.0f, {0, 8, 8, 16}},
  };
  for (const auto& c : cases) {
    const auto params = ColorPanelEntity::layout({c.panel}, entity.key_map, atlas_map(), {1920, 1080});
    ASSERT_EQ(params.size(), 1u);
    // Row 3 of the matrix holds the translation; the diagonal holds the scale.
    const auto& m = *params[0].world;
    EXPECT_FLOAT_EQ(m.at(0, 0), c.sx);
    EXPECT_FLOAT_EQ(m.at(1, 1), c.sy);
    EXPECT_FLOAT_EQ(m.at(3, 0), c.tx);
    EXPECT_FLOAT_EQ(m.at(3, 1), c.ty);
    EXPECT_EQ(params[0].opacity, c.opacity);
    EXPECT_EQ(params[0].source, c.cell);
  }
}

TEST(ColorPanelLayout, ListOrderEmptyListAndUnknownNames) {
  ColorPanelEntity entity;
  const auto map = atlas_map();
  EXPECT_TRUE(ColorPanelEntity::layout({}, entity.key_map, map, {1920, 1080}).empty());
  // Both panels cover the same rectangle, so only their source cells show whether the list order
  // was kept.
  const std::vector<ColorPanelItem> two{{0, 0, 8, 8, 1, ColorType::White}, {0, 0, 8, 8, 1, ColorType::Black}};
  const auto params = ColorPanelEntity::layout(two, entity.key_map, map, {1920, 1080});
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].source, (RectF{8, 0, 16, 8}));
  EXPECT_EQ(params[1].source, (RectF{0, 0, 8, 8}));
  // A sprite the map lacks is skipped; a colour the key map lacks stops the program.
  entity.key_map[ColorType::Red] = "Purple";
  EXPECT_TRUE(ColorPanelEntity::layout({{0, 0, 8, 8, 1, ColorType::Red}}, entity.key_map, map, {1920, 1080}).empty());
  entity.key_map.clear();
  // The death test matches this message against the standard error output of a child process, so
  // the text here must change together with the one in layout.
  EXPECT_DEATH(static_cast<void>(ColorPanelEntity::layout(two, entity.key_map, map, {1920, 1080})),
               "バグ: 矩形キーマップに未登録のColorTypeがあるぞ！");
}

}  // namespace
