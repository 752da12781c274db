#include "audio/pulse_output.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "audio/audio_client.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "timer/performance_counter.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = "vxk::audio::pulse_output";
constexpr std::size_t kFrameBytes = sizeof(float) * PulseOutput::kChannels;
/// The longest the stream may take to come up once the server answers.
constexpr std::chrono::seconds kStreamTimeout{5};
}  // namespace

struct PulseOutput::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
  std::string device_name = "Unknown";
  /// The server is PipeWire's PulseAudio layer (set once at the connection).
  bool pipewire = false;
  std::function<void()> wake;
  std::atomic<std::uint64_t> underflows{0};
  std::atomic<std::int64_t> underflow_at{-1};
  // Under the library's lock:
  Layout layout;
  /// The sink latency the stream is set up to ask for.
  std::uint32_t sink_frames = 0;
  /// Counter time of the last timing report the server sent.
  double report_at = -std::numeric_limits<double>::infinity();
  bool update_pending = false;
  bool corked = true;

  std::string context_error() const { return context ? pa_strerror(pa_context_errno(context)) : "no context"; }

  /// Waits with the lock held (released while sleeping) until `done` holds or `deadline` passes.
  template <class F>
  bool wait_until(F&& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pa_threaded_mainloop_unlock(loop);
      sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(loop);
    }
    return true;
  }

  /// Waits for an operation the server answers (with the lock held); drops it either way.
  bool finish(pa_operation* op, std::chrono::steady_clock::time_point deadline) {
    if (!op) return false;
    const bool done = wait_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
    pa_operation_unref(op);
    return done;
  }

  std::uint32_t frames_of_usec(pa_usec_t usec) const {
    return static_cast<std::uint32_t>(std::min<pa_usec_t>(usec * kRate / PA_USEC_PER_SEC, UINT32_MAX));
  }

  /// Reads the buffer the server gave the stream and its sink's latency (lock held).
  void read_layout(std::chrono::steady_clock::time_point deadline) {
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream)) {
      layout.buffer = static_cast<std::uint32_t>(attr->tlength / kFrameBytes);
      layout.period = static_cast<std::uint32_t>(attr->minreq / kFrameBytes);
    }
    finish(pa_context_get_sink_info_by_index(
               context, pa_stream_get_device_index(stream),
               [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                 if (eol != 0 || !info) return;
                 auto* s = static_cast<State*>(user);
                 s->layout.sink_latency = s->frames_of_usec(info->configured_latency);
                 if (info->description && info->description[0] != '\0') s->device_name = info->description;
               },
               this),
           deadline);
  }

  ~State() {
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    if (stream) {
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
};

PulseOutput::PulseOutput(std::unique_ptr<State> state) : s_(std::move(state)) {}
PulseOutput::~PulseOutput() = default;

Result<std::unique_ptr<PulseOutput>> PulseOutput::connect(std::chrono::milliseconds timeout) {
  auto s = std::make_unique<State>();
  s->loop = pa_threaded_mainloop_new();
  if (!s->loop) return fail(hresult::E_FAIL, "pa_threaded_mainloop_new");
  pa_threaded_mainloop_set_name(s->loop, "pulse_output");
  if (pa_threaded_mainloop_start(s->loop) < 0) {
    pa_threaded_mainloop_free(s->loop);
    s->loop = nullptr;
    return fail(hresult::E_FAIL, "pa_threaded_mainloop_start");
  }
  // The library's thread writes what the render thread mixed to the server: it is raised the same way.
  pa_threaded_mainloop_once_unlocked(
      s->loop,
      [](pa_threaded_mainloop*, void*) {
        set_current_thread_name("pulse_output");
        static_cast<void>(raise_current_thread_priority(ThreadPriority::Audio));
      },
      nullptr);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pa_threaded_mainloop_lock(s->loop);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zorvan");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.zorvan.Zorvan");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "org.zorvan.Zorvan");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
  s->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(s->loop), "Zorvan", props);
  pa_proplist_free(props);
  if (!s->context) {
    pa_threaded_mainloop_unlock(s->loop);
    return fail(hresult::E_FAIL, "pa_context_new");
  }
  if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    const std::string why = s->context_error();
    pa_threaded_mainloop_unlock(s->loop);
    return fail(hresult::E_FAIL, fmt::format("pa_context_connect: {}", why));
  }
  pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
  const bool settled = s->wait_until(
      [&] {
        state = pa_context_get_state(s->context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      deadline);
  if (!settled || state != PA_CONTEXT_READY) {
    const std::string why = settled ? s->context_error() : "no answer";
    pa_threaded_mainloop_unlock(s->loop);
    return fail(settled ? hresult::E_FAIL : hresult::E_TIMEOUT, fmt::format("pa_context_connect: {}", why));
  }
  s->finish(pa_context_get_server_info(
                s->context,
                [](pa_context*, const pa_server_info* info, void* user) {
                  if (info && info->server_name && std::strstr(info->server_name, "PipeWire") != nullptr) {
                    static_cast<State*>(user)->pipewire = true;
                  }
                },
                s.get()),
            deadline);
  s->finish(pa_context_get_sink_info_by_name(
                s->context, "@DEFAULT_SINK@",
                [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                  if (eol == 0 && info && info->description && info->description[0] != '\0') {
                    static_cast<State*>(user)->device_name = info->description;
                  }
                },
                s.get()),
            deadline);
  pa_threaded_mainloop_unlock(s->loop);
  return std::unique_ptr<PulseOutput>(new PulseOutput(std::move(s)));
}

const std::string& PulseOutput::device_name() const noexcept { return s_->device_name; }

bool PulseOutput::is_pipewire() const noexcept { return s_->pipewire; }

namespace {
/// The shortest request: the server asks for more at least every millisecond's worth.
constexpr std::uint32_t kLeastRequestFrames = 48;
/// The request size that has the server give the sink `sink_frames` of a total latency of `latency_frames`
/// (with an adjusted latency the server keeps (total − 2 × request) / 2 in the sink, the rest in the stream).
std::uint32_t request_for(std::uint32_t latency_frames, std::uint32_t sink_frames) {
  const std::uint32_t rest = latency_frames > 2 * sink_frames ? latency_frames - 2 * sink_frames : 0;
  return std::max(rest / 2, kLeastRequestFrames);
}
}  // namespace

Result<void> PulseOutput::open_stream(std::uint32_t latency_frames, std::uint32_t sink_frames,
                                      std::function<void()> wake) {
  State& s = *s_;
  s.sink_frames = sink_frames;
  const auto deadline = std::chrono::steady_clock::now() + kStreamTimeout;
  pa_threaded_mainloop_lock(s.loop);
  s.wake = std::move(wake);
  s.stream = pa_stream_new(s.context, "Zorvan", &s.spec, nullptr);
  if (!s.stream) {
    const std::string why = s.context_error();
    pa_threaded_mainloop_unlock(s.loop);
    return fail(hresult::E_FAIL, fmt::format("pa_stream_new: {}", why));
  }
  pa_stream_set_write_callback(
      s.stream,
      [](pa_stream*, std::size_t, void* user) {
        audio_stall_point(AudioThreadPoint::DeviceCallback);
        auto* st = static_cast<State*>(user);
        if (st->wake) st->wake();
      },
      &s);
  pa_stream_set_underflow_callback(
      s.stream,
      [](pa_stream* stream, void* user) {
        auto* st = static_cast<State*>(user);
        // Where the stream ran dry (its read index then): published before the count that tells of it.
        const std::int64_t at = pa_stream_get_underflow_index(stream);
        st->underflow_at.store(at >= 0 ? at / static_cast<std::int64_t>(kFrameBytes) : -1, std::memory_order_relaxed);
        st->underflows.fetch_add(1, std::memory_order_release);
      },
      &s);
  pa_stream_set_latency_update_callback(
      s.stream,
      [](pa_stream*, void* user) {
        auto* st = static_cast<State*>(user);
        st->report_at = timer::PerformanceCounter::now();
        st->update_pending = false;
      },
      &s);
  pa_buffer_attr attr{};
  attr.maxlength = UINT32_MAX;
  attr.tlength = static_cast<std::uint32_t>(latency_frames * kFrameBytes);
  // No prebuffering: the stream starts when we say and never stops on its own when it runs dry, so that a
  // late buffer costs the frames it missed and nothing after them moves.
  attr.prebuf = 0;
  attr.minreq = static_cast<std::uint32_t>(request_for(latency_frames, sink_frames) * kFrameBytes);
  attr.fragsize = UINT32_MAX;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(s.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    const std::string why = s.context_error();
    pa_threaded_mainloop_unlock(s.loop);
    return fail(hresult::E_FAIL, fmt::format("pa_stream_connect_playback: {}", why));
  }
  pa_stream_state_t state = PA_STREAM_UNCONNECTED;
  const bool settled = s.wait_until(
      [&] {
        state = pa_stream_get_state(s.stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      deadline);
  if (!settled || state != PA_STREAM_READY) {
    const std::string why = settled ? s.context_error() : "no answer";
    pa_threaded_mainloop_unlock(s.loop);
    return fail(settled ? hresult::E_FAIL : hresult::E_TIMEOUT, fmt::format("pa_stream_connect_playback: {}", why));
  }
  s.read_layout(deadline);
  pa_threaded_mainloop_unlock(s.loop);
  return {};
}

PulseOutput::Layout PulseOutput::layout() const {
  pa_threaded_mainloop_lock(s_->loop);
  const Layout l = s_->layout;
  pa_threaded_mainloop_unlock(s_->loop);
  return l;
}

Result<void> PulseOutput::request_latency(std::uint32_t latency_frames) {
  State& s = *s_;
  pa_threaded_mainloop_lock(s.loop);
  pa_buffer_attr attr{};
  attr.maxlength = UINT32_MAX;
  attr.tlength = static_cast<std::uint32_t>(latency_frames * kFrameBytes);
  attr.prebuf = 0;
  attr.minreq = static_cast<std::uint32_t>(request_for(latency_frames, s.sink_frames) * kFrameBytes);
  attr.fragsize = UINT32_MAX;
  // The server answers on the library's thread; the layout follows there.
  pa_operation* op = pa_stream_set_buffer_attr(
      s.stream, &attr,
      [](pa_stream* stream, int ok, void* user) {
        auto* st = static_cast<State*>(user);
        if (!ok) return;
        if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream)) {
          st->layout.buffer = static_cast<std::uint32_t>(got->tlength / kFrameBytes);
          st->layout.period = static_cast<std::uint32_t>(got->minreq / kFrameBytes);
        }
        pa_operation* info = pa_context_get_sink_info_by_index(
            st->context, pa_stream_get_device_index(stream),
            [](pa_context*, const pa_sink_info* i, int eol, void* u) {
              if (eol == 0 && i) {
                auto* sv = static_cast<State*>(u);
                sv->layout.sink_latency = sv->frames_of_usec(i->configured_latency);
              }
            },
            st);
        if (info) pa_operation_unref(info);
      },
      &s);
  const std::string why = op ? "" : s.context_error();
  if (op) pa_operation_unref(op);
  pa_threaded_mainloop_unlock(s.loop);
  if (!why.empty()) return fail(hresult::E_FAIL, fmt::format("pa_stream_set_buffer_attr: {}", why));
  return {};
}

namespace {
Result<void> cork(PulseOutput::State& s, bool corked);
}  // namespace

Result<void> PulseOutput::start() { return cork(*s_, false); }
Result<void> PulseOutput::stop() { return cork(*s_, true); }

namespace {
Result<void> cork(PulseOutput::State& s, bool corked) {
  pa_threaded_mainloop_lock(s.loop);
  pa_operation* op = pa_stream_cork(s.stream, corked ? 1 : 0, nullptr, nullptr);
  const std::string why = op ? "" : s.context_error();
  if (op) {
    pa_operation_unref(op);
    s.corked = corked;
  }
  pa_threaded_mainloop_unlock(s.loop);
  if (!why.empty()) return fail(audclnt::E_DEVICE_INVALIDATED, fmt::format("pa_stream_cork: {}", why));
  return {};
}
}  // namespace

Result<std::uint64_t> PulseOutput::writable_frames() {
  pa_threaded_mainloop_lock(s_->loop);
  const std::size_t bytes = pa_stream_writable_size(s_->stream);
  pa_threaded_mainloop_unlock(s_->loop);
  if (bytes == static_cast<std::size_t>(-1)) {
    return fail(audclnt::E_DEVICE_INVALIDATED, "pa_stream_writable_size");
  }
  return bytes / kFrameBytes;
}

Result<void> PulseOutput::write(std::span<const std::byte> bytes, std::uint64_t skip_frames) {
  State& s = *s_;
  pa_threaded_mainloop_lock(s.loop);
  std::int64_t offset = static_cast<std::int64_t>(skip_frames * kFrameBytes);
  std::size_t done = 0;
  std::string why;
  while (done < bytes.size()) {
    // The server's own memory, shared with it: nothing is allocated here.
    void* data = nullptr;
    std::size_t room = bytes.size() - done;
    if (pa_stream_begin_write(s.stream, &data, &room) < 0 || !data || room == 0) {
      why = fmt::format("pa_stream_begin_write: {}", s.context_error());
      break;
    }
    room = std::min(room / kFrameBytes * kFrameBytes, bytes.size() - done);
    if (room == 0) {
      pa_stream_cancel_write(s.stream);
      why = "pa_stream_begin_write: less than a frame";
      break;
    }
    std::memcpy(data, bytes.data() + done, room);
    if (pa_stream_write(s.stream, data, room, nullptr, offset, PA_SEEK_RELATIVE) < 0) {
      why = fmt::format("pa_stream_write: {}", s.context_error());
      break;
    }
    offset = 0;
    done += room;
  }
  pa_threaded_mainloop_unlock(s.loop);
  if (!why.empty()) return fail(audclnt::E_DEVICE_INVALIDATED, why);
  return {};
}

PulseOutput::Heard PulseOutput::heard() const {
  const State& s = *s_;
  Heard h;
  pa_threaded_mainloop_lock(s.loop);
  const pa_timing_info* t = s.stream ? pa_stream_get_timing_info(s.stream) : nullptr;
  if (t && !t->read_index_corrupt && s.report_at > -std::numeric_limits<double>::infinity()) {
    // The report says where the server's read position was when it wrote the report (its timestamp, on the
    // system clock): carried to our clock by its age. A server held up before it answered gives an old
    // position with an old time, not a position said to be now.
    const double age = static_cast<double>(pa_timeval_age(&t->timestamp)) / PA_USEC_PER_SEC;
    if (age >= 0.0 && age < 1.0) {
      h.known = true;
      h.at = timer::PerformanceCounter::now() - age;
      // A stream that does not wait for its buffer to fill moves on through an underrun too (the server plays
      // silence): only one that has not started yet stands.
      h.playing = !s.corked && (t->playing != 0 || t->read_index > 0);
      h.read = static_cast<double>(std::max<std::int64_t>(t->read_index, 0)) / kFrameBytes;
      // The sink still holds its latency's worth before it is heard.
      h.sink = static_cast<double>(t->sink_usec) * kRate / PA_USEC_PER_SEC;
      h.frames = h.read - (s.corked ? 0.0 : h.sink);
    }
  }
  pa_threaded_mainloop_unlock(s.loop);
  return h;
}

void PulseOutput::refresh_timing(std::chrono::milliseconds age) {
  State& s = *s_;
  pa_threaded_mainloop_lock(s.loop);
  const double now = timer::PerformanceCounter::now();
  if (!s.update_pending && s.stream && now - s.report_at >= static_cast<double>(age.count()) / 1000.0) {
    if (pa_operation* op = pa_stream_update_timing_info(s.stream, nullptr, nullptr)) {
      s.update_pending = true;
      pa_operation_unref(op);
    }
  }
  pa_threaded_mainloop_unlock(s.loop);
}

std::uint64_t PulseOutput::underflows() const noexcept { return s_->underflows.load(std::memory_order_acquire); }

std::int64_t PulseOutput::underflow_frame() const noexcept { return s_->underflow_at.load(std::memory_order_relaxed); }

bool PulseOutput::failed() const {
  pa_threaded_mainloop_lock(s_->loop);
  const bool bad = !s_->context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(s_->context)) ||
                   (s_->stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(s_->stream)));
  pa_threaded_mainloop_unlock(s_->loop);
  return bad;
}

void PulseOutput::lock() { pa_threaded_mainloop_lock(s_->loop); }
void PulseOutput::unlock() { pa_threaded_mainloop_unlock(s_->loop); }

}  // namespace vxk::audio
