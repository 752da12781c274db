/*
 * Keeps two session notes, the unwritable folder and the missing log file, behind one mutex, and
 * asks the system whether a folder can be written. The folder note can be read repeatedly; the log
 * note is handed out once.
 */
#include "stored/data_folder/data_folder_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <vxk/src/sync/mutex_ex.hpp>

namespace zorvan_core::stored::data_folder {

namespace {

struct Notes {
  std::optional<Unwritable> unwritable;
  std::optional<Unwritable> no_log_file;
  bool no_log_file_told = false;
};

vxk::MutexEx<Notes>& notes() {
  static vxk::MutexEx<Notes> n;
  return n;
}

}  // namespace

int write_refusal(const std::filesystem::path& folder) {
  // Creating an entry in a directory needs both write and search rights. AT_EACCESS asks for the
  // effective user, as a real creation would.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
  return errno;
}

void note_unwritable(Unwritable unwritable) {
  auto n = notes().lock();
  if (!n->unwritable) n->unwritable = std::move(unwritable);
}

std::optional<Unwritable> unwritable() { return notes().lock()->unwritable; }

void note_no_log_file(Unwritable where) {
  auto n = notes().lock();
  if (!n->no_log_file) n->no_log_file = std::move(where);
}

std::optional<Unwritable> take_no_log_file() {
  auto n = notes().lock();
  if (n->no_log_file_told) return std::nullopt;
  // Stays false while there is no note, so a call made too early does not use up the one telling.
  n->no_log_file_told = n->no_log_file.has_value();
  return n->no_log_file;
}

void reset_for_test() { *notes().lock() = Notes{}; }

}  // namespace zorvan_core::stored::data_folder
