#pragma once
// What the chart readers share: chart text decoding, whole-file reads, chart file references on disk, the
// number readings and the small text routines of both chart formats.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What a chart puts into the log.

/// A text from a chart as a log line quotes it: at most `max_bytes` of whole characters ("…" after a cut), a
/// control character written as \u{1b}, a byte that is no UTF-8 as \xNN, so that a line of random bytes
/// neither floods the log nor writes control codes into it.
std::string logged_text(std::string_view text, std::size_t max_bytes = 120);
/// A chart's path as a log line names it: whole, its control characters and stray bytes written as escapes.
std::string logged_path(const std::filesystem::path& path);

/// The lines of one chart load that hold no chart line at all (random bytes, another format): counted, the
/// first few kept with what was wrong with them, and told once the whole file is read (`log`).
struct InvalidLines {
  /// How many are told one by one.
  static constexpr std::size_t kLogged = 3;
  std::uint64_t count = 0;
  std::vector<std::int64_t> first_numbers;
  std::vector<std::string> first_messages;

  /// Counts the line `number`; one of the first `kLogged` keeps the message `message()` makes.
  template <class Message>
  void add(std::int64_t number, Message&& message) {
    ++count;
    if (first_numbers.size() >= kLogged) return;
    first_numbers.push_back(number);
    first_messages.push_back(message());
  }
  /// Logs them under `target` once the file `path` is read. A file with `chart_lines` lines that read as a
  /// chart's: the kept messages, then, past them, the count with the first line numbers. A file without any
  /// is no chart: one line with its name and why, and nothing of its bytes.
  void log(std::string_view target, const std::filesystem::path& path, std::uint64_t chart_lines) const;
};

}  // namespace zscformat
