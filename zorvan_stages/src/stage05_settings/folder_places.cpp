/*
 * Gathers the places a folder chooser offers from the environment, the user-dirs text and the
 * kernel's mount table. The home folder is settled first, because it locates the default
 * configuration folder, replaces "$HOME" in the user-dirs text and anchors the fallback names. Two
 * parsers turn plain text into entries without touching the disk; the existence check and the
 * removable check then look at the file system and decide what is kept and in which list. No step
 * reports an error: an unreadable file counts as empty text, and a failed lookup leaves a folder
 * out or a device among the fixed ones.
 */
#include "stage05_settings/folder_places.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <vxk/src/sync/lock_layer.hpp>

namespace zorvan_stages::stage05_settings {
namespace fs = std::filesystem;
namespace {

// Both files are a few kilobytes; a larger one is read no further than this.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// A file that cannot be opened gives the same empty text as an empty one, so callers simply find
// no entries in it.
std::string read_small_file(const fs::path& path) {
  vxk::sync::check_blocking_call("file read");
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  // The buffer gets its full size up front because files under /proc do not report their real
  // length; `gcount` then cuts it to what was read.
  text.resize(kMaxFileBytes);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The `error_code` overload makes a missing or unreadable path answer false where the other one
// would throw.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A mount's field with the kernel's octal escapes ("\040" for a blank) decoded.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash; a shorter tail is copied as it stands.
    // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto digit = [](char c) { return c >= '0' && c <= '7'; };
      if (digit(field[i + 1]) && digit(field[i + 2]) && digit(field[i + 3])) {
        const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
        // Three octal digits reach 511 ("\777"), which no byte holds; such a sequence stays
        // literal.
        if (value < 256) {
          out.push_back(static_cast<char>(value));
          i += 3;
          continue;
        }
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Matches whole folder names: "/media/usb" lies under "/media", "/mediafiles" does not.
bool has_prefix_folder(const fs::path& folder, std::string_view prefix) {
  const std::string text = folder.string();
  return text == prefix ||
         (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 && text[prefix.size()] == '/');
}

// Whether the block device behind a mount says it is removable (USB sticks, card readers, optical drives).
bool is_removable_device(const MountPoint& mount) {
  if (mount.type == "iso9660" || mount.type == "udf") return true;
  if (has_prefix_folder(mount.folder, "/media") || has_prefix_folder(mount.folder, "/run/media")) return true;
  if (mount.device.rfind("/dev/", 0) != 0) return false;
  std::error_code ec;
  // Device paths may be links (/dev/disk/by-uuid/...), while sysfs lists devices under the
  // kernel's own names, so the link is resolved before the file name is taken.
  const fs::path device = fs::canonical(mount.device, ec);
  if (ec) return false;
  // Entries here are links into the device tree. Resolved, sdb1 becomes ".../block/sdb/sdb1",
  // whose parent is the disk; unresolved, the parent would be the class folder, which has no flag.
  fs::path sys = fs::canonical(fs::path("/sys/class/block") / device.filename(), ec);
  if (ec) return false;
  // A partition's flag sits on its disk, one folder up.
  for (int up = 0; up < 2 && !sys.empty(); ++up, sys = sys.parent_path()) {
    const std::string flag = read_small_file(sys / "removable");
    if (!flag.empty()) return flag.front() == '1';
  }
  return false;
}

}  // namespace

std::vector<std::pair<std::string, fs::path>> parse_user_dirs(std::string_view text, const fs::path& home) {
  std::vector<std::pair<std::string, fs::path>> dirs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (name.empty() || value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (value.rfind("$HOME", 0) == 0) {
      path = home.string();
      value.remove_prefix(5);
      // Only the whole variable counts: "$HOME/Music" with home "/home/u" gives "/home/u/Music",
      // while "$HOMEX/Music" is skipped.
      if (!value.empty() && value.front() != '/') continue;
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    // A backslash is dropped and the character after it kept, so an escaped backslash yields one
    // backslash.
    bool escaped = false;
    for (const char c : value) {
      if (c == '\\' && !escaped) {
        escaped = true;
        continue;
      }
      escaped = false;
      path.push_back(c);
    }
    dirs.emplace_back(std::string(name), fs::path(path));
  }
  return dirs;
}

std::vector<MountPoint> parse_mounts(std::string_view text) {
  std::vector<MountPoint> mounts;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Device, folder and type are the first three fields; the rest of the line is ignored.
    // Splitting comes before decoding, since a blank inside a name is still "\040" at this point
    // and cannot break a field.
    std::array<std::string_view, 3> fields;
    std::size_t found = 0;
    std::string_view rest = line;
    while (found < fields.size()) {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (rest.empty()) break;
      const std::size_t stop = rest.find_first_of(" \t");
      fields[found++] = rest.substr(0, stop);
      rest = stop == std::string_view::npos ? std::string_view{} : rest.substr(stop);
    }
    if (found < fields.size()) continue;
    std::string folder = unescape_mount_field(fields[1]);
    if (folder.empty() || folder.front() != '/') continue;
    mounts.push_back(
        MountPoint{unescape_mount_field(fields[0]), fs::path(std::move(folder)), unescape_mount_field(fields[2])});
  }
  return mounts;
}

bool is_device_mount(const MountPoint& mount) {
  static constexpr std::array kNetwork{"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
  const bool network = std::find(kNetwork.begin(), kNetwork.end(), mount.type) != kNetwork.end();
  // Network mounts name a server, not a /dev/ path, so they pass by type. Loop devices are image
  // files mounted as disks and are left out.
  const bool block = mount.device.rfind("/dev/", 0) == 0 && mount.device.rfind("/dev/loop", 0) != 0;
  if (!network && !block) return false;
  // Folders of the system itself, never a place for songs.
  for (const std::string_view system : {"/boot", "/proc", "/sys", "/dev", "/snap", "/var/lib"}) {
    if (has_prefix_folder(mount.folder, system)) return false;
  }
  // "/run/media/u/STICK" is kept, "/run/user/1000" is not.
  return !has_prefix_folder(mount.folder, "/run") || has_prefix_folder(mount.folder, "/run/media");
}

FolderPlaces FolderPlaces::home_only() {
  FolderPlaces places;
  const char* home = std::getenv("HOME");
  places.home = home != nullptr && *home != '\0' ? fs::path(home) : fs::path("/");
  return places;
}

FolderPlaces FolderPlaces::of_this_user() {
  FolderPlaces places = home_only();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an unset one.
  const fs::path config_home = config != nullptr && *config == '/' ? fs::path(config) : places.home / ".config";
  const auto dirs = parse_user_dirs(read_small_file(config_home / "user-dirs.dirs"), places.home);
  struct Slot {
    std::string_view key;
    std::string_view fallback;
    std::optional<fs::path> FolderPlaces::*place;
  };
  static constexpr std::array<Slot, 6> kSlots{{
      {"XDG_DESKTOP_DIR", "Desktop", &FolderPlaces::desktop},
      {"XDG_DOCUMENTS_DIR", "Documents", &FolderPlaces::documents},
      {"XDG_DOWNLOAD_DIR", "Downloads", &FolderPlaces::downloads},
      {"XDG_MUSIC_DIR", "Music", &FolderPlaces::audio},
      {"XDG_PICTURES_DIR", "Pictures", &FolderPlaces::pictures},
      {"XDG_VIDEOS_DIR", "Videos", &FolderPlaces::videos},
  }};
  for (const Slot& slot : kSlots) {
    const auto named = std::find_if(dirs.begin(), dirs.end(), [&](const auto& d) { return d.first == slot.key; });
    // The fallback name serves only when the text has no entry for the key. An entry naming a
    // missing folder leaves the place empty, even if the fallback folder exists.
    const fs::path folder = named != dirs.end() ? named->second : places.home / slot.fallback;
    // A user directory switched off points at the home folder itself.
    if (folder != places.home && is_folder(folder)) places.*slot.place = folder;
  }
  for (const auto& mount : parse_mounts(read_small_file("/proc/self/mounts"))) {
    if (!is_device_mount(mount)) continue;
    auto& list = is_removable_device(mount) ? places.removable : places.devices;
    // A file system mounted twice (bind mounts) is listed once, at its first place.
    if (std::any_of(list.begin(), list.end(), [&](const MountPoint& m) { return m.folder == mount.folder; })) continue;
    list.push_back(mount);
  }
  // The partition is stable so that the other devices keep the mount table's order: "/home", "/",
  // "/data" becomes "/", "/home", "/data".
  std::stable_partition(places.devices.begin(), places.devices.end(),
                        [](const MountPoint& m) { return m.folder == fs::path("/"); });
  return places;
}

}  // namespace zorvan_stages::stage05_settings
