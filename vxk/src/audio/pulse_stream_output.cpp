// A stream through the sound server's PulseAudio interface (PulseAudio itself, or PipeWire's PulseAudio layer):
// the render thread writes into the server's buffer, and the clock follows the server's timing reports.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "audio/audio_device.hpp"
#include "audio/pulse_output.hpp"
#include "core/log.hpp"
#include "core/mod.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = kClientLogTarget;
/// The period the clock reckons a sound server's reports in (5 ms), and the sink's share of the stream on
/// PulseAudio: beside the player's buffer, the least the sink needs to take our sound in time.
constexpr std::uint32_t kServerPeriodFrames = 240;
/// The sink's share asked of PipeWire's layer (5.3 ms): it becomes the period of the server's whole graph, as a
/// low-latency client's request does; a machine that cannot hold it shows so by an underflow, and the buffer
/// is widened then.
constexpr std::uint32_t kPipeWirePeriodFrames = 256;
/// The shortest way through a server's stream asked for (2 ms): a shorter one leaves the sink a few frames.
constexpr std::uint32_t kLeastServerFrames = 96;
/// The server is asked for a fresh timing report this often: the clock follows it.
constexpr std::chrono::milliseconds kServerReportAge{20};
/// How often the render thread follows the server's reports when the server asks for nothing.
constexpr std::chrono::milliseconds kFollowEvery{5};
}  // namespace

class PulseStreamOutput final : public AudioOutput {
 public:
  PulseStreamOutput(AudioDevice& device, std::unique_ptr<PulseOutput> server)
      : device_(device), server_(std::move(server)) {}

  Result<void> open_stream(std::uint32_t asked) override;
  Result<void> start() override { return server_->start(); }
  void stop() override { static_cast<void>(server_->stop()); }
  bool lost() const override { return server_->failed(); }
  void lock_callback() override { server_->lock(); }
  void unlock_callback() override { server_->unlock(); }

  /// What the server holds of ours, as the last poll found it and our writes since.
  std::uint32_t padding() const override { return padding_; }
  /// The stream is written into the server's own memory: only the staging's size bounds a buffer.
  std::uint32_t room() const override { return device_.capacity; }
  Result<void> write_staged(std::uint32_t frames, bool silent) override;
  AudioRenderClient::Hole catch_up() override;
  std::uint64_t shortfalls() const override { return server_->underflows(); }
  /// As the server has it now (a wider one once it has answered); the render thread fills to it only once it
  /// has taken it up (`AudioClient::use_buffer_size`).
  std::uint32_t buffer_size() const override { return std::min({device_.capacity, server_->layout().buffer, fill_}); }
  Result<void> resize_buffer(std::uint32_t frames) override;
  /// The server's sink holds its latency's worth.
  std::uint32_t hold_frames() const override { return sink_frames(); }
  std::uint32_t lead_frames() const override { return sink_frames(); }

  /// The render thread fills the stream in pieces of a millisecond or two as the server asks (a start placed
  /// while one is mixed misses that piece at most), and the clock follows the server's own reports: a press is
  /// heard this soon after the buffer.
  double delay_margin() const override { return 0.001; }
  std::optional<std::chrono::milliseconds> report_every() const override { return kFollowEvery; }
  void follow_device() override { follow_server(); }
  std::optional<double> reported_lead() const override { return lead_.load(std::memory_order_relaxed); }
  /// The server tells every time it ran dry.
  std::uint64_t missed_calls() const override { return 0; }
  AudioRenderClient::Hole missed_call_hole() const override { return {}; }
  /// The server gives a stream it did not run in time silence without a word (PipeWire's layer does): its
  /// position standing or leaping is a hole a longer buffer closes.
  PositionJump position_jump() const override { return PositionJump::Short; }
  /// The stream is set up again for a new size, which holds once the server has answered.
  bool answers_buffer_size() const override { return true; }
  bool reopens_from_server() const override { return true; }

 private:
  Result<void> poll_server();
  void follow_server();
  /// What the server's sink holds beyond the read position: its configured latency, or the most its reports
  /// said.
  std::uint32_t sink_frames() const {
    const auto reported = static_cast<std::uint32_t>(std::ceil(sink_.load(std::memory_order_relaxed)));
    return std::max(server_->layout().sink_latency, reported);
  }

  AudioDevice& device_;
  /// The stream as it was opened: the whole way asked for, and our share of it.
  std::uint32_t opened_total_ = 0;
  std::uint32_t opened_fill_ = 0;
  /// What the render thread keeps written ahead of the server's read position: the player's buffer less the
  /// sink's share, also where the server keeps room for more (PipeWire's layer keeps three of its periods).
  std::uint32_t fill_ = 0;
  std::uint32_t padding_ = 0;
  /// Frames the server took beyond the last we wrote, as the last poll found them.
  std::uint64_t missed_ = 0;
  /// The timeline frame where the server last said it ran dry.
  std::uint64_t dry_at_ = 0;
  /// Frames the next write leaves out (the server played them as silence already).
  std::uint64_t skip_ = 0;
  /// The server's underflow reports taken into account so far.
  std::uint64_t underflows_seen_ = 0;
  /// Frames written ahead of the one heard, at the last report: what the server says the output latency is.
  std::atomic<double> lead_{0.0};
  /// The most the server's reports said its sink held beyond the read position.
  std::atomic<double> sink_{0.0};
  /// Declared last, so that the library's thread ends first: no wake reaches the device afterwards.
  std::unique_ptr<PulseOutput> server_;
};

Result<void> PulseStreamOutput::open_stream(std::uint32_t asked) {
  // The buffer the player chose is the whole way from a frame written to its being heard: the sink's share
  // is a quarter of it (at most a period), the server's buffer keeps the rest. The server says how it split
  // them (the log's line), and the delay follows what it says.
  const std::uint32_t period = device_.period_frames;
  const std::uint32_t total = std::max(asked, kLeastServerFrames);
  const std::uint32_t sink = std::min(server_->is_pipewire() ? kPipeWirePeriodFrames : kServerPeriodFrames, total / 4);
  auto opened = server_->open_stream(total, sink, [device = &device_] { device->wake_render_thread(); });
  if (!opened) {
    log::error(kTarget, "{}", opened.error());
    return fail(audclnt::E_DEVICE_INVALIDATED, fmt::format("AUDCLNT_E_DEVICE_INVALIDATED: {}", opened.error()));
  }
  const PulseOutput::Layout layout = server_->layout();
  log::info(kTarget, "サウンドサーバーのバッファ: {}frames, シンクの遅延: {}frames, 周期: {}frames", layout.buffer,
            layout.sink_latency, layout.period);
  // PipeWire's layer takes a stream's sound a period ahead of its graph and keeps three periods: it gets them.
  fill_ = server_->is_pipewire() ? layout.buffer : std::max(total - sink, period);
  opened_total_ = total;
  opened_fill_ = fill_;
  device_.buffer_frames = std::max<std::uint32_t>(std::min(layout.buffer, fill_), period);
  device_.capacity = device_.buffer_frames * AudioClient::kBufferGrowth;
  device_.staging.assign(static_cast<std::size_t>(device_.capacity) * device_.format.block_align, std::byte{0});
  device_.set_up_clock();
  return {};
}

Result<void> PulseStreamOutput::write_staged(std::uint32_t frames, bool silent) {
  const std::uint64_t w = device_.written.load(std::memory_order_relaxed);
  const std::size_t bytes = static_cast<std::size_t>(frames) * device_.format.block_align;
  if (silent) std::memset(device_.staging.data(), 0, bytes);
  if (auto sent = server_->write(std::span(device_.staging.data(), bytes), std::exchange(skip_, 0)); !sent) {
    return sent;
  }
  device_.written.store(w + frames, std::memory_order_release);
  padding_ += frames;
  // What the server says of its sound now that it holds these frames too.
  follow_server();
  return {};
}

AudioRenderClient::Hole PulseStreamOutput::catch_up() {
  // The server played silence where our frames came too late: the next ones are written past them.
  if (!poll_server() || missed_ == 0) return {dry_at_, 0};
  const std::uint64_t missed = std::exchange(missed_, 0);
  device_.note_shortfall(missed);
  skip_ += missed;
  device_.written.store(device_.written.load(std::memory_order_relaxed) + missed, std::memory_order_release);
  return {dry_at_, missed};
}

/// What the server's stream asks for is our padding. When the server has said it ran dry, the frames it has
/// taken beyond the last we wrote it played as silence (ours came too late): the render thread skips them, so
/// that what it writes next is not dropped too. Only then: the read position carried on from a report runs
/// ahead of the sound by what the sink renders ahead, and a server that is merely slow to ask must not have
/// silence written into its stream. (How much a server asks for says nothing of it either: PipeWire's layer
/// asks in whole quanta.) The skip reaches as far again as the sink renders ahead: a server given frames
/// behind where it reads rewinds the sink to play them, and everything after would then be heard that much
/// later. The read position is carried on from a report and may fall short by up to that much; what lies
/// beyond it is never rewound to.
Result<void> PulseStreamOutput::poll_server() {
  auto asked = server_->writable_frames();
  if (!asked) return fail(asked.error());
  // What the server holds of ours: its buffer less what it asks for; the render thread fills up to its own
  // share of it.
  const std::uint64_t buffer = server_->layout().buffer;
  // (Beyond our own share once it was narrowed: nothing more is written until that has drained.)
  const std::uint64_t held = buffer - std::min<std::uint64_t>(*asked, buffer);
  padding_ = static_cast<std::uint32_t>(held);
  missed_ = 0;
  const std::uint64_t underflows = server_->underflows();
  if (underflows == underflows_seen_) return {};
  underflows_seen_ = underflows;
  // Where the server ran dry, on the timeline (where it says so).
  const std::int64_t dry_at = server_->underflow_frame();
  dry_at_ = dry_at >= 0 ? device_.first_frame + static_cast<std::uint64_t>(dry_at)
                        : device_.written.load(std::memory_order_relaxed);
  const PulseOutput::Heard heard = server_->heard();
  if (heard.known && heard.playing) {
    const double taken = static_cast<double>(device_.first_frame) + heard.read +
                         (timer::PerformanceCounter::now() - heard.at) * device_.format.samples_per_sec;
    const double ours = static_cast<double>(device_.written.load(std::memory_order_relaxed));
    const double sink_ahead = std::max(0.0, heard.read - heard.frames);
    if (taken > ours) missed_ = static_cast<std::uint64_t>(taken - ours + sink_ahead);
  }
  return {};
}

/// The server's report of where its sound is, followed by the clock and published (render thread).
void PulseStreamOutput::follow_server() {
  server_->refresh_timing(kServerReportAge);
  const PulseOutput::Heard heard = server_->heard();
  if (!heard.known) return;
  const double now = timer::PerformanceCounter::now();
  // Carried to now at the device's rate while the sink plays; a stream the sink does not play yet stands.
  const double frames = heard.frames + (heard.playing ? (now - heard.at) * device_.format.samples_per_sec : 0.0);
  if (!heard.playing && frames <= 0.0) return;
  const double on_timeline = static_cast<double>(device_.first_frame) + frames;
  if (heard.playing && heard.sink > sink_.load(std::memory_order_relaxed)) {
    sink_.store(heard.sink, std::memory_order_relaxed);
  }
  auto g = lock_with_timeout(device_.clock_m);
  if (!device_.clock) return;
  device_.clock->on_report(on_timeline, now);
  device_.publish_clock();
  lead_.store(std::max(0.0, static_cast<double>(device_.written.load(std::memory_order_relaxed)) - on_timeline),
              std::memory_order_relaxed);
}

Result<void> PulseStreamOutput::resize_buffer(std::uint32_t frames) {
  if (frames <= opened_fill_) {
    // Back to the stream as it opened: asked for as it was then.
    fill_ = opened_fill_;
    return server_->request_latency(opened_total_);
  }
  // The server splits the longer latency between the stream's buffer and its sink as before.
  const PulseOutput::Layout layout = server_->layout();
  fill_ = frames;
  const auto total = static_cast<std::uint64_t>(frames) +
                     layout.sink_latency * std::uint64_t{frames} / std::max<std::uint32_t>(layout.buffer, 1);
  return server_->request_latency(
      static_cast<std::uint32_t>(std::min<std::uint64_t>(total, device_.format.samples_per_sec)));
}

std::shared_ptr<AudioDevice> pulse_stream_device(std::unique_ptr<PulseOutput> server) {
  return make_device<PulseStreamOutput>(AudioFormat::ieee_float(PulseOutput::kChannels, PulseOutput::kRate),
                                        kServerPeriodFrames, std::move(server));
}

}  // namespace vxk::audio
