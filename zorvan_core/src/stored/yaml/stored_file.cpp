#include "stored/yaml/stored_file.hpp"

#include "failure_words.hpp"
#include "stored/save_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

namespace zorvan_core::stored::yaml {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "zorvan_core::stored::yaml";

// Closes a descriptor and removes the temporary file unless it was handed over.
/// The temporary files of the writes under way, so that a process that ends without waiting for them removes
/// them, and a start's clean-up leaves them alone.
vxk::MutexEx<std::vector<std::string>>& unfinished() {
  static auto* files = new vxk::MutexEx<std::vector<std::string>>();
  return *files;
}

struct TempFile {
  int fd = -1;
  std::string path;
  bool keep = false;

  /// Counts the file among the writes under way.
  void made() { unfinished().lock()->push_back(path); }

  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
    if (!path.empty()) {
      auto files = unfinished().lock();
      if (const auto it = std::find(files->begin(), files->end(), path); it != files->end()) files->erase(it);
    }
  }
};

std::mutex g_hook_m;
std::shared_ptr<const std::function<void(std::string_view, const fs::path&)>> g_hook;

void slow_disk(std::string_view call, const fs::path& path) {
  std::shared_ptr<const std::function<void(std::string_view, const fs::path&)>> hook;
  {
    std::lock_guard g(g_hook_m);
    hook = g_hook;
  }
  if (hook) (*hook)(call, path);
}

vxk::Unexpected os_failure(std::string_view call) { return vxk::fail(vxk::Error::from_errno(call, errno)); }

vxk::Unexpected not_regular(mode_t mode) {
  const auto type = S_ISDIR(mode)    ? fs::file_type::directory
                    : S_ISFIFO(mode) ? fs::file_type::fifo
                    : S_ISCHR(mode)  ? fs::file_type::character
                    : S_ISBLK(mode)  ? fs::file_type::block
                    : S_ISSOCK(mode) ? fs::file_type::socket
                                     : fs::file_type::unknown;
  return vxk::fail(vxk::E_NOT_REGULAR_FILE,
                   fmt::format("{}です。通常のファイルではありません。", vxk::file_type_text(type)));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void set_file_write_hook(std::function<void(std::string_view call, const fs::path& path)> hook) {
  auto shared =
      hook ? std::make_shared<const std::function<void(std::string_view, const fs::path&)>>(std::move(hook)) : nullptr;
  std::lock_guard g(g_hook_m);
  g_hook = std::move(shared);
}

vxk::Result<void> check_writable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // Only a regular file is ever written over: opening a FIFO to write waits for a reader, and a device or a
  // folder is no settings file.
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (probe < 0) return os_failure("open");
  ::close(probe);
  return {};
}

vxk::Result<void> write_file_atomically(const fs::path& path, std::string_view text) {
  vxk::sync::check_blocking_call("file write and fsync");
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    target = fs::weakly_canonical(path, ec);
    if (ec) target = path;
  }
  // The file that is there must be a regular file writable itself, as for a write in place: a folder, a FIFO
  // or a device (a link to /dev/zero) is never renamed over.
  if (auto writable = check_writable(target); !writable) return writable;
  mode_t mode = 0600;  // a new file is its user's alone, like the rest of the data folder
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  TempFile temp;
  // Appended piece by piece: g++ 12 at -O3 takes `"." + name` for an overlapping copy.
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp-XXXXXX";
  temp.path = (folder / name).string();
  temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
  if (temp.fd < 0) {
    const int err = errno;
    temp.path.clear();
    errno = err;
    return os_failure("mkstemp");
  }
  temp.made();
  slow_disk("write", target);
  if (!write_all(temp.fd, text)) return os_failure("write");
  if (::fchmod(temp.fd, mode) != 0) return os_failure("fchmod");
  slow_disk("fsync", target);
  if (::fsync(temp.fd) != 0) return os_failure("fsync");
  if (::close(temp.fd) != 0) {
    temp.fd = -1;
    return os_failure("close");
  }
  temp.fd = -1;
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return os_failure("rename");
  temp.keep = true;

  // Make the rename itself durable; a folder that cannot be synced still holds the new file.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::vector<fs::path> unfinished_writes() {
  const auto files = unfinished().lock();
  return {files->begin(), files->end()};
}

void remove_unfinished_writes() {
  // The writes may end meanwhile: a file already renamed into place is simply not there any more.
  for (const auto& path : unfinished_writes()) {
    if (::unlink(path.c_str()) == 0) {
      vxk::log::info(kTarget, "書き込み途中の一時ファイルを削除しました。[{}]",
                     vxk::FolderVariables::mask(path.string()));
    }
  }
}

namespace {
thread_local DeferredWrites* t_deferred = nullptr;
}  // namespace

DeferredWrites::DeferredWrites() {
  if (t_deferred) vxk::panic("バグ: DeferredWrites が入れ子になっています。");
  t_deferred = this;
}

DeferredWrites::~DeferredWrites() { t_deferred = nullptr; }

std::vector<DeferredWrite> DeferredWrites::take() { return std::exchange(writes_, {}); }

std::vector<std::pair<fs::path, fs::path>> DeferredWrites::take_copies() { return std::exchange(copies_, {}); }

std::vector<DeferredSetAside> DeferredWrites::take_set_asides() { return std::exchange(set_asides_, {}); }

vxk::Result<vxk::DecodedText> read_settings_text(const fs::path& path) {
  if (t_deferred) {
    for (const auto& write : t_deferred->writes_) {
      if (write.path == path) return vxk::DecodedText{.text = write.text, .encoding = "UTF-8"};
    }
  }
  // Bounded and never waiting: a FIFO, a device, a folder or a huge file in its place is refused (logged).
  auto bytes = vxk::read_outside_file(path, vxk::OutsideFileKind::Settings);
  if (bytes && bytes->empty()) bytes = vxk::fail(vxk::E_EMPTY_FILE, "ファイルが空です。");
  if (!bytes) {
    if (is_missing_file(bytes.error())) {
      vxk::log::info(kTarget, "ファイルはまだありません。[{}]", vxk::FolderVariables::mask(path.string()));
    } else {
      vxk::log::error(kTarget, "テキストファイルの読み込みに失敗しました。{} [{}]", bytes.error().message(),
                      vxk::FolderVariables::mask(path.string()));
    }
    return std::unexpected(std::move(bytes.error()));
  }
  return vxk::decode_text(std::string_view(*bytes));
}

bool is_missing_file(const vxk::Error& error) noexcept {
  return error.root_cause().code() == vxk::hresult::E_FILE_NOT_FOUND;
}

vxk::Result<void> write_saved_text(std::string_view log_target, const fs::path& path, std::string_view text) {
  if (t_deferred) {
    // Nothing is written yet, but a file or folder that cannot take the write fails now, as the write would:
    // a start with an unusable data folder stops before anything else is made.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // A file left to be set aside is gone by the time the writer writes (a FIFO or folder in its place too).
    const bool set_aside_first =
        std::ranges::find(t_deferred->set_asides_, path, &DeferredSetAside::file) != t_deferred->set_asides_.end();
    vxk::Result<void> usable = ::access(folder.c_str(), W_OK | X_OK) != 0 ? os_failure("access")
                               : set_aside_first                          ? vxk::Result<void>()
                                                                          : check_writable(path);
    if (!usable) {
      vxk::log::error(log_target, "ファイルの書き込みに失敗しました。{} [{}]", usable.error(),
                      vxk::FolderVariables::mask(path.string()));
      return usable;
    }
    auto& writes = t_deferred->writes_;
    auto kept = std::ranges::find(writes, path, &DeferredWrite::path);
    if (kept == writes.end()) {
      writes.push_back(DeferredWrite{.path = path, .text = std::string(text), .log_target = std::string(log_target)});
    } else {
      kept->text = std::string(text);
    }
    return {};
  }
  if (auto written = write_file_atomically(path, text); !written) {
    vxk::log::error(log_target, "ファイルの書き込みに失敗しました。{} [{}]", written.error(),
                    vxk::FolderVariables::mask(path.string()));
    return written;
  }
  return {};
}

namespace {

bool readable_regular_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

/// "<name>.<YYYYMMDD-HHMMSS>.bak" beside the file (local time), "-2", "-3" … appended when taken.
fs::path free_backup_name(const fs::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::array<char, 32> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
  const std::string base = path.filename().string() + "." + stamp.data();
  for (int n = 1;; ++n) {
    fs::path backup = path.parent_path() / (n == 1 ? base + ".bak" : fmt::format("{}-{}.bak", base, n));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(backup, ec))) return backup;
  }
}

}  // namespace

std::string_view refusal_words(const fs::path& path, const vxk::Error& error) {
  switch (const FailureKind kind = failure_kind(error, path)) {
    case FailureKind::FolderInPlace:
    case FailureKind::NotRegularFile:
    case FailureKind::NoPermission:
    case FailureKind::TooLarge:
    case FailureKind::Empty: return failure_words(kind, FailedDoing::Reading);
    default: return {};
  }
}

vxk::Result<fs::path> move_to_backup(const fs::path& path) {
  fs::path backup = free_backup_name(path);
  if (::rename(path.c_str(), backup.c_str()) != 0) return os_failure("rename");
  return backup;
}

vxk::Result<fs::path> copy_to_backup(const fs::path& path) {
  fs::path backup = free_backup_name(path);
  std::error_code ec;
  if (!fs::copy_file(path, backup, fs::copy_options::none, ec)) {
    return vxk::fail(vxk::Error::from_errno("copy", ec.value()));
  }
  return backup;
}

std::optional<ResetNotice> note_repairs(const fs::path& path, std::string_view log_target, std::string_view label,
                                        const LoadFindings& findings) {
  if (findings.empty()) return std::nullopt;
  ResetNotice notice{.file_name = path.filename().string(),
                     .repaired = true,
                     .encoding = findings.legacy_encoding,
                     .changes = findings.repairs};
  if (t_deferred) {
    // Made by the save writer, before any write of the file.
    fs::path backup = free_backup_name(path);
    notice.backup_name = backup.filename().string();
    t_deferred->copies_.emplace_back(path, std::move(backup));
    return notice;
  }
  if (auto backup = copy_to_backup(path)) {
    vxk::log::info(log_target, "修正した {} ファイルの元のファイルを残しました。[{}]", label,
                   vxk::FolderVariables::mask(backup->string()));
    notice.backup_name = backup->filename().string();
  } else {
    vxk::log::error(log_target, "{} ファイルのバックアップに失敗しました。{} [{}]", label, backup.error(),
                    vxk::FolderVariables::mask(path.string()));
  }
  return notice;
}

vxk::Result<std::optional<fs::path>> set_aside(const fs::path& path, std::string_view log_target,
                                               std::string_view label) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  const auto failed = [&](const vxk::Error& error) {
    vxk::log::error(log_target, "{} ファイルの退避に失敗しました。{} [{}]", label, error,
                    vxk::FolderVariables::mask(path.string()));
    return std::unexpected(error);
  };
  // A settings file the player made read-only stays as it is. What is no settings file at all (a folder, a
  // FIFO, a link to a device) or cannot be read is only renamed: that needs no access to it, and keeps it whole.
  if (readable_regular_file(path)) {
    if (auto writable = check_writable(path); !writable) return failed(writable.error());
  }
  if (t_deferred) {
    // Renamed by the save writer, before the file's first write: the frame thread waits for no disk.
    auto& planned = t_deferred->set_asides_;
    if (const auto it = std::ranges::find(planned, path, &DeferredSetAside::file); it != planned.end()) {
      return it->backup;
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return failed(os_failure("access").error());
    fs::path backup = free_backup_name(path);
    planned.push_back(DeferredSetAside{
        .file = path, .backup = backup, .log_target = std::string(log_target), .label = std::string(label)});
    return backup;
  }
  auto backup = move_to_backup(path);
  if (!backup) return failed(backup.error());
  vxk::log::info(log_target, "読み込めない {} ファイルを退避しました。[{}]", label,
                 vxk::FolderVariables::mask(backup->string()));
  return std::move(*backup);
}

void hand_set_asides(SaveWriter& writer, std::vector<DeferredSetAside> set_asides) {
  for (auto& aside : set_asides) {
    const std::string store = aside.file.string();
    writer.run(aside.backup.filename().string(), {store}, [aside = std::move(aside)] {
      const std::string masked = vxk::FolderVariables::mask(aside.file.string());
      std::error_code ec;
      // A name taken since the start is not overwritten.
      const fs::path backup =
          fs::exists(fs::symlink_status(aside.backup, ec)) ? free_backup_name(aside.file) : aside.backup;
      if (::rename(aside.file.c_str(), backup.c_str()) == 0) {
        vxk::log::info(aside.log_target, "読み込めない {} ファイルを退避しました。[{}]", aside.label,
                       vxk::FolderVariables::mask(backup.string()));
        return SaveAttempt::done();
      }
      const int err = errno;
      if (err == ENOENT) return SaveAttempt::done();  // gone meanwhile: nothing of the player's to keep
      const auto renamed = vxk::Error::from_errno("rename", err);
      vxk::log::error(aside.log_target, "{} ファイルの退避に失敗しました。{} [{}]", aside.label, renamed, masked);
      if (fs::copy_file(aside.file, backup, fs::copy_options::none, ec)) {
        vxk::log::info(aside.log_target, "読み込めない {} ファイルを退避しました。[{}]", aside.label,
                       vxk::FolderVariables::mask(backup.string()));
        return SaveAttempt::done();
      }
      return SaveAttempt::failed(renamed.message());
    });
  }
}

}  // namespace zorvan_core::stored::yaml
