#pragma once
// The `Timestamp` column of play records: ticks in memory, a date-time text in the table.
#include <cstdint>
#include <string>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>

namespace zorvan_core::stored::db_common {

/// Reads the column as text and converts it to ticks, month-first ("%m/%d/%Y %H:%M:%S%.6f") or else
/// year-first ("%Y-%m-%d %H:%M:%S%.6f"). A text in neither form is logged ("Timestamp の解析に失敗しました。"
/// and the second parse error) and gives 0; only a column that is not text fails.
vxk::Result<std::int64_t> read_timestamp(const vxk::sqlite::Statement& row, int column, std::string_view log_target);

/// Reads a date-time text as the stores always have: the nanoseconds since 1970 (which must fit i64, so
/// 1677-09-21 00:12:43.145224192 to 2262-04-11 23:47:16.854775807) plus 11644473600 s, divided by 100 in a
/// double and cut toward zero. The last digits may differ from the exact count; the stored texts rely on it.
vxk::Result<std::int64_t> parse_stored_datetime(std::string_view text, std::string_view format);

/// The text written for the ticks: "%Y-%m-%d %H:%M:%S%.6f".
std::string format_timestamp(std::int64_t ticks);

}  // namespace zorvan_core::stored::db_common
