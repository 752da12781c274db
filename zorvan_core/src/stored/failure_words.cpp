/*
 * Sorts an error into a few kinds by its codes, then gives each kind a text key for the player and
 * tells whether waiting may help.
 */
#include "stored/failure_words.hpp"

#include <cerrno>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/sqlite_db.hpp>

namespace zorvan_core::stored {
namespace {

// An errno is compared in its HRESULT form, so it matches only errors that were wrapped through
// `from_win32` too.
constexpr vxk::HRESULT of_errno(int err) { return vxk::hresult::from_win32(static_cast<std::uint32_t>(err)); }

}  // namespace

FailureKind failure_kind(const vxk::Error& error) {
  // The innermost code tells most; an outer one that a context set of its own is looked at when it says nothing.
  for (const vxk::HRESULT c : {error.root_cause().code(), error.code()}) {
    if (c == of_errno(ENOSPC) || c == of_errno(EDQUOT) || c == of_errno(EFBIG)) return FailureKind::DiskFull;
    if (c == of_errno(EROFS)) return FailureKind::ReadOnly;
    if (c == of_errno(EACCES) || c == of_errno(EPERM) || c == vxk::hresult::E_ACCESSDENIED) {
      return FailureKind::NoPermission;
    }
    // A locked SQLite database counts the same as a busy file.
    if (c == vxk::sqlite::kBusy || c == of_errno(EBUSY) || c == of_errno(ETXTBSY)) return FailureKind::InUse;
    if (c == of_errno(ENOENT) || c == vxk::hresult::E_PATH_NOT_FOUND || c == of_errno(ENOTDIR)) {
      return FailureKind::NotFound;
    }
    if (c == of_errno(EISDIR) || c == vxk::E_NOT_REGULAR_FILE) return FailureKind::FolderInPlace;
  }
  // Reached when neither the root cause nor the outer code matched.
  return FailureKind::Other;
}

std::string_view failure_words(FailureKind kind) {
  switch (kind) {
    case FailureKind::DiskFull: return "FAILURE_ディスクがいっぱいです";
    case FailureKind::ReadOnly: return "FAILURE_読み取り専用です";
    case FailureKind::NoPermission: return "FAILURE_書き込みが許可されていません";
    case FailureKind::InUse: return "FAILURE_使用中です";
    case FailureKind::NotFound: return "FAILURE_見つかりません";
    case FailureKind::FolderInPlace: return "FAILURE_ファイルではなくフォルダです";
    case FailureKind::Other: break;
  }
  // Outside the switch, so that a value that is no enumerator also gets the general words.
  return "FAILURE_書き込めませんでした";
}

// InUse, FolderInPlace and Other give false, so a new kind does too until it is added here.
bool may_pass(FailureKind kind) {
  return kind == FailureKind::DiskFull || kind == FailureKind::ReadOnly || kind == FailureKind::NoPermission ||
         kind == FailureKind::NotFound;
}

}  // namespace zorvan_core::stored
