#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "audio/audio_reaper.hpp"
#include "audio/audio_source.hpp"
#include "core/panic.hpp"

namespace vxk::audio {

namespace {
/// Sources a mix may find finished at once before their room grows.
constexpr std::size_t kFinishedRoom = 64;
}  // namespace

AudioMixer::AudioMixer(const AudioFormat& format, bool clamp)
    : mix_(MixState{.work = std::vector<float>(4800, 0.0f)}), format_(format), clamp_(clamp) {
  {
    auto m = mix_.lock();
    m->finished.reserve(kFinishedRoom);
    m->released.reserve(kFinishedRoom);
  }
  if (format.sub_format != KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
    panic("バグ：32bit IEEE Float ではないフォーマットが指定されたぞ！");
  }
  // Start the reaper now, so that the render thread never has to create its thread.
  AudioReaper::instance();
}

// Sources that leave the table are handed to the reaper: the last reference of a file clip's source waits
// for its prefetch thread, and the caller may hold the master-mixer lock that the render thread needs.

void AudioMixer::insert(Entry entry) {
  const AudioId id = entry.source->id();
  std::vector<std::shared_ptr<AudioSource>> replaced;
  {
    auto m = mix_.lock();
    auto [it, inserted] = m->table.try_emplace(id);
    if (!inserted) replaced.push_back(std::move(it->second.source));
    it->second = std::move(entry);
  }
  AudioReaper::instance().release(replaced);
}

void AudioMixer::add(std::shared_ptr<AudioSource> source, bool auto_remove) {
  insert(Entry{std::move(source), 0, auto_remove});
}

void AudioMixer::add_at(std::shared_ptr<AudioSource> source, bool auto_remove, std::uint64_t start_frame) {
  insert(Entry{std::move(source), 0, auto_remove, true, true, start_frame});
}

void AudioMixer::remove(const AudioId& id) {
  std::vector<std::shared_ptr<AudioSource>> removed;
  {
    auto m = mix_.lock();
    if (auto it = m->table.find(id); it != m->table.end()) {
      removed.push_back(std::move(it->second.source));
      m->table.erase(it);
    }
  }
  AudioReaper::instance().release(removed);
}

void AudioMixer::pause(const AudioId& id) {
  auto m = mix_.lock();
  if (auto it = m->table.find(id); it != m->table.end()) ++it->second.pause_count;
}

void AudioMixer::resume(const AudioId& id) {
  auto m = mix_.lock();
  if (auto it = m->table.find(id); it != m->table.end() && it->second.pause_count > 0) --it->second.pause_count;
}

float AudioMixer::gain() const { return *gain_.read(); }

float AudioMixer::pan() const { return *pan_.read(); }

void AudioMixer::set_gain(float gain) {
  check_gain(gain);
  *gain_.write() = gain;
}

bool AudioMixer::contains(const AudioId& id) const { return mix_.lock()->table.contains(id); }

std::optional<std::uint64_t> AudioMixer::start_frame(const AudioId& id) const {
  auto m = mix_.lock();
  auto it = m->table.find(id);
  if (it == m->table.end() || !it->second.scheduled) return std::nullopt;
  return it->second.start_frame;
}

std::uint32_t AudioMixer::pause_count(const AudioId& id) const {
  auto m = mix_.lock();
  auto it = m->table.find(id);
  return it == m->table.end() ? 0 : it->second.pause_count;
}

std::size_t AudioMixer::source_count() const { return mix_.lock()->table.size(); }

bool AudioMixer::plays_before(std::uint64_t frame) const {
  const auto m = mix_.lock();
  return std::any_of(m->table.begin(), m->table.end(), [&](const auto& item) {
    const Entry& e = item.second;
    return e.pause_count == 0 && (!e.waiting || !e.scheduled || e.start_frame < frame);
  });
}

ReadResult AudioMixer::drop_frames(AudioSource& source, std::span<float> work, std::size_t channels,
                                   std::uint64_t frames) {
  const std::size_t chunk = work.size() / channels;
  std::uint64_t dropped = 0;
  while (dropped < frames && chunk > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(frames - dropped, chunk));
    const ReadResult r = source.read(work, want * channels);
    dropped += r.frames;
    // A short delivered read has met the end: the next one says so.
    if (r.status != ReadStatus::Delivered) return {static_cast<std::size_t>(dropped), r.status};
  }
  return {static_cast<std::size_t>(dropped), ReadStatus::Delivered};
}

void AudioMixer::take_finished(MixState& m) {
  if (m.finished.empty()) return;
  for (const auto& id : m.finished) {
    if (auto it = m.table.find(id); it != m.table.end()) {
      m.released.push_back(std::move(it->second.source));
      m.table.erase(it);
    }
  }
  m.finished.clear();
  // Under the mix lock, which the reaper never takes: the vector keeps its room for the next mix.
  AudioReaper::instance().release(m.released);
}

std::size_t AudioMixer::mix(std::span<float> output, std::size_t length) { return mix_frames(output, length, {}); }

std::size_t AudioMixer::mix_at(std::span<float> output, std::size_t length, std::uint64_t first_frame) {
  return mix_frames(output, length, first_frame);
}

std::size_t AudioMixer::mix_frames(std::span<float> output, std::size_t length,
                                   std::optional<std::uint64_t> first_frame) {
  auto out = read_target(output, length);
  std::fill(out.begin(), out.end(), 0.0f);
  const std::uint16_t channels = format_.channels;
  const std::size_t step = std::max<std::size_t>(1, channels);
  const std::size_t frames = length / step;

  {
    auto m = mix_.lock();
    if (m->work.size() < length) m->work.assign(length, 0.0f);
    std::span<float> work(m->work.data(), length);

    for (auto& [id, entry] : m->table) {
      if (entry.pause_count != 0) continue;
      AudioSource& source = *entry.source;
      // Where in this buffer the source starts: a start still to come waits; one that has passed (the
      // caller was late, or the output skipped ahead) starts at once where it would be by now.
      std::size_t offset = 0;
      if (entry.waiting && entry.scheduled && first_frame) {
        if (entry.start_frame >= *first_frame + frames) continue;
        if (entry.start_frame > *first_frame) {
          offset = static_cast<std::size_t>(entry.start_frame - *first_frame);
        } else if (static_cast<double>(*first_frame - entry.start_frame) > kWholeWhenLateBy * format_.samples_per_sec) {
          entry.owed += *first_frame - entry.start_frame;
        }
      }
      entry.waiting = false;
      if (entry.owed > 0) {
        const ReadResult dropped = drop_frames(source, m->work, step, entry.owed);
        entry.owed -= dropped.frames;
        if (dropped.status == ReadStatus::Finished) {
          if (entry.auto_remove) m->finished.push_back(id);
          continue;
        }
        if (entry.owed > 0) {
          // Still behind: this buffer is due as well.
          entry.owed += frames - offset;
          continue;
        }
      }
      const ReadResult r = source.read(work.subspan(offset * step), length - offset * step);
      if (r.status == ReadStatus::Finished) {
        if (entry.auto_remove) m->finished.push_back(id);
        continue;
      }
      if (r.status == ReadStatus::Underrun) entry.owed += frames - offset - r.frames;
      // The frames before the start are silence (the read cleared only its own part).
      std::fill_n(work.begin(), offset * step, 0.0f);
      const float g = source.gain();
      const float p = channels == 2 ? source.pan() : 0.0f;
      apply_gain_pan(work, channels, g, p);
      for (std::size_t i = 0; i < length; ++i) out[i] += work[i];
    }

    take_finished(*m);
  }

  if (length > 0 && clamp_) {
    for (auto& s : out) s = std::fmin(1.0f, std::fmax(-1.0f, s));
  }
  return length / step;
}

void AudioMixer::skip(std::uint64_t frames) {
  const std::size_t step = std::max<std::size_t>(1, format_.channels);
  {
    auto m = mix_.lock();
    for (auto& [id, entry] : m->table) {
      // Sources yet to start are not moved: one due at once still starts whole, one due at a frame in the
      // skipped stretch finds itself late at the next mix and catches up there.
      if (entry.pause_count != 0 || entry.waiting) continue;
      const ReadResult dropped = drop_frames(*entry.source, m->work, step, entry.owed + frames);
      entry.owed = entry.owed + frames - dropped.frames;
      if (dropped.status == ReadStatus::Finished && entry.auto_remove) m->finished.push_back(id);
    }
    take_finished(*m);
  }
}

}  // namespace vxk::audio
