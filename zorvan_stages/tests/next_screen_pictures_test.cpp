// The pictures decoded ahead of each screen: every name is a built-in picture in both languages, so that a
// renamed or removed picture is not silently left to the frame thread again, and each is named once (one decode
// serves all its loads, so a repeat would only be looked for in vain).
#include "common/next_screen_pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <zorvan_resources/src/assets.hpp>

namespace {

using zorvan_stages::common::NextScreen;

TEST(NextScreenPictures, EveryNameIsABuiltInPictureInBothLanguagesNamedOnce) {
  for (const auto screen : {NextScreen::ModeSelect, NextScreen::SelectSong, NextScreen::Settings, NextScreen::Loading,
                            NextScreen::Play, NextScreen::Result, NextScreen::Title}) {
    for (const char* locale : {"en-US", "ja-JP"}) {
      const auto names = zorvan_stages::common::next_screen_pictures(screen, locale);
      EXPECT_FALSE(names.empty()) << static_cast<int>(screen);
      for (const auto& name : names) {
        EXPECT_FALSE(zorvan_resources::asset_bytes(name).empty()) << name << " " << locale;
        EXPECT_TRUE(name.ends_with(".png")) << name;
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name << " " << locale;
      }
    }
  }
  // Japanese pictures stand in for the English ones where the program has them.
  const auto ja = zorvan_stages::common::next_screen_pictures(NextScreen::ModeSelect, "ja-JP");
  EXPECT_NE(std::find(ja.begin(), ja.end(), "mode/guide_ja.png"), ja.end());
}

}  // namespace
