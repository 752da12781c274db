// A stream of PipeWire's own library: the graph takes each period's frames from our ring on its real-time
// thread, as SDL's callback does, and says with each call where its sound is.
#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "audio/pipewire_output.hpp"
#include "audio/ring_output.hpp"
#include "core/log.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = kClientLogTarget;
/// The period a stream of PipeWire's own asks its graph for (5.3 ms): what the sink takes from it at once, and
/// how often the render thread is woken to refill.
constexpr std::uint32_t kPipeWireStreamPeriod = 256;
/// The longest a PipeWire stream may take to come up.
constexpr std::chrono::milliseconds kStreamTimeout{5000};
/// A PipeWire graph that has not asked for this long (or four of its periods) stood: its sound had a hole.
constexpr double kGraphStoodAfter = 0.02;
/// Calls closer together than this part of a period are the graph catching up with periods it missed.
constexpr double kOnPace = 0.75;
/// How often the render thread wakes when the graph asks for nothing.
constexpr std::chrono::milliseconds kWakeEvery{5};
}  // namespace

class PipeWireStreamOutput final : public RingOutput {
 public:
  PipeWireStreamOutput(AudioDevice& device, std::unique_ptr<PipeWireOutput> server)
      : RingOutput(device), server_(std::move(server)) {}

  Result<void> open_stream(std::uint32_t asked) override;
  Result<void> start() override;
  void stop() override { static_cast<void>(server_->stop()); }
  bool lost() const override { return server_->failed(); }
  void lock_callback() override { server_->lock(); }
  void unlock_callback() override { server_->unlock(); }

  /// Beside the frames written and not yet taken, what the graph has still to play of the period it took last:
  /// its sink plays that period out as its clock runs, and the frames written beyond are due only at its next
  /// call.
  std::uint32_t padding() const override { return held() + graph_period_left(timer::PerformanceCounter::now()); }
  std::uint32_t buffer_size() const override { return asked_fill_ != 0 ? asked_fill_ : device_.buffer_frames; }
  /// The ring has the room already: the render thread takes the new fill up (`AudioClient::use_buffer_size`).
  Result<void> resize_buffer(std::uint32_t frames) override {
    asked_fill_ = frames;
    return {};
  }
  /// The graph plays a period after its delay; the period itself is in the padding.
  std::uint32_t hold_frames() const override { return server_->sink_delay_frames(); }
  std::uint32_t lead_frames() const override { return server_->sink_delay_frames(); }

  /// The render thread refills the stream the moment the graph has taken a period, so a start is placed at most
  /// the mix of one refill (well under a millisecond) before its frame.
  double delay_margin() const override { return 0.0005; }
  /// The graph says itself where its sound is at each call (there is nothing to follow), but the render thread
  /// still wakes as often as for a server's stream.
  std::optional<std::chrono::milliseconds> report_every() const override { return kWakeEvery; }
  /// For a buffer shorter than two of the graph's periods, a little after its last call.
  std::optional<double> refill_due() const override;
  std::uint64_t missed_calls() const override { return graph_misses_.load(std::memory_order_acquire); }
  /// A period the graph played without the stream: its silence lies before the frame it took next.
  AudioRenderClient::Hole missed_call_hole() const override {
    return {graph_miss_frame_.load(std::memory_order_relaxed), server_->period_frames()};
  }
  /// The clock stands without a report of it.
  std::uint64_t unreported_stands() const override { return graph_stands_.load(std::memory_order_relaxed); }
  /// The graph standing or leaping is the server's own hold-up, which our ring rode out.
  PositionJump position_jump() const override { return PositionJump::Held; }
  /// A new fill is asked for and taken up once nothing plays, as a server's answer.
  bool answers_buffer_size() const override { return true; }
  bool reopens_from_server() const override { return true; }

 private:
  /// The graph asks for the frames its sink plays next; the first of them is heard after the delay the graph
  /// reports (the clock is set up with none).
  static void fill(void* user, std::byte* out, std::size_t bytes);
  /// Frames of the graph's last period that its sink has yet to play at counter time `now` (none before its
  /// first call).
  std::uint32_t graph_period_left(double now) const;

  /// The fill a widening or a narrowing asked for (0: none), taken up with `AudioClient::use_buffer_size`.
  std::uint32_t asked_fill_ = 0;
  /// Counter time of the graph's last call (its thread only; 0 while stopped).
  double last_fill_at_ = 0.0;
  /// The same for the render thread (0 before the stream's first call), and whether the graph keeps its pace.
  std::atomic<double> graph_called_at_{0.0};
  std::atomic<bool> graph_on_pace_{false};
  /// The times the graph stood, and the periods it played without calling us.
  std::atomic<std::uint64_t> graph_stands_{0};
  std::atomic<std::uint64_t> graph_misses_{0};
  std::atomic<std::uint64_t> graph_miss_frame_{0};
  /// Declared last, so that the library's thread ends first: no fill reaches the ring afterwards.
  std::unique_ptr<PipeWireOutput> server_;
};

Result<void> PipeWireStreamOutput::open_stream(std::uint32_t asked) {
  // The buffer the player chose is the whole way from a frame written to its being heard, as on a server's
  // stream: the graph's delay (once it has said it) beside our fill, which counts the period the sink plays
  // (`padding`). The render thread refills that much before the graph's next call, at least half a period
  // before it: the time it has to come late in (with a millisecond, a busy machine broke the sound up every
  // few periods, the graph's own calls wandering by as much).
  const std::uint32_t period = device_.period_frames;
  const std::uint32_t sink = server_->sink_delay_frames();
  allocate(std::max(asked > sink ? asked - sink : 0, period + period / 2));
  device_.set_up_clock();
  auto opened = server_->open_stream(period, &PipeWireStreamOutput::fill, this, kStreamTimeout);
  if (!opened) {
    log::error(kTarget, "{}", opened.error());
    return fail(audclnt::E_DEVICE_INVALIDATED, fmt::format("AUDCLNT_E_DEVICE_INVALIDATED: {}", opened.error()));
  }
  log::info(kTarget, "PipeWire のストリーム: 周期 {}frames, バッファ {}frames", period, device_.buffer_frames);
  return {};
}

Result<void> PipeWireStreamOutput::start() {
  lock_callback();
  last_fill_at_ = 0.0;
  graph_called_at_.store(0.0, std::memory_order_release);
  unlock_callback();
  return server_->start();
}

std::uint32_t PipeWireStreamOutput::graph_period_left(double now) const {
  const double at = graph_called_at_.load(std::memory_order_acquire);
  if (at <= 0.0 || !graph_on_pace_.load(std::memory_order_relaxed)) return 0;
  const double period = server_->period_frames();
  return static_cast<std::uint32_t>(std::clamp(period - (now - at) * device_.format.samples_per_sec, 0.0, period));
}

void PipeWireStreamOutput::fill(void* user, std::byte* out, std::size_t bytes) {
  auto* s = static_cast<PipeWireStreamOutput*>(user);
  // A graph that did not run for several of its periods (its server was held up) left a hole in the sound
  // that nobody reports: it is counted as a stand of the sound, with the clock's jumps.
  const double now = timer::PerformanceCounter::now();
  const double period = static_cast<double>(s->server_->period_frames()) / s->device_.format.samples_per_sec;
  if (s->last_fill_at_ > 0.0 && now - s->last_fill_at_ > std::max(kGraphStoodAfter, 4.0 * period)) {
    s->graph_stands_.fetch_add(1, std::memory_order_relaxed);
  }
  // Calls closer together than most of a period are the graph catching up (after a stand): its sink plays
  // none of those periods out, and the render thread refills at once.
  const bool called_before = s->last_fill_at_ > 0.0;
  const bool on_pace = called_before && now - s->last_fill_at_ >= kOnPace * period;
  s->graph_on_pace_.store(on_pace, std::memory_order_relaxed);
  s->last_fill_at_ = now;
  s->graph_called_at_.store(now, std::memory_order_release);
  // A period the graph played without us is a hole in the sound as a ring that ran short is, but not one a
  // wider ring would have filled: the ring held the sound, the graph did not ask for it in time.
  if (const std::uint64_t missed = s->server_->take_missed_frames(); missed != 0) {
    // Its silence lies before the frame it takes now.
    s->graph_miss_frame_.store(s->next_taken(), std::memory_order_relaxed);
    s->graph_misses_.fetch_add(1, std::memory_order_release);
    s->count_shortfall();
  }
  // Periods asked for back to back, faster than the sink plays them, are the graph making up for its own
  // stand: what the ring had not yet got for them is its hole too, which a longer ring would only delay.
  const GraphCall call{static_cast<double>(s->server_->sink_delay_frames()),
                       !on_pace && called_before ? &s->graph_misses_ : nullptr};
  s->drain(out, bytes, &call);
}

std::optional<double> PipeWireStreamOutput::refill_due() const {
  const double at = graph_called_at_.load(std::memory_order_acquire);
  const std::uint32_t period = server_->period_frames();
  // A refill at once would leave the graph short at its next call: it finds room for a whole period only once
  // the sink has played this much of the last one.
  if (at <= 0.0 || !graph_on_pace_.load(std::memory_order_relaxed) || device_.buffer_frames >= 2 * period) {
    return std::nullopt;
  }
  return at + static_cast<double>(2 * period - device_.buffer_frames) / device_.format.samples_per_sec;
}

std::shared_ptr<AudioDevice> pipewire_stream_device(std::unique_ptr<PipeWireOutput> server) {
  return make_device<PipeWireStreamOutput>(AudioFormat::ieee_float(PipeWireOutput::kChannels, PipeWireOutput::kRate),
                                           kPipeWireStreamPeriod, std::move(server));
}

}  // namespace vxk::audio
