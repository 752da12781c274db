/*
 * Sets up the shared play clock and keeps the largest shortfall noted.
 */
#include "audio/audio_device.hpp"

#include <algorithm>

#include "core/mod.hpp"

namespace vxk::audio {

void AudioDevice::set_up_clock() {
  auto g = lock_with_timeout(clock_m);
  clock.emplace(format.samples_per_sec, period_frames, period_frames);
}

void AudioDevice::note_shortfall(std::uint64_t frames) {
  const auto f = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
  std::uint32_t seen = short_by.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so a larger value stored meanwhile ends the loop: 300 never
  // replaces 480.
  while (f > seen && !short_by.compare_exchange_weak(seen, f, std::memory_order_relaxed)) {
  }
}

}  // namespace vxk::audio
