#pragma once
// The player's words for why something could not be written or read: every screen, box and file meant for a
// player tells a failure through these, never by its code (the log keeps the code).
#include <string_view>

#include <vxk/src/core/error.hpp>

namespace zorvan_core::stored {

/// What a failure to write comes down to, from the code of its innermost cause (an errno, an HRESULT, a
/// SQLite store's answer).
enum class FailureKind : unsigned char {
  DiskFull,
  ReadOnly,
  NoPermission,
  InUse,
  NotFound,
  FolderInPlace,
  /// Anything else: it could not be written.
  Other,
};

FailureKind failure_kind(const vxk::Error& error);

/// The catalog key of the words for `kind` ("the disk is full", …).
std::string_view failure_words(FailureKind kind);
inline std::string_view failure_words(const vxk::Error& error) { return failure_words(failure_kind(error)); }

/// The store may take the work later without the program doing anything (space freed, the folder made
/// writable or put back): work that failed so is kept and tried again.
bool may_pass(FailureKind kind);

}  // namespace zorvan_core::stored
