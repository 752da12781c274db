#pragma once
// Where the program's own files (the demo songs) are: beside the program in a build folder, or in the
// installed data folder (share/zorvan) when the program was installed to bin/.
#include <filesystem>

namespace zorvan {

/// The installed data folder relative to the installed program's folder ("../share/zorvan").
std::filesystem::path installed_data_from_program();

/// The program's own folder, the value of the folder variable `Exe`: `exe_folder` itself when the demo songs
/// are beside the program or nothing is installed; the installed data folder (`installed_data`, relative to
/// `exe_folder`) when only it holds them.
std::filesystem::path program_files_folder(const std::filesystem::path& exe_folder,
                                           const std::filesystem::path& installed_data = installed_data_from_program());

}  // namespace zorvan
