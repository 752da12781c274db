#pragma once
// What the chart readers share: chart text decoding, whole-file reads, chart file references on disk, the
// number readings and the small text routines of both chart formats.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/platform.hpp>

namespace zscformat {

/// Chart bytes to text: the encoding is guessed (favouring Japanese), a byte-order mark overrides the guess,
/// malformed bytes become U+FFFD and every line ends with LF alone. Never fails.
vxk::DecodedText decode_chart_text(std::span<const std::uint8_t> bytes);
vxk::DecodedText decode_chart_text(std::string_view bytes);

/// Reads a whole chart file and decodes it. A read failure is logged and returned.
vxk::Result<vxk::DecodedText> read_chart_text(const std::filesystem::path& path);

/// Reads a whole file. The failure names the call that failed ("open: No such file or directory").
vxk::Result<std::string> read_whole_file(const std::filesystem::path& path);

/// The text after the last dot of the file name, lower-cased; "" without one.
std::string lower_extension(const std::filesystem::path& path);

/// A file reference as charts write it (`\` separators) as a path.
std::filesystem::path normalize_chart_path(std::string_view reference);

/// A chart's file reference resolved against `base`: `\` is a separator, and when the exact name does not
/// exist each missing component is looked up as `vxk::find_written_entry` does: in the chart's own text
/// encoding (`text_encoding`, as decoding the chart found it) and without regard to letter case. An absolute
/// reference ignores `base`. A reference that cannot be found is returned as it would lie under `base`.
std::filesystem::path resolve_chart_path(const std::filesystem::path& base, std::string_view reference,
                                         std::string_view text_encoding = {});

// Number readings. Each fails with E_INVALIDARG.

/// A decimal real number: optional sign, digits with an optional point and fraction, an optional exponent;
/// inf, infinity and nan in any case. Failure texts: "cannot parse float from empty string" for an empty
/// text, "invalid float literal" otherwise.
vxk::Result<double> parse_f64(std::string_view text);
/// Optional "+" or "-", then decimal digits only, within 32 bits.
vxk::Result<std::int32_t> parse_i32(std::string_view text);
/// Optional "+", then decimal digits only, within 32 bits.
vxk::Result<std::uint32_t> parse_u32(std::string_view text);

// Text routines.

/// The value of an ASCII digit in `base` (up to 36, letters in either case); -1 for any other byte.
int digit_value(char c, int base);
/// True when `b` is not a UTF-8 continuation byte.
inline bool is_char_start(char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }
/// The number of characters (bytes that start a UTF-8 sequence).
std::size_t char_count(std::string_view text);
/// The character at byte `pos` and its length in bytes; a malformed byte reads as U+FFFD of length 1.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t pos);
/// Unicode white space (the White_Space property).
bool is_unicode_whitespace(char32_t c);
/// `text` without Unicode white space at either end.
std::string_view trim_whitespace(std::string_view text);
/// `text` without ASCII spaces at either end.
std::string_view trim_spaces(std::string_view text);
/// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);
/// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace zscformat
