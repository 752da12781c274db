#pragma once
// The program's logging set-up: the folder `Logs` in the data folder, the removal of log files older than
// 30 days (and of the oldest, past the folder's bound), a new log file for this start, and the process-wide
// writer in the program's line format.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/log.hpp>

namespace zorvan {

/// 30 days.
inline constexpr std::chrono::seconds kLogRetention{2'592'000};
/// What the log files of the folder may take together, a new one at its cap included, and how many there may
/// be: the oldest go first at a start.
inline constexpr std::uintmax_t kLogFolderBytes = 256ull << 20;
inline constexpr std::size_t kLogFolderFiles = 200;

/// When a file was created: its birth time where the file system records one, else its last change.
using CreationTimeOf = std::function<vxk::Result<std::chrono::system_clock::time_point>(const std::filesystem::path&)>;
vxk::Result<std::chrono::system_clock::time_point> file_creation_time(const std::filesystem::path& path);

/// How the set-up looks at and removes old files (tests put in their own).
struct LogFolderOps {
  CreationTimeOf creation_time = file_creation_time;
  /// Removes a file; the error of a failed removal.
  std::function<std::error_code(const std::filesystem::path&)> remove = [](const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ec;
  };
};

/// "Log-%Y%m%d-%H%M%S%6f.txt" of a local time.
std::string log_file_name(std::chrono::system_clock::time_point when);

struct LogSetup {
  std::unique_ptr<vxk::log::FileLogGuard> guard;
  /// Empty when the log goes to the standard error only.
  std::filesystem::path file;
  /// Why there is no log file (an error number), 0 when there is one.
  int refusal = 0;
};

/// Sets up logging into `data_folder`/Logs at INFO (DEBUG with `debug_log`). Old files that cannot be
/// looked at or deleted are skipped with a warning once the log is up; a new file never replaces another
/// start's file (a name taken already gets a suffix). A folder that cannot be made or listed, or a file that
/// cannot be created (a read-only or full disk, `Logs` a file), costs the log file only: the lines go to the
/// standard error, the set-up says why (`refusal`) and the game goes on.
LogSetup setup_logging(const std::filesystem::path& data_folder, bool debug_log,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                       const LogFolderOps& ops = {});

}  // namespace zorvan
