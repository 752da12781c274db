#include "install_layout.hpp"

#include <system_error>

#ifndef ZORVAN_INSTALLED_DATA
#define ZORVAN_INSTALLED_DATA "../share/zorvan"
#endif

namespace zorvan {

std::filesystem::path installed_data_from_program() { return ZORVAN_INSTALLED_DATA; }

std::filesystem::path program_files_folder(const std::filesystem::path& exe_folder,
                                           const std::filesystem::path& installed_data) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A build folder (or a folder copied whole) keeps its songs beside the program, and wins.
  if (fs::is_directory(exe_folder / "Demo", ec)) return exe_folder;
  const fs::path data = (exe_folder / installed_data).lexically_normal();
  if (fs::is_directory(data / "Demo", ec)) return data;
  return exe_folder;
}

}  // namespace zorvan
