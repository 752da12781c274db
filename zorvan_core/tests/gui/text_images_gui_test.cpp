// On a real display (Xvfb): the title and subtitle pictures of the song list. A chart's title of megabytes is
// drawn cut, not left blank.
#include <gtest/gtest.h>

#include <string>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>

#include "song_trees/text_images.hpp"
#include "support/graphics_window.hpp"

namespace zorvan_core::song_trees {
namespace {

// Feeds titles around and far beyond the display limit to the cutting function and then to the
// functions that draw them. The first test compares text only, while the second needs the graphics
// device and checks that both pictures have a size.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TitleText, ALongTitleIsCutToItsFirstCharactersAndMarked) {
  // The cases are built from the constant itself, so they still test the border when the limit
  // changes.
  const std::size_t n = kMaxShownTitleCharacters;
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // The limit counts characters, not bytes: 2n copies of a three-byte character are cut to n whole
  // ones. A byte that is not UTF-8 counts as one character and is kept unchanged.
  const Case cases[] = {
      {"short", "Hello", "Hello"},
      {"empty", "", ""},
      {"exactly the limit", repeated("a", n), repeated("a", n)},
      {"one more", repeated("a", n + 1), repeated("a", n) + "…"},
      {"5 MB", repeated("x", 5u << 20), repeated("x", n) + "…"},
      {"wide characters", repeated("曲", 2 * n), repeated("曲", n) + "…"},
      {"bytes that are no UTF-8", repeated("\xff", n + 5), repeated("\xff", n) + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts on failure, and one of
    // them can be megabytes long.
    EXPECT_TRUE(shown_title_text(c.text) == c.shown);
  }
}

TEST(TitleImages, AFiveMegabyteTitleIsDrawnCutRatherThanBlank) {
  zorvan_test::with_graphics("text images", [](const zorvan_test::Graphics& graphics) {
    // 5u << 20 is 5,242,880 copies; with the three-byte character that makes 15,728,640 bytes.
    for (const std::string& text : {repeated("x", 5u << 20), repeated("曲", 5u << 20)}) {
      // Both functions have the same signature, so one loop over their addresses covers title and
      // subtitle.
      for (auto* create : {&create_title_texture, &create_subtitle_texture}) {
        auto image = create(*graphics, text);
        ASSERT_TRUE(image.has_value()) << image.error().to_string();
        EXPECT_GT(image->layout_size().width, 0.0f);
        EXPECT_GT(image->texture().size.width, 0.0f);
        EXPECT_GT(image->texture().size.height, 0.0f);
      }
    }
    // A usual title keeps its whole width.
    auto whole = create_title_texture(*graphics, "A song");
    ASSERT_TRUE(whole.has_value());
    auto longer = create_title_texture(*graphics, "A song of mine");
    ASSERT_TRUE(longer.has_value());
    EXPECT_LT(whole->layout_size().width, longer->layout_size().width);
  });
}

}  // namespace
}  // namespace zorvan_core::song_trees
