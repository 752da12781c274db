#pragma once
// Typed reading of one column of a result row, by position, with the storage classes each type accepts:
// text only from valid UTF-8 TEXT, floats from INTEGER or REAL, integers only from INTEGER within their range;
// NULL only where the value is optional. A failure names the column and the rule it broke.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <optional>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/sqlite_db.hpp>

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

/// Reads consecutive columns from `first` on as unsigned 32-bit values into the fields, in order.
vxk::Result<void> read_u32s(const vxk::sqlite::Statement& row, int first, std::initializer_list<std::uint32_t*> fields);
/// Binds each named unsigned 32-bit value, in order; the first failure ends the binding.
vxk::Result<void> bind_u32s(vxk::sqlite::Statement& statement,
                            std::initializer_list<std::pair<const char*, std::uint32_t>> values);

/// Reads columns in the order of its calls and keeps the first failure; after a failure nothing more is read.
class RowReader {
 public:
  explicit RowReader(const vxk::sqlite::Statement& row) noexcept : row_(row) {}

  template <class T, class Reader>
  RowReader& read(T& field, Reader reader, int column) {
    if (error_) return *this;
    auto value = reader(row_, column);
    if (!value) {
      error_ = std::move(value.error());
    } else {
      field = std::move(*value);
    }
    return *this;
  }

  /// The record, or the first failure.
  template <class Record>
  vxk::Result<Record> finish(Record&& record) {
    if (error_) return std::unexpected(std::move(*error_));
    return std::forward<Record>(record);
  }

 private:
  const vxk::sqlite::Statement& row_;
  std::optional<vxk::Error> error_;
};

/// Number of rows the last statement on the connection changed.
std::int64_t changes(const vxk::sqlite::Connection& connection);
/// The same, for the connection of a statement.
std::int64_t changes_of(const vxk::sqlite::Statement& statement);

}  // namespace zorvan_core::stored::db_common
