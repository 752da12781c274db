#include "audio/pipewire_output.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "audio/audio_client.hpp"
#include "sync/pi_mutex.hpp"
#include "core/mod.hpp"
#include "core/thread.hpp"
#include "sync/lock_layer.hpp"

namespace vxk::audio {

namespace {
constexpr std::size_t kFrameBytes = sizeof(float) * PipeWireOutput::kChannels;
/// A stream set going that the graph has not called for this long is linked to nothing.
constexpr std::chrono::seconds kUnlinkedFor{2};

/// The library is set up once for the process and never torn down (a connection may be made again).
void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}
}  // namespace

struct PipeWireOutput::State {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook core_listener{};
  pw_stream* stream = nullptr;
  spa_hook stream_listener{};
  Fill fill = nullptr;
  void* user = nullptr;
  std::uint32_t asked_period = 0;
  /// Keeps the fill out while the owner copies its state (`lock`).
  sync::PiMutex fill_m;
  std::atomic<bool> failed{false};
  /// When the stream was set going (steady clock, ns; 0 while stopped), and whether the graph has called since.
  std::atomic<std::int64_t> started_at{0};
  std::atomic<bool> called{false};
  std::atomic<std::uint32_t> period{0};
  std::atomic<std::uint32_t> sink_delay{0};
  /// Frames the graph played without our stream since the owner last asked; the graph's clock at its last call.
  std::atomic<std::uint64_t> missed{0};
  std::atomic<std::uint64_t> last_ticks{0};
  // On the library's thread (under its lock):
  int core_sync = -1;
  bool synced = false;
  pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;

  /// Waits with the library's lock held (released while sleeping) until `done` holds or `deadline` passes.
  template <class F>
  bool wait_until(F&& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline || failed.load()) return false;
      pw_thread_loop_unlock(loop);
      sleep_for(std::chrono::milliseconds(2));
      pw_thread_loop_lock(loop);
    }
    return true;
  }

  /// The graph's period: each time it asks, the stream gives the frames the sink plays next.
  void process() {
    const sync::RealTimeScope real_time;
    audio_stall_point(AudioThreadPoint::DeviceCallback);
    called.store(true, std::memory_order_relaxed);
    pw_buffer* b = pw_stream_dequeue_buffer(stream);
    if (!b) return;
    spa_data& data = b->buffer->datas[0];
    if (data.data == nullptr || data.chunk == nullptr) {
      pw_stream_queue_buffer(stream, b);
      return;
    }
    const auto room = static_cast<std::uint32_t>(data.maxsize / kFrameBytes);
    const std::uint32_t asked = b->requested != 0 ? static_cast<std::uint32_t>(b->requested) : asked_period;
    const std::uint32_t frames = std::min(room, asked);
    period.store(frames, std::memory_order_relaxed);
    pw_time time{};
    const bool timed = pw_stream_get_time_n(stream, &time, sizeof time) == 0;
    if (timed) {
      // The graph's clock moved on by more than a period since it last called: it played a period without us
      // (its cycle came before our stream's turn), a hole it tells nobody.
      const std::uint64_t last = last_ticks.exchange(time.ticks, std::memory_order_relaxed);
      if (last != 0 && time.ticks > last + frames + frames / 2) {
        missed.fetch_add(time.ticks - last - frames, std::memory_order_relaxed);
      }
    }
    if (timed && time.rate.denom != 0 && time.delay > 0) {
      // The delay is in the graph's clock units: carried to our frames.
      const double frames_delay =
          static_cast<double>(time.delay) * time.rate.num * PipeWireOutput::kRate / time.rate.denom;
      const auto d = static_cast<std::uint32_t>(std::clamp(frames_delay, 0.0, 48000.0));
      // The largest seen: the delay sounds are placed with must cover the sink at its fullest.
      if (d > sink_delay.load(std::memory_order_relaxed)) sink_delay.store(d, std::memory_order_relaxed);
    }
    {
      auto guard = lock_with_timeout(fill_m);
      fill(user, static_cast<std::byte*>(data.data), static_cast<std::size_t>(frames) * kFrameBytes);
    }
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(kFrameBytes);
    data.chunk->size = frames * static_cast<std::uint32_t>(kFrameBytes);
    pw_stream_queue_buffer(stream, b);
  }

  ~State() {
    if (!loop) return;
    pw_thread_loop_lock(loop);
    if (stream) {
      spa_hook_remove(&stream_listener);
      pw_stream_disconnect(stream);
      pw_stream_destroy(stream);
    }
    if (core) {
      spa_hook_remove(&core_listener);
      pw_core_disconnect(core);
    }
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    if (context) pw_context_destroy(context);
    pw_thread_loop_destroy(loop);
  }
};

namespace {
/// The graph calls us on the library's data thread, which gets a real-time priority only where the desktop's
/// real-time service answers the library: it is raised as the render thread is, on that thread, before the
/// stream's first period (the raise may ask that service and wait for its answer: never inside a period).
int raise_data_thread(spa_loop* /*loop*/, bool /*async*/, std::uint32_t /*seq*/, const void* /*data*/,
                      std::size_t /*size*/, void* /*user*/) {
  set_current_thread_name("pipewire_data");
  static_cast<void>(raise_current_thread_priority(ThreadPriority::Audio));
  return 0;
}

const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.done = [](void* user, std::uint32_t id, int seq) {
    auto* s = static_cast<PipeWireOutput::State*>(user);
    if (id == PW_ID_CORE && seq == s->core_sync) s->synced = true;
  };
  e.error = [](void* user, std::uint32_t id, int /*seq*/, int res, const char* /*message*/) {
    // The connection broke (the server went away) or the server turned the stream down.
    auto* s = static_cast<PipeWireOutput::State*>(user);
    if (id == PW_ID_CORE || res == -EPIPE) s->failed.store(true);
  };
  return e;
}();

const pw_stream_events kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = [](void* user, pw_stream_state /*old*/, pw_stream_state state, const char* /*error*/) {
    auto* s = static_cast<PipeWireOutput::State*>(user);
    if (state == PW_STREAM_STATE_ERROR ||
        (state == PW_STREAM_STATE_UNCONNECTED && s->state != PW_STREAM_STATE_UNCONNECTED)) {
      s->failed.store(true);
    }
    s->state = state;
  };
  e.process = [](void* user) { static_cast<PipeWireOutput::State*>(user)->process(); };
  return e;
}();
}  // namespace

const spa_pod* pipewire_stream_format(std::span<std::uint8_t> room) {
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, room.data(), static_cast<std::uint32_t>(room.size()));
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = PipeWireOutput::kRate;
  info.channels = PipeWireOutput::kChannels;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

PipeWireOutput::PipeWireOutput(std::unique_ptr<State> state) : s_(std::move(state)) {}
PipeWireOutput::~PipeWireOutput() = default;

Result<std::unique_ptr<PipeWireOutput>> PipeWireOutput::connect(std::chrono::milliseconds timeout) {
  init_library();
  auto s = std::make_unique<State>();
  s->loop = pw_thread_loop_new("pipewire_output", nullptr);
  if (!s->loop) return fail(hresult::E_FAIL, "pw_thread_loop_new");
  s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
  if (!s->context) return fail(hresult::E_FAIL, fmt::format("pw_context_new: {}", std::strerror(errno)));
  if (pw_thread_loop_start(s->loop) < 0) return fail(hresult::E_FAIL, "pw_thread_loop_start");
  // Queued, not waited for: the data thread takes it up at once, long before a stream of this context runs.
  pw_loop_invoke(pw_data_loop_get_loop(pw_context_get_data_loop(s->context)), raise_data_thread, 0, nullptr, 0, false,
                 nullptr);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pw_thread_loop_lock(s->loop);
  pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, "Zorvan", PW_KEY_APP_ID, "org.zorvan.Zorvan",
                                           PW_KEY_APP_ICON_NAME, "org.zorvan.Zorvan", nullptr);
  s->core = pw_context_connect(s->context, props, 0);
  if (!s->core) {
    const int err = errno;
    pw_thread_loop_unlock(s->loop);
    return fail(hresult::E_FAIL, fmt::format("pw_context_connect: {}", std::strerror(err)));
  }
  pw_core_add_listener(s->core, &s->core_listener, &kCoreEvents, s.get());
  // A server that accepts the connection but does not answer (hung) is passed over as one that is not there.
  s->core_sync = pw_core_sync(s->core, PW_ID_CORE, 0);
  const bool answered = s->wait_until([&] { return s->synced; }, deadline);
  pw_thread_loop_unlock(s->loop);
  if (!answered) return fail(hresult::E_TIMEOUT, "pw_core_sync: no answer");
  return std::unique_ptr<PipeWireOutput>(new PipeWireOutput(std::move(s)));
}

Result<void> PipeWireOutput::open_stream(std::uint32_t period_frames, Fill fill, void* user,
                                         std::chrono::milliseconds timeout) {
  State& s = *s_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pw_thread_loop_lock(s.loop);
  s.fill = fill;
  s.user = user;
  s.asked_period = period_frames;
  s.period.store(period_frames);
  const std::string latency = fmt::format("{}/{}", period_frames, kRate);
  pw_properties* props =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Game",
                        PW_KEY_NODE_NAME, "Zorvan", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
  s.stream = pw_stream_new(s.core, "Zorvan", props);
  if (!s.stream) {
    const int err = errno;
    pw_thread_loop_unlock(s.loop);
    return fail(hresult::E_FAIL, fmt::format("pw_stream_new: {}", std::strerror(err)));
  }
  pw_stream_add_listener(s.stream, &s.stream_listener, &kStreamEvents, &s);
  std::uint8_t pod[1024];
  const spa_pod* params[1] = {pipewire_stream_format(pod)};
  // The fill runs on the graph's own real-time thread, in the period the sink plays it: no hand-over to
  // another thread in between.
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                  PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
  if (const int res = pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1); res < 0) {
    pw_thread_loop_unlock(s.loop);
    return fail(hresult::E_FAIL, fmt::format("pw_stream_connect: {}", std::strerror(-res)));
  }
  const bool ready =
      s.wait_until([&] { return s.state == PW_STREAM_STATE_PAUSED || s.state == PW_STREAM_STATE_STREAMING; }, deadline);
  pw_thread_loop_unlock(s.loop);
  if (!ready) {
    return fail(s.failed.load() ? hresult::E_FAIL : hresult::E_TIMEOUT,
                "pw_stream_connect: the stream did not come up");
  }
  return {};
}

namespace {
Result<void> set_active(PipeWireOutput::State& s, bool active) {
  pw_thread_loop_lock(s.loop);
  const int res = s.stream ? pw_stream_set_active(s.stream, active) : -EINVAL;
  pw_thread_loop_unlock(s.loop);
  if (res < 0) return fail(audclnt::E_DEVICE_INVALIDATED, fmt::format("pw_stream_set_active: {}", std::strerror(-res)));
  return {};
}
}  // namespace

Result<void> PipeWireOutput::start() {
  s_->called.store(false);
  s_->last_ticks.store(0);
  s_->started_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
  return set_active(*s_, true);
}

Result<void> PipeWireOutput::stop() {
  s_->started_at.store(0);
  return set_active(*s_, false);
}

std::uint32_t PipeWireOutput::period_frames() const noexcept { return s_->period.load(std::memory_order_relaxed); }

std::uint32_t PipeWireOutput::sink_delay_frames() const noexcept {
  return s_->sink_delay.load(std::memory_order_relaxed);
}

std::uint64_t PipeWireOutput::take_missed_frames() noexcept {
  return s_->missed.exchange(0, std::memory_order_relaxed);
}

bool PipeWireOutput::failed() const noexcept {
  if (s_->failed.load(std::memory_order_relaxed)) return true;
  // A stream the session manager linked to no sink (one that came up after it, as when the server starts again)
  // is never called: it plays nothing, and an output opened again finds the sink.
  const std::int64_t since = s_->started_at.load(std::memory_order_relaxed);
  return since != 0 && !s_->called.load(std::memory_order_relaxed) &&
         std::chrono::steady_clock::now().time_since_epoch().count() - since >
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(kUnlinkedFor).count();
}

void PipeWireOutput::lock() {
  const auto loc = std::source_location::current();
  if (!s_->fill_m.lock_for(sync::kLockTimeout, loc)) panic_timeout(loc);
}
void PipeWireOutput::unlock() { s_->fill_m.unlock(); }

}  // namespace vxk::audio
