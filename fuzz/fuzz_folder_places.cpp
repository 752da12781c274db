// The folder chooser's system files: the first byte picks a user-dirs.dirs text or a mount table. Whatever
// the text, every folder read is absolute (under the home folder or the root).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stage05_settings/folder_places.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  using namespace zorvan_stages::stage05_settings;
  if ((data[0] & 1) == 0) {
    for (const auto& [name, folder] : parse_user_dirs(text, "/home/player")) {
      if (name.empty() || !folder.is_absolute()) std::abort();
    }
  } else {
    for (const auto& mount : parse_mounts(text)) {
      if (!mount.folder.is_absolute()) std::abort();
      static_cast<void>(is_device_mount(mount));
    }
  }
  return 0;
}
