#pragma once
// Files named from outside the program (by a chart, a box.def or set.def, the song cache, a command line), and
// the program's own files in its data folder, which another program, a mistaken command or a damaged disk may
// have replaced: only a regular file is opened (a FIFO would block for good, a device would never end), and
// only as much of it is read as its kind may hold (a huge or growing file would stall a thread or exhaust
// memory). Every refusal is logged as a warning that names the file. Reads and folder listings are blocking calls (a
// disk may be slow, a network mount may hang): builds that check report a lock guard held across one
// (`vxk::sync::check_blocking_call`), naming the caller's place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk {

/// What a file is read as; each kind has its own byte cap. The last three are the data folder's own: the
/// settings files, the SQLite stores (no cap: their size is the player's records) and the song list's cache.
enum class OutsideFileKind : std::uint8_t { Chart, Definition, Picture, Sound, Movie, Settings, Store, Cache };

/// The caps of the kinds, and a delay taken before every opening (a test makes the file system slow with it).
struct OutsideFileLimits {
  std::uint64_t chart = 32ull << 20;
  std::uint64_t definition = 1ull << 20;
  std::uint64_t picture = 64ull << 20;
  std::uint64_t sound = 256ull << 20;
  /// Movies are streamed while they play, never held whole.
  std::uint64_t movie = 16ull << 30;
  /// The longest sound decoded whole into memory, in seconds.
  double sound_seconds = 600.0;
  /// The memory one chart's sounds may take together once decoded (a streamed one counts what it decodes
  /// ahead): a few hundred megabytes for the largest real charts.
  std::uint64_t chart_sounds_memory = 1ull << 30;
  /// A settings file is a few kilobytes; one holding a pasted text of megabytes still loads, repaired.
  std::uint64_t settings = 16ull << 20;
  /// The song list's cache: about 2 KB a chart, room for a few hundred thousand.
  std::uint64_t cache = 512ull << 20;
  std::chrono::milliseconds open_delay{0};
};

/// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE).
inline constexpr HRESULT E_FILE_TOO_LARGE = hresult::from_win32(223);
/// HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE): not a regular file (a FIFO, a device, a socket, a link to one).
inline constexpr HRESULT E_NOT_REGULAR_FILE = hresult::from_win32(222);
/// HRESULT_FROM_WIN32(ERROR_HANDLE_EOF): a file with nothing in it where the program's own file always holds
/// something (a write the disk lost).
inline constexpr HRESULT E_EMPTY_FILE = hresult::from_win32(38);

/// What a file that is not a regular file is, for a log line: "フォルダ", "FIFO", "キャラクタデバイス" …
std::string_view file_type_text(std::filesystem::file_type type);

/// The limits in force (process-wide).
OutsideFileLimits outside_file_limits();
/// Replaces the limits (tests; the defaults hold otherwise).
void set_outside_file_limits(const OutsideFileLimits& limits);
std::uint64_t outside_file_cap(OutsideFileKind kind);
/// "譜面", "定義", "画像", "サウンド", "動画", "設定", "データベース", "キャッシュ".
std::string_view outside_file_kind_name(OutsideFileKind kind);

/// The size of the file when it is a regular file its kind may hold and may be opened for reading (tried
/// without waiting), for readers that open it themselves. A missing file is an error (E_FILE_NOT_FOUND) that
/// is not logged; a refused one is logged: one that is not a regular file (E_NOT_REGULAR_FILE, the message saying
/// what it is), one over its kind's cap (E_FILE_TOO_LARGE), one that may not be read (E_ACCESSDENIED).
Result<std::uint64_t> check_outside_file(const std::filesystem::path& path, OutsideFileKind kind,
                                         const std::source_location& loc = std::source_location::current());
/// The whole file, read with a bounded read: a file that grows past its cap while it is read is refused too.
Result<std::string> read_outside_file(const std::filesystem::path& path, OutsideFileKind kind,
                                      const std::source_location& loc = std::source_location::current());
/// The same as bytes, for readers that keep them as such (no copy).
Result<std::vector<std::uint8_t>> read_outside_file_bytes(
    const std::filesystem::path& path, OutsideFileKind kind,
    const std::source_location& loc = std::source_location::current());
/// At most `max_bytes` from the start of the file (its kind's regular-file rule applies, not its cap).
Result<std::string> read_outside_file_head(const std::filesystem::path& path, OutsideFileKind kind,
                                           std::size_t max_bytes,
                                           const std::source_location& loc = std::source_location::current());

/// Opens `folder` for listing, as `std::filesystem::directory_iterator` does (errors in `ec`): the one way
/// the program lists a folder, so that each listing is checked as a blocking call.
std::filesystem::directory_iterator open_folder_listing(
    const std::filesystem::path& folder, std::error_code& ec,
    std::filesystem::directory_options options = std::filesystem::directory_options::none,
    const std::source_location& loc = std::source_location::current());
/// The same for a listing of the whole tree under `folder`.
std::filesystem::recursive_directory_iterator open_folder_tree_listing(
    const std::filesystem::path& folder, std::error_code& ec,
    std::filesystem::directory_options options = std::filesystem::directory_options::none,
    const std::source_location& loc = std::source_location::current());
/// Runs `hook` with the folder at the start of every listing, on the listing's thread (tests: a folder whose
/// listing hangs as a lost network mount's does); an empty one removes it.
void set_folder_listing_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace vxk
