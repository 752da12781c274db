// Number readings and text routines the chart readers share.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "utils.hpp"

namespace {

using namespace zscformat;

// Checks accepted and rejected spellings side by side. Out-of-range magnitudes still succeed:
// 1e400 reads as infinity and 1e-400 as 0, whereas a blank on either side, a hex prefix or a comma
// makes the reading fail.
TEST(NumberReadings, RealNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    std::optional<double> value;  // empty: the reading fails
  };
  const Case cases[] = {
      {"120", 120.0},
      {"+1.5", 1.5},
      {"-2", -2.0},
      {".5", 0.5},
      {"1.", 1.0},
      {"1e2", 100.0},
      {"1E+2", 100.0},
      {"25e-1", 2.5},
      {"inf", inf},
      {"-Infinity", -inf},
      {"1e400", inf},
      {"1e-400", 0.0},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1,5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"nan(1)", std::nullopt},
      {"infinit", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_f64(c.text);
    // Must be an ASSERT: a mismatch ends the test here, so the dereference below never meets a
    // failed reading.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_EQ(*got, *c.value) << c.text;
    }
  }
  // NaN compares unequal to itself, so it can't sit in the table and needs isnan.
  EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
  EXPECT_EQ(parse_f64("").error().message(), "cannot parse float from empty string");
  EXPECT_EQ(parse_f64("x").error().message(), "invalid float literal");
}

TEST(NumberReadings, Integers) {
  // Both expectations are 64-bit so that one table covers the two ranges: 2147483648 is one past
  // the signed 32-bit maximum yet fits unsigned, and -7 must fail as unsigned rather than wrap to
  // 4294967289.
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> i32;
    std::optional<std::int64_t> u32;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"-7", -7, std::nullopt},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", std::nullopt, 2147483648},
      {"-2147483648", -2147483648LL, std::nullopt},
      {"4294967295", std::nullopt, 4294967295},
      {"4294967296", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto i = parse_i32(c.text);
    auto u = parse_u32(c.text);
    EXPECT_EQ(i ? std::optional<std::int64_t>(*i) : std::nullopt, c.i32) << c.text;
    EXPECT_EQ(u ? std::optional<std::int64_t>(*u) : std::nullopt, c.u32) << c.text;
  }
}

TEST(TextHelpers, TrimCountAndExtension) {
  EXPECT_EQ(trim_whitespace("\u3000 a b\t\u00A0"), "a b");
  EXPECT_EQ(trim_whitespace("\xE3\x80"), "\xE3\x80");  // a cut character is no white space
  // Only the space character goes: the last space is removed, then the tab ends the trimming.
  EXPECT_EQ(trim_spaces("  a\t "), "a\t");
  // The middle character takes three bytes in UTF-8, so these five bytes count as 3 characters.
  EXPECT_EQ(char_count("aあb"), 3u);
  EXPECT_EQ(ascii_lower("AbÄ"), "abÄ");
  EXPECT_EQ(replace_all("a\\nb\\n", "\\n", "\r\n"), "a\r\nb\r\n");
  EXPECT_EQ(lower_extension("/x/Song.ZVN"), "zvn");
  EXPECT_EQ(lower_extension("/x/song.zvn.bak"), "bak");
  EXPECT_EQ(lower_extension("/x/song"), "");
  // A name whose only dot is its first character has no extension.
  EXPECT_EQ(lower_extension("/x/.zvn"), "");
}

}  // namespace
