/*
 * Classifies and converts the text of plain scalars, and produces the number and message texts
 * that go the other way. The parsers give an empty optional for text outside their grammar, and
 * `plain_text_needs_quotes` combines them to decide when a text must be quoted to stay a text.
 * Separately, `RangeRepairs` keeps a per-thread pointer to the list that collects repair notes,
 * set for the lifetime of a scope object.
 */
#include "stored/yaml/scalar.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <vxk/src/core/utf8.hpp>

namespace zorvan_core::stored::yaml {
namespace {

bool starts_with_sign(std::string_view s) noexcept { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

bool is_decimal_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base in use, so the single test `d >= base` in `parse_integer` rejects both
  // non-digits and digits too large for the base, such as '8' after 0o.
  return 99;
}

// A finite decimal literal: -?(digits[.digits*]|.digits)([eE][+-]?digits)?
bool is_decimal_literal(std::string_view s) noexcept {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t mantissa_digits = 0;
  while (i < s.size() && is_decimal_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_decimal_digit(s[i])) ++i, ++mantissa_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_decimal_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// The power of ten of a decimal literal's first significant digit (its order of magnitude); the literal
// has passed is_decimal_literal.
long decimal_order(std::string_view s) noexcept {
  std::size_t i = s[0] == '-' ? 1 : 0;
  long order = 0;
  bool significant = false;
  long int_digits = 0;
  for (; i < s.size() && is_decimal_digit(s[i]); ++i) {
    if (s[i] != '0') significant = true;
    if (significant) ++int_digits;
  }
  // "250" has three integer digits and gives order 2. With no significant integer digit this is -1
  // until the fraction loop finds one: "0.004" gives -3.
  order = int_digits - 1;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (long leading = 1; i < s.size() && is_decimal_digit(s[i]); ++i, ++leading) {
      if (!significant && s[i] != '0') {
        significant = true;
        order = -leading;
      }
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Reading `s[i + 1]` is in bounds because the checked literal has at least one digit after its
    // e.
    const bool negative = s[i + 1] == '-';
    long exponent = 0;
    // `from_chars` accepts a minus but not a plus, so a plus is stepped over.
    auto [end, ec] = std::from_chars(s.data() + i + 1 + (s[i + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
    if (ec == std::errc::result_out_of_range) exponent = negative ? -1'000'000 : 1'000'000;
    order += exponent;
  }
  return order;
}

}  // namespace

bool is_null_text(std::string_view text) noexcept {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> parse_bool(std::string_view text) noexcept {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool digits_but_not_number(std::string_view text) noexcept {
  if (starts_with_sign(text)) text.remove_prefix(1);
  // A lone "0" is a number; "00" and "-020" go on to the digit check.
  if (text.size() <= 1 || text[0] != '0') return false;
  for (char c : text.substr(1)) {
    if (!is_decimal_digit(c)) return false;
  }
  return true;
}

std::optional<IntegerText> parse_integer(std::string_view text) noexcept {
  std::string_view s = text;
  IntegerText out;
  if (starts_with_sign(s)) {
    out.negative = s[0] == '-';
    s.remove_prefix(1);
    // Refuses doubled signs such as "+-5". A sign after a base prefix fails later, as it is no
    // digit.
    if (starts_with_sign(s)) return std::nullopt;
  }
  int base = 10;
  if (s.starts_with("0x")) {
    base = 16;
  } else if (s.starts_with("0o")) {
    base = 8;
  } else if (s.starts_with("0b")) {
    base = 2;
  }
  if (base != 10) {
    s.remove_prefix(2);
  } else if (digits_but_not_number(text)) {
    // Applies to decimals only, so "0x0F" is still an integer.
    return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    const int d = digit_value(c);
    if (d >= base) return std::nullopt;
    // Tested before multiplying, so the check itself cannot wrap. At magnitude 1844674407370955161
    // in base 10, a next digit 5 gives exactly the 64-bit maximum, while 6 sets `overflow`. The
    // loop carries on so that a later bad digit still rejects the text; the wrapped magnitude then
    // means nothing.
    if (out.magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) /
                            static_cast<std::uint64_t>(base)) {
      out.overflow = true;
    }
    out.magnitude = out.magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // "-0" becomes plain zero. An overflowed value keeps its sign, because its magnitude may have
  // wrapped to 0, as 0x1 followed by sixteen zeros does.
  if (out.magnitude == 0 && !out.overflow) out.negative = false;
  return out;
}

std::optional<double> parse_f64(std::string_view text) noexcept {
  std::string_view s = text;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (starts_with_sign(s)) return std::nullopt;
  }
  if (s == ".inf" || s == ".Inf" || s == ".INF") return std::numeric_limits<double>::infinity();
  if (text == "-.inf" || text == "-.Inf" || text == "-.INF") return -std::numeric_limits<double>::infinity();
  // Compared with `text`, not `s`, so "+.nan" is no real although "+.inf" is one.
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // Checked first because `from_chars` would also take words such as "inf" and "nan".
  if (!is_decimal_literal(s)) return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // A literal too small for a double reads as zero, one too large is no number.
  if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
    // The error code is the same for both directions, so the order of magnitude decides: "1e-400"
    // reads as 0.0, "-1e-400" as -0.0, and "1e400" as no number.
    if (decimal_order(s) < 0) return s[0] == '-' ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string f64_yaml_text(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  std::string text(buf.data(), ec == std::errc() ? end : buf.data());
  // `to_chars` writes 1.0 as "1", which would read back as an integer, so it becomes "1.0";
  // "1e+300" stays as it is.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string integer_text(const IntegerText& value, std::string_view literal) {
  // The magnitude has wrapped here, so the digits come from the literal, without its plus.
  if (value.overflow) return std::string(literal.starts_with('+') ? literal.substr(1) : literal);
  // Appended, not prefixed: g++ 12 at -O3 takes `"-" + text` for an overlapping copy.
  std::string text = value.negative ? "-" : "";
  text += std::to_string(value.magnitude);
  return text;
}

std::string shown_value(std::string_view text) {
  constexpr std::size_t kShown = 40;
  if (text.size() <= kShown) return std::string(text);
  return fmt::format("{}… ({} bytes)", vxk::utf8_prefix(text, kShown), text.size());
}

bool plain_text_needs_quotes(std::string_view text) noexcept {
  // The last two tests catch texts the parsers refuse: "020" has a leading zero, and "Off" is a
  // flag only to YAML 1.1 tools.
  return is_null_text(text) || parse_bool(text).has_value() || parse_integer(text).has_value() ||
         parse_f64(text).has_value() || digits_but_not_number(text) || yaml11_reads_as_bool(text);
}

bool yaml11_reads_as_bool(std::string_view text) noexcept {
  static constexpr std::string_view kWords[] = {"y",  "Y",  "yes", "Yes", "YES", "n",   "N",   "no",
                                                "No", "NO", "on",  "On",  "ON",  "off", "Off", "OFF"};
  for (auto word : kWords) {
    if (text == word) return true;
  }
  return parse_bool(text).has_value();
}

namespace {
// Does not own the list. A scope on one thread leaves reads on other threads unrepaired.
thread_local std::vector<std::string>* t_range_repairs = nullptr;
}  // namespace

// `previous_` is initialised before the body overwrites the pointer. The list must outlive the
// scope, which has to end on the thread that began it.
RangeRepairs::RangeRepairs(std::vector<std::string>& changes) : previous_(t_range_repairs) {
  t_range_repairs = &changes;
}

RangeRepairs::~RangeRepairs() { t_range_repairs = previous_; }

std::vector<std::string>* RangeRepairs::active() noexcept { return t_range_repairs; }

}  // namespace zorvan_core::stored::yaml
