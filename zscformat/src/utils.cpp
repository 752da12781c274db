/*
 * Turns the bytes of a chart into decoded text, disk paths and numbers, and turns chart text back
 * into printable log text. `read_chart_text` chains `read_whole_file` and `decode_chart_text`; the
 * number readings and trimming routines then work on views of text and keep no state between
 * calls. The number readings report bad input through `invalid`, so a caller gets an error value
 * to test. `code_point_at` is the decoder beneath `trim_whitespace`, while `logged_text` makes the
 * escapes that `logged_path` and `InvalidLines::log` rely on.
 */
#include "utils.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/ranges.h>

#include <vxk/src/core/utf8.hpp>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/written_path.hpp>

namespace zscformat {
namespace {

constexpr std::string_view kTarget = "zscformat::utils";

// The four-iterator form of `std::equal` also compares lengths, so "inf" does not match "infinity"
// and neither view is read past its end.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

vxk::Unexpected invalid(std::string message) { return vxk::fail(vxk::hresult::E_INVALIDARG, std::move(message)); }

// The grammar of a decimal real number without its sign: digits with an optional point and fraction (at
// least one digit on either side), then an optional exponent.
bool is_decimal_number(std::string_view s) {
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // Refuses a lone "." and an exponent without a mantissa such as "e5", while "5." and ".5" both
  // pass.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Anything left over, such as the "x" of "1.5x", makes the whole text invalid.
  return i == s.size();
}

// Whether a decimal number that does not fit a double is too large (true) or too small (false): the
// position of its first significant digit plus its exponent.
bool overflows(std::string_view s) {
  std::int64_t magnitude = 0;
  bool seen_point = false;
  bool significant = false;
  std::size_t i = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!significant && s[i] != '0') significant = true;
    // Counts integer digits from the first significant one: "123.4" gives 3. Zeros between the
    // point and that digit count down instead, so "0.001" gives -2.
    if (significant && !seen_point) ++magnitude;
    if (!significant && seen_point) --magnitude;
  }
  std::int64_t exponent = 0;
  if (i < s.size()) {
    auto digits = s.substr(i + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // The cap holds the exponent at a billion after each digit, so a very long run of digits
    // cannot overflow the 64-bit sum while still outweighing any mantissa of realistic length.
    for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  // For "1e400" this is 1 + 400, too large; for "0.001e-400" it is -2 - 400, too small.
  return magnitude + exponent > 0;
}

}  // namespace

vxk::DecodedText decode_chart_text(std::span<const std::uint8_t> bytes) { return vxk::decode_text(bytes); }

vxk::DecodedText decode_chart_text(std::string_view bytes) { return vxk::decode_text(bytes); }

vxk::Result<vxk::DecodedText> read_chart_text(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    // Logged before the next line moves the error away.
    vxk::log::error(kTarget, "read_whole_file: {}", bytes.error().message());
    return vxk::fail(std::move(bytes.error()));
  }
  return decode_chart_text(std::string_view(*bytes));
}

vxk::Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // A chart is named from outside: a FIFO, a device or a huge file is refused rather than read for good.
  return vxk::read_outside_file(path, vxk::OutsideFileKind::Chart);
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not an extension.
  if (dot == std::string::npos || dot == 0) return {};
  // The result has no dot: "song.ZVN" gives "zvn", and a name ending in a dot gives an empty
  // string.
  return ascii_lower(std::string_view(name).substr(dot + 1));
}

std::filesystem::path normalize_chart_path(std::string_view reference) {
  std::string text(reference);
  std::replace(text.begin(), text.end(), '\\', '/');
  return std::filesystem::path(text);
}

std::filesystem::path resolve_chart_path(const std::filesystem::path& base, std::string_view reference,
                                         std::string_view text_encoding) {
  std::string written(reference);
  std::replace(written.begin(), written.end(), '\\', '/');
  const std::filesystem::path relative(written);
  // The chart's folder is looked for as written too (a PATH_WAV in another letter case).
  const std::filesystem::path full = relative.is_absolute() ? relative : base / relative;
  // The joined path goes in as the reference, with an empty base, so that the components of `base`
  // are looked up as well.
  return vxk::resolve_written_path({}, full.native(), text_encoding);
}

// The sign is taken off first and put back at the end; the words for infinity and NaN are matched
// before the decimal grammar, which has no letters but the exponent's. A sign before "nan" is
// accepted and dropped.
vxk::Result<double> parse_f64(std::string_view text) {
  if (text.empty()) return invalid("cannot parse float from empty string");
  bool negative = text[0] == '-';
  std::string_view body = text;
  if (text[0] == '+' || text[0] == '-') body.remove_prefix(1);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // `std::from_chars` takes a minus sign of its own, so without this check "--5" or "+-5" would
  // pass once the first sign is removed.
  if (!is_decimal_number(body)) return invalid("invalid float literal");
  double value = 0.0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // On a range error `from_chars` leaves `value` untouched, so the result is chosen here: "1e400"
  // reads as infinity and "1e-400" as zero. Neither is a failure.
  if (ec == std::errc::result_out_of_range) {
    value = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || end != body.data() + body.size()) {
    return invalid("invalid float literal");
  }
  // Negating after the conversion keeps the sign of zero: "-0" and "-1e-400" give negative zero.
  return negative ? -value : value;
}

namespace {

// Shared by the signed and unsigned readings. With `allow_minus` false a leading "-" stays in
// `digits` and fails as an invalid digit. Text is read from the left, so the first fault met
// decides the message: "99999999999x" is reported as too large, not as a bad digit.
template <class Int>
vxk::Result<Int> parse_integer(std::string_view text, bool allow_minus) {
  if (text.empty()) return invalid("cannot parse integer from empty string");
  bool negative = false;
  std::string_view digits = text;
  if (digits[0] == '+' || (allow_minus && digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return invalid("invalid digit found in string");
  // Accumulated towards the sign so that the most negative value reads too.
  Int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid("invalid digit found in string");
    Int d = static_cast<Int>(c - '0');
    // For "-2147483648" the value goes from -214748364 to -2147483640 and then to -2147483648,
    // which fits; building it as a positive number would overflow at the last digit. The `||`
    // skips the second step when the multiplication has already overflowed.
    bool overflow = negative ? __builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, d, &value)
                             : __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, d, &value);
    if (overflow) return invalid("number too large to fit in target type");
  }
  return value;
}

}  // namespace

vxk::Result<std::int32_t> parse_i32(std::string_view text) { return parse_integer<std::int32_t>(text, true); }

vxk::Result<std::uint32_t> parse_u32(std::string_view text) { return parse_integer<std::uint32_t>(text, false); }

int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'z')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z')
    v = c - 'A' + 10;
  // A digit too high for the base is refused like any other byte: 'G' is 16, so it gives -1 in
  // base 16 and 16 in base 36. The initial -1 passes through unchanged.
  return v < base ? v : -1;
}

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_char_start));
}

// `pos` must lie inside `text`, as the first byte is read without a check. The returned length is
// at least 1, so a loop that advances by it always ends.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(pos);
  if (b < 0x80) return {b, 1};
  std::size_t need = 0;
  if (b >= 0xC2 && b <= 0xDF)
    need = 1;
  else if (b >= 0xE0 && b <= 0xEF)
    need = 2;
  else if (b >= 0xF0 && b <= 0xF4)
    need = 3;
  // Covers a byte that cannot start a sequence and a sequence cut off by the end of the text; the
  // bounds test must come before the loop reads the following bytes.
  if (need == 0 || pos + need >= text.size()) return {U'\uFFFD', 1};
  // Keeps the lead byte's payload: 5, 4 or 3 bits for one, two or three following bytes. E3 81 82
  // starts with 3, then becomes 0xC1 and finally U+3042.
  char32_t cp = b & (0x3F >> need);
  for (std::size_t k = 1; k <= need; ++k) {
    unsigned char c = byte(pos + k);
    if ((c & 0xC0) != 0x80) return {U'\uFFFD', 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, need + 1};
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Returns a view into `text`, so the caller's buffer must outlive it. Working by character lets it
// remove the three-byte ideographic space U+3000. Malformed bytes decode to U+FFFD, which is not
// white space, and so stop the trimming.
std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, len] = code_point_at(text, begin);
    if (!is_unicode_whitespace(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && !is_char_start(text[start])) --start;
    auto [cp, len] = code_point_at(text, start);
    // The character found must reach exactly to `end`. In a space followed by a stray continuation
    // byte, the backward step lands on the space, whose length of 1 falls short, so both are kept.
    if (start + len != end || !is_unicode_whitespace(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Tabs and the ideographic space stay, unlike with `trim_whitespace`. Text of nothing but spaces
// gives an empty view.
std::string_view trim_spaces(std::string_view text) {
  auto begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Matches are taken from the left without overlap and inserted text is not searched again:
// replacing "aa" by "b" in "aaa" gives "ba".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    auto hit = text.find(from, pos);
    // An empty `from` would match at `pos` for good without advancing it, so the text is returned
    // unchanged.
    if (hit == std::string_view::npos || from.empty()) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string logged_text(std::string_view text, std::size_t max_bytes) {
  const std::string_view head = vxk::utf8_prefix(text, max_bytes);
  std::string out;
  out.reserve(head.size() + 8);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  vxk::walk_utf8(
      bytes,
      [&](std::size_t first, std::size_t end) {
        const auto b = bytes[first];
        // C0 controls, DEL, and the C1 controls (U+0080…U+009F) some terminals obey.
        const bool control =
            (end - first == 1 && (b < 0x20 || b == 0x7f)) || (end - first == 2 && b == 0xC2 && bytes[first + 1] < 0xA0);
        if (!control) {
          out.append(head.substr(first, end - first));
          return;
        }
        const unsigned code = end - first == 1 ? b : bytes[first + 1];
        out += fmt::format("\\u{{{:x}}}", code);
      },
      [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) out += fmt::format("\\x{:02X}", bytes[i]);
      });
  if (head.size() < text.size()) out += "…";
  return out;
}

std::string logged_path(const std::filesystem::path& path) {
  const std::string text = path.string();
  // The limit is the path's own length, so nothing is cut.
  return logged_text(text, text.size());
}

// Nothing is logged when no line was invalid, even if `chart_lines` is 0.
void InvalidLines::log(std::string_view target, const std::filesystem::path& path, std::uint64_t chart_lines) const {
  if (count == 0) return;
  if (chart_lines == 0) {
    vxk::log::error(target, "譜面の行がひとつもないため、譜面として読み込めません。無効な行: {} 行 [{}]", count,
                    logged_path(path));
    return;
  }
  for (const auto& message : first_messages) vxk::log::error(target, "{}", message);
  // Needed just when lines went past the kept ones: with five invalid lines, three messages are
  // followed by one line giving the total of 5 and the first three numbers; with three, the
  // messages alone tell it all.
  if (count > first_numbers.size()) {
    vxk::log::error(target, "無効な行が {} 行あります（{} 行目ほか）。最初の {} 行のほかは記録しません。[{}]", count,
                    fmt::join(first_numbers, ", "), first_numbers.size(), logged_path(path));
  }
}

}  // namespace zscformat
