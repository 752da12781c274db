#include "audio/prefetch.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/thread.hpp"

namespace vxk::audio {

namespace {
constexpr Duration kInitTimeout = Duration::from_secs(20);
constexpr Duration kRequestTimeout = Duration::from_secs(6);
}  // namespace

PrefetchState::PrefetchState(const AudioFormat& target, double tempo_)
    : format(target),
      tempo(tempo_),
      duration(Duration{}),
      stream(PrefetchStream{std::make_shared<SampleFifoBuffer>(target.channels), 0}) {}

bool PrefetchState::send(PrefetchRequest request) {
  auto open = open_.lock();
  if (!*open) return false;
  requests_.push(std::move(request));
  return true;
}

std::size_t PrefetchState::decoded_ahead() const { return stream.read()->fifo->frames(); }

std::size_t PrefetchState::decode_ahead_limit() const {
  return sat_cast<std::size_t>(kDecodeAhead.as_secs_f64() * std::max<std::uint32_t>(format.read()->samples_per_sec, 1));
}

std::optional<PrefetchRequest> PrefetchState::next_request(bool wait) {
  if (wait) return requests_.pop_wait();
  // Decoded far enough ahead: wait for the reader to take some (looked at every `kRefillPoll`; the reader, on
  // the render thread, signals nothing) or for a request. A long sound never lies decoded whole in memory.
  for (const std::size_t limit = decode_ahead_limit(); decoded_ahead() >= limit;) {
    if (auto request = requests_.pop_wait_for(kRefillPoll)) return request;
  }
  return requests_.try_pop();
}

void PrefetchState::push_block(std::span<const float> samples) {
  auto s = stream.write();
  s->fifo->push(samples, false);
  s->position += samples.size() / s->fifo->channels();
}

void PrefetchState::push_end_of_stream(std::string_view log_target) {
  // The read lock suffices: a read takes the stream lock for writing, so the two still exclude each other.
  auto s = stream.read();
  s->fifo->push({}, true);
  log::debug(log_target, "ストリームのデコードが終わりました。スリープに入ります。(出力バッファサイズ: {}frames)",
             s->fifo->frames());
}

void PrefetchState::finish(bool failed) {
  if (disposed_.load()) panic_disposed();
  {
    // A reader finds the end after the samples already decoded instead of waiting for more forever.
    auto s = stream.read();
    if (failed) {
      s->fifo->fail();
    } else if (!s->fifo->end_of_stream()) {
      s->fifo->push({}, true);
    }
  }
  {
    auto open = open_.lock();
    *open = false;
    requests_.dispose();
  }
  disposed_.store(true);
}

std::string prefetch_thread_name() { return "prefetch." + random_id_text(); }

Result<void> start_prefetch_thread(const std::shared_ptr<PrefetchState>& state, std::string_view spawn_error,
                                   std::function<void(std::shared_ptr<PrefetchInitEvent>)> body) {
  auto init = std::make_shared<PrefetchInitEvent>();
  auto thread = spawn_thread(prefetch_thread_name(), [init, body = std::move(body)] { body(init); });
  if (!thread) return fail(thread.error().context(std::string(spawn_error)));
  thread->detach();

  auto answer = init->wait_timeout(kInitTimeout);
  if (!answer) {
    // Nobody will dispose a clip that was never made: the thread ends at its first look at the queue.
    state->send({PrefetchRequest::End{std::make_shared<ManualResetEvent>(false)}});
    return fail(hresult::E_TIMEOUT, "プリフェッチスレッドの生成がタイムアウトしました。");
  }
  if (!*answer) panic("バグ: ManualResetStateEvent が None を返したぞ！");
  if (**answer) return fail(Error(std::move(***answer)).context("スレッドの初期化に失敗しました。"));
  return {};
}

bool send_and_wait(PrefetchState& state, PrefetchRequest request, const std::shared_ptr<ManualResetEvent>& done,
                   std::string_view log_target, std::string_view timeout_message) {
  if (!state.send(std::move(request))) return false;
  if (done->wait_timeout(kRequestTimeout)) return true;
  log::error(log_target, "{}", timeout_message);
  return false;
}

Result<double> checked_tempo(std::optional<double> tempo) {
  double t = tempo.value_or(1.0);
  if (!std::isfinite(t) || !(t > 0.0)) {
    return fail(hresult::E_INVALIDARG, fmt::format("tempo に 0 または負数は指定できません。[{}]", t));
  }
  return t;
}

}  // namespace vxk::audio
