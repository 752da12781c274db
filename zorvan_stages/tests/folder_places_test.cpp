// The folder chooser's places read from the system's files: the user directories and the mount table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stage05_settings/folder_places.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

TEST(FolderPlacesTest, UserDirectoriesPutTheHomeFolderInAndSkipOtherForms) {
  // Line ends with a carriage return, spaces around the key and the equals sign, and escaped
  // quotes are all accepted. An entry is dropped when its value is unquoted or relative, or when
  // $HOME runs straight into other letters, as in "$HOMEPictures".
  const auto dirs = parse_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\r\n"
      "  XDG_VIDEOS_DIR = \"$HOME/My \\\"Videos\\\"\"\n"
      "XDG_PICTURES_DIR=\"$HOMEPictures\"\n"
      "XDG_DOWNLOAD_DIR=relative\n"
      "XDG_TEMPLATES_DIR=\"Templates\"\n"
      "no equals sign\n",
      "/home/player");
  EXPECT_THAT(dirs, ElementsAre(Pair("XDG_DESKTOP_DIR", fs::path("/home/player/デスクトップ")),
                                Pair("XDG_MUSIC_DIR", fs::path("/srv/music")),
                                Pair("XDG_VIDEOS_DIR", fs::path("/home/player/My \"Videos\""))));
}

TEST(FolderPlacesTest, MountsDecodeTheirEscapesAndOnlyDevicesArePlaces) {
  const auto mounts = parse_mounts(
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sdb1 /media/player/USB\\040STICK vfat rw 0 0\n"
      "/dev/sda1 /boot/efi vfat rw 0 0\n"
      "server:/share /mnt/nas nfs4 rw 0 0\n"
      "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
      "tmpfs /run/user/1000 tmpfs rw 0 0\n"
      "short line\n"
      "/dev/sdc1 relative ext4 rw 0 0\n");
  // Of the nine lines, the one with too few fields and the one with a relative folder are dropped
  // while parsing. Octal \040 becomes a space.
  ASSERT_EQ(mounts.size(), 7u);
  EXPECT_EQ(mounts[2].folder, fs::path("/media/player/USB STICK"));
  std::vector<std::string> places;
  for (const auto& m : mounts) {
    // The filter removes proc, tmpfs, the EFI partition and the squashfs loop image, but keeps the
    // network share although its source is no path under /dev.
    if (is_device_mount(m)) places.push_back(m.folder.string());
  }
  EXPECT_THAT(places, ElementsAre("/", "/media/player/USB STICK", "/mnt/nas"));
}

}  // namespace
}  // namespace zorvan_stages::stage05_settings
