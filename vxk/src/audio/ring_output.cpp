#include "audio/ring_output.hpp"

#include <algorithm>
#include <cstring>

#include "core/mod.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

Result<void> RingOutput::open_stream(std::uint32_t asked) {
  allocate(std::max(asked, device_.period_frames) + device_.period_frames);
  device_.set_up_clock();
  return {};
}

void RingOutput::allocate(std::uint32_t buffer_frames) {
  device_.buffer_frames = buffer_frames;
  device_.capacity = buffer_frames * AudioClient::kBufferGrowth;
  ring_.assign(static_cast<std::size_t>(device_.capacity) * device_.format.block_align, std::byte{0});
  device_.staging.assign(ring_.size(), std::byte{0});
}

std::uint32_t RingOutput::held() const {
  const std::uint64_t w = device_.written.load(std::memory_order_acquire);
  const std::uint64_t t = taken_.load(std::memory_order_acquire);
  return w > t ? static_cast<std::uint32_t>(w - t) : 0;
}

std::uint32_t RingOutput::padding() const { return held(); }

std::uint32_t RingOutput::room() const { return device_.capacity - std::min(device_.capacity, padding()); }

void RingOutput::copy_into_ring(const std::byte* src, std::uint64_t at, std::uint32_t frames) {
  const std::size_t align = device_.format.block_align;
  const std::size_t capacity = device_.capacity;
  const std::size_t start = static_cast<std::size_t>(at % capacity);
  const std::size_t first = std::min<std::size_t>(frames, capacity - start);
  if (src) {
    std::memcpy(ring_.data() + start * align, src, first * align);
    std::memcpy(ring_.data(), src + first * align, (frames - first) * align);
  } else {
    std::memset(ring_.data() + start * align, 0, first * align);
    std::memset(ring_.data(), 0, (frames - first) * align);
  }
}

Result<void> RingOutput::write_staged(std::uint32_t frames, bool silent) {
  const std::uint64_t w = device_.written.load(std::memory_order_relaxed);
  copy_into_ring(silent ? nullptr : device_.staging.data(), w, frames);
  device_.written.store(w + frames, std::memory_order_release);
  return {};
}

AudioRenderClient::Hole RingOutput::catch_up() {
  // Only the render thread writes `written`; the device may move `taken_` on meanwhile, which the next call sees.
  const std::uint64_t w = device_.written.load(std::memory_order_relaxed);
  const std::uint64_t t = taken_.load(std::memory_order_acquire);
  if (t <= w) return {w, 0};
  device_.written.store(t, std::memory_order_release);
  device_.note_shortfall(t - w);
  return {w, t - w};
}

void RingOutput::drain(std::byte* out, std::size_t bytes, const GraphCall* graph) {
  // Stamped on entry: the device asked for these frames now, however long the copy takes.
  const double stamp = timer::PerformanceCounter::now();
  const std::size_t align = device_.format.block_align;
  const std::uint32_t capacity = device_.capacity;
  const std::uint64_t frames = bytes / align;
  const std::uint64_t r = taken_.load(std::memory_order_relaxed);
  const std::uint64_t w = device_.written.load(std::memory_order_acquire);
  const std::uint64_t n = std::min<std::uint64_t>(frames, w > r ? w - r : 0);
  const std::size_t start = static_cast<std::size_t>(r % std::max<std::uint32_t>(capacity, 1));
  const std::size_t first = std::min<std::size_t>(n, capacity - start);
  if (n > 0) {
    std::memcpy(out, ring_.data() + start * align, first * align);
    std::memcpy(out + first * align, ring_.data(), (n - first) * align);
  }
  // Frames the ring could not give (our render thread fell behind) play as silence, and count as played:
  // the render thread skips them, so that the stream stays on the clock.
  std::memset(out + n * align, 0, bytes - n * align);
  // The frames taken are published before the shortfall they make, and a miss before the shortfall it
  // explains: the render thread reads the counts first, then the position.
  taken_.store(r + frames, std::memory_order_release);
  if (n < frames) {
    if (graph != nullptr && graph->misses != nullptr) graph->misses->fetch_add(1, std::memory_order_release);
    shortfalls_.fetch_add(1, std::memory_order_release);
  }
  {
    auto g = lock_with_timeout(device_.clock_m);
    if (device_.clock) {
      // The graph's pace is measured over a second or more, as a server's reports are, not learnt from the
      // first callbacks of a stream that is still settling.
      if (graph != nullptr) {
        device_.clock->on_report(static_cast<double>(r) - graph->delay, stamp);
      } else {
        device_.clock->on_callback(frames, stamp);
      }
      device_.publish_clock();
    }
  }
  device_.wake_render_thread();
}

}  // namespace vxk::audio
