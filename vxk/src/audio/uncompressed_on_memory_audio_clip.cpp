/*
 * Plays interleaved samples held in memory, either float or 16-bit, and hands them out as float.
 * Both factories go through create_from, which turns the start time into a frame and refuses one
 * past the end. Position, samples and the disposed flag sit behind one lock, while format,
 * duration and frame count are constant and read without it. Apart from kind and is_disposed, the
 * public methods here first check for disposal, and both reads then hold the write lock while
 * read_locked copies and advances.
 */
#include "audio/uncompressed_on_memory_audio_clip.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/panic.hpp"

namespace vxk::audio {

Result<std::shared_ptr<UncompressedOnMemoryAudioClip>> UncompressedOnMemoryAudioClip::create(
    std::vector<float> samples, std::uint16_t channels, std::uint32_t sample_rate, std::optional<Duration> start) {
  // Taken before the call: the evaluation order of arguments is unspecified, so a size() written
  // there could see an already moved vector.
  const std::size_t count = samples.size();
  return create_from(std::move(samples), count, channels, sample_rate, start);
}

Result<std::shared_ptr<UncompressedOnMemoryAudioClip>> UncompressedOnMemoryAudioClip::create_16_bit(
    std::vector<std::int16_t> samples, std::uint16_t channels, std::uint32_t sample_rate,
    std::optional<Duration> start) {
  const std::size_t count = samples.size();
  return create_from(std::move(samples), count, channels, sample_rate, start);
}

Result<std::shared_ptr<UncompressedOnMemoryAudioClip>> UncompressedOnMemoryAudioClip::create_from(
    Samples samples, std::size_t count, std::uint16_t channels, std::uint32_t sample_rate,
    std::optional<Duration> start) {
  // 0 channels stop the program in the mask lookup, a rate of 0 in the duration conversion.
  const AudioFormat format = AudioFormat::ieee_float(channels, sample_rate);

  // The division drops a trailing partial frame: 7 samples in 2 channels make 3 frames.
  const std::uint64_t total = count / channels;
  const Duration duration = format.frames_to_duration(total);

  const double s = start ? start->as_secs_f64() : 0.0;
  // 0.5 s at 48000 Hz is frame 24000. A start equal to the total passes the check below, and the
  // first read then reports Finished.
  const auto start_frame = round_sat<std::uint64_t>(s * static_cast<double>(sample_rate));
  // sample count < channels × start frame, without the product overflowing.
  if (start_frame > total) {
    const float shown = start ? static_cast<float>(start->secs) + static_cast<float>(start->nanos) / 1e9f : 0.0f;
    return fail(fmt::format("指定された開始時刻({}秒)が、オーディオデータの長さを越えています。", f32_text(shown)));
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<UncompressedOnMemoryAudioClip>(
      new UncompressedOnMemoryAudioClip(std::move(samples), total, start_frame, format, duration));
}

// Members are initialised in the order the class declares them: memory_bytes_ must stay ahead of
// data_, which moves the samples away.
UncompressedOnMemoryAudioClip::UncompressedOnMemoryAudioClip(Samples samples, std::uint64_t frames,
                                                             std::uint64_t position, AudioFormat format,
                                                             Duration duration)
    : id_(new_audio_id()),
      format_(format),
      duration_(duration),
      frames_(frames),
      memory_bytes_(std::visit([](const auto& v) { return std::uint64_t{v.size() * sizeof(v[0])}; }, samples)),
      data_(Data{.samples = std::move(samples), .position = position, .disposed = false}) {}

// The read lock is held only for the test, so callers can take the lock again themselves.
void UncompressedOnMemoryAudioClip::check_disposed() const {
  if (data_.read()->disposed) panic_disposed();
}

AudioClipKind UncompressedOnMemoryAudioClip::kind() const { return AudioClipKind::UncompressedOnMemory; }

AudioId UncompressedOnMemoryAudioClip::id() const {
  check_disposed();
  return id_;
}

AudioFormat UncompressedOnMemoryAudioClip::format() const {
  check_disposed();
  return format_;
}

Duration UncompressedOnMemoryAudioClip::duration() const {
  check_disposed();
  return duration_;
}

std::uint64_t UncompressedOnMemoryAudioClip::position() const {
  check_disposed();
  return data_.read()->position;
}

void UncompressedOnMemoryAudioClip::seek(std::uint64_t frame) {
  check_disposed();
  if (frame > frames_) {
    panic(fmt::format("バグ：データ長を越えた位置が指定されたぞ！[データ長: {}, 指定位置: {} ]", frames_, frame));
  }
  data_.write()->position = frame;
}

std::optional<std::uint64_t> UncompressedOnMemoryAudioClip::frame_count() const {
  check_disposed();
  return frames_;
}

ReadResult UncompressedOnMemoryAudioClip::read(std::span<float> buffer, std::size_t length) {
  check_disposed();
  auto d = data_.write();
  return read_locked(*d, buffer, length);
}

ReadResult UncompressedOnMemoryAudioClip::read_from(std::uint64_t frame, std::span<float> buffer, std::size_t length) {
  check_disposed();
  auto d = data_.write();
  // Clamped where seek would panic. Moving and reading under one write lock keeps another source
  // from changing the position in between.
  d->position = std::min(frame, frames_);
  return read_locked(*d, buffer, length);
}

ReadResult UncompressedOnMemoryAudioClip::read_locked(Data& d, std::span<float> buffer, std::size_t length) const {
  const std::size_t channels = format_.channels;
  if (length % channels != 0) panic("バグ: 転送先がフレーム単位じゃないぞ！");
  auto target = read_target(buffer, length);

  const auto copy = [&](const auto& samples) {
    const std::size_t count = samples.size();
    const std::size_t first = static_cast<std::size_t>(d.position) * channels;
    // The inner min keeps the unsigned subtraction from wrapping. With 7 samples, 2 channels,
    // position 2 and length 8, first is 4 and n is 3: one frame is delivered and the position
    // becomes 3. The next call finds n = 1, less than a frame, and finishes.
    const std::size_t n = std::min(length, count - std::min(first, count));
    // A trailing partial frame is copied with the last whole frames but never counted; once no whole frame
    // is left the stream has ended (reporting it as delivered would never let a reader finish).
    if (n / channels == 0) return n;
    const auto from = samples.begin() + static_cast<std::ptrdiff_t>(first);
    if constexpr (std::is_same_v<std::decay_t<decltype(samples)>, std::vector<float>>) {
      std::copy_n(from, n, target.begin());
    } else {
      // Maps -32768 to -1.0 and 32767 to just below 1.0; the factor is a power of two, so the
      // scaling is exact.
      std::transform(from, from + static_cast<std::ptrdiff_t>(n), target.begin(),
                     [](std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); });
    }
    return n;
  };
  const std::size_t n = std::visit(copy, d.samples);
  if (n / channels == 0) return {0, ReadStatus::Finished};
  d.position += n / channels;
  return {n / channels, ReadStatus::Delivered};
}

bool UncompressedOnMemoryAudioClip::is_disposed() const { return data_.read()->disposed; }

void UncompressedOnMemoryAudioClip::dispose() {
  check_disposed();
  // Only the flag changes; the samples stay allocated until the clip is destroyed. A second
  // dispose stops at the check above.
  data_.write()->disposed = true;
}

}  // namespace vxk::audio
