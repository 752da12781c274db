// The output for when no device will open: a thread of its own asks for a device buffer every period, as a
// device's clock would, and throws the sound away, so that the clock runs and every sound plays unheard.
#include <chrono>
#include <mutex>
#include <thread>

#include "audio/ring_output.hpp"
#include "core/mod.hpp"
#include "core/thread.hpp"

namespace vxk::audio {

class SilentOutput final : public RingOutput {
 public:
  using RingOutput::RingOutput;
  ~SilentOutput() override { stop_pacing(); }

  Result<void> start() override;
  void stop() override { stop_pacing(); }
  bool lost() const override { return false; }
  void lock_callback() override { guard_ = lock_with_timeout(m_); }
  void unlock_callback() override { guard_.unlock(); }

 private:
  void stop_pacing() {
    pacing_.store(false, std::memory_order_release);
    if (pacer_.joinable()) join_thread(pacer_);
  }

  /// Keeps the pacing thread out of the shared state.
  sync::TimedMutex m_;
  /// Held while `lock_callback` keeps the thread out.
  std::unique_lock<sync::TimedMutex> guard_;
  std::atomic<bool> pacing_{false};
  std::thread pacer_;
};

Result<void> SilentOutput::start() {
  pacing_.store(true, std::memory_order_release);
  auto thread = spawn_thread("silent_audio", [this] {
    const auto period =
        std::chrono::duration<double>(static_cast<double>(device_.period_frames) / device_.format.samples_per_sec);
    std::vector<std::byte> out(static_cast<std::size_t>(device_.period_frames) * device_.format.block_align);
    auto next = std::chrono::steady_clock::now();
    while (pacing_.load(std::memory_order_acquire)) {
      {
        auto g = lock_with_timeout(m_);
        audio_stall_point(AudioThreadPoint::DeviceCallback);
        drain(out.data(), out.size());
      }
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      // A thread woken late plays on from now, as a device does after a stall, rather than in a burst.
      const auto now = std::chrono::steady_clock::now();
      if (now > next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * 4)) next = now;
      sleep_until(next);
    }
  });
  if (!thread) {
    pacing_.store(false, std::memory_order_release);
    return fail(thread.error());
  }
  pacer_ = std::move(*thread);
  return {};
}

std::shared_ptr<AudioDevice> silent_device(std::uint32_t device_frames) {
  return make_device<SilentOutput>(AudioFormat::ieee_float(kPreferredChannels, kPreferredRate),
                                   device_buffer_frames(device_frames));
}

}  // namespace vxk::audio
