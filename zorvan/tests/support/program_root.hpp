#pragma once
// The throw-away folders and variables a run of the program inside a test or benchmark process needs.
#include <cstdlib>
#include <filesystem>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/heap.hpp>
#include <vxk/src/core/thread.hpp>

namespace zorvan::test {

/// Makes `root` the program's folder: data below root/data, a private runtime folder, no sound device, no
/// message boxes; the calling thread is named "main" and the heap kept as the program's entry keeps them.
inline void prepare_program_root(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::remove_all(root);
  fs::create_directories(root / "data" / "Zorvan4");
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::setenv("ZORVAN_NO_MESSAGE_BOX", "1", 1);
  vxk::set_current_thread_name("main");
  vxk::core::keep_freed_memory_for_reuse();
  vxk::FolderVariables::set("Exe", root.string());
  vxk::FolderVariables::set("AppDataBase", (root / "data").string());
  vxk::FolderVariables::set("AppData", (root / "data" / "Zorvan4").string());
}

}  // namespace zorvan::test
