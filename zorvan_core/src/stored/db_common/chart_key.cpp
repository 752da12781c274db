/*
 * Derives a chart's 64-bit key from its bytes alone, so the same content under two paths has the
 * same key. compute_score_key reads the file and passes the bytes to score_key_of_bytes;
 * key_of_stored_chart wraps that for stored rows, where an absent file means no key rather than an
 * error.
 */
#include "stored/db_common/chart_key.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <xxhash.h>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/platform.hpp>

#include "stored/db_common/table_rebuild.hpp"

namespace zorvan_core::stored::db_common {
namespace {

// Both seeds shape the key: changing either one makes keys already stored stop matching their
// charts.
constexpr XXH32_hash_t kHighSeed = 0xA5B35791u;
constexpr XXH32_hash_t kLowSeed = 0xC3D2E1F0u;

}  // namespace

std::uint64_t score_key_of_bytes(std::string_view bytes) {
  const std::uint64_t high = XXH32(bytes.data(), bytes.size(), kHighSeed);
  const std::uint64_t low = XXH32(bytes.data(), bytes.size(), kLowSeed);
  // high is already 64 bits wide, so the shift loses nothing: halves 1 and 2 give
  // 0x0000000100000002.
  return (high << 32) | low;
}

vxk::Result<std::uint64_t> compute_score_key(std::string_view path) {
  auto bytes = vxk::read_outside_file(vxk::fs_path_of_text(path), vxk::OutsideFileKind::Chart);
  if (!bytes) return vxk::fail(std::move(bytes.error()));
  return score_key_of_bytes(*bytes);
}

vxk::Result<std::optional<std::int64_t>> key_of_stored_chart(std::string_view path, std::string_view log_target) {
  std::error_code ec;
  // An existence check that itself fails also yields false, and so no key.
  if (!std::filesystem::exists(vxk::fs_path_of_text(path), ec)) return std::optional<std::int64_t>{};
  auto key = compute_score_key(path);
  if (!key) {
    log_failure(log_target, "主キーの生成に失敗しました。", key.error());
    return std::unexpected(key.error());
  }
  // The key's 64 bits are kept unchanged in a signed column.
  return std::optional<std::int64_t>(static_cast<std::int64_t>(*key));
}

}  // namespace zorvan_core::stored::db_common
