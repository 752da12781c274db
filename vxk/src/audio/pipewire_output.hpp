#pragma once
// PipeWire as the output device, through its own client library. Its PulseAudio layer keeps three of its
// 256-frame periods for a stream whatever the stream asks, reports the sink's latency as 0 and the position in
// steps of its graph: a press is heard 15-19 ms after it there. A stream of its own asks the graph for a short
// period (as low-latency clients ask, `node.latency`) and is handed each period's buffer on the graph's
// real-time thread, so that what it gives is what the sink plays next.
//
// The fill runs on the library's real-time thread under a lock of ours (`lock`), which the owner takes only to
// copy its own state in or out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <vxk/src/core/error.hpp>

struct spa_pod;

namespace vxk::audio {

/// Builds the one format our PipeWire streams offer (32-bit float stereo at 48 kHz) into `room`, for
/// `pw_stream_connect`; null where the room is too small.
const spa_pod* pipewire_stream_format(std::span<std::uint8_t> room);

class PipeWireOutput {
 public:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kChannels = 2;

  /// Connects to the PipeWire the environment names (PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, else the user's
  /// own); never starts one. Fails within `timeout` where none answers.
  static Result<std::unique_ptr<PipeWireOutput>> connect(std::chrono::milliseconds timeout);
  ~PipeWireOutput();
  PipeWireOutput(const PipeWireOutput&) = delete;
  PipeWireOutput& operator=(const PipeWireOutput&) = delete;

  /// Gives `bytes` bytes (whole frames) of sound for the sink to play next; called on the library's real-time
  /// thread with the output's lock held.
  using Fill = void (*)(void* user, std::byte* out, std::size_t bytes);

  /// Opens the stream (inactive), asking the graph for periods of `period_frames`; `fill` is called once a
  /// period. Fails within `timeout` where the stream does not come up.
  Result<void> open_stream(std::uint32_t period_frames, Fill fill, void* user, std::chrono::milliseconds timeout);
  Result<void> start();
  Result<void> stop();

  /// Frames the graph last asked for at once: its period now.
  std::uint32_t period_frames() const noexcept;
  /// Frames the graph said lie between the stream and the device's output at the last period (what the sink
  /// holds beyond what it takes from us); 0 before the first.
  std::uint32_t sink_delay_frames() const noexcept;

  /// Frames the graph played without this stream (periods its cycle ran before our turn) since the last call: a
  /// hole nobody reports. For the fill, on the library's thread.
  std::uint64_t take_missed_frames() noexcept;

  /// The connection or the stream has failed (the server went away).
  bool failed() const noexcept;

  /// Keeps the fill out: for the owner's own state that it reads.
  void lock();
  void unlock();

  struct State;

 private:
  explicit PipeWireOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vxk::audio
