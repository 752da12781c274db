#pragma once
// What can stand in a data-folder file's place instead of the file: a folder, a FIFO, a link to /dev/zero, an
// empty file or 100 MB of garbage. For the tests and benchmarks that start the program over each.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

namespace zorvan::test {

enum class Hostile { Folder, Fifo, LinkToZero, Empty, Garbage };
inline constexpr std::array kHostileKinds = {Hostile::Folder, Hostile::Fifo, Hostile::LinkToZero, Hostile::Empty,
                                             Hostile::Garbage};
inline constexpr std::uintmax_t kGarbageBytes = 100u << 20;

inline const char* hostile_name(Hostile kind) {
  switch (kind) {
    case Hostile::Folder: return "a folder";
    case Hostile::Fifo: return "a FIFO";
    case Hostile::LinkToZero: return "a link to /dev/zero";
    case Hostile::Empty: return "an empty file";
    case Hostile::Garbage: return "100 MB of garbage";
  }
  return "";
}

/// Puts `kind` where `path` was; false when it could not be made.
inline bool make_hostile(const std::filesystem::path& path, Hostile kind) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(path, ec);
  switch (kind) {
    case Hostile::Folder:
      fs::create_directories(path, ec);
      std::ofstream(path / "inside") << "something of the player's";
      return fs::exists(path / "inside");
    case Hostile::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case Hostile::LinkToZero: fs::create_symlink("/dev/zero", path, ec); return !ec;
    case Hostile::Empty: std::ofstream(path, std::ios::binary).flush(); return fs::exists(path);
    case Hostile::Garbage: {
      std::mt19937_64 random(81);
      std::vector<std::uint64_t> chunk(1u << 17);
      std::ofstream out(path, std::ios::binary);
      for (std::uintmax_t written = 0; written < kGarbageBytes; written += chunk.size() * 8) {
        for (auto& word : chunk) word = random();
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
      }
      return out.good();
    }
  }
  return false;
}

/// Whether what stands at `path` (not followed) is what `kind` made.
inline bool is_hostile(const std::filesystem::path& path, Hostile kind) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  switch (kind) {
    case Hostile::Folder: return fs::is_directory(status) && fs::exists(path / "inside");
    case Hostile::Fifo: return fs::is_fifo(status);
    case Hostile::LinkToZero: return fs::is_symlink(status) && fs::read_symlink(path, ec) == "/dev/zero";
    case Hostile::Empty: return fs::is_regular_file(status) && fs::file_size(path, ec) == 0;
    case Hostile::Garbage: return fs::is_regular_file(status) && fs::file_size(path, ec) == kGarbageBytes;
  }
  return false;
}

}  // namespace zorvan::test
