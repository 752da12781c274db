#pragma once
// The player's words for why something could not be written or read, in one table: every screen, box,
// terminal line and file meant for a player tells a failure through these, never by its code (the log keeps
// the code). Below every part that tells a player anything: it needs only the platform layer's codes.
#include <filesystem>
#include <string_view>

#include <vxk/src/core/error.hpp>

namespace zorvan_core {

/// What a failure comes down to, from its code (an errno, an HRESULT, a SQLite store's answer, the refusals
/// of `vxk/src/core/outside_file.hpp`).
enum class FailureKind : unsigned char {
  DiskFull,
  ReadOnly,
  NoPermission,
  InUse,
  NotFound,
  /// A file where a folder of the path should be.
  FileInPlace,
  /// A folder where the file should be.
  FolderInPlace,
  /// A pipe, a device or a link to one where the file should be.
  NotRegularFile,
  TooLarge,
  Empty,
  /// Anything else.
  Other,
};

/// What the program was doing: the same failure reads differently for a save and for a file read.
enum class FailedDoing : unsigned char { Writing, Reading };

FailureKind failure_kind_of_code(vxk::HRESULT code);
inline FailureKind failure_kind_of_errno(int error_number) {
  return failure_kind_of_code(vxk::hresult::from_win32(static_cast<std::uint32_t>(error_number)));
}

/// From the code of the innermost cause, which tells most; an outer code that a context set of its own is
/// looked at when that one says nothing.
FailureKind failure_kind(const vxk::Error& error);

/// The same, and a refusal of what is no regular file told a folder or not by what stands at `path`.
FailureKind failure_kind(const vxk::Error& error, const std::filesystem::path& path);

/// The catalog key of the words for `kind` ("the disk is full", "it is a folder, not a file", …).
std::string_view failure_words(FailureKind kind, FailedDoing doing);

inline std::string_view failure_words(const vxk::Error& error, FailedDoing doing) {
  return failure_words(failure_kind(error), doing);
}

}  // namespace zorvan_core
