#pragma once
// The YAML 1.2 core-schema grammar of plain scalars as the stored files read and write them: null, flags,
// integers in their decimal, 0x, 0o and 0b notations, and reals, plus the text forms the writer emits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvan_core::stored::yaml {

/// "", "~", "null", "Null", "NULL".
bool is_null_text(std::string_view text) noexcept;

/// true/True/TRUE, false/False/FALSE; anything else is no flag.
std::optional<bool> parse_bool(std::string_view text) noexcept;

/// An integer scalar: its sign and magnitude. `overflow` is set when the magnitude does not fit in 64 bits
/// (the notation is still an integer's).
struct IntegerText {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool overflow = false;
};

/// Digits with a leading zero ("020"): in YAML 1.2 such a plain scalar is a text, not a number.
bool digits_but_not_number(std::string_view text) noexcept;

/// An optional sign, then decimal digits without a leading zero, or 0x / 0o / 0b with digits of that base
/// (no sign after the prefix).
std::optional<IntegerText> parse_integer(std::string_view text) noexcept;

/// A real: one leading plus dropped, .inf / -.inf / .nan in their three spellings, otherwise a finite
/// decimal literal (".5", "5.", "1e-3" and integers included). Overflowing literals are no real.
std::optional<double> parse_f64(std::string_view text) noexcept;

/// The shortest text that reads back as the same value, always with a decimal point or an exponent
/// ("1.0", "0.0498", "1e+300"); ".inf", "-.inf" and ".nan" for the non-finite values.
std::string f64_yaml_text(double value);

/// The integer's text as a message shows it ("-1", "4294967296"); `literal` stands in when it overflowed.
std::string integer_text(const IntegerText& value, std::string_view literal);

/// A value as a repair line shows it: a long one (a name of megabytes, a number of 300 digits) is cut to its
/// first 40 bytes, with its size ("xxxx… (5242880 bytes)").
std::string shown_value(std::string_view text);

/// True when a plain scalar with this text would read as something other than a text (null, flag,
/// integer, real, or digits with a leading zero): the writer quotes such texts.
bool plain_text_needs_quotes(std::string_view text) noexcept;

/// True for the words YAML 1.1 tools read as flags ("Off", "yes", "N" …) though our reader takes them as
/// text: written plain they would change type when the file passes through such a tool.
bool yaml11_reads_as_bool(std::string_view text) noexcept;

/// While one lives, a settings file's value that cannot be read costs only itself, not the whole file, and
/// each change is added to `changes` as "<key>: <value> → <corrected value>":
/// - an integer value on its thread that is a number but not one its type holds (a negative count, an
///   overflow, a real such as -1e308) reads as the type's nearest bound; the record's own range check then
///   brings the value within the key's bounds;
/// - a value of another type (a text where a number is read, a list where a flag is, an unknown name) keeps
///   the record's default, and an entry of a list or map that cannot be read is left out ("→ -")
///   (`yaml::read_or_repair`).
/// Scopes do not nest.
class RangeRepairs {
 public:
  explicit RangeRepairs(std::vector<std::string>& changes);
  ~RangeRepairs();
  RangeRepairs(const RangeRepairs&) = delete;
  RangeRepairs& operator=(const RangeRepairs&) = delete;

  /// Where this thread's repairs go; none outside a scope.
  static std::vector<std::string>* active() noexcept;

 private:
  std::vector<std::string>* previous_;
};

}  // namespace zorvan_core::stored::yaml
