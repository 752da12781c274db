#pragma once
// The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio layer) as the output device,
// through the server's own client library. SDL's driver for it asks for a server buffer of one period and lets
// the server pause the stream whenever that runs dry, after which all the music is heard later than the clock
// says. Here the stream never pauses: frames the server played as silence because ours came late count as
// played (what we wrote for them is dropped, the rest keeps its place), the buffer is as long as we ask, and
// the position heard comes from the server's own timing reports, its sink's latency included.
//
// The client library runs its own thread (raised as the render thread is); the render thread writes under the
// library's lock, which no other thread of the program takes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <vxk/src/core/error.hpp>

namespace vxk::audio {

class PulseOutput {
 public:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kChannels = 2;

  /// Connects to the server the environment names (PULSE_SERVER, else the user's own); never starts one.
  /// Fails within `timeout` where none answers.
  static Result<std::unique_ptr<PulseOutput>> connect(std::chrono::milliseconds timeout);
  ~PulseOutput();
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  /// The name of the sink the stream will play on (its description), "Unknown" when the server gives none.
  const std::string& device_name() const noexcept;
  /// Whether the server is PipeWire's PulseAudio layer, which runs its whole graph in pieces of the shortest
  /// sink latency a stream asks for.
  bool is_pipewire() const noexcept;

  /// Opens the stream (stopped) with room for `latency_frames` from a frame written to it being heard, of
  /// which the sink is asked to hold `sink_frames` and the server's buffer the rest. A short sink takes the sound
  /// in small pieces, so that a refill that comes late still finds most of the buffer there: the server's own
  /// thread that passes our sound on is not real-time, and a busy machine holds it up. `wake` is called on the
  /// library's thread whenever the server asks for more.
  Result<void> open_stream(std::uint32_t latency_frames, std::uint32_t sink_frames, std::function<void()> wake);

  /// The stream as the server set it up (frames).
  struct Layout {
    /// What the server keeps for the stream and asks us to keep filled.
    std::uint32_t buffer = 0;
    /// The server asks for more each time this much has been played.
    std::uint32_t period = 0;
    /// The sink's own latency: what it holds beyond the stream's buffer.
    std::uint32_t sink_latency = 0;
  };
  Layout layout() const;
  /// Asks for a longer total latency (a buffer that outlasts a busier machine). The layout changes once the
  /// server has answered.
  Result<void> request_latency(std::uint32_t latency_frames);

  Result<void> start();
  Result<void> stop();

  /// Frames the server asks for.
  Result<std::uint64_t> writable_frames();
  /// Writes `bytes` (whole frames) at the stream's end, `skip_frames` after the last frames written: the
  /// frames skipped play as silence (or already have).
  Result<void> write(std::span<const std::byte> bytes, std::uint64_t skip_frames);

  /// Where the server's sound was at counter time `at`: the frames of the stream heard by then.
  struct Heard {
    double frames = 0.0;
    /// The server's read position then: frames it has taken from the stream (heard or in the sink).
    double read = 0.0;
    double at = 0.0;
    /// Whether the server has said anything yet (else nothing has been heard).
    bool known = false;
    /// Whether the sink plays the stream: its position moves on with time.
    bool playing = false;
    /// What the sink held beyond the read position then, by the report (PipeWire's layer says its graph's
    /// delay here, while its configured sink latency says nothing).
    double sink = 0.0;
  };
  Heard heard() const;
  /// Asks the server for a fresh timing report when the last one is older than `age`.
  void refresh_timing(std::chrono::milliseconds age);

  /// The times the server found the stream's buffer empty.
  std::uint64_t underflows() const noexcept;
  /// The stream's frame where the server last found it empty (read after `underflows`), -1 where the server
  /// does not say.
  std::int64_t underflow_frame() const noexcept;
  /// The connection or the stream has failed (the server went away).
  bool failed() const;

  /// Keeps the library's thread out (its lock): for the owner's own state that the wake reads.
  void lock();
  void unlock();

  struct State;

 private:
  explicit PulseOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vxk::audio
