#include "song_and_score/wav_manager.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include <vxk/core/log.hpp>
#include <vxk/core/numeric.hpp>
#include <vxk/core/panic.hpp>

namespace zorvan_core::song_and_score {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_and_score::wav_manager";

// Seconds from 1601-01-01 to 1970-01-01: file times count 100-ns ticks from the former.
constexpr std::uint64_t kEpochDifference = 11'644'473'600ull;

vxk::Result<std::uint64_t> last_write_file_time(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return vxk::fail(vxk::Error::from_errno("stat", errno));
  const auto secs = static_cast<std::uint64_t>(std::max<std::int64_t>(info.st_mtim.tv_sec, 0));
  return (secs + kEpochDifference) * 10'000'000ull + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100;
}

WavCacheRequest make_request(const vxk::MaskablePath& path, std::uint64_t last_write_time, float pan, double pitch,
                             bool bgm, bool time_stretch, const vxk::audio::AudioFormat& mix_format) {
  // NaN stays NaN through clamp; the cache treats it as a different speed and the clip rejects it.
  return WavCacheRequest{path,  last_write_time, std::clamp(pitch, 0.001, 10.0), mix_format,
                         std::clamp(pan, -1.0f, 1.0f), bgm, time_stretch};
}

}  // namespace

void WavSound::stop(const std::weak_ptr<vxk::audio::AudioSystem>& audio_system) const {
  const auto audio = vxk::upgrade_weak_or_panic(audio_system);
  for (const auto& source : sources) static_cast<void>(audio->stop_source(source->id()));
}

WavManager::WavManager(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system)
    : audio_system_(audio_system), mix_format_(audio_system->mix_format()) {}

void WavManager::load_score_sounds(WavCache& cache, std::uint32_t wav_id, const vxk::MaskablePath& path,
                                   bool polyphonic, bool bgm, float pan, double pitch, bool time_stretch) {
  const auto written = last_write_file_time(path.unmasked());
  if (!written) {
    vxk::log::error(kTarget, "{} [{}]", written.error().message(), path.masked());
    return;
  }
  const auto request = make_request(path, *written, pan, pitch, bgm, time_stretch, mix_format_);
  const auto found = cache.get_or_create(request);
  if (!found) {
    vxk::log::warn(kTarget, "サウンドの取得または生成に失敗しました。[{}]", path.masked());
    return;
  }
  vxk::log::info(kTarget, "{}, BGM:{}, TimeStretch:{}, {}", path.masked(), bgm, time_stretch,
                 found->created ? "新規生成" : "キャッシュから取得");
  const auto clip = vxk::upgrade_weak_or_panic(found->value);

  // A replaced entry's sources are released, not stopped: they ring out in the mixer.
  sounds_.erase(wav_id);
  WavSound sound;
  sound.bgm = bgm;
  const int count = polyphonic ? 4 : 1;
  for (int i = 0; i < count; ++i) {
    auto source = vxk::audio::ClipAudioSource::from_clip(clip, 1.0);
    if (!source) {
      vxk::log::error(kTarget, "ClipAudioSource::from_clip に失敗しました。{}", source.error().message());
      break;
    }
    sound.sources.push_back(std::move(*source));
  }
  sounds_.insert_or_assign(wav_id, std::move(sound));
}

void WavManager::load_chart_sounds(WavCache& cache, std::span<const WavLoadEntry> entries) {
  std::vector<WavCacheRequest> requests;
  requests.reserve(entries.size());
  for (const auto& e : entries) {
    // Files that cannot be read are left to the registration below, which logs them.
    if (const auto written = last_write_file_time(e.path.unmasked())) {
      requests.push_back(make_request(e.path, *written, e.pan, e.pitch, e.bgm, e.time_stretch, mix_format_));
    }
  }
  cache.decode_ahead(requests);
  for (const auto& e : entries) {
    load_score_sounds(cache, e.wav_id, e.path, e.polyphonic, e.bgm, e.pan, e.pitch, e.time_stretch);
  }
  cache.clear_decoded_ahead();
}

void WavManager::play(std::uint32_t wav_id, bool mute_previous, std::uint8_t mute_group, float volume,
                      double start) {
  const auto it = sounds_.find(wav_id);
  if (it == sounds_.end()) return;
  WavSound& sound = it->second;
  if (!play_drum_sounds && !sound.bgm) return;
  if (mute_previous && mute_group != 0) {
    for (const auto& [id, other] : sounds_) {
      if (other.mute_group == mute_group) other.stop(audio_system_);
    }
  }
  if (sound.sources.empty()) return;
  sound.mute_group = mute_group;

  const std::size_t i = sound.next_source;
  // A gain must not carry a sign bit: NaN and −0.0 become +0.0.
  const float gain = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
  sound.sources[i]->set_gain(gain);
  std::optional<vxk::Duration> start_at;
  vxk::Duration d;
  if (start > 0.0 && vxk::Duration::try_from_secs_f64(start, d) && d != vxk::Duration{}) start_at = d;
  const auto audio = vxk::upgrade_weak_or_panic(audio_system_);
  static_cast<void>(audio->play_source(sound.sources[i], true, start_at));
  sound.last_played = static_cast<std::int64_t>(i);
  sound.next_source = (i + 1) % sound.sources.size();
}

void WavManager::stop_all() const {
  for (const auto& [id, sound] : sounds_) sound.stop(audio_system_);
}

void WavManager::pause_all() const {
  const auto audio = vxk::upgrade_weak_or_panic(audio_system_);
  for (const auto& [id, sound] : sounds_) {
    for (const auto& source : sound.sources) static_cast<void>(audio->pause_source(source->id()));
  }
}

void WavManager::resume_all() const {
  const auto audio = vxk::upgrade_weak_or_panic(audio_system_);
  for (const auto& [id, sound] : sounds_) {
    for (const auto& source : sound.sources) static_cast<void>(audio->resume_source(source->id()));
  }
}

void WavManager::seek_playing_by(double delta) const {
  for (const auto& [id, sound] : sounds_) {
    if (!sound.bgm || sound.last_played < 0 ||
        static_cast<std::size_t>(sound.last_played) >= sound.sources.size()) {
      continue;
    }
    const auto& source = sound.sources[static_cast<std::size_t>(sound.last_played)];
    const double duration = source->duration().as_secs_f64();
    const double rate = source->format().samples_per_sec;
    const double position = static_cast<double>(source->position()) / rate;
    const double t = std::min(duration, std::max(0.0, position + delta));
    source->seek(vxk::round_sat<std::uint64_t>(rate * t));
  }
}

}  // namespace zorvan_core::song_and_score
