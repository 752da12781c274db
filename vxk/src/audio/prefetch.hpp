#pragma once
// The state a file clip shares with its prefetch thread, the requests the clip sends it, and the start-up
// and shut-down steps common to both decoder paths.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <variant>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/sample_fifo_buffer.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/event_queue.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/manual_reset_param_event.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/pi_mutex.hpp>

namespace vxk::audio {

/// A request from the clip to its prefetch thread; the thread sets `done` once it has acted on it.
struct PrefetchRequest {
  struct End {
    std::shared_ptr<ManualResetEvent> done;
  };
  struct Seek {
    std::uint64_t frame = 0;
    std::shared_ptr<ManualResetEvent> done;
  };
  std::variant<End, Seek> request;
};

/// The decoded samples waiting to be read and the clip's frame counter, replaced together.
struct PrefetchStream {
  std::shared_ptr<SampleFifoBuffer> fifo;
  std::uint64_t position = 0;
};

/// Set once by the prefetch thread: empty for a successful start, else the failure text.
using PrefetchInitEvent = ManualResetStateEvent<std::optional<std::string>>;

class PrefetchState {
 public:
  /// How far ahead of the reader the thread decodes: what a busy machine may keep it from the processor,
  /// with room to spare. A sound of hours holds no more than this in memory.
  static constexpr Duration kDecodeAhead = Duration::from_secs(4);
  /// How often a thread that is far enough ahead looks whether the reader has taken samples.
  static constexpr Duration kRefillPoll = Duration::from_millis(100);

  PrefetchState(const AudioFormat& target, double tempo);

  /// First the requested format; once the thread is set up, the format actually delivered.
  PiLockEx<AudioFormat> format;
  /// The playing-speed factor, fixed.
  const double tempo;
  /// 0 until the thread is set up, then the length at playing speed.
  PiLockEx<Duration> duration;
  /// The stream lock.
  PiLockEx<PrefetchStream> stream;

  /// Hands a request to the thread; false (and nothing sent) once the thread has ended.
  bool send(PrefetchRequest request);
  /// The thread's next request: waits for one while `wait`; else, once `kDecodeAhead` of samples wait to be
  /// read, waits for the reader to take some or for a request, and otherwise only takes one that is waiting.
  std::optional<PrefetchRequest> next_request(bool wait);
  /// The frames decoded and not read yet.
  std::size_t decoded_ahead() const;
  /// `kDecodeAhead` in frames of the delivered format.
  std::size_t decode_ahead_limit() const;

  /// Appends a decoded block under the stream lock and counts its frames into the position.
  void push_block(std::span<const float> samples);
  /// Marks the end of the sound (the thread then sleeps until a request comes), logging the frames left.
  void push_end_of_stream(std::string_view log_target);

  /// Called by the thread as it ends: the stream is marked ended (with the failure flag when `failed`),
  /// the request queue closes and the state is marked disposed. A second call stops the program.
  void finish(bool failed);
  bool is_disposed() const noexcept { return disposed_.load(); }

 private:
  EventQueue<PrefetchRequest> requests_;
  /// Whether the queue still takes requests; guards the queue's disposal against a concurrent send.
  PiLockEx<bool> open_{true};
  std::atomic<bool> disposed_{false};
};

/// The frame of every prefetch thread: it logs its start, runs `set_up` (whose failure text goes to the
/// initialisation event), reports success, runs `main_loop` (true when it ended on request) and ends the
/// state, then logs its end. What `set_up` made is released before the state ends.
template <class Decoder, class SetUp, class MainLoop>
void run_prefetch_thread(PrefetchState& state, PrefetchInitEvent& init, std::string_view log_target, SetUp set_up,
                         MainLoop main_loop) {
  log::debug(log_target, "プリフェッチスレッドを起動しました。");
  bool ended_on_request = false;
  {
    Result<Decoder> decoder = set_up();
    if (!decoder) {
      init.set(decoder.error().message());
    } else {
      init.set(std::nullopt);
      ended_on_request = main_loop(*decoder);
    }
  }
  state.finish(!ended_on_request);
  log::debug(log_target, "プリフェッチスレッドを終了します。");
}

/// "prefetch." followed by 16 random bytes as upper-case hexadecimal in 8-4-4-4-12 groups.
std::string prefetch_thread_name();

/// Starts the detached prefetch thread and waits at most 20 seconds for it to report its start.
/// `spawn_error` is the message of a thread that cannot be started. A thread that does not answer in time
/// is told to end when it gets there.
Result<void> start_prefetch_thread(const std::shared_ptr<PrefetchState>& state, std::string_view spawn_error,
                                   std::function<void(std::shared_ptr<PrefetchInitEvent>)> body);

/// Sends a request and waits at most 6 seconds for it; false on time-out or when the thread has ended.
/// `timeout_message` is logged at error level on time-out.
bool send_and_wait(PrefetchState& state, PrefetchRequest request, const std::shared_ptr<ManualResetEvent>& done,
                   std::string_view log_target, std::string_view timeout_message);

/// Checks a tempo given to a clip constructor: it must be finite and greater than 0.
Result<double> checked_tempo(std::optional<double> tempo);

}  // namespace vxk::audio
