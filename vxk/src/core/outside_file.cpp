/*
 * Opens and reads files under a byte cap for each kind and refuses whatever is not a regular file.
 * Readers go through open_regular, which examines the path before opening and the descriptor after
 * it. read_whole then compares the reported size with the cap, and read_up_to holds the bytes that
 * really arrive to the same bound. Refusals are logged in refuse, while a missing file or a failed
 * read only returns its error. The limits and the listing hook are shared by the whole process,
 * each behind its own mutex, and are copied out so that neither lock is held during file work.
 */
#include "core/outside_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/folder_variables.hpp"
#include "core/log.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk {

namespace {

constexpr std::string_view kTarget = "vxk::core::outside_file";

MutexEx<OutsideFileLimits>& limits_storage() {
  // A function-local static is built on first use, so code running during static initialisation
  // can call this too.
  static MutexEx<OutsideFileLimits> limits;
  return limits;
}

MutexEx<std::function<void(const std::filesystem::path&)>>& listing_hook() {
  static MutexEx<std::function<void(const std::filesystem::path&)>> hook;
  return hook;
}

/// Closes the descriptor it holds.
struct Fd {
  // -1 means that nothing is held and the destructor has nothing to close.
  int fd = -1;
  Fd() = default;
  // The source is left at -1, so the descriptor is closed once, by its last holder.
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Keeps the message made from the errno value but swaps in a specific code for the common cases.
// open_failed depends on EACCES and EPERM both becoming E_ACCESSDENIED.
Error os_error(std::string_view call, int err) {
  Error e = Error::from_errno(call, err);
  if (err == ENOENT) return Error(hresult::E_FILE_NOT_FOUND, e.message());
  if (err == ENOTDIR) return Error(hresult::E_PATH_NOT_FOUND, e.message());
  if (err == EACCES || err == EPERM) return Error(hresult::E_ACCESSDENIED, e.message());
  return e;
}

Unexpected refuse(const std::filesystem::path& path, OutsideFileKind kind, Error why) {
  log::warn(kTarget, "{}ファイルを読み込みません。{} [{}]", outside_file_kind_name(kind), why.message(),
            FolderVariables::mask(path.string()));
  // Moved only here, after the log line above has used the message.
  return Unexpected(std::move(why));
}

Unexpected too_large(const std::filesystem::path& path, OutsideFileKind kind, std::uint64_t size, std::uint64_t cap) {
  return refuse(path, kind,
                Error(E_FILE_TOO_LARGE, fmt::format("ファイルが大きすぎます。({} bytes, 上限 {} bytes)", size, cap)));
}

// Regular files have no case because callers come here only after S_ISREG has failed. Symbolic
// links have none either, since the modes come from stat and fstat, which report the link's
// target.
std::filesystem::file_type type_of(mode_t mode) {
  using std::filesystem::file_type;
  if (S_ISDIR(mode)) return file_type::directory;
  if (S_ISFIFO(mode)) return file_type::fifo;
  if (S_ISCHR(mode)) return file_type::character;
  if (S_ISBLK(mode)) return file_type::block;
  if (S_ISSOCK(mode)) return file_type::socket;
  return file_type::unknown;
}

Unexpected not_regular(const std::filesystem::path& path, OutsideFileKind kind, mode_t mode) {
  return refuse(
      path, kind,
      Error(E_NOT_REGULAR_FILE, fmt::format("{}です。通常のファイルではありません。", file_type_text(type_of(mode)))));
}

/// A refusal of a file that may not be opened for reading; other failures are only returned.
Unexpected open_failed(const std::filesystem::path& path, OutsideFileKind kind, int err) {
  Error e = os_error("open", err);
  // A file that vanished between stat and open is thus returned quietly, like one that was missing
  // from the start.
  if (e.code() == hresult::E_ACCESSDENIED) return refuse(path, kind, std::move(e));
  return Unexpected(std::move(e));
}

// Every reader starts here: the read is a blocking call, reported under a lock guard with the caller's place.
void take_open_delay(const std::source_location& loc) {
  // Checked ahead of the delay and the first system call, so it happens even when the file turns
  // out to be missing.
  sync::check_blocking_call("file read", loc);
  // The limits are a copy, so their lock is already released when the thread sleeps.
  const auto delay = outside_file_limits().open_delay;
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

/// Opens a regular file for reading without waiting on it; its size in `size`.
Result<Fd> open_regular(const std::filesystem::path& path, OutsideFileKind kind, std::uint64_t& size,
                        const std::source_location& loc) {
  take_open_delay(loc);
  // Looked at before it is opened: opening some devices already does something.
  struct stat st {};
  // stat follows links: a link to a regular file passes, a link to a device is refused.
  if (::stat(path.c_str(), &st) != 0) return Unexpected(os_error("stat", errno));
  if (!S_ISREG(st.st_mode)) return not_regular(path, kind, st.st_mode);
  // Owns the descriptor from here on, so each early return below closes it.
  Fd file;
  // Non-blocking: should the name have become a FIFO meanwhile, the open still returns at once.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return open_failed(path, kind, errno);
  if (::fstat(file.fd, &st) != 0) return Unexpected(os_error("fstat", errno));
  // The name may point to another file since the first look. This second one is at the descriptor
  // itself, and the size is taken from it as well.
  if (!S_ISREG(st.st_mode)) return not_regular(path, kind, st.st_mode);
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

/// Reads at most `limit` bytes straight into the container; `more` tells whether the file holds further bytes.
template <class Bytes>
Result<Bytes> read_up_to(int fd, std::uint64_t expected, std::uint64_t limit, bool& more) {
  // The reported size is only a first guess, bounded by the limit so that a huge file cannot force
  // a huge allocation. An empty file gives an empty buffer and goes straight to the probe below.
  Bytes bytes(static_cast<std::size_t>(std::min(expected, limit)), 0);
  std::size_t filled = 0;
  more = false;
  while (true) {
    if (filled == bytes.size()) {
      // Full: one byte more tells a file that ends here from one that goes on (past the limit, or grown since
      // its size was read).
      char probe = 0;
      const ssize_t n = ::read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Unexpected(os_error("read", errno));
      if (n == 0) return bytes;
      // The probed byte is dropped. With limit 4 and a 5-byte file, the buffer fills with 4 bytes,
      // the probe reads the fifth, and the 4 bytes return with `more` set.
      if (filled >= limit) {
        more = true;
        return bytes;
      }
      // Grows by at most 64 KiB and never past the limit. Since filled is below the limit here,
      // there is room for the probed byte: with 100 bytes filled and limit 1000, the buffer
      // becomes 1000 and the byte lands at index 100.
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(filled + 65536, limit)));
      bytes[filled++] = static_cast<typename Bytes::value_type>(probe);
      continue;
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(os_error("read", errno));
    // The file ended before its reported size, so the unused zero bytes are cut off.
    if (n == 0) {
      bytes.resize(filled);
      return bytes;
    }
    filled += static_cast<std::size_t>(n);
  }
}

template <class Bytes>
Result<Bytes> read_whole(const std::filesystem::path& path, OutsideFileKind kind, const std::source_location& loc) {
  std::uint64_t size = 0;
  auto file = open_regular(path, kind, size, loc);
  if (!file) return Unexpected(std::move(file.error()));
  const std::uint64_t cap = outside_file_cap(kind);
  // Refused before any buffer is allocated.
  if (size > cap) return too_large(path, kind, size, cap);
  bool more = false;
  auto bytes = read_up_to<Bytes>(file->fd, size, cap, more);
  if (!bytes) return bytes;
  // The file went on past the cap while being read. Its full size is unknown, so cap + 1 is
  // reported as the least it can be.
  if (more) return too_large(path, kind, cap + 1, cap);
  return bytes;
}

}  // namespace

std::string_view file_type_text(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory: return "フォルダ";
    case file_type::fifo: return "FIFO";
    case file_type::character: return "キャラクタデバイス";
    case file_type::block: return "ブロックデバイス";
    case file_type::socket: return "ソケット";
    case file_type::symlink: return "シンボリックリンク";
    case file_type::regular: return "通常のファイル";
    // Also takes file_type::unknown, which type_of returns for modes it does not recognise.
    default: return "特殊ファイル";
  }
}

// The guard is a temporary that lives until the copy is made, so callers work on a snapshot that
// later changes do not touch.
OutsideFileLimits outside_file_limits() { return *limits_storage().lock(); }

void set_outside_file_limits(const OutsideFileLimits& limits) { *limits_storage().lock() = limits; }

std::uint64_t outside_file_cap(OutsideFileKind kind) {
  const auto limits = outside_file_limits();
  switch (kind) {
    case OutsideFileKind::Chart: return limits.chart;
    case OutsideFileKind::Definition: return limits.definition;
    case OutsideFileKind::Picture: return limits.picture;
    case OutsideFileKind::Sound: return limits.sound;
    case OutsideFileKind::Movie: return limits.movie;
    case OutsideFileKind::Settings: return limits.settings;
    // No size compares greater than this, so the cap check passes for every store.
    case OutsideFileKind::Store: return std::numeric_limits<std::uint64_t>::max();
    case OutsideFileKind::Cache: return limits.cache;
  }
  // Reached only by a value outside the enum; a cap of 0 then refuses every file that is not
  // empty.
  return 0;
}

std::string_view outside_file_kind_name(OutsideFileKind kind) {
  switch (kind) {
    case OutsideFileKind::Chart: return "譜面";
    case OutsideFileKind::Definition: return "定義";
    case OutsideFileKind::Picture: return "画像";
    case OutsideFileKind::Sound: return "サウンド";
    case OutsideFileKind::Movie: return "動画";
    case OutsideFileKind::Settings: return "設定";
    case OutsideFileKind::Store: return "データベース";
    case OutsideFileKind::Cache: return "キャッシュ";
  }
  return "";
}

Result<std::uint64_t> check_outside_file(const std::filesystem::path& path, OutsideFileKind kind,
                                         const std::source_location& loc) {
  std::uint64_t size = 0;
  // Opening proves that the file may be read; the descriptor is closed again on return and only
  // the size is handed out.
  auto file = open_regular(path, kind, size, loc);
  if (!file) return Unexpected(std::move(file.error()));
  const std::uint64_t cap = outside_file_cap(kind);
  if (size > cap) return too_large(path, kind, size, cap);
  return size;
}

Result<std::string> read_outside_file(const std::filesystem::path& path, OutsideFileKind kind,
                                      const std::source_location& loc) {
  return read_whole<std::string>(path, kind, loc);
}

Result<std::vector<std::uint8_t>> read_outside_file_bytes(const std::filesystem::path& path, OutsideFileKind kind,
                                                          const std::source_location& loc) {
  return read_whole<std::vector<std::uint8_t>>(path, kind, loc);
}

Result<std::string> read_outside_file_head(const std::filesystem::path& path, OutsideFileKind kind,
                                           std::size_t max_bytes, const std::source_location& loc) {
  std::uint64_t size = 0;
  auto file = open_regular(path, kind, size, loc);
  if (!file) return Unexpected(std::move(file.error()));
  bool more = false;
  // `more` is ignored because a cut-off file is the expected result here, not an error. With
  // max_bytes 0 the text is empty.
  return read_up_to<std::string>(file->fd, size, max_bytes, more);
}

std::filesystem::directory_iterator open_folder_listing(const std::filesystem::path& folder, std::error_code& ec,
                                                        std::filesystem::directory_options options,
                                                        const std::source_location& loc) {
  sync::check_blocking_call("folder listing", loc);
  // The hook is copied and the lock released before the call, so a hook that hangs does not block
  // set_folder_listing_hook or other listings. It runs before the folder is opened, even if that
  // then fails.
  if (const auto hook = *listing_hook().lock()) hook(folder);
  return std::filesystem::directory_iterator(folder, options, ec);
}

std::filesystem::recursive_directory_iterator open_folder_tree_listing(const std::filesystem::path& folder,
                                                                       std::error_code& ec,
                                                                       std::filesystem::directory_options options,
                                                                       const std::source_location& loc) {
  sync::check_blocking_call("folder listing", loc);
  if (const auto hook = *listing_hook().lock()) hook(folder);
  // Only the top folder is opened here; subfolders are opened as the caller advances the iterator,
  // after the check above.
  return std::filesystem::recursive_directory_iterator(folder, options, ec);
}

// A listing that has already copied the old hook still runs it.
void set_folder_listing_hook(std::function<void(const std::filesystem::path&)> hook) {
  *listing_hook().lock() = std::move(hook);
}

}  // namespace vxk
