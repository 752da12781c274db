/*
 * Finds the program's and the user's folders from the system and the environment, creates them,
 * and restricts who may read them. The lookups only compute paths and touch nothing on disk, so a
 * folder has to be created before its permissions can be tightened. The process-wide mask covers
 * files made later, while the recursive walk handles those already there.
 */
#include "core/known_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/log.hpp"
#include "core/outside_file.hpp"

namespace vxk::known_folders {

Result<std::filesystem::path> exe() {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(Error::from_errno("readlink(/proc/self/exe)", ec.value()));
  if (!file.has_parent_path()) return fail(hresult::E_FAIL, "readlink(/proc/self/exe): no parent folder");
  return file.parent_path();
}

Result<std::filesystem::path> app_data_base() {
  // Relative values are invalid by the base-directory rules and are ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data);
  }
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry yields 0 with a null `found`, so ENOENT stands in below when there
    // is no error number. The strings of `entry` point into `buffer`, so the path is copied out
    // while it still exists.
    const int err = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return fail(Error::from_errno("getpwuid_r", err != 0 ? err : ENOENT).context("ホームフォルダが見つかりません。"));
    }
    home = found->pw_dir;
  }
  return home / ".local" / "share";
}

std::filesystem::path app_data(const std::filesystem::path& base) { return base / "Zorvan4"; }

Result<void> create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(Error::from_errno("create_directories", ec.value()));
  // An existing file of that name is no folder.
  if (!std::filesystem::is_directory(folder, ec)) return fail(Error::from_errno("create_directories", ENOTDIR));
  return {};
}

void keep_new_files_private() {
  // The mask can only be read by setting it. The second call adds back bits the old mask already
  // blocked: 022 ends as 077, 0122 as 0177.
  const mode_t previous = ::umask(077);
  ::umask(previous | 077);
}

Result<void> make_folder_private(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  constexpr auto kShared = fs::perms::group_all | fs::perms::others_all;
  // Entries that are already private get no chmod call; 0755 becomes 0700, leaving the owner's
  // bits alone.
  const auto tighten = [&](const fs::path& path, fs::file_status status) -> std::error_code {
    std::error_code ec;
    if ((status.permissions() & kShared) != fs::perms::none) {
      fs::permissions(path, kShared, fs::perm_options::remove, ec);
    }
    return ec;
  };
  std::error_code ec;
  // The link itself is examined, so a symbolic link to a folder is refused with ENOTDIR.
  const auto status = fs::symlink_status(folder, ec);
  if (ec) return fail(Error::from_errno("stat", ec.value()));
  if (!fs::is_directory(status)) return fail(Error::from_errno("stat", ENOTDIR));
  if (auto failed = tighten(folder, status)) return fail(Error::from_errno("chmod", failed.value()));

  auto it = open_folder_tree_listing(folder, ec, fs::directory_options::skip_permission_denied);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const auto entry_status = it->symlink_status(entry_ec);
    // Changing permissions follows links and would alter a target possibly outside this folder.
    if (!entry_ec && fs::is_symlink(entry_status)) continue;
    if (!entry_ec) entry_ec = tighten(it->path(), entry_status);
    // One failing entry does not stop the walk, and a walk that breaks off still counts as
    // success.
    if (entry_ec) {
      log::warn("vxk::core::known_folders", "データフォルダ内のアクセス権を変更できませんでした。{} [{}]",
                entry_ec.message(), it->path().string());
    }
  }
  if (ec) {
    log::warn("vxk::core::known_folders", "データフォルダを走査できませんでした。{} [{}]", ec.message(),
              folder.string());
  }
  return {};
}

}  // namespace vxk::known_folders
