#pragma once
// Puts a recording of a sound server's sink on the wall clock: a second client of the same server, with the
// short stream of its own, plays silence and every `every` a 1-ms click (left +0.8, right −0.8) and
// notes when each click is heard: the moment it was written plus the latency the server reported for what was
// already queued then. The clicks found in the recording against those moments give the line from a recording's
// frame to CLOCK_MONOTONIC; a click more than `kFitMs` off the way its neighbours give says the run cannot be
// judged. Through PipeWire the client is one of PipeWire's own (`Road::PipeWire`): its PulseAudio layer's latency
// reports wander by several milliseconds once the graph runs a shorter period than the layer's own, while the
// graph tells its own stream the moment each period starts and its delay to the sink.
// Header only (the sound tests link the server's client library; nothing outside the device layer may).
#include <pipewire/pipewire.h>
#include <pulse/pulseaudio.h>
#include <time.h>

#include <vxk/src/audio/pipewire_output.hpp>
#include "sound_server.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vxk::test {

/// CLOCK_MONOTONIC in seconds.
inline double monotonic_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// From a recording's frame to the wall clock: between two reference clicks along the line through them (a
/// graph's pace wanders a little), beyond the first and last along the line fitted to all.
struct RecordingClock {
  double at0 = 0.0;
  double seconds_per_frame = 0.0;
  /// The reference clicks (frame, heard moment) it goes through, and the farthest of them from the fitted line.
  std::vector<std::pair<double, double>> pairs;
  double worst_ms = 0.0;
  double line_at(double frame) const { return at0 + frame * seconds_per_frame; }
  double at(double frame) const {
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      const auto& [x0, y0] = pairs[i - 1];
      const auto& [x1, y1] = pairs[i];
      if (frame <= x1 && frame >= x0) return y0 + (frame - x0) * (y1 - y0) / (x1 - x0);
    }
    const auto& [x, y] = frame < pairs.front().first ? pairs.front() : pairs.back();
    return y + (frame - x) * seconds_per_frame;
  }
};

/// The program's clicks (both channels alike above `level`, 50 ms apart at least) against the presses that
/// played them (CLOCK_MONOTONIC, sorted): per press, how long after it (ms) the first click at or after it was
/// heard, empty where none came within 200 ms.
inline std::vector<std::optional<double>> press_to_heard(const std::vector<float>& stereo, const RecordingClock& clock,
                                                         const std::vector<double>& pressed, float level = 0.5f) {
  std::vector<double> heard;
  std::int64_t last = -48000;
  for (std::size_t f = 0; f < stereo.size() / 2; ++f) {
    if (stereo[f * 2] + stereo[f * 2 + 1] > level) {
      if (static_cast<std::int64_t>(f) - last > 48000 / 20) heard.push_back(clock.at(static_cast<double>(f)));
      last = static_cast<std::int64_t>(f);
    }
  }
  std::vector<std::optional<double>> out;
  for (const double p : pressed) {
    const auto it = std::lower_bound(heard.begin(), heard.end(), p - 0.001);
    if (it == heard.end() || *it > p + 0.2) {
      out.emplace_back();
    } else {
      out.emplace_back((*it - p) * 1000.0);
    }
  }
  return out;
}

class ReferenceClicks {
 public:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr float kLevel = 0.8f;
  /// PipeWire's graph wanders in pace (its clicks lie up to 3 ms about one line over a minute, PulseAudio's within
  /// 0.1 ms): the clock goes from click to click, and a click more than this off the way from its neighbours to
  /// each other is paired wrongly or its report is wrong.
  static constexpr double kFitMs = 1.5;

  /// The client library the clicks go through.
  enum class Road : std::uint8_t { PulseAudio, PipeWire };

  /// Connects to the server PULSE_SERVER names (PipeWire's own clients: PIPEWIRE_RUNTIME_DIR) and starts playing
  /// (`why` empty on success).
  explicit ReferenceClicks(std::uint32_t sink_frames, double every_s = 1.5, Road road = Road::PulseAudio)
      : every_(every_s) {
    if (road == Road::PipeWire) {
      start_pipewire(sink_frames);
      return;
    }
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
      why_ = "the reference client's loop did not start";
      return;
    }
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zorvan-test-reference");
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !wait([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
              [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); })) {
      why_ = "the reference client could not connect";
      pa_threaded_mainloop_unlock(loop_);
      return;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    stream_ = pa_stream_new(context_, "reference clicks", &spec, nullptr);
    // Asked for in 1-ms pieces, with a sink share of `sink_frames`: no shorter than the program under test asks
    // for, so that the sink (or PipeWire's graph) runs as it would without this client.
    pa_buffer_attr attr{};
    attr.maxlength = UINT32_MAX;
    attr.tlength = static_cast<std::uint32_t>((2 * sink_frames + 2 * 48) * kFrameBytes);
    attr.prebuf = 0;
    attr.minreq = 48 * kFrameBytes;
    attr.fragsize = UINT32_MAX;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE);
    if (!stream_ || pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0 ||
        !wait([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
              [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); })) {
      why_ = "the reference client's stream did not open";
      pa_threaded_mainloop_unlock(loop_);
      return;
    }
    pa_threaded_mainloop_unlock(loop_);
    writer_ = std::thread([this] { write_loop(); });
  }
  ~ReferenceClicks() {
    stop();
    if (pw_loop_) {
      pw_thread_loop_lock(pw_loop_);
      if (pw_stream_) pw_stream_destroy(pw_stream_);
      if (pw_core_) pw_core_disconnect(pw_core_);
      pw_thread_loop_unlock(pw_loop_);
      pw_thread_loop_stop(pw_loop_);
      if (pw_context_) pw_context_destroy(pw_context_);
      pw_thread_loop_destroy(pw_loop_);
    }
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  ReferenceClicks(const ReferenceClicks&) = delete;
  ReferenceClicks& operator=(const ReferenceClicks&) = delete;

  /// Why the client does not run (empty when it does).
  const std::string& why() const { return why_; }
  void stop() {
    running_ = false;
    if (writer_.joinable()) writer_.join();
    if (pw_loop_ && pw_stream_) {
      pw_thread_loop_lock(pw_loop_);
      pw_stream_set_active(pw_stream_, false);
      pw_thread_loop_unlock(pw_loop_);
      const std::size_t n = std::min(pw_count_.load(), pw_heard_.size());
      heard_.assign(pw_heard_.begin(), pw_heard_.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  /// The moments (CLOCK_MONOTONIC, s) each click was heard by the server's reports (after `stop`).
  const std::vector<double>& heard() const { return heard_; }

  /// Ends the clicks and `server`'s recording into `file`, whose samples are read into `stereo`: the recording's
  /// clock, or empty with why.
  std::optional<RecordingClock> finish(SoundServer& server, const std::filesystem::path& file,
                                       std::vector<float>& stereo, std::string& why) {
    stop();
    server.stop_recording();
    stereo = read_float_stereo(file);
    return clock_of(stereo, why);
  }

  /// The frames where a reference click begins in `stereo` (left minus right above its level's half).
  static std::vector<std::int64_t> find(const std::vector<float>& stereo) {
    std::vector<std::int64_t> found;
    std::int64_t last = -static_cast<std::int64_t>(kRate);
    for (std::size_t f = 0; f < stereo.size() / 2; ++f) {
      if (stereo[f * 2] - stereo[f * 2 + 1] > kLevel) {
        if (static_cast<std::int64_t>(f) - last > kRate / 10) found.push_back(static_cast<std::int64_t>(f));
        last = static_cast<std::int64_t>(f);
      }
    }
    return found;
  }

  /// The line through the clicks in `stereo` against their heard moments; empty (with why) where fewer than
  /// three pair up or any lies more than `kFitMs` off the line.
  std::optional<RecordingClock> clock_of(const std::vector<float>& stereo, std::string& why) const {
    const auto frames = find(stereo);
    if (frames.size() < 3 || heard_.size() < 3) {
      why = "fewer than three reference clicks were heard";
      return std::nullopt;
    }
    // Each click found belongs to the written one whose moment the first pair's offset puts nearest.
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t shift = 0; shift < heard_.size() && pairs.size() < 3; ++shift) {
      pairs.clear();
      const double offset = heard_[shift] - static_cast<double>(frames[0]) / kRate;
      for (const auto f : frames) {
        const double guess = offset + static_cast<double>(f) / kRate;
        const auto near = std::min_element(heard_.begin(), heard_.end(), [&](double a, double b) {
          return std::abs(a - guess) < std::abs(b - guess);
        });
        if (std::abs(*near - guess) < 0.1) pairs.emplace_back(static_cast<double>(f), *near);
      }
    }
    if (pairs.size() < 3) {
      why = "the reference clicks heard do not pair with the written ones";
      return std::nullopt;
    }
    // PipeWire's graph takes a few seconds to settle its pace after a stream joins (its first clicks lie up to
    // 5 ms off the rest): the first two are left out where enough remain.
    if (pairs.size() >= 5) pairs.erase(pairs.begin(), pairs.begin() + 2);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : pairs) {
      sx += x;
      sy += y - pairs[0].second;
      sxx += x * x;
      sxy += x * (y - pairs[0].second);
    }
    const double n = static_cast<double>(pairs.size());
    RecordingClock c;
    c.seconds_per_frame = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    c.at0 = pairs[0].second + (sy - c.seconds_per_frame * sx) / n;
    c.pairs = pairs;
    std::string offs;
    for (const auto& [x, y] : pairs) {
      c.worst_ms = std::max(c.worst_ms, std::abs(c.line_at(x) - y) * 1000.0);
      offs += " " + std::to_string((y - c.line_at(x)) * 1000.0);
    }
    // Each click against the way from its neighbours: the pace may wander slowly, a report may not jump.
    double worst_local = 0.0;
    for (std::size_t i = 1; i + 1 < pairs.size(); ++i) {
      const auto& [x0, y0] = pairs[i - 1];
      const auto& [x1, y1] = pairs[i + 1];
      const double expected = y0 + (pairs[i].first - x0) * (y1 - y0) / (x1 - x0);
      worst_local = std::max(worst_local, std::abs(pairs[i].second - expected) * 1000.0);
    }
    if (worst_local > kFitMs || std::abs(c.seconds_per_frame * kRate - 1.0) > 0.005) {
      why = "the reference clicks lie up to " + std::to_string(worst_local) +
            " ms off the way from their neighbours (off one line, ms:" + offs + ")";
      return std::nullopt;
    }
    return c;
  }

 private:
  static constexpr std::size_t kFrameBytes = sizeof(float) * 2;

  template <class Done, class Failed>
  bool wait(Done done, Failed failed) {
    const double deadline = monotonic_seconds() + 10.0;
    while (!done()) {
      if (failed() || monotonic_seconds() > deadline) return false;
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(loop_);
    }
    return true;
  }

  void start_pipewire(std::uint32_t sink_frames) {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
    pw_heard_.assign(4096, 0.0);
    next_click_ = monotonic_seconds() + 2.5;
    pw_loop_ = pw_thread_loop_new("reference_clicks", nullptr);
    pw_context_ = pw_loop_ ? pw_context_new(pw_thread_loop_get_loop(pw_loop_), nullptr, 0) : nullptr;
    if (!pw_context_ || pw_thread_loop_start(pw_loop_) < 0) {
      why_ = "the reference client's loop did not start";
      return;
    }
    pw_thread_loop_lock(pw_loop_);
    pw_core_ = pw_context_connect(pw_context_, nullptr, 0);
    if (!pw_core_) {
      why_ = "the reference client could not connect to PipeWire";
      pw_thread_loop_unlock(pw_loop_);
      return;
    }
    const std::string latency = std::to_string(sink_frames) + "/48000";
    pw_stream_ = pw_stream_new(pw_core_, "reference clicks",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                 PW_KEY_NODE_LATENCY, latency.c_str(), nullptr));
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = [](void* user) { static_cast<ReferenceClicks*>(user)->process_pipewire(); };
      return e;
    }();
    pw_stream_add_listener(pw_stream_, &pw_listener_, &events, this);
    std::uint8_t pod[1024];
    const spa_pod* params[1] = {audio::pipewire_stream_format(pod)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(pw_stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
      why_ = "the reference client's stream did not open";
    }
    pw_thread_loop_unlock(pw_loop_);
  }

  /// The graph's period: silence, and a click at its start where one is due. The period starts at the driver's
  /// moment (`now`), and its first frame is heard the graph's delay after that.
  void process_pipewire() {
    pw_buffer* b = pw_stream_dequeue_buffer(pw_stream_);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (!d.data || !d.chunk) {
      pw_stream_queue_buffer(pw_stream_, b);
      return;
    }
    const std::uint32_t room = d.maxsize / kFrameBytes;
    const auto frames = static_cast<std::uint32_t>(b->requested ? std::min<std::uint64_t>(b->requested, room) : room);
    auto* out = static_cast<float*>(d.data);
    std::fill(out, out + frames * 2, 0.0f);
    pw_time t{};
    if (running_.load() && monotonic_seconds() >= next_click_ && frames >= kRate / 1000 &&
        pw_stream_get_time_n(pw_stream_, &t, sizeof t) == 0 && t.rate.denom != 0 && t.now > 0) {
      for (std::size_t f = 0; f < kRate / 1000; ++f) {
        out[f * 2] = kLevel;
        out[f * 2 + 1] = -kLevel;
      }
      const double delay = static_cast<double>(t.delay) * t.rate.num / t.rate.denom;
      const std::size_t i = pw_count_.load();
      if (i < pw_heard_.size()) {
        pw_heard_[i] = static_cast<double>(t.now) / 1e9 + delay + static_cast<double>(t.buffered) / kRate;
        pw_count_.store(i + 1);
      }
      next_click_ += every_;
    }
    d.chunk->offset = 0;
    d.chunk->stride = static_cast<std::int32_t>(kFrameBytes);
    d.chunk->size = frames * static_cast<std::uint32_t>(kFrameBytes);
    pw_stream_queue_buffer(pw_stream_, b);
  }

  void write_loop() {
    sched_param param{};
    param.sched_priority = 10;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
    std::vector<float> chunk;
    // The first after 2.5 s: PipeWire's graph, which a new stream joins, settles its pace meanwhile (its reports
    // wander by 2 ms before).
    double next_click = monotonic_seconds() + 2.5;
    while (running_.load()) {
      pa_threaded_mainloop_lock(loop_);
      const std::size_t bytes = pa_stream_writable_size(stream_);
      if (bytes != static_cast<std::size_t>(-1) && bytes >= kFrameBytes) {
        const std::size_t frames = bytes / kFrameBytes;
        chunk.assign(frames * 2, 0.0f);
        double now = monotonic_seconds();
        if (now >= next_click && frames >= kRate / 1000) {
          // A fresh report of the server's position, not one carried on from the last.
          if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) {
            const double until = monotonic_seconds() + 0.05;
            while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && monotonic_seconds() < until) {
              pa_threaded_mainloop_unlock(loop_);
              std::this_thread::sleep_for(std::chrono::microseconds(200));
              pa_threaded_mainloop_lock(loop_);
            }
            pa_operation_unref(op);
          }
          const std::size_t now_bytes = pa_stream_writable_size(stream_);
          if (now_bytes != static_cast<std::size_t>(-1) && now_bytes / kFrameBytes >= kRate / 1000) {
            chunk.assign(now_bytes / kFrameBytes * 2, 0.0f);
          }
          now = monotonic_seconds();
          for (std::size_t f = 0; f < kRate / 1000; ++f) {
            chunk[f * 2] = kLevel;
            chunk[f * 2 + 1] = -kLevel;
          }
          // What is queued now is heard before the click: its first frame follows it.
          pa_usec_t queued = 0;
          int negative = 0;
          if (pa_stream_get_latency(stream_, &queued, &negative) == 0) {
            heard_.push_back(now + (negative ? 0.0 : static_cast<double>(queued) / 1e6));
          } else {
            std::fill(chunk.begin(), chunk.end(), 0.0f);
          }
          next_click += every_;
        }
        pa_stream_write(stream_, chunk.data(), chunk.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
      }
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  double every_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string why_;
  std::atomic<bool> running_{true};
  std::thread writer_;
  std::vector<double> heard_;
  // PipeWire's own client: its moments are noted on the graph's thread into room set aside beforehand.
  pw_thread_loop* pw_loop_ = nullptr;
  pw_context* pw_context_ = nullptr;
  pw_core* pw_core_ = nullptr;
  pw_stream* pw_stream_ = nullptr;
  spa_hook pw_listener_{};
  std::vector<double> pw_heard_;
  std::atomic<std::size_t> pw_count_{0};
  double next_click_ = 0.0;
};

}  // namespace vxk::test
