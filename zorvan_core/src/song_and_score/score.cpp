#include "song_and_score/score.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <xxhash.h>

namespace zorvan_core::song_and_score {

namespace {

constexpr XXH32_hash_t kHighSeed = 0xA5B35791u;
constexpr XXH32_hash_t kLowSeed = 0xC3D2E1F0u;

vxk::Result<std::string> read_whole_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return vxk::fail(vxk::Error::from_errno("fopen", errno));
  std::string bytes;
  std::array<char, 65536> chunk{};
  while (true) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.append(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  if (std::ferror(file.get())) return vxk::fail(vxk::Error::from_errno("fread", errno));
  return bytes;
}

}  // namespace

std::uint64_t score_key_of_bytes(std::string_view bytes) {
  const std::uint64_t high = XXH32(bytes.data(), bytes.size(), kHighSeed);
  const std::uint64_t low = XXH32(bytes.data(), bytes.size(), kLowSeed);
  return (high << 32) | low;
}

vxk::Result<std::uint64_t> compute_score_key(std::string_view path) {
  auto bytes = read_whole_file(std::string(path));
  if (!bytes) return vxk::fail(std::move(bytes.error()));
  return score_key_of_bytes(*bytes);
}

}  // namespace zorvan_core::song_and_score
