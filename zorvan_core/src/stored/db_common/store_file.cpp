#include "stored/db_common/store_file.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <utility>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

#include "stored/yaml/stored_file.hpp"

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

void note_set_aside(SetAsideStore file) {
  auto stores = set_aside_stores().lock();
  const bool told = file.left_in_place && std::ranges::any_of(*stores, [&](const SetAsideStore& s) {
                      return s.file_name == file.file_name && s.left_in_place;
                    });
  if (!told) stores->push_back(std::move(file));
}

namespace {

/// What `move_aside_because` did with the file.
struct Moved {
  std::optional<std::filesystem::path> backup;
  /// An empty file was removed instead: it held nothing to keep.
  bool removed = false;
};

/// `move_aside`, telling the player why (`reason_words`); with `while_empty`, only a file still empty once it
/// is held (another connection may have just made it), which is removed rather than kept.
Moved move_aside_because(const std::filesystem::path& path, std::string_view log_target, std::string_view reason_words,
                         bool while_empty) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};

  // Hold the file exclusively while it is renamed, so that no other connection is in the middle of writing
  // it; a file that is in use stays where it is and is tried again at the next start. Only a regular file is
  // opened for that: SQLite's read of a FIFO would wait for good.
  struct stat st {};
  const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::optional<vxk::sqlite::Connection> guard;
  if (regular) {
    if (auto opened = vxk::sqlite::Connection::open(path)) guard.emplace(std::move(*opened));
  }
  if (guard) {
    if (auto locked = guard->execute_batch("BEGIN EXCLUSIVE"); !locked && last_error_is_busy(*guard)) {
      vxk::log::error(log_target, "データベースファイルが使用中のため、退避しませんでした。{} [{}]",
                      locked.error().message(), vxk::FolderVariables::mask(path.string()));
      return {};
    }
    if (while_empty && (::stat(path.c_str(), &st) != 0 || st.st_size != 0)) return {};
  }
  if (while_empty) {
    // An empty store is one whose first write never reached the disk (a kill while it was being made, a full
    // disk): there is nothing in it to keep, so it is made anew without a backup or a word to the player. Held
    // exclusively, any journal beside it has been played back: what is left of one is stale too.
    if (!guard) return {};
    const std::filesystem::path journal = path.string() + "-journal";
    const bool removed = std::filesystem::remove(path, ec);
    guard.reset();
    if (!removed) {
      vxk::log::error(log_target, "空のデータベースファイルを削除できませんでした。{} [{}]", ec.message(),
                      vxk::FolderVariables::mask(path.string()));
      return {};
    }
    std::filesystem::remove(journal, ec);
    vxk::log::info(log_target, "空のデータベースファイルを削除しました。新しく作り直します。[{}]",
                   vxk::FolderVariables::mask(path.string()));
    return {std::nullopt, true};
  }

  const std::filesystem::path backup = free_backup_name(path);
  std::filesystem::rename(path, backup, ec);
  if (ec) {
    vxk::log::error(log_target, "データベースファイルの退避に失敗しました。{} [{}]", ec.message(),
                    vxk::FolderVariables::mask(path.string()));
    if (!reason_words.empty()) note_set_aside({path.filename().string(), "", std::string(reason_words), true});
    return {};
  }
  const std::filesystem::path journal = path.string() + "-journal";
  if (std::filesystem::exists(std::filesystem::symlink_status(journal, ec))) {
    std::filesystem::rename(journal, backup.string() + "-journal", ec);
  }
  vxk::log::warn(log_target, "データベースファイルを退避しました。[{}]", vxk::FolderVariables::mask(backup.string()));
  set_aside_stores().lock()->push_back(
      {path.filename().string(), backup.filename().string(), std::string(reason_words)});
  return {backup};
}

}  // namespace

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view log_target) {
  return move_aside_because(path, log_target, {}, false).backup;
}

StoreFileCheck set_aside_if_unusable(const std::filesystem::path& path, std::string_view log_target) {
  // Refusals are logged by the check, naming the file.
  auto size = vxk::check_outside_file(path, vxk::OutsideFileKind::Store);
  if (size && *size > 0) return {};
  StoreFileCheck checked;
  if (size) {
    // Empty: removed and made anew; one still held by another connection is only being made, and is used as
    // it is.
    checked.emptied = move_aside_because(path, log_target, {}, true).removed;
    return checked;
  }
  const vxk::Error& why = size.error();
  const std::string_view words = yaml::refusal_words(path, why);
  // Missing, or out of reach for another reason: SQLite's own open says what it is.
  if (words.empty()) return {};
  vxk::log::warn(log_target, "データベースファイルとして使えません。退避して新しく作り直します。{} [{}]", why.message(),
                 vxk::FolderVariables::mask(path.string()));
  checked.backup = move_aside_because(path, log_target, words, false).backup;
  checked.usable = checked.backup.has_value();
  return checked;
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
