// The clear meter's cells from count maps: which cell each value shows, where each cell stands.
#include "clear_meter_entity.hpp"

#include <gtest/gtest.h>

#include <string>

#include <zorvan_resources/src/assets.hpp>

namespace {

using namespace zorvan_stages_common;

const RectangleMap& cells() {
  static const RectangleMap map = *RectangleMap::from_bytes(zorvan_resources::asset_bytes(ClearMeterEntity::kCellsMap));
  return map;
}

std::shared_ptr<vxk::RwLockEx<CountMap>> map_of(const std::string& text) {
  return std::make_shared<vxk::RwLockEx<CountMap>>(CountMap::from_text(text));
}

TEST(ClearMeterLayout, CellsFromTheBottomUpWithTheirColours) {
  // The play stage's settings: cells 10 pixels high, columns 9 pixels wide from y 192 to 832.
  ClearMeterEntity meter;
  meter.cell_height = 10.0f;
  meter.current_rect = {1386, 192, 1395, 832};
  meter.best_rect = {1400, 192, 1409, 832};
  meter.ideal_rect = {1414, 192, 1423, 832};
  const auto current = map_of("1");
  std::string best_text(64, '0');
  best_text[0] = '2';
  best_text[1] = 'C';
  best_text[63] = '1';
  const auto best = map_of(best_text);
  const auto ideal = map_of(std::string(64, 'C'));
  meter.current_count_map = current;
  meter.best_count_map = best;
  meter.ideal_count_map = ideal;
  const auto params = meter.layout(cells(), {1920, 1080});
  ASSERT_EQ(params.size(), 1u + 3u + 64u);
  // Current: cell 0 alone, Blue, its bottom on the column's bottom.
  EXPECT_EQ(params[0].source, cells().get("Blue"));
  const auto bottom = params[0].world->transform_point({0, -4, 0});  // the 8-high cell's lower edge
  EXPECT_FLOAT_EQ(540.0f - bottom.y, 832.0f);
  EXPECT_FLOAT_EQ(params[0].world->at(0, 0), 9.0f / 8.0f);
  EXPECT_FLOAT_EQ(params[0].world->at(1, 1), 10.0f / 8.0f);
  EXPECT_FLOAT_EQ(params[0].world->at(3, 0), 1390.5f - 960.0f);
  // Best: 2 and 12 are Yellow, 1 Blue; cell 63 is the highest.
  EXPECT_EQ(params[1].source, cells().get("Yellow"));
  EXPECT_EQ(params[2].source, cells().get("Yellow"));
  EXPECT_EQ(params[3].source, cells().get("Blue"));
  EXPECT_FLOAT_EQ(540.0f - params[3].world->at(3, 1), 832.0f - 63 * 10.0f - 5.0f);
  // Ideal: Green only in the third column; the full column reaches y 192.
  EXPECT_EQ(params[4].source, cells().get("Green"));
  const auto top = params.back().world->transform_point({0, 4, 0});
  EXPECT_FLOAT_EQ(540.0f - top.y, 192.0f);
  EXPECT_FALSE(params[4].opacity.has_value());
}

TEST(ClearMeterLayout, ValuesZeroesAndReleasedMaps) {
  struct Case {
    std::uint8_t value;
    const char* current_or_best;
    const char* ideal;
  };
  for (const auto& c :
       {Case{1, "Blue", "Blue"}, Case{2, "Yellow", "Green"}, Case{9, "Yellow", "Green"}, Case{12, "Yellow", "Green"}}) {
    CountMap map;
    map.cells[5] = c.value;
    std::vector<TextureDrawParam> out;
    ClearMeterEntity::layout_column(map, {0, 0, 8, 640}, false, 10, cells(), {1920, 1080}, out);
    ClearMeterEntity::layout_column(map, {0, 0, 8, 640}, true, 10, cells(), {1920, 1080}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].source, cells().get(c.current_or_best)) << int(c.value);
    EXPECT_EQ(out[1].source, cells().get(c.ideal)) << int(c.value);
  }
  ClearMeterEntity meter;
  EXPECT_TRUE(meter.layout(cells(), {1920, 1080}).empty()) << "nothing linked";
  {
    const auto zeros = map_of("");
    meter.current_count_map = zeros;
    EXPECT_TRUE(meter.layout(cells(), {1920, 1080}).empty()) << "64 zeros draw nothing";
  }
  auto best = map_of("11");
  meter.best_count_map = best;
  {
    auto gone = map_of("1111");
    meter.ideal_count_map = gone;
  }
  EXPECT_EQ(meter.layout(cells(), {1920, 1080}).size(), 2u) << "a released map is skipped, the others drawn";
}

}  // namespace
