// Rectangle maps: the reader's accepted forms and its error texts for each malformed case.
#include <gtest/gtest.h>

#include <string>

#include "graphics/rectangle_map.hpp"

namespace vxk::graphics {
namespace {

// Two comment lines placed in front of the mapping, so the reader has to get past text that holds
// no YAML node and contains multi-byte characters.
constexpr const char* kHeader = "# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\n";

TEST(RectangleMap, ReadsQuotedKeysIntegersAndReals) {
  // Entries are written as left, top, width, height, while RectF holds edges: `[255, 96, 27, 96]`
  // has to come back as right 255 + 27 = 282 and bottom 96 + 96 = 192.
  const std::string text = std::string(kHeader) +
                           "RectangleMap:\n"
                           "  '0': [0, 0, 51, 96]\n"
                           "  '.': [255, 96, 27, 96]\n"
                           "  a: [1.5, 2, 10, 20.25]\n"
                           "  Panel: [0x10, -4, 1e1, .5]\n"
                           "  a: [1, 2, 3, 4]\n"  // a repeated name keeps the last rectangle
                           "Other: ignored\n"
                           "---\n"
                           "RectangleMap: {b: [0, 0, 1, 1]}\n";
  auto map = RectangleMap::from_str(text);
  ASSERT_TRUE(map.has_value()) << map.error().to_string();
  // Five entries are written in the first document, but `a` occurs twice, so four names remain.
  EXPECT_EQ(map->size(), 4u);
  EXPECT_EQ(map->get("0"), (RectF{0, 0, 51, 96}));
  EXPECT_EQ(map->get("."), (RectF{255, 96, 282, 192}));
  EXPECT_EQ(map->get("a"), (RectF{1, 2, 4, 6}));
  // Number spellings mix within one entry: 0x10 is 16, 1e1 is 10 and .5 is 0.5. The right edge is
  // therefore 16 + 10 = 26 and the bottom edge -4 + 0.5 = -3.5.
  EXPECT_EQ(map->get("Panel"), (RectF{16, -4, 26, -3.5f}));
  EXPECT_FALSE(map->contains("b"));  // only the first document counts
  EXPECT_TRUE(map->contains("Panel"));
}

TEST(RectangleMap, RealsNarrowToFloat) {
  auto map = RectangleMap::from_str("RectangleMap:\n  a: [1.5, 2, 10, 20.25]\n  表示: [0.1, 0, 1, 1]\n");
  ASSERT_TRUE(map.has_value());
  // The sums 1.5 + 10 and 2 + 20.25 are exact in binary, so plain equality is enough here.
  EXPECT_EQ(map->get("a"), (RectF{1.5f, 2.0f, 11.5f, 22.25f}));
  // 0.1 has no exact binary form. The value must have been rounded to float, since a double 0.1
  // compares unequal to 0.1f.
  EXPECT_EQ(map->get("表示").left, 0.1f);
}

TEST(RectangleMap, FromBytesDecodesTheText) {
  // A UTF-8 byte order mark and CRLF line ends: both have to be dealt with before the mapping key
  // can match.
  const std::string utf8 = "\xEF\xBB\xBF# 矩形リスト\r\nRectangleMap:\r\n  表示: [1, 2, 3, 4]\r\n";
  auto map = RectangleMap::from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
  ASSERT_TRUE(map.has_value()) << map.error().to_string();
  EXPECT_EQ(map->get("表示"), (RectF{1, 2, 4, 6}));
  // Errors are the text reader's.
  const std::string empty = "\xEF\xBB\xBF";
  // A byte order mark with nothing after it counts as empty text and gives the same message as an
  // empty string does in the error table.
  auto none = RectangleMap::from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(empty.data()), empty.size()));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "YAMLが空です。");
}

// An empty mapping is a success with no entries, whereas empty text is an error.
TEST(RectangleMap, EmptyMappingIsAnEmptyMap) {
  auto map = RectangleMap::from_str("RectangleMap: {}\n");
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->empty());
}

// A lookup of an unknown name ends the process instead of returning an error, so callers unsure of
// a name need `contains` first. EXPECT_DEATH runs the call in a child process and matches the text
// it leaves on stderr.
TEST(RectangleMapDeathTest, MissingNameStops) {
  auto map = RectangleMap::from_str("RectangleMap: {}\n");
  ASSERT_TRUE(map.has_value());
  EXPECT_DEATH((void)map->get("x"), "no entry found for key");
}

// `name` becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits and underscores. `message` is compared whole, not searched for.
struct ErrorCase {
  const char* name;
  const char* text;
  const char* message;
};

class RectangleMapErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(RectangleMapErrors, FailsWithTheMessage) {
  const auto& c = GetParam();
  auto map = RectangleMap::from_str(c.text);
  // Stops here on an unexpected success, because the next line reads the error.
  ASSERT_FALSE(map.has_value());
  EXPECT_EQ(map.error().message(), c.message);
}

// The cases go from the document down to single elements. YAML types unquoted scalars, so a plain
// 5 is an integer and fails as a key, while a quoted '1' is a string and fails as an element.
// Element positions in the messages count from 1: the x in `[0, 0, x, 20]` is number 3. The
// twenty-digit integer does not fit in 64 bits and arrives as BadValue.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectangleMapErrors,
    testing::Values(
        ErrorCase{"Empty", "", "YAMLが空です。"},
        ErrorCase{"OnlyComments", "# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\n", "YAMLが空です。"},
        ErrorCase{"TopLevelSequence", "- RectangleMap\n- a\n", "'RectangleMap' マッピングキーが存在しません。"},
        ErrorCase{"KeyMissing", "Other: {a: [0, 0, 1, 1]}\n", "'RectangleMap' マッピングキーが存在しません。"},
        ErrorCase{"ValueSequence", "RectangleMap:\n  - [0, 0, 1, 1]\n",
                  "'RectangleMap' マッピングキーが存在しません。"},
        ErrorCase{"ValueScalar", "RectangleMap: 5\n", "'RectangleMap' マッピングキーが存在しません。"},
        ErrorCase{"EntryNotSequence", "RectangleMap:\n  a: 5\n", "要素が配列ではありません。: Integer(5)"},
        ErrorCase{"EntryMapping", "RectangleMap:\n  a: {x: 1}\n",
                  "要素が配列ではありません。: Hash({String(x): Integer(1)})"},
        ErrorCase{"EntryNull", "RectangleMap:\n  a:\n", "要素が配列ではありません。: Null"},
        ErrorCase{"ThreeNumbers", "RectangleMap:\n  '5': [0, 0, 35]\n", "配列の要素数が4ではありません。: 3"},
        ErrorCase{"FiveNumbers", "RectangleMap:\n  a: [0, 0, 35, 1, 2]\n", "配列の要素数が4ではありません。: 5"},
        // The value checks come first: a plain 5 with four numbers fails on its key.
        ErrorCase{"PlainIntegerKey", "RectangleMap:\n  5: [0, 0, 35, 20]\n",
                  "キーが文字列ではありません。: Integer(5)"},
        ErrorCase{"PlainRealKey", "RectangleMap:\n  1.5: [0, 0, 35, 20]\n", "キーが文字列ではありません。: Real(1.5)"},
        ErrorCase{"BooleanKey", "RectangleMap:\n  true: [0, 0, 35, 20]\n",
                  "キーが文字列ではありません。: Boolean(true)"},
        ErrorCase{"NullKey", "RectangleMap:\n  ~: [0, 0, 35, 20]\n", "キーが文字列ではありません。: Null"},
        ErrorCase{"StringElement", "RectangleMap:\n  'a': [0, 0, x, 20]\n",
                  "3 番目の要素が数値ではありません。:String(x)"},
        ErrorCase{"QuotedNumberElement", "RectangleMap:\n  a: ['1', 0, 1, 1]\n",
                  "1 番目の要素が数値ではありません。:String(1)"},
        ErrorCase{"BooleanElement", "RectangleMap:\n  a: [0, 0, 1, false]\n",
                  "4 番目の要素が数値ではありません。:Boolean(false)"},
        ErrorCase{"NullElement", "RectangleMap:\n  a: [0, ~, 1, 1]\n", "2 番目の要素が数値ではありません。:Null"},
        ErrorCase{"NestedElement", "RectangleMap:\n  a: [[0], 0, 1, 1]\n",
                  "1 番目の要素が数値ではありません。:Array([Integer(0)])"},
        ErrorCase{"HugeInteger", "RectangleMap:\n  a: [99999999999999999999, 0, 1, 1]\n",
                  "1 番目の要素が数値ではありません。:BadValue"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The sequence is never closed. Only the word "line" is looked for, so the parser's wording may
// change as long as it still reports a position.
TEST(RectangleMap, SyntaxErrorGivesTheReadersDescription) {
  auto map = RectangleMap::from_str("RectangleMap:\n  a: [0, 0, 1, 1\n");
  ASSERT_FALSE(map.has_value());
  EXPECT_NE(map.error().message().find("line"), std::string::npos) << map.error().message();
}

// Both `b` and `c` are malformed, in different ways. The message about two elements shows that
// entries are checked in document order, and the valid `a` before them does not yield a partial
// map.
TEST(RectangleMap, FirstFailureEndsTheReading) {
  auto map = RectangleMap::from_str("RectangleMap:\n  a: [0, 0, 1, 1]\n  b: [0, 0]\n  c: 5\n");
  ASSERT_FALSE(map.has_value());
  EXPECT_EQ(map.error().message(), "配列の要素数が4ではありません。: 2");
}

}  // namespace
}  // namespace vxk::graphics
