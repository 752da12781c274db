#include "stored/db_common/store_file.hpp"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <system_error>
#include <utility>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

namespace zorvan_core::stored::db_common {

namespace {

std::filesystem::path free_backup_name(const std::filesystem::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path.string() + ".bak-" + stamp;
  std::filesystem::path candidate = base;
  std::error_code ec;
  for (int n = 1;
       std::filesystem::exists(candidate, ec) || std::filesystem::exists(candidate.string() + "-journal", ec); ++n) {
    candidate = base + "-" + std::to_string(n);
  }
  return candidate;
}

vxk::MutexEx<std::vector<SetAsideStore>>& set_aside_stores() {
  static vxk::MutexEx<std::vector<SetAsideStore>> stores;
  return stores;
}

}  // namespace

std::vector<SetAsideStore> take_set_aside_stores() { return std::exchange(*set_aside_stores().lock(), {}); }

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view log_target) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;

  // Hold the file exclusively while it is renamed, so that no other connection is in the middle of writing
  // it; a file that is in use stays where it is and is tried again at the next start.
  auto guard = vxk::sqlite::Connection::open(path);
  if (guard) {
    if (auto locked = guard->execute_batch("BEGIN EXCLUSIVE"); !locked && last_error_is_busy(*guard)) {
      vxk::log::error(log_target, "データベースファイルが使用中のため、退避しませんでした。{} [{}]",
                      locked.error().message(), vxk::FolderVariables::mask(path.string()));
      return std::nullopt;
    }
  }

  const std::filesystem::path backup = free_backup_name(path);
  std::filesystem::rename(path, backup, ec);
  if (ec) {
    vxk::log::error(log_target, "データベースファイルの退避に失敗しました。{} [{}]", ec.message(),
                    vxk::FolderVariables::mask(path.string()));
    return std::nullopt;
  }
  const std::filesystem::path journal = path.string() + "-journal";
  if (std::filesystem::exists(journal, ec)) {
    std::filesystem::rename(journal, backup.string() + "-journal", ec);
  }
  vxk::log::warn(log_target, "データベースファイルを退避しました。[{}]", vxk::FolderVariables::mask(backup.string()));
  set_aside_stores().lock()->push_back({path.filename().string(), backup.filename().string()});
  return backup;
}

std::optional<std::filesystem::path> set_aside_if_damaged(const std::filesystem::path& path,
                                                          std::string_view log_target) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::string finding;
  {
    auto connection = vxk::sqlite::Connection::open(path);
    if (!connection) return std::nullopt;  // the open's own failure is logged where the store is opened
    auto check = connection->prepare("PRAGMA quick_check");
    vxk::Result<bool> row = check ? check->step() : vxk::Result<bool>(std::unexpected(check.error()));
    if (row && *row) {
      finding = check->column_text(0);
      if (finding == "ok") return std::nullopt;
    } else if (!last_error_is_corrupt(*connection)) {
      return std::nullopt;  // busy or out of reach: not a sign of damage
    } else {
      finding = row ? std::string("no result") : row.error().message();
    }
  }
  vxk::log::warn(log_target, "データベースファイルが壊れています。退避して新しく作り直します。{} [{}]", finding,
                 vxk::FolderVariables::mask(path.string()));
  return move_aside(path, log_target);
}

bool last_error_is_corrupt(const vxk::sqlite::Connection& connection) {
  const int code = sqlite3_errcode(connection.handle()) & 0xFF;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

bool last_error_is_busy(const vxk::sqlite::Connection& connection) {
  const int code = sqlite3_errcode(connection.handle()) & 0xFF;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace zorvan_core::stored::db_common
