/*
 * Reads typed values from SQLite result rows and binds values to named parameters, reporting a
 * wrong type, range or encoding as an error where SQLite would convert silently. A reader first
 * goes through column_type, which checks the index, and only then fetches the value; the integer
 * readers share integer_in and differ in their bounds. The readers look at the statement's current
 * row, so a step must have produced one. The first error ends a call and is passed on.
 */
#include "stored/db_common/row.hpp"

#include <sqlite3.h>

#include <limits>
#include <string_view>

namespace zorvan_core::stored::db_common {

namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    // SQLITE_NULL has no case of its own and lands here.
    default: return "Null";
  }
}

/// The storage class of the column, or an index error.
vxk::Result<int> column_type(const vxk::sqlite::Statement& row, int column) {
  // SQLite leaves the result for an index outside the row undefined, so the index is tested before
  // the call.
  if (column < 0 || column >= row.column_count()) {
    return vxk::fail(vxk::hresult::E_FAIL, fmt::format("Invalid column index: {}", column));
  }
  // Has to be asked before the value is fetched: once a fetch has converted the value, SQLite no
  // longer defines the reported type.
  return sqlite3_column_type(row.raw(), column);
}

vxk::Unexpected wrong_type(int column, int type) {
  return vxk::fail(vxk::hresult::E_FAIL, fmt::format("Invalid column type {} at index: {}", type_name(type), column));
}

vxk::Unexpected out_of_range(int column, std::int64_t value) {
  return vxk::fail(vxk::hresult::E_FAIL, fmt::format("Integral value out of range at index {}: {}", column, value));
}

// Decodes one character per pass: the lead byte gives the number n of continuation bytes and the
// top bits of cp, and each continuation byte adds six bits. E3 81 82 starts with n = 2 and cp = 3,
// then cp becomes 0xC1 and 0x3042. An empty text is valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      // A continuation byte (80 to BF) without a lead, or a byte from F8 up, cannot start a
      // character.
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      // Refuses a sequence cut off by the end of the text, and keeps the read of s[i + k] within
      // bounds.
      if (i + k >= s.size()) return false;
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      // C0 80 ends here with cp = 0, too small for two bytes; ED A0 80 does with cp = 0xD800, a
      // surrogate.
      return false;
    }
    i += n + 1;
  }
  return true;
}

// SQLite does not check the encoding of text it stores, so a TEXT value may still hold bytes that
// are not UTF-8. The caller has already checked index and type.
vxk::Result<std::string> text_of(const vxk::sqlite::Statement& row, int column) {
  std::string text = row.column_text(column);
  if (!is_valid_utf8(text)) {
    return vxk::fail(vxk::hresult::E_NO_UNICODE_TRANSLATION, fmt::format("Invalid UTF-8 text at index: {}", column));
  }
  return text;
}

// Both bounds are inclusive. The stored type must be INTEGER itself: a real 3.0 or a text "3" is
// refused, not converted.
vxk::Result<std::int64_t> integer_in(const vxk::sqlite::Statement& row, int column, std::int64_t min,
                                     std::int64_t max) {
  auto type = column_type(row, column);
  if (!type) return std::unexpected(type.error());
  if (*type != SQLITE_INTEGER) return wrong_type(column, *type);
  const std::int64_t value = row.column_int64(column);
  if (value < min || value > max) return out_of_range(column, value);
  return value;
}

}  // namespace

vxk::Result<std::string> read_text(const vxk::sqlite::Statement& row, int column) {
  auto type = column_type(row, column);
  if (!type) return std::unexpected(type.error());
  if (*type != SQLITE_TEXT) return wrong_type(column, *type);
  return text_of(row, column);
}

// Only NULL gives an empty optional; a stored empty text comes back as a string of length zero.
vxk::Result<std::optional<std::string>> read_optional_text(const vxk::sqlite::Statement& row, int column) {
  auto type = column_type(row, column);
  if (!type) return std::unexpected(type.error());
  if (*type == SQLITE_NULL) return std::optional<std::string>{};
  if (*type != SQLITE_TEXT) return wrong_type(column, *type);
  auto text = text_of(row, column);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

vxk::Result<double> read_f64(const vxk::sqlite::Statement& row, int column) {
  auto type = column_type(row, column);
  if (!type) return std::unexpected(type.error());
  // A whole number may be stored as INTEGER, so it is accepted too; beyond 2^53 in magnitude the
  // conversion may round.
  if (*type == SQLITE_INTEGER) return static_cast<double>(row.column_int64(column));
  if (*type == SQLITE_FLOAT) return row.column_double(column);
  return wrong_type(column, *type);
}

vxk::Result<std::optional<double>> read_optional_f64(const vxk::sqlite::Statement& row, int column) {
  auto type = column_type(row, column);
  if (!type) return std::unexpected(type.error());
  // NULL is taken out first, because read_f64 would report it as a wrong type.
  if (*type == SQLITE_NULL) return std::optional<double>{};
  auto value = read_f64(row, column);
  if (!value) return std::unexpected(value.error());
  return std::optional<double>(*value);
}

vxk::Result<std::int64_t> read_i64(const vxk::sqlite::Statement& row, int column) {
  return integer_in(row, column, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

vxk::Result<std::int32_t> read_i32(const vxk::sqlite::Statement& row, int column) {
  auto value =
      integer_in(row, column, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  if (!value) return std::unexpected(value.error());
  // Loses nothing, since integer_in has already held the value to the 32-bit range.
  return static_cast<std::int32_t>(*value);
}

// The value is compared as 64 bits before it is narrowed: 4294967295 passes, while -1 and
// 4294967296 are errors instead of wrapping round.
vxk::Result<std::uint32_t> read_u32(const vxk::sqlite::Statement& row, int column) {
  auto value = integer_in(row, column, 0, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint32_t>(*value);
}

namespace {
vxk::Result<int> index_of(const vxk::sqlite::Statement& statement, const char* name) {
  return statement.parameter_index(name);
}
}  // namespace

vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, std::int64_t value) {
  auto index = index_of(statement, name);
  if (!index) return std::unexpected(index.error());
  return statement.bind(*index, value);
}

vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, double value) {
  auto index = index_of(statement, name);
  if (!index) return std::unexpected(index.error());
  return statement.bind(*index, value);
}

vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, const std::string& text) {
  auto index = index_of(statement, name);
  if (!index) return std::unexpected(index.error());
  return statement.bind(*index, std::string_view(text));
}

vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name, const std::optional<double>& value) {
  auto index = index_of(statement, name);
  if (!index) return std::unexpected(index.error());
  // An empty optional becomes NULL, which read_optional_f64 turns back into an empty optional; 0.0
  // stays a number.
  return value ? statement.bind(*index, *value) : statement.bind_null(*index);
}

vxk::Result<void> bind_named(vxk::sqlite::Statement& statement, const char* name,
                             const std::optional<std::string>& value) {
  auto index = index_of(statement, name);
  if (!index) return std::unexpected(index.error());
  return value ? statement.bind(*index, std::string_view(*value)) : statement.bind_null(*index);
}

// Takes consecutive columns starting at first, so the order of the fields must match the order of
// the selected columns. On an error the fields before the failing column have already been
// overwritten.
vxk::Result<void> read_u32s(const vxk::sqlite::Statement& row, int first,
                            std::initializer_list<std::uint32_t*> fields) {
  int column = first;
  for (std::uint32_t* field : fields) {
    auto value = read_u32(row, column++);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  return {};
}

vxk::Result<void> bind_u32s(vxk::sqlite::Statement& statement,
                            std::initializer_list<std::pair<const char*, std::uint32_t>> values) {
  for (const auto& [name, value] : values) {
    // Stops at the first failure, with the names before it already bound.
    if (auto bound = bind_named(statement, name, value); !bound) return bound;
  }
  return {};
}

// Counts the rows of the connection's latest completed INSERT, UPDATE or DELETE, so it must be
// read before another one runs.
std::int64_t changes(const vxk::sqlite::Connection& connection) { return sqlite3_changes64(connection.handle()); }

// The count belongs to the connection the statement was prepared on, not to the statement: a later
// write through the same connection replaces it.
std::int64_t changes_of(const vxk::sqlite::Statement& statement) {
  return sqlite3_changes64(sqlite3_db_handle(statement.raw()));
}

}  // namespace zorvan_core::stored::db_common
