// A chart file as the game opens it: the first byte picks the extension (and so the loader, including the
// ZSCF-over-ZVN recognition), the rest is the file's bytes.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <zscformat/src/score/score.hpp>

#include "fuzz_support.hpp"

namespace {

std::filesystem::path g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logging();
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvan-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  g_dir = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<const char*, 8> kNames = {"c.zvn", "c.zscf", "c.gda", "c.g2d",
                                                        "c.bms", "c.bme",  "c.ZVN", "c.zvn.bak"};
  if (size == 0) return 0;
  auto path = g_dir / kNames[data[0] % kNames.size()];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  auto score = zscformat::score::ZscfScore::from_file(path);
  if (!score) std::abort();  // the file exists: only an unreadable file may fail
  fuzz::check_score(*score);
  return 0;
}
