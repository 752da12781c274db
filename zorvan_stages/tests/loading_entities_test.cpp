// The loading screen's caution and level entities: their choices and placements, without a screen.
#include <gtest/gtest.h>

#include "stage06_loading/caution_entity.hpp"
#include "stage06_loading/level_entity.hpp"

namespace zorvan_stages::stage06_loading {
namespace {

TEST(CautionEntity, OnlyTheWholeLocaleJaJpChoosesTheJapanesePicture) {
  EXPECT_EQ(CautionEntity::picture_for("ja-JP"), CautionEntity::kJapanesePicture);
  for (const char* other : {"ja", "en-US", "", "ja-JP2"})
    EXPECT_EQ(CautionEntity::picture_for(other), CautionEntity::kEnglishPicture);
}

TEST(CautionEntity, ThePictureCoversItsPlaceOnTheDesignScreen) {
  // A 1212 × 202 picture centred on the origin, moved: its corners land at (355, 710) and (1567, 912).
  const auto m = CautionEntity::transform_for(1212.0f, 202.0f, 1920.0f, 1080.0f);
  const float left = m.at(3, 0) - 606.0f + 960.0f;
  const float top = 540.0f - (m.at(3, 1) + 101.0f);
  EXPECT_FLOAT_EQ(left, 355.0f);
  EXPECT_FLOAT_EQ(top, 710.0f);
}

TEST(LevelEntity, LevelsHaveTwoDecimalsAndAreDrawnInTwoParts) {
  struct Case {
    double level;
    const char* text;
    const char* head;
    const char* tail;
  };
  for (const Case& c : {Case{9.5, "9.50", "9.", "50"}, Case{10.0, "10.00", "10", ".00"}, Case{5.0, "5.00", "5.", "00"},
                        Case{0.0, "0.00", "0.", "00"}}) {
    SCOPED_TRACE(c.level);
    const auto text = LevelEntity::format_level(c.level);
    EXPECT_EQ(text, c.text);
    const auto [head, tail] = LevelEntity::split_level(text);
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(tail, c.tail);
  }
  // A level that is no number still gives characters the digit sheet holds.
  EXPECT_EQ(LevelEntity::format_level(std::numeric_limits<double>::quiet_NaN()), " -.--");
}

}  // namespace
}  // namespace zorvan_stages::stage06_loading
