// Quick-configuration entries: value changes with and without wrapping and the calls of `on_change`.
#include "quick_config_item.hpp"

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

struct Calls {
  std::vector<std::size_t> indices;
  QuickConfigOnChange recorder() {
    return [this](std::vector<std::string> values, std::size_t index) {
      EXPECT_EQ(values.size(), 3u);
      indices.push_back(index);
    };
  }
};

TEST(QuickConfigChoice, NextAndPreviousValues) {
  Calls calls;
  QuickConfigChoiceItem choice("Song speed", {"x 0.10", "x 0.15", "x 0.20"}, 0, calls.recorder());
  choice.previous_value();
  EXPECT_EQ(choice.index(), 0u);
  EXPECT_TRUE(calls.indices.empty()) << "no change at the first value, no call";
  choice.next_value(false);
  choice.next_value(false);
  choice.next_value(false);
  EXPECT_EQ(choice.index(), 2u);
  EXPECT_EQ(calls.indices, (std::vector<std::size_t>{1, 2})) << "no change at the last value without wrapping";
  choice.next_value(true);
  EXPECT_EQ(choice.index(), 0u);
  choice.previous_value();
  choice.next_value(true);
  EXPECT_EQ(calls.indices, (std::vector<std::size_t>{1, 2, 0, 1}));
  EXPECT_EQ(choice.item().label, "Song speed");
  EXPECT_EQ(choice.item().value_offset_x, 400.0f);
  EXPECT_EQ(choice.choice(), &choice);
}

TEST(QuickConfigEntries, KindsAndTheirParts) {
  QuickConfigActionItem action("Back");
  EXPECT_EQ(action.choice(), nullptr);
  EXPECT_EQ(&action.item(), &action);
  Calls calls;
  QuickConfigOnOffItem on_off("Hide Play Statuses", {"Disable", "Enable", "?"}, 1, calls.recorder());
  ASSERT_NE(on_off.choice(), nullptr);
  on_off.choice()->next_value(true);
  EXPECT_EQ(calls.indices, (std::vector<std::size_t>{2}));
  on_off.item_mut().position = {616, 174.5f};
  EXPECT_EQ(on_off.item().position, (PointF{616, 174.5f}));
  on_off.dispose();
  EXPECT_TRUE(on_off.is_disposed());
  EXPECT_DEATH(static_cast<void>(on_off.item()), "バグ: 既に dispose されているぞ！");
}

TEST(QuickConfigEntries, AnIndexOutsideTheValuesStopsTheDraw) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  QuickConfigChoiceItem choice("Rating this song", {"No rating", "★"}, 5, {});
  EXPECT_DEATH(static_cast<void>(choice.draw(context, test::sized_target(), std::nullopt)), "index out of bounds");
}

}  // namespace
