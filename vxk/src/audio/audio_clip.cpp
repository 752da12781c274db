/*
 * Draws random ids, hashes them for lookup and bounds the part of a buffer a read may fill.
 */
#include "audio/audio_clip.hpp"

#include <cstring>
#include <random>

#include <fmt/format.h>

#include "core/panic.hpp"

namespace vxk::audio {

AudioId new_audio_id() {
  // Each thread seeds its own generator on its first call, so drawing needs no lock.
  thread_local std::mt19937 rng{std::random_device{}()};
  AudioId id{};
  for (auto& b : id) b = static_cast<std::uint8_t>(rng() & 0xFFu);
  return id;
}

std::size_t AudioIdHash::operator()(const AudioId& id) const noexcept {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::memcpy(&lo, id.data(), 8);
  std::memcpy(&hi, id.data() + 8, 8);
  // Without the multiplication, ids whose halves are equal would all cancel to 0.
  return static_cast<std::size_t>(lo ^ (hi * 0x9E3779B97F4A7C15ull));
}

std::span<float> read_target(std::span<float> buffer, std::size_t length, std::source_location loc) {
  if (length > buffer.size()) {
    panic(fmt::format("バグ: 転送先の長さを越えて読み込もうとしたぞ！[転送先: {}, 指定: {}]", buffer.size(), length),
          loc);
  }
  return buffer.first(length);
}

}  // namespace vxk::audio
