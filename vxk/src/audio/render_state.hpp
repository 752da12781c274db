#pragma once
// The "wasapi" render thread's own state (`render::Rendering`, touched by that thread alone) and the steps its
// files call each other with: the thread's life and period loop (`render_thread.cpp`), one period's mix
// (`render_period.cpp`), the output's opening (`output_open.cpp`) and its reopening after a loss
// (`output_reopen.cpp`). Private to the audio system's files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_system_shared.hpp>
#include <vxk/src/audio/play_clock.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>

namespace vxk::audio::render {

/// The opened output, let go of together when it is lost and when the thread ends (`release_device`).
struct OpenedDevice {
  std::optional<EventHandle> buffer_event;
  std::optional<AudioClient> client;
  std::optional<AudioClock> clock;
  std::optional<AudioRenderClient> render_client;
};

/// The stream as the last output opened shaped it: kept while the output is away (the sounds play on unheard in
/// its channels) and reshaped by the output opened next.
struct StreamShape {
  AudioFormat device_format = default_format();
  Duration device_period;
  /// What the render thread keeps written ahead of the device (frames).
  std::uint32_t buffer_size = 0;
  /// The buffer the delay sounds are placed with is reckoned for: the fill, but for a fill just narrowed, until
  /// what was written ahead for the longer one has drained (a sound placed sooner would find its frames mixed).
  std::uint32_t delay_buffer = 0;
  /// The buffer the first output opened with (the player's setting as it gave it): a narrowing goes no lower.
  std::uint32_t setting_size = 0;
  /// The widest the buffer may become, and the device's own buffer (frames).
  std::uint32_t max_buffer_size = 0;
  std::uint32_t hold_frames = 0;
  /// The most the device holds beyond our buffer (`AudioClock::lead_frames`).
  std::uint32_t lead_frames = 0;
  /// The output's margin in the delay (seconds, `AudioClient::delay_margin`).
  double delay_margin = 0.0;
};

/// What the thread has seen of the output's breaks, and the widening and narrowing they ask for.
struct BreakWatch {
  std::uint64_t jumps_seen = 0;
  std::uint64_t shortfalls_seen = 0;
  std::uint64_t missed_calls_seen = 0;
  /// Buffers whose mix waited for the mixer's lock longer than `kMixerWaitTold` (another thread held it).
  std::uint64_t mixer_waits = 0;
  /// The stream's frames that held sound meant to play (the mixer had sources for them): from the first such
  /// frame written to the end of the last. A hole before them (the stream's own start, while the server fills
  /// its first buffer) or long after them (nothing played) broke nothing a player could hear.
  std::uint64_t sound_from = UINT64_MAX;
  std::uint64_t sound_until = 0;
  /// Counter time (seconds) the stream started.
  double started_at = -std::numeric_limits<double>::infinity();
  /// The device ran short since the last widening: the buffer is widened once nothing plays.
  bool widen_pending = false;
  /// The most frames one break in sound lacked since the last widening: what the buffer grows by.
  std::uint32_t short_by = 0;
  /// Counter times (seconds) of the last hole the player heard, the last widening and the last narrowing.
  double hole_at = -std::numeric_limits<double>::infinity();
  double widened_at = -std::numeric_limits<double>::infinity();
  double narrowed_at = -std::numeric_limits<double>::infinity();
  /// How long (seconds) the sound must play without a hole before a widened buffer is narrowed a step: longer
  /// each time a narrowed buffer broke again soon after.
  double calm_needed = 0.0;
  /// The buffer the widenings and narrowings left (seconds): an output opened again starts with it, not with
  /// the short one that ran dry on this machine.
  double widened_secs = 0.0;
  /// The narrowest buffer (frames) that holds: a narrowing goes no lower. The setting, until a step back to a
  /// size broke again soon after; then none until a size has played a calm stretch without a hole.
  std::uint32_t held_size = UINT32_MAX;
  /// Counter time (seconds) the buffer took its present size.
  double sized_at = -std::numeric_limits<double>::infinity();
  /// Counter times of the latest breaks told: those just before the output turns out to have gone were its
  /// going, and are taken back.
  std::array<double, 8> told_at{};
  std::size_t told_count = 0;
};

/// Where one period's time went (milliseconds) and what the thread met meanwhile (`getrusage` of the thread):
/// what a late render waited for is told from these.
struct PeriodSteps {
  /// Counter time (seconds) the period woke.
  double woke = 0.0;
  /// How far past its timeout the wait for the period ran (a thread woken late), the server's report followed,
  /// the catch-up with the device, its padding, the wait for the mixer's lock, the mix, the hand-over.
  float late_wake = 0.0f;
  float follow = 0.0f;
  float catch_up = 0.0f;
  float padding = 0.0f;
  float mixer_wait = 0.0f;
  float mix = 0.0f;
  float hand = 0.0f;
  /// Page faults (minor, major), waits the thread went into (voluntary switches) and times it was put off the
  /// processor (involuntary ones).
  std::uint32_t minor_faults = 0;
  std::uint32_t major_faults = 0;
  std::uint32_t waits = 0;
  std::uint32_t preempted = 0;
  float total() const { return late_wake + follow + catch_up + padding + mixer_wait + mix + hand; }
};

/// The latest periods' steps, kept without allocating.
struct PeriodTrace {
  std::array<PeriodSteps, 1024> ring{};
  std::size_t next = 0;
  std::size_t filled = 0;
  /// The thread's counts as the last period ended.
  std::uint64_t minor_faults = 0;
  std::uint64_t major_faults = 0;
  std::uint64_t waits = 0;
  std::uint64_t preempted = 0;
  /// The period being recorded.
  PeriodSteps now;
};

struct Rendering {
  Rendering(std::shared_ptr<AudioSystem::Shared> s, Duration buffer);

  std::shared_ptr<AudioSystem::Shared> shared;
  /// The buffer the device is asked for.
  Duration buffer_duration;
  bool in_apartment = false;
  std::vector<float> mixing;
  OpenedDevice device;
  StreamShape stream;
  BreakWatch breaks;
  PeriodTrace trace;
  /// A lost output is waited for from the desktop's sound server, never replaced by a card
  /// (`AudioClient::reopens_from_server`).
  bool reopens_from_server = false;
  /// Where the first device publishes its clock: every device that takes over publishes there too.
  std::shared_ptr<PublishedClock> published;
  /// Counter time (seconds) a device that took over a lost one started; -infinity once its clock leads.
  double taking_over_since = -std::numeric_limits<double>::infinity();
  /// A device opened after a loss has not played yet: the output is not back for the screen, and its going
  /// again is the same loss.
  bool back_pending = false;
  /// Counter time (seconds) the output was last opened again.
  double reopened_at = -std::numeric_limits<double>::infinity();
};

/// `r`'s error with `message` before it.
template <class T>
Result<T> with_context(Result<T> r, const char* message) {
  if (!r) return fail(r.error().context(message));
  return r;
}

// ---- one period (render_period.cpp) ----

/// The delay from a due moment to the frame heard then, for the stream's buffer.
double delay_frames_for(const Rendering& r);
/// Publishes the delay and the buffer it is reckoned for (`StreamShape::delay_buffer`).
void publish_delay(Rendering& r);
/// Breaks told just before the output went (`now`) were its going: the count and the screen forget them.
void take_back_breaks_before_loss(Rendering& r, double now);
/// Mixes what the device has room for and hands it over.
Result<void> fill_buffer(Rendering& r);
/// Ends the period being traced: its steps and the thread's counts since the last one are kept.
void end_period_trace(Rendering& r);

// ---- the output (output_open.cpp, output_reopen.cpp) ----

/// Opens the output and starts it; `again` after the last one was lost.
Result<void> open_output(Rendering& r, bool silent, bool again);
/// Lets the device go: after the loop, and when the output was lost.
void release_device(Rendering& r);
/// Why the output is no longer there, or nothing when it plays on (between buffers).
std::optional<Error> output_gone(const Rendering& r, double now);
/// Once the device that took over is heard where the clock that ran on is, its own clock leads again.
void settle_take_over(Rendering& r, double now);
/// The output has gone (or, `at_start`, a silent start has none yet): opens one again, with the clock running
/// on meanwhile. Returns false when asked to end first.
bool reopen_lost_output(Rendering& r, Starting& starting, const Error& why, bool at_start = false);

// ---- the thread (render_thread.cpp) ----

/// Whether the thread is asked to end (the system is disposed, or its start was given up).
bool end_asked(const Rendering& r, const Starting& starting);

}  // namespace vxk::audio::render
