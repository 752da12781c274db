#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "audio/audio_reaper.hpp"
#include "audio/audio_source.hpp"
#include "core/panic.hpp"

namespace vxk::audio {

AudioMixer::AudioMixer(const AudioFormat& format, bool clamp)
    : mix_(MixState{.work = std::vector<float>(4800, 0.0f)}), format_(format), clamp_(clamp) {
  if (format.sub_format != KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
    panic("バグ：32bit IEEE Float ではないフォーマットが指定されたぞ！");
  }
  // Start the reaper now, so that the render thread never has to create its thread.
  AudioReaper::instance();
}

// Sources that leave the table are handed to the reaper: the last reference of a file clip's source waits
// for its prefetch thread, and the caller may hold the master-mixer lock that the render thread needs.

void AudioMixer::add(std::shared_ptr<AudioSource> source, bool auto_remove) {
  const AudioId id = source->id();
  std::vector<std::shared_ptr<AudioSource>> replaced;
  {
    auto m = mix_.lock();
    auto [it, inserted] = m->table.try_emplace(id);
    if (!inserted) replaced.push_back(std::move(it->second.source));
    it->second = Entry{std::move(source), 0, auto_remove};
  }
  AudioReaper::instance().release(replaced);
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

std::uint32_t AudioMixer::pause_count(const AudioId& id) const {
  auto m = mix_.lock();
  auto it = m->table.find(id);
  return it == m->table.end() ? 0 : it->second.pause_count;
}

std::size_t AudioMixer::source_count() const { return mix_.lock()->table.size(); }

std::size_t AudioMixer::mix(std::span<float> output, std::size_t length) {
  auto out = read_target(output, length);
  std::fill(out.begin(), out.end(), 0.0f);
  const std::uint16_t channels = format_.channels;

  std::vector<std::shared_ptr<AudioSource>> released;
  {
    auto m = mix_.lock();
    if (m->work.size() < length) m->work.assign(length, 0.0f);
    std::span<float> work(m->work.data(), length);

    for (auto& [id, entry] : m->table) {
      if (entry.pause_count != 0) continue;
      AudioSource& source = *entry.source;
      const ReadResult r = source.read(m->work, length);
      if (r.status == ReadStatus::Finished) {
        if (entry.auto_remove) m->finished.push_back(id);
        continue;
      }
      const float g = source.gain();
      const float p = channels == 2 ? source.pan() : 0.0f;
      apply_gain_pan(work, channels, g, p);
      for (std::size_t i = 0; i < length; ++i) out[i] += work[i];
    }

    if (!m->finished.empty()) {
      released.reserve(m->finished.size());
      for (const auto& id : m->finished) {
        if (auto it = m->table.find(id); it != m->table.end()) {
          released.push_back(std::move(it->second.source));
          m->table.erase(it);
        }
      }
      m->finished.clear();
    }
  }
  AudioReaper::instance().release(released);

  if (length > 0 && clamp_) {
    for (auto& s : out) s = std::fmin(1.0f, std::fmax(-1.0f, s));
  }
  return length / std::max<std::size_t>(1, channels);
}

}  // namespace vxk::audio
