#include "failure_words.hpp"

#include <cerrno>

#include <array>
#include <system_error>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/sqlite_db.hpp>

namespace zorvan_core {
namespace {

constexpr vxk::HRESULT of_errno(int err) { return vxk::hresult::from_win32(static_cast<std::uint32_t>(err)); }

/// One failure: the codes that come to it, and the catalog keys of its words for a write and for a read.
struct Row {
  FailureKind kind;
  /// Unused places are S_OK, never a failure's code.
  std::array<vxk::HRESULT, 3> codes;
  std::string_view writing;
  std::string_view reading;
};

// The table: a change of one failure's words is a change of its row here and of its catalog texts. A kind
// that a read never meets (a full disk) reads as any other failure to read.
constexpr Row kRows[] = {
    {FailureKind::DiskFull,
     {of_errno(ENOSPC), of_errno(EDQUOT), of_errno(EFBIG)},
     "FAILURE_ディスクがいっぱいです",
     "FAILURE_内容を読み取れません"},
    {FailureKind::ReadOnly, {of_errno(EROFS)}, "FAILURE_読み取り専用です", "FAILURE_内容を読み取れません"},
    // The access refusal of the outside-file readers is the same number as EACCES's HRESULT form.
    {FailureKind::NoPermission,
     {of_errno(EACCES), of_errno(EPERM), vxk::hresult::E_ACCESSDENIED},
     "FAILURE_書き込みが許可されていません",
     "FAILURE_読み取りが許可されていません"},
    {FailureKind::InUse,
     {vxk::sqlite::kBusy, of_errno(EBUSY), of_errno(ETXTBSY)},
     "FAILURE_使用中です",
     "FAILURE_使用中です"},
    {FailureKind::NotFound, {of_errno(ENOENT)}, "FAILURE_見つかりません", "FAILURE_ファイルがありません"},
    // The outside-file readers give ENOTDIR as E_PATH_NOT_FOUND.
    {FailureKind::FileInPlace,
     {of_errno(ENOTDIR), of_errno(EEXIST), vxk::hresult::E_PATH_NOT_FOUND},
     "FAILURE_フォルダの場所にファイルがあります",
     "FAILURE_フォルダの場所にファイルがあります"},
    {FailureKind::FolderInPlace, {of_errno(EISDIR)}, "FAILURE_ファイルではなくフォルダです", "FAILURE_フォルダです"},
    {FailureKind::NotRegularFile,
     {vxk::E_NOT_REGULAR_FILE},
     "FAILURE_ファイルではないものがあります",
     "FAILURE_通常のファイルではありません"},
    {FailureKind::TooLarge, {vxk::E_FILE_TOO_LARGE}, "FAILURE_書き込めませんでした", "FAILURE_大きすぎます"},
    {FailureKind::Empty, {vxk::E_EMPTY_FILE}, "FAILURE_書き込めませんでした", "FAILURE_空です"},
    {FailureKind::Other, {}, "FAILURE_書き込めませんでした", "FAILURE_内容を読み取れません"},
};

const Row& row_of(FailureKind kind) {
  for (const Row& row : kRows) {
    if (row.kind == kind) return row;
  }
  return kRows[std::size(kRows) - 1];
}

}  // namespace

FailureKind failure_kind_of_code(vxk::HRESULT code) {
  if (code == vxk::hresult::S_OK) return FailureKind::Other;
  for (const Row& row : kRows) {
    for (const vxk::HRESULT c : row.codes) {
      if (c == code) return row.kind;
    }
  }
  return FailureKind::Other;
}

FailureKind failure_kind(const vxk::Error& error) {
  for (const vxk::HRESULT c : {error.root_cause().code(), error.code()}) {
    if (const FailureKind kind = failure_kind_of_code(c); kind != FailureKind::Other) return kind;
  }
  return FailureKind::Other;
}

FailureKind failure_kind(const vxk::Error& error, const std::filesystem::path& path) {
  const FailureKind kind = failure_kind(error);
  if (kind != FailureKind::NotRegularFile) return kind;
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) ? FailureKind::FolderInPlace : kind;
}

std::string_view failure_words(FailureKind kind, FailedDoing doing) {
  const Row& row = row_of(kind);
  return doing == FailedDoing::Writing ? row.writing : row.reading;
}

}  // namespace zorvan_core
