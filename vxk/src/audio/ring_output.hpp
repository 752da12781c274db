#pragma once
// The part of an output whose own thread drains a ring that the render thread fills: SDL's device, the silent
// output and PipeWire's own stream. Positions count frames on the timeline; the ring holds `capacity` of them.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <vxk/src/audio/audio_device.hpp>

namespace vxk::audio {

class RingOutput : public AudioOutput {
 public:
  explicit RingOutput(AudioDevice& device) : device_(device) {}

  /// A device that takes a whole device buffer at a time: the buffer asked for and one more, which lets the
  /// render thread refill while the device plays.
  Result<void> open_stream(std::uint32_t asked) override;
  void take_next(std::uint64_t frame) override { taken_.store(frame, std::memory_order_release); }
  /// Frames written and not yet taken; 0 while the device has run ahead of the render thread.
  std::uint32_t padding() const override;
  std::uint32_t room() const override;
  Result<void> write_staged(std::uint32_t frames, bool silent) override;
  AudioRenderClient::Hole catch_up() override;
  std::uint64_t shortfalls() const override { return shortfalls_.load(std::memory_order_acquire); }
  std::uint32_t buffer_size() const override { return device_.buffer_frames; }
  /// The ring has the room already: the render thread takes the new fill up while nothing plays.
  Result<void> resize_buffer(std::uint32_t /*frames*/) override { return {}; }
  /// The device holds the buffer it took while the one before it is heard.
  std::uint32_t hold_frames() const override { return device_.period_frames; }
  std::uint32_t lead_frames() const override { return 2 * device_.period_frames; }

  // A device of ours (SDL's, the silent one) answers these alike; an output that differs answers in its own
  // class.
  /// The render thread fills whole buffers as the device takes them: a start placed while one is mixed may
  /// miss it, and the clock reckons from the device's calls.
  double delay_margin() const override { return 0.010; }
  /// The device's own calls are all there is to follow.
  std::optional<std::chrono::milliseconds> report_every() const override { return std::nullopt; }
  /// The device calls for every buffer it plays.
  std::uint64_t missed_calls() const override { return 0; }
  AudioRenderClient::Hole missed_call_hole() const override { return {}; }
  /// Its callbacks come in bursts: the position standing or leaping is no hole (its shortfalls tell those).
  PositionJump position_jump() const override { return PositionJump::Unheard; }
  bool answers_buffer_size() const override { return false; }
  bool reopens_from_server() const override { return false; }

 protected:
  /// Makes the ring and the staging room for `capacity` frames, the buffer `buffer_frames`.
  void allocate(std::uint32_t buffer_frames);
  /// Frames written and not yet taken.
  std::uint32_t held() const;
  /// A call of PipeWire's graph, which says itself where its sound is.
  struct GraphCall {
    /// The frames from the first it takes now to the one heard (its report).
    double delay = 0.0;
    /// Where these frames are short, the hole is the graph's own and is counted here too (it is catching up
    /// with periods it played without us); null where it keeps its pace.
    std::atomic<std::uint64_t>* misses = nullptr;
  };
  /// Gives the device `bytes` bytes of sound from the ring, silence where the ring is short, moves the clock on
  /// and wakes the render thread (the output's own thread). Without `graph` the clock reckons from the calls.
  void drain(std::byte* out, std::size_t bytes, const GraphCall* graph = nullptr);
  /// The next frame the device takes.
  std::uint64_t next_taken() const { return taken_.load(std::memory_order_relaxed); }
  /// Counts a shortfall the ring itself did not see (a period the graph played without calling us).
  void count_shortfall() { shortfalls_.fetch_add(1, std::memory_order_release); }

  AudioDevice& device_;

 private:
  void copy_into_ring(const std::byte* src, std::uint64_t at, std::uint32_t frames);

  std::vector<std::byte> ring_;
  std::atomic<std::uint64_t> taken_{0};
  std::atomic<std::uint64_t> shortfalls_{0};
};

}  // namespace vxk::audio
