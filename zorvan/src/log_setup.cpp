/*
 * Prepares the `Logs` folder, thins it out and opens this start's log file, falling back to the
 * standard error when no file can be had. `setup_logging` works in a fixed order: make the folder,
 * list it, delete by age, delete by count and size, then create the new file and install the
 * writer. Cleaning runs before the writer exists, so its failures are collected as text and logged
 * only at the end. The returned `LogSetup` carries the guard of the installed writer to the
 * caller.
 */
#include "log_setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <vxk/src/core/outside_file.hpp>

namespace zorvan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "zorvan";

vxk::Error io_error(std::string_view call, const std::error_code& ec) {
  return vxk::Error::from_errno(call, ec.value());
}

/// Opens a new file for writing; nothing when the name is taken.
std::FILE* create_new(const fs::path& path, int& err) {
  // O_EXCL makes the existence check and the creation one step, so two starts cannot both get the
  // same name; mode 0600 keeps the file to its owner. `err` is written only on failure.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    // Saved before `close`, which may change errno.
    err = errno;
    ::close(fd);
  }
  return file;
}

}  // namespace

vxk::Result<std::chrono::system_clock::time_point> file_creation_time(const fs::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) {
    return vxk::fail(vxk::Error::from_errno("statx", errno));
  }
  const auto& t = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

std::string log_file_name(std::chrono::system_clock::time_point when) {
  const auto secs = std::chrono::system_clock::to_time_t(when);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1'000'000;
  // The remainder for a time before 1970 is negative: -1 becomes 999,999, which keeps the field at
  // six digits with no sign.
  if (micros < 0) micros += 1'000'000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return fmt::format("Log-{}{:06}.txt", stamp, micros);
}

namespace {

/// The log on the standard error alone, for a session whose log file cannot be made: the game goes on.
LogSetup log_to_stderr_only(const fs::path& logs, bool debug_log, int err, std::string_view what) {
  LogSetup setup;
  setup.refusal = err;
  // A copy of the descriptor: the guard closes its file, and the standard error stays open for the rest.
  const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (file == nullptr && fd >= 0) ::close(fd);
  if (file != nullptr) {
    setup.guard =
        vxk::log::install_file_log(file, debug_log ? vxk::log::Level::debug : vxk::log::Level::info, 128'000, false);
  }
  // Comes after the install so that the warning itself goes through the new writer; if the
  // descriptor could not be copied, `guard` stays null.
  vxk::log::warn(kTarget, "ログファイルを作成できないため、標準エラー出力にのみ記録します。{}: {} [{}]", what,
                 std::strerror(err), logs.string());
  return setup;
}

}  // namespace

LogSetup setup_logging(const fs::path& data_folder, bool debug_log, std::chrono::system_clock::time_point now,
                       const LogFolderOps& ops) {
  const fs::path logs = data_folder / "Logs";
  std::error_code ec;
  if (!fs::exists(fs::status(logs, ec))) {
    // A false return without an error means the folder appeared in the meantime, which is no
    // failure.
    if (!fs::create_directory(logs, ec) && ec) return log_to_stderr_only(logs, debug_log, ec.value(), "create_dir");
  }

  // Old files go; one that cannot be looked at or deleted is left for a later start, never blocks this one.
  std::vector<std::string> skipped;
  struct Kept {
    fs::path path;
    std::chrono::system_clock::time_point created;
    std::uintmax_t size;
  };
  std::vector<Kept> kept_logs;
  const auto threshold = now - kLogRetention;
  auto it = vxk::open_folder_listing(logs, ec);
  if (ec) return log_to_stderr_only(logs, debug_log, ec.value(), "read_dir");
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      skipped.push_back(fmt::format("read_dir: {} [{}]", ec.message(), logs.string()));
      break;
    }
    const fs::path path = it->path();
    const auto status = it->symlink_status(ec);
    if (ec) {
      skipped.push_back(
          fmt::format("DirEntry::metadata() に失敗しました。{} [{}]", io_error("metadata", ec), path.string()));
      ec.clear();
      continue;
    }
    // The status was read without following links, so a link is recognised as such and left alone,
    // as are subfolders.
    if (fs::is_directory(status) || fs::is_symlink(status)) continue;
    auto created = ops.creation_time(path);
    if (!created) {
      skipped.push_back(fmt::format("DirEntry::metadata() に失敗しました。{} [{}]", created.error(), path.string()));
      continue;
    }
    // A file exactly 30 days old is kept. Age applies to files of any name; the name test only
    // picks which younger ones count towards the folder's bound below.
    if (*created >= threshold) {
      const std::string name = path.filename().string();
      if (name.starts_with("Log-") && name.ends_with(".txt")) {
        kept_logs.push_back({path, *created, it->file_size(ec)});
        ec.clear();
      }
      continue;
    }
    if (const auto removed = ops.remove(path)) {
      skipped.push_back(
          fmt::format("ログファイルの削除に失敗しました。{} [{}]", io_error("remove_file", removed), path.string()));
    }
  }
  // The folder keeps a bound: the oldest logs go while those left and a new file at its cap would exceed it.
  std::sort(kept_logs.begin(), kept_logs.end(), [](const Kept& a, const Kept& b) { return a.created < b.created; });
  std::uintmax_t total = 0;
  for (const Kept& log : kept_logs) total += log.size;
  // The `+ 1` is the file about to be created: with 200 logs, 201 > 200 removes the oldest, then
  // 200 > 200 is false and 199 stay. The size test likewise reserves room for a full-size new
  // file.
  for (std::size_t i = 0; i < kept_logs.size() && (kept_logs.size() - i + 1 > kLogFolderFiles ||
                                                   total + vxk::log::kMaxLogFileBytes > kLogFolderBytes);
       ++i) {
    if (const auto removed = ops.remove(kept_logs[i].path)) {
      skipped.push_back(fmt::format("ログファイルの削除に失敗しました。{} [{}]", io_error("remove_file", removed),
                                    kept_logs[i].path.string()));
    }
    // Subtracted even after a failed removal: each log gets one try and the loop moves on.
    total -= kept_logs[i].size;
  }

  // A name already taken (two starts in one microsecond) gets a number instead of truncating that log.
  const std::string name = log_file_name(now);
  fs::path file_path = logs / name;
  int err = 0;
  std::FILE* file = create_new(file_path, err);
  // Only a taken name is retried, up to suffix 999; another error ends the search at once.
  // Dropping the last four characters removes `.txt`, so `Log-X.txt` becomes `Log-X-1.txt` and
  // still matches the name test above.
  for (int n = 1; file == nullptr && err == EEXIST && n < 1000; ++n) {
    file_path = logs / fmt::format("{}-{}.txt", name.substr(0, name.size() - 4), n);
    file = create_new(file_path, err);
  }
  if (file == nullptr) {
    auto setup = log_to_stderr_only(logs, debug_log, err, "open");
    for (const auto& text : skipped) vxk::log::warn(kTarget, "古いログファイルをスキップしました。{}", text);
    return setup;
  }

  LogSetup setup;
  setup.file = file_path;
  setup.guard =
      vxk::log::install_file_log(file, debug_log ? vxk::log::Level::debug : vxk::log::Level::info, 128'000, false);
  for (const auto& text : skipped) vxk::log::warn(kTarget, "古いログファイルをスキップしました。{}", text);
  return setup;
}

}  // namespace zorvan
