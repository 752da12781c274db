#pragma once
// What both stores do with their database file as a whole: keep a file that cannot be used as a backup beside
// it (never delete what a player earned), and tell a damaged file from one that is only busy.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/core/sqlite_db.hpp>

namespace zorvan_core::stored::db_common {

/// Moves the database file (and its rollback journal, which belongs to it) aside to
/// "<name>.bak-<YYYYmmdd-HHMMSS>[-n]" in the same folder, so that the next open creates a fresh store. A file
/// that another connection is using (it cannot be locked exclusively within the busy time-out) is left
/// where it is. Returns the backup's path when the file was moved; nothing when it was missing, in use or
/// could not be renamed (logged).
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view log_target);

/// A store that `move_aside` set aside, for the title to tell the player.
struct SetAsideStore {
  /// The store's file name ("RecordDB.sqlite3").
  std::string file_name;
  /// The backup's file name beside it; empty when none was kept.
  std::string backup_name;
  /// For a file refused before it was opened, or a cache that did not read: the catalog key of the player's
  /// words for why (`yaml::refusal_words`); empty for a store's damaged content.
  std::string reason_words{};
  /// It could not be moved aside and is left as it is; the game goes on without it.
  bool left_in_place = false;
};

/// The stores set aside since the last call, oldest first (from any thread).
std::vector<SetAsideStore> take_set_aside_stores();
/// Adds a file of the data folder other than a store (the song cache, the song-folder report) to those the
/// title tells of; a file left in place is told once until the title has taken it.
void note_set_aside(SetAsideStore file);

/// What `set_aside_if_unusable` found.
struct StoreFileCheck {
  /// False for a file that was refused and could not be moved aside: it must not be opened (a FIFO would
  /// hold SQLite's read for good, a link to /dev/zero would take every write and keep nothing).
  bool usable = true;
  /// The backup's path when the file was moved aside.
  std::optional<std::filesystem::path> backup{};
  /// An empty file was removed (it held nothing): the next open makes the store anew.
  bool emptied = false;
};

/// Looks at a store's file before SQLite opens it, without waiting on it: one that is not a regular file (a
/// folder, a FIFO, a link to a device) or that may not be read is moved aside (`move_aside`, with a warning
/// and the player's words for why), so that the next open makes a fresh store. An empty one (its first write
/// never reached the disk) is removed without a backup or a word to the player. A missing or usable file
/// needs nothing; one that cannot be moved is left where it is and told as such.
StoreFileCheck set_aside_if_unusable(const std::filesystem::path& path, std::string_view log_target);

/// Runs SQLite's quick check over an existing database file. A file that fails it, or that is not a database,
/// is moved aside (`move_aside`) with a warning that names it and the check's first finding; a busy or
/// missing file is left as it is. Returns the backup's path when the file was moved.
std::optional<std::filesystem::path> set_aside_if_damaged(const std::filesystem::path& path,
                                                          std::string_view log_target);

/// The connection's last failure says the file is not a database or is damaged.
bool last_error_is_corrupt(const vxk::sqlite::Connection& connection);
/// The connection's last failure was a lock held by another connection.
bool last_error_is_busy(const vxk::sqlite::Connection& connection);

}  // namespace zorvan_core::stored::db_common
