// The stage number: its ordinal text and the one console line each update writes.
#include "num_of_stages.hpp"

#include <gtest/gtest.h>

#include <zorvan_core/src/play_info.hpp>

#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

// The suffix follows the last digit except for numbers ending in 11, 12 or 13, which take "th";
// 111 and 112 show that the last two digits decide, not the whole number.
TEST(NumOfStages, OrdinalTexts) {
  struct Case {
    std::uint32_t n;
    const char* text;
  };
  for (const auto& c : {Case{1, "1st STAGE"}, Case{2, "2nd STAGE"}, Case{3, "3rd STAGE"}, Case{4, "4th STAGE"},
                        Case{11, "11th STAGE"}, Case{12, "12th STAGE"}, Case{13, "13th STAGE"}, Case{21, "21st STAGE"},
                        Case{22, "22nd STAGE"}, Case{23, "23rd STAGE"}, Case{101, "101st STAGE"},
                        Case{111, "111th STAGE"}, Case{112, "112th STAGE"}, Case{0, "0th STAGE"}}) {
    EXPECT_EQ(NumOfStages::text_of(c.n), c.text);
  }
}

TEST(NumOfStages, ReadsTheNumberAtActivationAndWritesOneLine) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  // Supplies the play information that the next line writes to, so it must be created first and
  // outlive the stage.
  const test::WithPlayInfo play_info(context);
  *context.play_info->write()->stage_number.write() = 3;
  NumOfStages stage;
  const auto target = test::sized_target();
  ASSERT_TRUE(stage.activate(context, target).has_value());
  *context.play_info->write()->stage_number.write() = 4;  // shows after the next activation only
  stage.position = {1791, 8};
  stage.alignment = ConsoleAlignment::Center;
  // Three updates must still leave one line, so each has to replace the text rather than append to
  // it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(stage.update(context, target).has_value());
  auto console = stage.console()->lock_typed();
  EXPECT_EQ(*console->lines->read(), (std::vector<std::string>{"3rd STAGE"}));
  // The position in target pixels becomes an offset from the centre with y up: 1791 - 960 and 540
  // - 8.
  EXPECT_EQ(console->x, 831.0f);
  EXPECT_EQ(console->y, 532.0f);
  EXPECT_EQ(console->alignment, ConsoleAlignment::Center);
}

}  // namespace
