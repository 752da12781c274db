#pragma once
// A throw-away data folder registered as "$(AppData)" for the store tests, with helpers that build database
// files from our own SQL and read them back. Header only.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/sqlite_db.hpp>

namespace zorvan_core::test {

namespace fs = std::filesystem;

/// One value of a result row as text ("NULL" for NULL), enough to compare rows.
using Row = std::vector<std::string>;

class TempAppData {
 public:
  TempAppData() : dir_(fs::temp_directory_path() / ("zorvan_db_test_" + vxk::random_id_text())) {
    fs::create_directories(dir_);
    vxk::FolderVariables::set("AppData", dir_.string());
  }
  ~TempAppData() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  TempAppData(const TempAppData&) = delete;
  TempAppData& operator=(const TempAppData&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path record_db() const { return dir_ / "RecordDB.sqlite3"; }
  fs::path score_db() const { return dir_ / "ScoreDB.sqlite3"; }

  /// Writes a file under the folder and returns its path.
  fs::path write_file(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  /// The backups made beside a database file.
  std::vector<fs::path> backups_of(const fs::path& db) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(db.filename().string() + ".bak-") && !name.ends_with("-journal"))
        out.push_back(entry.path());
    }
    return out;
  }

 private:
  fs::path dir_;
};

inline vxk::sqlite::Connection connect(const fs::path& path) {
  auto c = vxk::sqlite::Connection::open(path);
  if (!c) throw std::runtime_error(c.error().to_string());
  return std::move(*c);
}

/// Runs statements that bind nothing.
inline void exec(const fs::path& path, const std::string& sql) {
  auto c = connect(path);
  auto done = c.execute_batch(sql);
  ASSERT_TRUE(done) << done.error().to_string() << "\n" << sql;
}

/// Every row of a query, each value as text.
inline std::vector<Row> rows(const fs::path& path, const std::string& sql) {
  auto c = connect(path);
  auto s = c.prepare(sql);
  if (!s) throw std::runtime_error(s.error().to_string());
  std::vector<Row> out;
  while (true) {
    auto r = s->step();
    if (!r) throw std::runtime_error(r.error().to_string());
    if (!*r) break;
    Row row;
    for (int i = 0; i < s->column_count(); ++i) row.push_back(s->column_is_null(i) ? "NULL" : s->column_text(i));
    out.push_back(std::move(row));
  }
  return out;
}

inline std::int64_t user_version(const fs::path& path) { return std::stoll(rows(path, "PRAGMA user_version")[0][0]); }

/// The column names of a table, in order.
inline std::vector<std::string> columns(const fs::path& path, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& r : rows(path, "PRAGMA table_info(" + table + ")")) out.push_back(r[1]);
  return out;
}

inline std::vector<std::string> tables(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& r : rows(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
    out.push_back(r[0]);
  return out;
}

}  // namespace zorvan_core::test
