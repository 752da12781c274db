/*
 * Turns stored date text into 100-nanosecond ticks and back. `read_timestamp` tries the
 * month-first form, then the year-first one that `format_timestamp` writes; text that fits neither
 * is logged and read as 0, so a bad date does not fail the row.
 */
#include "stored/db_common/timestamp.hpp"

#include <vxk/src/core/log.hpp>

#include "stored/db_common/row.hpp"
#include "utils/utils.hpp"

namespace zorvan_core::stored::db_common {

vxk::Result<std::int64_t> parse_stored_datetime(std::string_view text, std::string_view format) {
  using zorvan_core::utils::Utils;
  auto exact = Utils::parse_datetime_to_filetime(text, format);
  if (!exact) return exact;
  std::int64_t since_1970 = 0;
  std::int64_t ns = 0;
  // Nanoseconds in 64 bits reach about 292 years either side of 1970; a date beyond that fails
  // here.
  if (__builtin_sub_overflow(*exact, zorvan_core::utils::kUnixEpochTicks, &since_1970) ||
      __builtin_mul_overflow(since_1970, std::int64_t{100}, &ns)) {
    return vxk::fail(vxk::hresult::E_INVALIDARG, "value out of range");
  }
  // The sum is rounded as a double: near 1.3e19 neighbouring values lie 2048 apart, so the result
  // can differ from `exact` by about ten ticks.
  return static_cast<std::int64_t>((static_cast<double>(ns) + 11644473600.0 * 1e9) / 100.0);
}

vxk::Result<std::int64_t> read_timestamp(const vxk::sqlite::Statement& row, int column, std::string_view log_target) {
  auto text = read_text(row, column);
  if (!text) return std::unexpected(text.error());
  if (auto ticks = parse_stored_datetime(*text, "%m/%d/%Y %H:%M:%S%.6f")) return *ticks;
  auto ticks = parse_stored_datetime(*text, "%Y-%m-%d %H:%M:%S%.6f");
  if (ticks) return *ticks;
  vxk::log::error(log_target, "Timestamp の解析に失敗しました。{}", ticks.error().message());
  return 0;
}

std::string format_timestamp(std::int64_t ticks) {
  return zorvan_core::utils::Utils::format_filetime_to_datetime(ticks, "%Y-%m-%d %H:%M:%S%.6f");
}

}  // namespace zorvan_core::stored::db_common
