/*
 * Converts between date texts and 100-nanosecond ticks since 1601, builds English ordinals, and
 * creates textures and a point sampler. Parsing runs a DateTimeParser over the text to collect
 * fields, checks their ranges, then turns them into a day count and saturated ticks. Formatting
 * goes the other way through nanoseconds since 1970 and splits them into a civil date. Both
 * directions use a calendar whose years begin in March, and neither applies a time zone; only
 * now_as_filetime adds the local offset.
 */
#include "utils/utils.hpp"

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>

#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>

namespace zorvan_core::utils {
namespace {

constexpr std::string_view kTarget = "zorvan_core::utils";

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;

// The parse errors, worded like those of the usual calendar libraries.
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kNotEnough = "input is not enough for unique date and time";
// For fields that contradict each other and for days the month lacks, such as 30 February; a day
// of 32 is kOutOfRange instead.
constexpr std::string_view kImpossible = "no possible date and time matching input";
constexpr std::string_view kBadFormat = "bad or unsupported format string";

// Gives every parse failure the same code, E_INVALIDARG, so only the message tells them apart.
vxk::Unexpected parse_error(std::string_view what) { return vxk::fail(vxk::hresult::E_INVALIDARG, std::string(what)); }

/// The fields a format may set; each may be set more than once only with the same value.
struct DateTimeFields {
  // Empty means the format did not set the field, which is different from a field read as 0.
  std::optional<std::int64_t> year, month, day, hour, minute, second;
  // Stays 0 when no fraction was read.
  std::int64_t nanosecond = 0;
};

// Matches the text in one pass without backtracking. It keeps only a view, so the text must
// outlive the parser, and the fields are meaningful only after run has succeeded.
class DateTimeParser {
 public:
  explicit DateTimeParser(std::string_view text) : text_(text) {}

  /// The whole text must match.
  vxk::Result<void> run(std::string_view format) {
    if (auto r = items(format); !r) return r;
    if (pos_ < text_.size()) return parse_error(kTooLong);
    return {};
  }

  const DateTimeFields& fields() const noexcept { return fields_; }

 private:
  // Calls itself for the composite conversions; pos_ and fields_ are members, so the nested call
  // carries on where the outer one stopped.
  vxk::Result<void> items(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
      const char c = format[i];
      if (c != '%') {
        if (auto r = literal(c); !r) return r;
        continue;
      }
      // Steps from the '%' to its letter; a '%' that ends the format is an error.
      if (++i >= format.size()) return parse_error(kBadFormat);
      const std::string_view rest = format.substr(i);
      vxk::Result<void> r;
      switch (rest.front()) {
        case 'Y': r = signed_number(fields_.year); break;
        case 'm': r = number(fields_.month, 1, 2); break;
        case 'd': r = number(fields_.day, 1, 2); break;
        case 'H': r = number(fields_.hour, 1, 2); break;
        case 'M': r = number(fields_.minute, 1, 2); break;
        case 'S': r = number(fields_.second, 1, 2); break;
        case 'F': r = items("%Y-%m-%d"); break;
        case 'T': r = items("%H:%M:%S"); break;
        case 'R': r = items("%H:%M"); break;
        case '%': r = literal('%'); break;
        case '.': {
          // "%.f", "%.3f", "%.6f", "%.9f": the dot and its digits may be left out.
          const std::size_t len = rest.starts_with(".f") ? 2 : fraction_width(rest.substr(1)) ? 3 : 0;
          if (len == 0) return parse_error(kBadFormat);
          // The loop's own ++i takes the last character, so "%.f" advances by 1 here and "%.3f" by
          // 2. The width is not enforced when reading: all four forms accept one or more digits.
          i += len - 1;
          r = optional_dotted_fraction();
          break;
        }
        default: {
          // "%3f", "%6f", "%9f": exactly that many digits.
          const std::size_t width = fraction_width(rest);
          if (width == 0) return parse_error(kBadFormat);
          ++i;
          r = fraction(width, width);
          break;
        }
      }
      if (!r) return r;
    }
    return {};
  }

  /// 3, 6 or 9 for "3f", "6f", "9f" at the start of `s`; 0 otherwise.
  static std::size_t fraction_width(std::string_view s) {
    if (s.size() < 2 || s[1] != 'f') return 0;
    if (s[0] == '3' || s[0] == '6' || s[0] == '9') return static_cast<std::size_t>(s[0] - '0');
    return 0;
  }

  static bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  vxk::Result<void> literal(char c) {
    // White space in the format also matches none at all, so it succeeds even at the end of the
    // text.
    if (is_space(c)) {
      while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
      return {};
    }
    if (pos_ >= text_.size()) return parse_error(kTooShort);
    if (text_[pos_] != c) return parse_error(kInvalid);
    ++pos_;
    return {};
  }

  // Lets a format name a field twice, as "%F %d" does, provided both readings agree.
  static vxk::Result<void> store(std::optional<std::int64_t>& field, std::int64_t value) {
    if (field && *field != value) return parse_error(kImpossible);
    field = value;
    return {};
  }

  /// `min_digits` to `max_digits` decimal digits.
  vxk::Result<void> number(std::optional<std::int64_t>& field, std::size_t min_digits, std::size_t max_digits) {
    if (pos_ >= text_.size()) return parse_error(kTooShort);
    std::int64_t value = 0;
    std::size_t digits = 0;
    // Takes as many digits as allowed, without looking ahead: "%H%M" reads "0930" as 9 and 30, but
    // "930" as 93 and 0, which the range check later refuses.
    while (digits < max_digits && pos_ < text_.size() && is_digit(text_[pos_])) {
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    if (digits < min_digits) return parse_error(pos_ >= text_.size() ? kTooShort : kInvalid);
    return store(field, value);
  }

  /// An optional sign and at least one digit; more than nine digits are out of range.
  vxk::Result<void> signed_number(std::optional<std::int64_t>& field) {
    if (pos_ >= text_.size()) return parse_error(kTooShort);
    bool negative = false;
    if (text_[pos_] == '+' || text_[pos_] == '-') negative = text_[pos_++] == '-';
    // Read into a local first, so that store compares and keeps the signed value rather than the
    // bare magnitude.
    std::optional<std::int64_t> magnitude;
    const std::size_t first = pos_;
    // The tenth digit is read only to notice that the number is too long. Years take every digit
    // that follows, so "%Y%m%d" reads "20240131" as one year and then lacks a month.
    if (auto r = number(magnitude, 1, 10); !r) return r;
    if (pos_ - first > 9 || (pos_ < text_.size() && is_digit(text_[pos_]))) return parse_error(kOutOfRange);
    return store(field, negative ? -*magnitude : *magnitude);
  }

  /// `min_digits` to `max_digits` digits of the fraction of a second; digits past the ninth are read and
  /// dropped.
  vxk::Result<void> fraction(std::size_t min_digits, std::size_t max_digits) {
    std::int64_t nanos = 0;
    std::size_t digits = 0;
    while (digits < max_digits && pos_ < text_.size() && is_digit(text_[pos_])) {
      if (digits < 9) nanos = nanos * 10 + (text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits < min_digits) return parse_error(pos_ >= text_.size() ? kTooShort : kInvalid);
    // Scales to nanoseconds: "25" gives 25 and seven more factors of ten, so 250000000.
    for (std::size_t d = digits; d < 9; ++d) nanos *= 10;
    fields_.nanosecond = nanos;
    return {};
  }

  vxk::Result<void> optional_dotted_fraction() {
    // No dot is a success that consumes nothing; a dot without a digit after it fails in fraction.
    if (pos_ >= text_.size() || text_[pos_] != '.') return {};
    ++pos_;
    return fraction(1, std::numeric_limits<std::size_t>::max());
  }

  std::string_view text_;
  // Index of the next unread byte, at most text_.size().
  std::size_t pos_ = 0;
  DateTimeFields fields_;
};

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, since it indexes the table; the caller checks the range first.
std::int64_t days_in_month(std::int64_t y, std::int64_t m) {
  constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

/// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count as months of the previous year, which puts the leap day at the end
  // of the year.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too: -1 gives era -1, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The month is renumbered from March = 0, and (153 * month + 2) / 5 is the number of days before
  // it: April is 1 and gives 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1970-01-01, era 4 and doe 135080 add up to 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

/// a × b + c, saturating at the bounds of i64.
std::int64_t mul_add_sat(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t product = 0;
  std::int64_t sum = 0;
  // Taken from the operands, because an overflowed product no longer has a reliable sign.
  const bool negative = (a < 0) != (b < 0);
  if (__builtin_mul_overflow(a, b, &product)) {
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  if (__builtin_add_overflow(product, c, &sum)) {
    // An addition overflows only when both terms have the same sign, so the product's sign tells
    // which bound was crossed.
    return product < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return sum;
}

}  // namespace

std::string Utils::to_ordinal(std::uint32_t n) {
  std::string_view suffix = "th";
  // A tens digit of 1 keeps "th": 112 has 11 % 10 = 1 and gives 112th, while 22 has 2 and gives
  // 22nd.
  if ((n / 10) % 10 != 1) {
    switch (n % 10) {
      case 1: suffix = "st"; break;
      case 2: suffix = "nd"; break;
      case 3: suffix = "rd"; break;
      default: break;
    }
  }
  return std::to_string(n).append(suffix);
}

vxk::Result<std::int64_t> Utils::parse_datetime_to_filetime(std::string_view text, std::string_view format) {
  DateTimeParser parser(text);
  if (auto parsed = parser.run(format); !parsed) return std::unexpected(std::move(parsed.error()));
  const DateTimeFields& f = parser.fields();
  // Seconds may be missing and count as 0; the other five fields are required.
  if (!f.year || !f.month || !f.day || !f.hour || !f.minute) return parse_error(kNotEnough);
  const std::int64_t second = f.second.value_or(0);
  // A second of 60 is a leap second: it counts as the first second of the next minute.
  if (*f.month < 1 || *f.month > 12 || *f.day < 1 || *f.day > 31 || *f.hour > 23 || *f.minute > 59 || second > 60) {
    return parse_error(kOutOfRange);
  }
  // Must follow the range check, which guarantees a valid month index. 29 February 2023 passes
  // that check and fails here.
  if (*f.day > days_in_month(*f.year, *f.month)) return parse_error(kImpossible);

  // Exact integer ticks (not through a double, which would be off by up to ~20 ticks today), truncated toward
  // zero like the count of nanoseconds divided by 100.
  const std::int64_t days = days_from_civil(*f.year, *f.month, *f.day) - days_from_civil(1601, 1, 1);
  // With second 60, 23:59:60 gives 86400, which carries into the next day without special
  // handling.
  const std::int64_t seconds_of_day = (*f.hour * 60 + *f.minute) * 60 + second;
  const std::int64_t within_day = seconds_of_day * kTicksPerSecond + f.nanosecond / 100;
  // Years may have nine digits, far more than i64 ticks can hold, hence the saturation.
  std::int64_t ticks = mul_add_sat(days, kTicksPerDay, within_day);
  // Before 1601 the dropped nanoseconds make the sum round down, so one tick is added back to
  // round toward zero. For 1600-12-31 23:59:59.999999950 the sum is -1 and the result 0. A value
  // saturated at the minimum is left alone.
  if (ticks < 0 && ticks != std::numeric_limits<std::int64_t>::min() && f.nanosecond % 100 != 0) ++ticks;
  return ticks;
}

std::string Utils::format_filetime_to_datetime(std::int64_t ticks, std::string_view format) {
  // Through a double, as the stored texts have always been made; saturated at the bounds of i64.
  const double ns_double = static_cast<double>(ticks) * 100.0 - 11644473600.0 * 1e9;
  std::int64_t ns = 0;
  // Converting an out-of-range double to an integer is undefined, so the bounds are tested first.
  // The literal rounds up to 2^63, which itself does not fit; hence >= and not >.
  if (ns_double >= 9223372036854775807.0) {
    ns = std::numeric_limits<std::int64_t>::max();
  } else if (ns_double <= -9223372036854775808.0) {
    ns = std::numeric_limits<std::int64_t>::min();
  } else {
    ns = static_cast<std::int64_t>(ns_double);
  }
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t nanos = ns % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ns becomes second -1
  // with 999999999 ns.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  std::int64_t days = seconds / 86'400;
  std::int64_t second_of_day = seconds % 86'400;
  // The same borrow for days: second -1 becomes 23:59:59 of day -1, which is 1969-12-31.
  if (second_of_day < 0) {
    second_of_day += 86'400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  // The inverse of days_from_civil. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and
  // mp 10, which is 1 January 1970.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days counted so far, so that dividing by 365 yields the year of the era, 0
  // to 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they get the 1 back.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the end of the format is copied as it is.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    const std::string_view rest = format.substr(i + 1);
    switch (rest.front()) {
      case 'Y': out += fmt::format("{:04}", year); break;
      case 'm': out += fmt::format("{:02}", month); break;
      case 'd': out += fmt::format("{:02}", day); break;
      case 'H': out += fmt::format("{:02}", second_of_day / 3600); break;
      case 'M': out += fmt::format("{:02}", second_of_day / 60 % 60); break;
      case 'S': out += fmt::format("{:02}", second_of_day % 60); break;
      case '%': out += '%'; break;
      case '.':
        if (rest.size() >= 3 && rest[2] == 'f' && (rest[1] == '3' || rest[1] == '6' || rest[1] == '9')) {
          const int width = rest[1] - '0';
          std::int64_t fraction = nanos;
          // Cuts digits off without rounding; the zero padding below keeps the place value, so
          // 5000000 ns at width 3 gives ".005".
          for (int k = width; k < 9; ++k) fraction /= 10;
          out += fmt::format(".{:0{}}", fraction, width);
          // Skips the width digit and the 'f'; the ++i after the switch skips the dot.
          i += 2;
          break;
        }
        [[fallthrough]];
      // Unknown conversions are copied unchanged, not refused. That includes "%F", "%T" and "%.f",
      // which the parser accepts.
      default:
        out += '%';
        out += rest.front();
        break;
    }
    ++i;
  }
  return out;
}

std::int64_t Utils::now_as_filetime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const std::int64_t utc_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // tm_gmtoff is the offset east of UTC in seconds at this moment, daylight saving included; nine
  // hours ahead adds 32400 s.
  const std::int64_t local_ns = utc_ns + static_cast<std::int64_t>(local.tm_gmtoff) * 1'000'000'000;
  return local_ns / 100 + kUnixEpochTicks;
}

vxk::Result<vxk::graphics::Texture2D> Utils::create_texture_from_file(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view display_name,
    const vxk::MaskablePath& path) {
  // The unmasked path opens the file, while the log line below gets the masked one.
  const auto file = vxk::localized_path(vxk::fs_path_of_text(path.unmasked()));
  auto texture = vxk::graphics::Texture2D::from_file(graphics, file);
  if (!texture) {
    vxk::log::error(kTarget, "テクスチャ '{}' の生成に失敗しました。[{}]", display_name, path.masked());
    return std::unexpected(std::move(texture.error()));
  }
  return texture;
}

vxk::Result<std::shared_ptr<vxk::graphics::SamplerState>> Utils::create_sample_state_for_scaled_image(
    const std::shared_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>>& graphics) {
  using namespace vxk::graphics;
  // The read guard lives until the function returns, so the system stays locked for reading while
  // the sampler is created.
  const auto system = graphics->read();

  SamplerDesc desc;
  desc.filter = Filter::MinMagMipPoint;
  desc.address_u = AddressMode::Clamp;
  desc.address_v = AddressMode::Clamp;
  desc.address_w = AddressMode::Clamp;
  desc.mip_lod_bias = 0.0f;
  // Point filtering does not use this value, nor the comparison function; the border colour
  // matters only with border addressing.
  desc.max_anisotropy = 2;
  desc.comparison_func = ComparisonFunc::Never;
  for (float& c : desc.border_color) c = 0.0f;
  // The widest range of floats, so the level of detail is not clamped.
  desc.min_lod = -std::numeric_limits<float>::max();
  desc.max_lod = std::numeric_limits<float>::max();

  auto sampler =
      system->with_multithread_lock([&](ImmediateContext&) { return system->device()->create_sampler_state(desc); });
  if (!sampler) {
    vxk::log::error(kTarget, "サンプルステートの生成に失敗しました。{}", sampler.error());
    return std::unexpected(std::move(sampler.error()));
  }
  // A success that carries a null pointer becomes an error, so a caller that gets a value can use
  // it without a null check.
  if (!*sampler) return vxk::fail(vxk::hresult::E_POINTER, "E_POINTER");
  return std::move(*sampler);
}

}  // namespace zorvan_core::utils
