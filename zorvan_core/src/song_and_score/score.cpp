#include "song_and_score/score.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <xxhash.h>

#include <vxk/core/log.hpp>
#include <vxk/core/outside_file.hpp>
#include <vxk/core/panic.hpp>
#include <zorvan_core/play_result.hpp>

namespace zorvan_core::song_and_score {

namespace {

constexpr XXH32_hash_t kHighSeed = 0xA5B35791u;
constexpr XXH32_hash_t kLowSeed = 0xC3D2E1F0u;

void log_loop_section(const LoopSection& loop) {
  vxk::log::info("zorvan_core::song_and_score::score", "ループ区間が設定されました。開始小節:{}, 終了小節:{}",
                 loop.start, loop.end);
}

}  // namespace

void LoopSection::set_start_part(std::int32_t bar) {
  start = bar;
  if (end == kUnset || end < bar) end = bar;
  log_loop_section(*this);
}

void LoopSection::set_end_part(std::int32_t bar) {
  end = bar;
  start = start == kUnset ? bar : std::min(start, bar);
  log_loop_section(*this);
}

std::uint8_t Score::rank() const {
  if (disposed) vxk::panic_disposed();
  if (!record) return 7;
  return play_result::rank_of(play_result::achievement_rate(*record));
}

void Score::dispose() {
  if (disposed) vxk::panic_disposed();
  preview_texture.reset();
  title_texture.reset();
  sub_title_texture.reset();
  disposed = true;
}

std::uint64_t score_key_of_bytes(std::string_view bytes) {
  const std::uint64_t high = XXH32(bytes.data(), bytes.size(), kHighSeed);
  const std::uint64_t low = XXH32(bytes.data(), bytes.size(), kLowSeed);
  return (high << 32) | low;
}

vxk::Result<std::uint64_t> compute_score_key(std::string_view path) {
  auto bytes = vxk::read_outside_file(std::filesystem::path(std::string(path)), vxk::OutsideFileKind::Chart);
  if (!bytes) return vxk::fail(std::move(bytes.error()));
  return score_key_of_bytes(*bytes);
}

}  // namespace zorvan_core::song_and_score
