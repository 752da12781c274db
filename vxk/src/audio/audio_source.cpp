#include "audio/audio_source.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/panic.hpp"

namespace vxk::audio {

namespace {
constexpr const char* kTarget = "vxk::audio::audio_source";
}

void check_gain(float gain) {
  if (std::signbit(gain)) panic(fmt::format("gain に負数は指定できません。[{}]", f32_text(gain)));
}

void apply_gain_pan(std::span<float> samples, std::uint16_t channels, float gain, float pan) noexcept {
  if (channels == 2) {
    const float left = pan > 0.0f ? 1.0f - pan : 1.0f;
    const float right = pan < 0.0f ? 1.0f + pan : 1.0f;
    const std::size_t n = samples.size();
    float* s = samples.data();
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      s[i] = (s[i] * gain) * left;
      s[i + 1] = (s[i + 1] * gain) * right;
    }
    if (n % 2 == 1) s[n - 1] = (s[n - 1] * gain) * left;
  } else if (!(gain == 1.0f)) {
    for (auto& s : samples) s *= gain;
  }
}

std::vector<float> AudioSource::read_all_samples() {
  const std::size_t channels = std::max<std::size_t>(1, format().channels);
  const std::size_t block = 10000 % channels == 0 ? 10000 : (10000 / channels + 1) * channels;
  std::vector<float> buffer(block);
  std::vector<float> all;
  for (;;) {
    const auto [frames, status] = read(buffer, block);
    if (status == ReadStatus::Finished) break;
    if (frames == 0 && status == ReadStatus::Underrun) {
      // The decoder has not caught up yet: give its thread the core instead of spinning on it.
      std::this_thread::yield();
      continue;
    }
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels));
  }
  return all;
}

// ---- ClipAudioSource ----

Result<std::shared_ptr<ClipAudioSource>> ClipAudioSource::from_clip(std::shared_ptr<AudioClip> clip, double tempo) {
  const AudioFormat format = clip->format();
  if (format.bits_per_sample != 32 || format.sub_format != KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
    return fail("オーディオクリップのサンプルが 32bit IEEE Float ではありません。");
  }
  const Duration duration = clip->duration();
  return std::shared_ptr<ClipAudioSource>(new ClipAudioSource(std::move(clip), duration, format, tempo));
}

ClipAudioSource::ClipAudioSource(std::shared_ptr<AudioClip> clip, Duration duration, AudioFormat format, double tempo)
    : duration_(duration),
      id_(new_audio_id()),
      format_(format),
      tempo_(tempo),
      frame_count_(clip->frame_count()),
      state_(State{.clip = std::move(clip)}) {}

void ClipAudioSource::check_disposed() const {
  if (disposed_.load(std::memory_order_acquire)) panic_disposed();
}

bool ClipAudioSource::is_streaming() const {
  check_disposed();
  return false;
}

AudioId ClipAudioSource::id() const {
  check_disposed();
  return id_;
}

AudioFormat ClipAudioSource::format() const {
  check_disposed();
  return format_;
}

Duration ClipAudioSource::duration() const {
  check_disposed();
  return duration_;
}

double ClipAudioSource::tempo() const {
  check_disposed();
  return tempo_;
}

float ClipAudioSource::gain() const {
  check_disposed();
  return state_.lock()->gain;
}

void ClipAudioSource::set_gain(float gain) {
  check_disposed();
  check_gain(gain);
  state_.lock()->gain = gain;
}

bool ClipAudioSource::is_loop() const {
  check_disposed();
  return state_.lock()->loop;
}

void ClipAudioSource::set_loop(bool flag) {
  check_disposed();
  state_.lock()->loop = flag;
}

void ClipAudioSource::set_tempo(double tempo) {
  check_disposed();
  if (!(tempo > 0.0)) panic(fmt::format("tempo に 0 または負数は指定できません。[{}]", f64_text(tempo)));
  panic("インスタンスの生成後に再生速度を変更することはできません。");
}

float ClipAudioSource::pan() const {
  check_disposed();
  return state_.lock()->pan;
}

void ClipAudioSource::set_pan(float pan) {
  check_disposed();
  // A NaN stays NaN: the balance law then leaves both channels at full level.
  const float value = format_.channels == 2 ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
  state_.lock()->pan = value;
}

std::uint64_t ClipAudioSource::position() const {
  check_disposed();
  return state_.lock()->position;
}

void ClipAudioSource::seek(std::uint64_t frame) {
  check_disposed();
  // No clip is asked to go past its data: the end is as far as a seek goes.
  if (frame_count_) frame = std::min(frame, *frame_count_);
  auto s = state_.lock();
  // A streaming clip's seek is done by its decoding thread: nobody waits for it (the render thread least of
  // all, which reads this source under the mixer's locks); reads deliver silence until it is done. A shared
  // in-memory clip is not moved: each read starts from the source's own position.
  if (s->clip->kind() != AudioClipKind::UncompressedOnMemory) s->clip->begin_seek(frame);
  s->position = frame;
  s->last_status = ReadStatus::Delivered;
}

std::optional<std::uint64_t> ClipAudioSource::frame_count() const {
  check_disposed();
  return frame_count_;
}

bool ClipAudioSource::is_finished() const { return state_.lock()->last_status == ReadStatus::Finished; }

ReadResult ClipAudioSource::read(std::span<float> buffer, std::size_t length) {
  check_disposed();
  auto target = read_target(buffer, length);
  std::fill(target.begin(), target.end(), 0.0f);
  auto s = state_.lock();
  AudioClip& clip = *s->clip;
  if (!clip.seek_done()) return {0, ReadStatus::Underrun};
  // A shared in-memory clip keeps one position for all its sources: it reads from where this source stands,
  // in one step, as another thread may be seeking it for a new source meanwhile.
  const bool shared_clip = clip.kind() == AudioClipKind::UncompressedOnMemory;
  const std::size_t channels = std::max<std::size_t>(1, format_.channels);
  const auto read_into = [&](std::size_t filled) {
    const auto rest = buffer.subspan(filled * channels);
    const std::size_t want = length - filled * channels;
    return shared_clip ? clip.read_from(s->position, rest, want) : clip.read(rest, want);
  };
  ReadResult r = read_into(0);
  s->position += r.frames;
  std::size_t filled = r.frames;
  // A looping source goes on from the clip's start within the read that meets the end (a short delivered read,
  // or the end itself): a wrap that left the rest of the buffer silent would make every turn of the loop longer.
  while (s->loop && r.status != ReadStatus::Underrun && filled * channels + channels <= length) {
    s->position = 0;
    if (!shared_clip) {
      {
        // The one hand-over of a period that still takes locks an ordinary thread holds (the decoding thread's
        // request queue, only to append and to take): a looping streaming clip's turn, once a loop. Kept out of the
        // real-time lock check until the queue is one of its own.
        const bool marked = sync::set_real_time_thread(false);
        clip.begin_seek(0);
        sync::set_real_time_thread(marked);
      }
      // The decoding thread seeks: the frames it owes are the mixer's to catch up, keeping the loop's time.
      if (!clip.seek_done()) {
        r = {0, ReadStatus::Underrun};
        break;
      }
    }
    r = read_into(filled);
    if (r.frames == 0) break;
    s->position += r.frames;
    filled += r.frames;
  }
  const ReadStatus status = filled > 0 && r.status == ReadStatus::Finished ? ReadStatus::Delivered : r.status;
  s->last_status = status;
  return {filled, status};
}

bool ClipAudioSource::is_disposed() const { return disposed_.load(std::memory_order_acquire); }

void ClipAudioSource::dispose() {
  check_disposed();
  log::debug(kTarget, "ClipAudioSouce を破棄しました。");
  disposed_.store(true, std::memory_order_release);
}

}  // namespace vxk::audio
