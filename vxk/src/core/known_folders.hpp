#pragma once
// The folders the program entry registers as folder variables: the program's folder and the user's data
// folders.
#include <filesystem>

#include <vxk/src/core/error.hpp>

namespace vxk::known_folders {

/// The folder that holds the program file (`Exe`).
Result<std::filesystem::path> exe();

/// The user's application-data folder (`AppDataBase`): $XDG_DATA_HOME, or ~/.local/share when that is
/// unset or not absolute.
Result<std::filesystem::path> app_data_base();

/// The program's own data folder (`AppData`): `base` joined with "Zorvan4".
std::filesystem::path app_data(const std::filesystem::path& base);

/// Creates a folder together with its missing parents (a fresh account may have no ~/.local/share);
/// an existing folder is a success.
Result<void> create_folder(const std::filesystem::path& folder);

/// Files and folders the process creates from now on are its user's alone (no group or other permission
/// bits): the data folder holds the player's records and paths.
void keep_new_files_private();

/// Takes the group and other permission bits from a folder and from everything in it (links are not
/// followed), for a folder made before `keep_new_files_private`. Each entry that cannot be changed is logged
/// as a warning with its path and reason; an error is returned when the folder itself cannot be.
Result<void> make_folder_private(const std::filesystem::path& folder);

}  // namespace vxk::known_folders
