#pragma once
// Typed reading of one column of a result row, by position, with the storage classes each type accepts:
// text only from valid UTF-8 TEXT, floats from INTEGER or REAL, integers only from INTEGER within their range;
// NULL only where the value is optional. A failure names the column and the rule it broke.
#include <cstdint>
#include <optional>
#include <string>

#include <vxk/core/error.hpp>
#include <vxk/core/sqlite_db.hpp>

namespace zorvan_core::stored::db_common {

vxk::Result<std::string> read_text(const vxk::sqlite::Statement& row, int column);
vxk::Result<std::optional<std::string>> read_optional_text(const vxk::sqlite::Statement& row, int column);
vxk::Result<double> read_f64(const vxk::sqlite::Statement& row, int column);
vxk::Result<std::optional<double>> read_optional_f64(const vxk::sqlite::Statement& row, int column);
vxk::Result<std::int64_t> read_i64(const vxk::sqlite::Statement& row, int column);
vxk::Result<std::int32_t> read_i32(const vxk::sqlite::Statement& row, int column);
vxk::Result<std::uint32_t> read_u32(const vxk::sqlite::Statement& row, int column);

/// Binds a value to the named parameter (":Key"); an unknown name is an error.
vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, std::int64_t value);
vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, double value);
vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, const std::string& text);
vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, const std::optional<double>& value);
vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name,
                             const std::optional<std::string>& value);
inline vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, std::uint32_t value) {
  return bind_named(statement, name, static_cast<std::int64_t>(value));
}
inline vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, std::int32_t value) {
  return bind_named(statement, name, static_cast<std::int64_t>(value));
}

/// Number of rows the last statement on the connection changed.
std::int64_t changes(const vxk::sqlite::Connection& connection);

}  // namespace zorvan_core::stored::db_common
