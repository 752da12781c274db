// The song selection's rules of motion, placement and text, without a display: the list's scroll and rows,
// the record layers of a row, the level panel's texts and ranks, the carousel, the box wave, the focus frame
// and the smaller panels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stage04_select_song/bottom_bar_entity.hpp"
#include "stage04_select_song/box_wave_entity.hpp"
#include "stage04_select_song/display_method_selection_panel_entity.hpp"
#include "stage04_select_song/focus_frame_entity.hpp"
#include "stage04_select_song/level_and_results.hpp"
#include "stage04_select_song/scrollbar_entity.hpp"
#include "stage04_select_song/song_list_entity.hpp"
#include "stage04_select_song/updating_soglist_panel_entity.hpp"
#include <zorvan_stages_common/src/preview_image_entity.hpp>

namespace zorvan_stages::select_song {
namespace {

constexpr SizeF kScreen{1920.0f, 1080.0f};

/// The top-left corner in target pixels of a quad placed by `m` with drawn size w × h.
std::pair<float, float> top_left(const Matrix4x4& m, float w, float h) {
  return {m.at(3, 0) + kScreen.width / 2.0f - w / 2.0f, kScreen.height / 2.0f - m.at(3, 1) - h / 2.0f};
}

TEST(SongListScroll, ThreeQuickMovesReturnToRestRowByRow) {
  std::int32_t row = 8;  // three moves to the next entry before the list moved
  float percent = 0.0f;
  int steps = 0;
  std::vector<int> row_steps;
  int in_row = 0;
  while (!(row == 5 && percent == 0.0f) && steps < 10000) {
    const auto before = row;
    SongListEntity::scroll_step(row, percent);
    ++steps;
    ++in_row;
    if (row != before) {
      row_steps.push_back(in_row);
      in_row = 0;
    }
  }
  // 2 % per ms at distance 3 and 2, then 1 % per ms for the last row.
  EXPECT_EQ(row_steps, (std::vector<int>{50, 50, 100}));
  EXPECT_EQ(steps, 200);
  // At rest nothing moves; a negative remainder is raised.
  SongListEntity::scroll_step(row, percent);
  EXPECT_EQ(percent, 0.0f);
  percent = -3.0f;
  SongListEntity::scroll_step(row, percent);
  EXPECT_EQ(percent, -2.0f);
}

TEST(SongListRows, FirstRowAndRowPositions) {
  struct Case {
    std::size_t focused;
    std::int32_t scroll_row;
    std::size_t count;
    std::size_t first;
  };
  // Euclidean for every scroll row, also at or below zero after fast moves up.
  for (const Case& c : {Case{0, 5, 3, 1}, Case{7, 5, 20, 2}, Case{2, -1, 10, 3}, Case{0, 0, 1, 0}, Case{4, -7, 5, 1}}) {
    EXPECT_EQ(SongListEntity::first_index(c.focused, c.scroll_row, c.count), c.first)
        << c.focused << " " << c.scroll_row << " " << c.count;
  }
  // A three-node list repeats, the focused node in row 5.
  const auto first = SongListEntity::first_index(1, 5, 3);
  EXPECT_EQ((first + 5) % 3, 1u);
  EXPECT_FLOAT_EQ(SongListEntity::row_y(0, 0.0f), -110.0f);
  EXPECT_FLOAT_EQ(SongListEntity::row_y(5, 0.0f), 490.0f);
  // Scroll row 6 at −50 %: the focused node stands in row 6.
  EXPECT_FLOAT_EQ(SongListEntity::row_y(6, -50.0f), 550.0f);
}

TEST(SongListRows, RecordLayers) {
  const auto gauge = RectangleMap::from_str(
      "RectangleMap:\n    Frame: [0, 0, 359, 18]\n    LeftCap: [0, 18, 12, 18]\n    RightCap: [349, 18, 10, 18]\n"
      "    Body: [12, 18, 337, 18]\n");
  ASSERT_TRUE(gauge.has_value());
  const auto full = SongListEntity::gauge_quads(100.0, 490.0f, *gauge);
  ASSERT_EQ(full.size(), 4u);
  EXPECT_FLOAT_EQ(full[2].x, 1772.0f);
  EXPECT_FLOAT_EQ(full[3].w, 337.0f);
  EXPECT_FLOAT_EQ(full[3].source.right, 349.0f);
  const auto empty = SongListEntity::gauge_quads(0.0, 490.0f, *gauge);
  ASSERT_EQ(empty.size(), 3u);  // no body
  EXPECT_FLOAT_EQ(empty[2].x, 1435.0f);
  EXPECT_FLOAT_EQ(empty[0].y, 500.0f);

  EXPECT_EQ(SongListEntity::rate_text(100.0), "100.00%");
  EXPECT_EQ(SongListEntity::rate_text(95.42), " 95.42%");
  EXPECT_EQ(SongListEntity::clear_mark(500, 500, 500), "Excellent");
  EXPECT_EQ(SongListEntity::clear_mark(500, 420, 500), "FullCombo");
  EXPECT_EQ(SongListEntity::clear_mark(500, 420, 300), "Clear");
  EXPECT_EQ(SongListEntity::rating_label(0), std::nullopt);
  EXPECT_EQ(SongListEntity::rating_label(3), "3");
  EXPECT_EQ(SongListEntity::rating_label(7), std::nullopt);  // stored by hand above 5: no star
}

TEST(SongListPreview, PathJoinedOntoTheChartFolder) {
  EXPECT_EQ(SongListEntity::preview_path("/songs/a/chart.zvn", "pre.ogg"), "/songs/a/pre.ogg");
  EXPECT_EQ(SongListEntity::preview_path("/songs/a/chart.zvn", "sub/pre.ogg"), "/songs/a/sub/pre.ogg");
  EXPECT_EQ(SongListEntity::preview_path("/songs/a/chart.zvn", "/elsewhere/pre.ogg"), "/elsewhere/pre.ogg");
  EXPECT_EQ(SongListEntity::preview_path("chart.zvn", "pre.ogg"), "pre.ogg");
}

TEST(LevelPanelTexts, LevelsRatesSplitsAndRanks) {
  using K = SlotValue::Kind;
  struct Case {
    SlotValue value;
    bool level;
    std::string head, tail;
  };
  for (const Case& c : {Case{{K::Value, 5.6}, true, "5", ".60"}, Case{{K::Value, 10.5}, true, "9", ".99"},
                        Case{{K::NoValue, 0}, true, "-", ".--"}, Case{{K::NoChart, 0}, true, " ", "   "},
                        Case{{K::Value, 98.5}, false, " 98", ".50%"}, Case{{K::Value, 100.0}, false, "100", ".00%"},
                        Case{{K::Value, 120.0}, false, "100", ".00%"}, Case{{K::Value, 5.3}, false, "  5", ".30%"},
                        Case{{K::NoValue, 0}, false, " --", ".--"}, Case{{K::NoChart, 0}, false, "   ", "   "}}) {
    const auto text = c.level ? LevelAndResultsEntity::level_text(c.value) : LevelAndResultsEntity::rate_text(c.value);
    const auto [head, tail] = LevelAndResultsEntity::split(text, c.level ? 1 : 3);
    EXPECT_EQ(head, c.head) << text;
    EXPECT_EQ(tail, c.tail) << text;
  }
  struct Rank {
    double rate;
    std::string_view name;
  };
  for (const Rank& r :
       {Rank{100, "SS"}, Rank{95, "SS"}, Rank{94.99, "S"}, Rank{80, "S"}, Rank{73, "A"}, Rank{63, "B"}, Rank{53, "C"},
        Rank{43, "D"}, Rank{42.99, "E"}, Rank{0, "E"}, Rank{std::numeric_limits<double>::quiet_NaN(), "E"}}) {
    EXPECT_EQ(LevelAndResultsEntity::rank_name(r.rate), r.name) << r.rate;
  }
  // Slot 4 lies on the top row.
  const RectF frame = LevelAndResultsEntity::area({1, 381, 481, 479}, 4);
  EXPECT_FLOAT_EQ(551.0f + frame.top, 560.0f);
  EXPECT_FLOAT_EQ(551.0f + frame.bottom, 658.0f);
}

TEST(DisplayMethodCarousel, SlotNamesWrapBothWays) {
  using P = DisplayMethodSelectionPanelEntity;
  EXPECT_EQ(P::slot_name(0.0, 9), "Default");
  EXPECT_EQ(P::slot_name(-1.0, 9), "Find");  // select_previous from the first tree
  EXPECT_EQ(P::slot_name(3.0, 9), "Default");
  EXPECT_EQ(P::slot_name(1.0, 10), "Find");
  EXPECT_EQ(P::slot_name(std::numeric_limits<double>::quiet_NaN(), 9), "Default");
  const auto icons = RectangleMap::from_str(
      "RectangleMap:\n    Default: [0, 0, 147, 115]\n    RatingOrder: [147, 0, 147, 115]\n    Find: [0, 115, 147, "
      "115]\n");
  ASSERT_TRUE(icons.has_value());
  const auto compact = P::carousel(1.0, false, *icons, kScreen);
  const auto expanded = P::carousel(1.0, true, *icons, kScreen);
  // Folded: the chosen method and its neighbours, clear of the stage timer's panel, each shown once at rest; a
  // fourth slot comes in only while the carousel turns.
  EXPECT_EQ(compact.size(), 3u);
  const auto turning = P::carousel(1.25, false, *icons, kScreen);
  ASSERT_EQ(turning.size(), 4u);
  EXPECT_FLOAT_EQ(*turning[3].opacity, 0.25f);
  EXPECT_EQ(expanded.size(), 15u);
  // At rest the current icon stands at (1192, 24); half way to the next one it has slid 73.5 px left.
  const auto [x, y] = top_left(*expanded[9].world, 147.0f, 115.0f);
  EXPECT_FLOAT_EQ(x, 1192.0f);
  EXPECT_FLOAT_EQ(y, 24.0f);
  const auto moving = P::carousel(1.5, true, *icons, kScreen);
  EXPECT_FLOAT_EQ(top_left(*moving[9].world, 147.0f, 115.0f).first, 1118.5f);
}

TEST(BoxWave, CurtainTilesAndEdges) {
  const RectF dust{0, 0, 928, 114};
  const RectF wave{0, 114, 928, 228};
  const RectF upper{0, 0, 928, 600};
  const RectF lower{0, 480, 928, 1200};
  // Six tiles above (five whole and one of 30 rows), seven below (six and one of 36), two edges.
  const auto start = BoxWaveEntity::quads(0.0f, dust, wave, upper, lower, kScreen);
  ASSERT_EQ(start.size(), 6u + 7u + 2u);
  EXPECT_FLOAT_EQ(start[5].source->height(), 30.0f);
  EXPECT_FLOAT_EQ(start[12].source->height(), 36.0f);
  // Half way: the upper curtain's edge at 300, the lower one's at 840.
  const auto half = BoxWaveEntity::quads(0.5f, dust, wave, upper, lower, kScreen);
  const auto& lower_edge = half.back();
  EXPECT_FLOAT_EQ(top_left(*lower_edge.world, 928.0f, 114.0f).second, 840.0f);
  const auto& upper_edge = half[half.size() - 2];
  EXPECT_FLOAT_EQ(top_left(*upper_edge.world, 928.0f, 114.0f).second, 300.0f - 114.0f);
  EXPECT_LT(upper_edge.world->at(1, 1), 0.0f);  // turned half round
  // At the end only the two edges are left.
  EXPECT_EQ(BoxWaveEntity::quads(1.0f, dust, wave, upper, lower, kScreen).size(), 2u);
}

TEST(FocusFrame, PulseAndSweep) {
  EXPECT_NEAR(FocusFrameEntity::pulse_opacity(0.0f), 0.25f, 1e-6);
  EXPECT_NEAR(FocusFrameEntity::pulse_opacity(0.25f), 0.1768f, 1e-3);
  EXPECT_NEAR(FocusFrameEntity::pulse_opacity(0.5f), 0.0f, 1e-6);
  const RectF light{0, 270, 87, 282};
  const auto start = FocusFrameEntity::lights(0.0f, 0.0f, light, 134.0f, kScreen);
  ASSERT_EQ(start.size(), 2u);
  const auto [x, y] = top_left(*start[0].world, 43.5f, 12.0f);
  EXPECT_FLOAT_EQ(x, 1124.0f);
  EXPECT_FLOAT_EQ(y, 483.0f);
  EXPECT_FLOAT_EQ(top_left(*start[1].world, 43.5f, 12.0f).second, 599.0f);
  EXPECT_TRUE(FocusFrameEntity::lights(0.1f, 0.1f, light, 134.0f, {1072.0f, 1080.0f}).empty());
}

TEST(SmallPanels, ScrollbarBandPulseAndFlash) {
  EXPECT_TRUE(ScrollbarEntity::rectangles(0, 0).empty());
  EXPECT_TRUE(ScrollbarEntity::rectangles(1, 0).empty());
  const auto two = ScrollbarEntity::rectangles(2, 1);
  ASSERT_EQ(two.size(), 3u);
  EXPECT_FLOAT_EQ(two[2].top, 597.0f);
  EXPECT_FLOAT_EQ(two[2].bottom, 963.0f);
  const auto many = ScrollbarEntity::rectangles(1000, 999);
  EXPECT_FLOAT_EQ(many[2].bottom - many[2].top, 2.0f);

  const auto band = BottomBarEntity::band({0, 8, 8, 16}, kScreen);
  EXPECT_FLOAT_EQ(band.world->at(0, 0), 240.0f);
  EXPECT_FLOAT_EQ(band.world->at(1, 1), 135.0f);
  EXPECT_FLOAT_EQ(kScreen.height / 2.0f - band.world->at(3, 1) - 540.0f, 1037.0f);  // the band's top on screen

  EXPECT_FLOAT_EQ(UpdatingSongListPanelEntity::opacity_at(0), 0.0f);
  EXPECT_NEAR(UpdatingSongListPanelEntity::opacity_at(50), 1.0f, 1e-6);
  EXPECT_NEAR(zorvan_stages_common::PreviewImageEntity::pulse(0.2f), 0.5f, 1e-6);
  EXPECT_NEAR(zorvan_stages_common::PreviewImageEntity::pulse(0.6f), 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(zorvan_stages_common::PreviewImageEntity::pulse(0.9f), 0.0f);
}

}  // namespace
}  // namespace zorvan_stages::select_song
