#pragma once
// The places a folder chooser offers: the user's folders (home and the XDG user directories that exist),
// the mounted devices and the removable ones, read from the system's files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvan_stages::stage05_settings {

/// One mounted file system.
struct MountPoint {
  std::string device;
  std::filesystem::path folder;
  std::string type;
  friend bool operator==(const MountPoint&, const MountPoint&) = default;
};

struct FolderPlaces {
  std::filesystem::path home;
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> audio;
  std::optional<std::filesystem::path> pictures;
  std::optional<std::filesystem::path> videos;
  /// Mounted devices (block devices and network file systems), "/" first.
  std::vector<MountPoint> devices;
  /// Mounted removable devices (USB sticks, card readers, discs).
  std::vector<MountPoint> removable;

  /// This user's places: `HOME`, the user directories of "$XDG_CONFIG_HOME/user-dirs.dirs" that exist, and
  /// the mounts of /proc/self/mounts, split by the removable flag of their block device.
  static FolderPlaces of_this_user();
  /// The home folder alone (`HOME`, else the root): what is known before any file is read.
  static FolderPlaces home_only();
};

/// The user directories of a "user-dirs.dirs" text ("XDG_DESKTOP_DIR" → "$HOME/Desktop" with `home` put in
/// for "$HOME"); lines of another form are skipped.
std::vector<std::pair<std::string, std::filesystem::path>> parse_user_dirs(std::string_view text,
                                                                           const std::filesystem::path& home);

/// The mounts of a /proc/self/mounts text (octal escapes such as "\040" decoded); malformed lines are skipped.
std::vector<MountPoint> parse_mounts(std::string_view text);

/// Whether a mount is one a player would pick songs from: a block device or a network file system, not a
/// system or virtual one.
bool is_device_mount(const MountPoint& mount);

}  // namespace zorvan_stages::stage05_settings
