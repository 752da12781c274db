// The pictures, rectangle maps and movie built into the program for the shared widgets: the pixel sizes the
// layouts rely on, and the rectangle-map texts byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <vxk/src/graphics/rectangle_map.hpp>
#include <zorvan_resources/src/assets.hpp>

namespace {

using zorvan_resources::asset_bytes;

// Built from pointer and length, so a zero byte would not cut the text short and comparisons cover
// the whole file.
std::string text_of(std::string_view name) {
  const auto b = asset_bytes(name);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// PNG stores its numbers with the highest byte first: 0, 0, 3, 50 reads as 3 * 256 + 50 = 818. The
// casts come before the shifts so that a high first byte isn't shifted into the sign bit of an
// int.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads the fields straight from the PNG header without decoding, so no graphics device is needed.
// The 8-byte signature is followed by the header chunk's length and type, which puts the width at
// byte 16, the height at 20, the bit depth at 24 and the colour type at 25.
TEST(BuiltinPictures, EveryPictureHasItsPixelSize) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
  };
  // Sizes that are sheets must agree with their rectangle maps: the console font's 240 by 256
  // holds 12 columns and 8 rows of 20 by 32 cells, 96 in all.
  const Case cases[] = {
      {"common/color_atlas.png", 24, 24},
      {"common/pad_arrows.png", 84, 84},
      {"common/console_font.png", 240, 256},
      {"common/drum_guide.png", 600, 253},
      {"common/character_0.png", 818, 1017},
      {"common/character_1.png", 644, 985},
      {"common/character_2.png", 1158, 1378},
      {"common/stage_timer_panel.png", 208, 130},
      {"common/clear_meter_cells.png", 16, 16},
      {"common/spinner.png", 256, 256},
      {"common/quick_config_panel.png", 784, 943},
      {"common/quick_config_highlight.png", 8, 8},
      {"common/digits17_white.png", 102, 128},
      {"common/no_image.png", 444, 444},
      {"common/now_loading.png", 444, 444},
      {"common/random_select_ja.png", 486, 486},
      {"common/random_select_en.png", 486, 486},
      {"common/back_ja.png", 486, 486},
      {"common/back_en.png", 486, 486},
      {"common/find_songs_ja.png", 486, 486},
      {"common/find_songs_en.png", 486, 486},
      {"common/box.png", 486, 486},
      {"common/preview_frame.png", 1032, 1040},
      {"common/confirm_panel.png", 784, 223},
      {"common/confirm_plates.png", 132, 84},
      {"common/confirm_cursor.png", 210, 90},
  };
  for (const auto& c : cases) {
    const auto b = asset_bytes(c.name);
    // Signature and header chunk take 33 bytes together; asserting more than that first keeps the
    // fixed indices below in range.
    ASSERT_GT(b.size(), 33u) << c.name;
    // The signature's first byte is not a letter, so the name is compared from byte 1.
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(b.data()) + 1, 3), "PNG") << c.name;
    EXPECT_EQ(be32(b.data() + 16), c.w) << c.name;
    EXPECT_EQ(be32(b.data() + 20), c.h) << c.name;
    EXPECT_EQ(b[24], 8) << c.name << ": 8 bits per channel";
    EXPECT_EQ(b[25], 6) << c.name << ": RGBA";
  }
}

TEST(BuiltinPictures, TheMovieIsAnMp4File) {
  const auto b = asset_bytes("common/stage_movie.mp4");
  ASSERT_GT(b.size(), 1000u);
  // An MP4 file starts with a box whose first four bytes are its length and the next four its
  // type.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(b.data()) + 4, 4), "ftyp");
}

// Shared by the maps that open with this text, and its length is used below to find the first
// entry. The clear meter's map has a different heading and is therefore spelled out in full.
const std::string kHeader = "# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\nRectangleMap:\n";

TEST(BuiltinRectangleMaps, GivenTextsByteForByte) {
  // The last line of this file is four spaces with no line feed, and the comparison includes them.
  EXPECT_EQ(text_of("common/color_atlas.yaml"),
            kHeader +
                "    Black: [0, 0, 8, 8]\n    White: [8, 0, 8, 8]\n    Blue: [0, 8, 8, 8]\n    Red: [8, 8, 8, 8]\n"
                "    NavyBlue: [16, 0, 8, 8]\n    SkyBlue: [0, 16, 8, 8]\n    Orange: [8, 16, 8, 8]\n"
                "    Yellow: [16, 16, 8, 8]\n    ");
  // Cells are 41 pixels wide but start 42 apart, which leaves a one-pixel gap between neighbouring
  // arrows.
  EXPECT_EQ(text_of("common/pad_arrows.yaml"),
            kHeader +
                "    Up: [0, 0, 41, 41]\n    Down: [42, 0, 41, 41]\n    Left: [0, 42, 41, 41]\n"
                "    Right: [42, 42, 41, 41]\n");
  EXPECT_EQ(text_of("common/clear_meter_cells.yaml"),
            "# 矩形リスト:\n# 4つの数値は、Left, Top, Width, Height の順。\n"
            "# 各 Name は 表示レーン種別 列挙子の名前 であること。\nRectangleMap:\n"
            "    Blue: [0, 0, 8, 8]\n    Yellow: [8, 0, 8, 8]\n    Green: [0, 8, 8, 8]\n");
  struct Size {
    const char* name;
    std::size_t bytes;
  };
  // Sizes count UTF-8 bytes, not characters. They also cover the console font and digit maps,
  // whose texts are not written out in full here, and would notice converted line ends.
  for (const auto& s : {Size{"common/color_atlas.yaml", 293}, Size{"common/pad_arrows.yaml", 191},
                        Size{"common/console_font.yaml", 2669}, Size{"common/clear_meter_cells.yaml", 236},
                        Size{"common/digits17_white.yaml", 607}}) {
    EXPECT_EQ(asset_bytes(s.name).size(), s.bytes) << s.name;
  }
}

TEST(BuiltinRectangleMaps, ConsoleFontCellsAndKeys) {
  const std::string text = text_of("common/console_font.yaml");
  // The digits come first, then the grid row by row; quoting as YAML reads it.
  EXPECT_EQ(text.substr(kHeader.size(), 53), "    '0': [80, 32, 20, 32]\n    '1': [100, 32, 20, 32]\n");
  // Inside YAML single quotes a quote is written twice, so this key is one apostrophe.
  EXPECT_NE(text.find("    '''': [140, 0, 20, 32]\n"), std::string::npos);
  // The C++ escapes leave two backslashes in the file, and YAML single quotes don't unescape them.
  // The key is thus two characters long, which is why the loop below expects no cell for a single
  // backslash.
  EXPECT_NE(text.find("    '\\\\': [0, 160, 20, 32]\n"), std::string::npos);
  EXPECT_NE(text.find("    '{': [220, 128, 20, 32]\n"), std::string::npos);
  EXPECT_NE(text.find("    '}': [20, 160, 20, 32]\n"), std::string::npos);
  EXPECT_NE(text.find("    '[': [140, 224, 20, 32]\n    '|': [160, 224, 20, 32]\n    ']': [180, 224, 20, 32]\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("    '~': [200, 224, 20, 32]\n    \"\": [220, 224, 20, 32]\n"));

  const auto map = vxk::graphics::RectangleMap::from_bytes(asset_bytes("common/console_font.yaml"));
  ASSERT_TRUE(map.has_value());
  // The 95 printable characters less the backslash make 94; the double-backslash key and the key
  // of the last cell bring it to 96.
  EXPECT_EQ(map->size(), 96u);
  // Every printable character but the backslash has a cell.
  for (char c = ' '; c <= '~'; ++c) {
    EXPECT_EQ(map->contains(std::string(1, c)), c != '\\') << c;
  }
  // The file gives left, top, width and height, while RectF holds left, top, right and bottom: 180
  // + 20 = 200 and 64 + 32 = 96.
  EXPECT_EQ(map->get("A"), (vxk::graphics::RectF{180, 64, 200, 96}));
}

// Covers names rather than positions, so renaming an entry in a map fails here along with the map
// and the name.
TEST(BuiltinRectangleMaps, EveryNameTheWidgetsLookUp) {
  struct Case {
    const char* map;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {"common/color_atlas.yaml", {"White", "Black", "Blue", "Red", "NavyBlue"}},
      {"common/pad_arrows.yaml", {"Up", "Down", "Left", "Right"}},
      {"common/clear_meter_cells.yaml", {"Blue", "Yellow", "Green"}},
      {"common/digits17_white.yaml", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "o", ".", ":", "/"}},
      {"common/preview_frame.yaml", {"Normal", "Flash1", "Flash2"}},
      {"common/confirm_plates.yaml", {"Normal", "Hover"}},
  };
  for (const auto& c : cases) {
    const auto map = vxk::graphics::RectangleMap::from_bytes(asset_bytes(c.map));
    // An assertion, because the map is dereferenced next; the names use EXPECT so that all missing
    // ones are reported in one run.
    ASSERT_TRUE(map.has_value()) << c.map;
    for (const char* name : c.names) EXPECT_TRUE(map->contains(name)) << c.map << " " << name;
  }
  const auto digits = vxk::graphics::RectangleMap::from_bytes(asset_bytes("common/digits17_white.yaml"));
  // The point is 11 pixels wide, from 85 to 96, although its column starts at 5 * 17 = 85 like a
  // full 17-pixel digit's.
  EXPECT_EQ(digits->get("."), (vxk::graphics::RectF{85, 32, 96, 64}));
  const auto frame = vxk::graphics::RectangleMap::from_bytes(asset_bytes("common/preview_frame.yaml"));
  // The lower right quarter of the 1032 by 1040 picture.
  EXPECT_EQ(frame->get("Flash2"), (vxk::graphics::RectF{516, 520, 1032, 1040}));
  const auto plates = vxk::graphics::RectangleMap::from_bytes(asset_bytes("common/confirm_plates.yaml"));
  // The lower half of the 132 by 84 picture, 42 pixels high.
  EXPECT_EQ(plates->get("Hover"), (vxk::graphics::RectF{0, 42, 132, 84}));
}

}  // namespace
