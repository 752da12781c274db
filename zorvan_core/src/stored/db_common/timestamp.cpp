#include "stored/db_common/timestamp.hpp"

#include <vxk/core/log.hpp>

#include "stored/db_common/row.hpp"
#include "utils/utils.hpp"

namespace zorvan_core::stored::db_common {

vxk::Result<std::int64_t> read_timestamp(const vxk::sqlite::Statement& row, int column, std::string_view log_target) {
  auto text = read_text(row, column);
  if (!text) return std::unexpected(text.error());
  using zorvan_core::utils::Utils;
  if (auto ticks = Utils::parse_datetime_to_filetime(*text, "%m/%d/%Y %H:%M:%S%.6f")) return *ticks;
  auto ticks = Utils::parse_datetime_to_filetime(*text, "%Y-%m-%d %H:%M:%S%.6f");
  if (ticks) return *ticks;
  vxk::log::error(log_target, "Timestamp の解析に失敗しました。{}", ticks.error().message());
  return 0;
}

std::string format_timestamp(std::int64_t ticks) {
  return zorvan_core::utils::Utils::format_filetime_to_datetime(ticks, "%Y-%m-%d %H:%M:%S%.6f");
}

}  // namespace zorvan_core::stored::db_common
