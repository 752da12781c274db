#include "song_and_score/wav_manager.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>
#include <thread>

#include <vxk/src/core/give_way.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/thread.hpp>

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
  return WavCacheRequest{
      path, last_write_time, std::clamp(pitch, 0.001, 10.0), mix_format, std::clamp(pan, -1.0f, 1.0f),
      bgm,  time_stretch};
}

}  // namespace

void WavSound::stop(const std::weak_ptr<vxk::audio::AudioSystem>& audio_system) const {
  const auto audio = vxk::upgrade_weak_or_panic(audio_system);
  for (const auto& source : sources) static_cast<void>(audio->stop_source(source->id()));
}

WavManager::WavManager(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system)
    : audio_system_(audio_system), mix_format_(audio_system->mix_format()) {}

vxk::Result<WavCacheRequest> WavManager::request_for(const WavLoadEntry& e) const {
  // A FIFO or a device would hang its decoder, a huge file exhaust memory: both are refused (and logged).
  if (auto checked = vxk::check_outside_file(e.path.unmasked(), vxk::OutsideFileKind::Sound); !checked) {
    if (checked.error().code() != vxk::E_NOT_REGULAR_FILE && checked.error().code() != vxk::E_FILE_TOO_LARGE) {
      vxk::log::error(kTarget, "{} [{}]", checked.error().message(), e.path.masked());
    }
    return std::unexpected(std::move(checked.error()));
  }
  auto written = last_write_file_time(e.path.unmasked());
  if (!written) {
    vxk::log::error(kTarget, "{} [{}]", written.error().message(), e.path.masked());
    return std::unexpected(std::move(written.error()));
  }
  return make_request(e.path, *written, e.pan, e.pitch, e.bgm, e.time_stretch, mix_format_);
}

void WavManager::register_clip(const WavLoadEntry& e, std::shared_ptr<vxk::audio::AudioClip> clip, bool created) {
  vxk::log::info(kTarget, "{}, BGM:{}, TimeStretch:{}, {}", e.path.masked(), e.bgm, e.time_stretch,
                 created ? "新規生成" : "キャッシュから取得");
  // A replaced entry's sources are released, not stopped: they ring out in the mixer.
  sounds_.erase(e.wav_id);
  WavSound sound;
  sound.bgm = e.bgm;
  const int count = e.polyphonic ? 4 : 1;
  for (int i = 0; i < count; ++i) {
    auto source = vxk::audio::ClipAudioSource::from_clip(clip, 1.0);
    if (!source) {
      vxk::log::error(kTarget, "ClipAudioSource::from_clip に失敗しました。{}", source.error().message());
      break;
    }
    sound.sources.push_back(std::move(*source));
  }
  sounds_.insert_or_assign(e.wav_id, std::move(sound));
}

namespace {

/// Makes the clips of `requests` on every core, without any lock; a clip not made because `cancelled`
/// answered true first stays none.
std::vector<std::optional<WavCache::Made>> make_clips(std::span<const WavCacheRequest> requests,
                                                      const std::function<bool()>& cancelled,
                                                      SoundMemoryBudget& budget) {
  std::vector<std::optional<WavCache::Made>> made(requests.size());
  if (requests.empty()) return made;
  std::atomic<std::size_t> next{0};
  const auto work = [&](bool gives_way) {
    // Each sound is decoded into room the thread touched for the one before, not into fresh pages.
    std::vector<float> scratch;
    for (std::size_t i = next.fetch_add(1); i < requests.size(); i = next.fetch_add(1)) {
      if (cancelled && cancelled()) return;
      // With a decoder on every processor, one of them waits while a frame is drawn: the loading screen's frame
      // then has a processor of its own.
      if (gives_way) vxk::core::give_way_to_a_frame();
      made[i] = WavCache::load_clip(requests[i], scratch, &budget);
    }
  };
  // One decoder a processor the game may use: more only take turns on them, each with its buffers.
  const std::size_t cores = vxk::usable_processors();
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < std::min(cores, requests.size()); ++t) {
    // (At the ordinary priority: a streaming clip made here starts its reader, which takes the helper's.)
    auto thread = vxk::spawn_thread("wav_decode", [&work] { work(false); });
    if (!thread) break;  // the calling thread decodes what is left
    helpers.push_back(std::move(*thread));
  }
  work(true);
  for (auto& thread : helpers) vxk::join_thread(thread);
  return made;
}

}  // namespace

std::vector<WavLoadFailure> WavManager::load_chart_sounds(vxk::RwLockEx<WavCache>& cache,
                                                          std::span<const WavLoadEntry> entries,
                                                          const std::function<bool()>& cancelled) {
  std::vector<WavLoadFailure> failures;
  const auto stop = [&] { return cancelled && cancelled(); };
  struct Pending {
    const WavLoadEntry* entry;
    WavCacheRequest request;
  };
  std::vector<Pending> pending;
  for (const auto& e : entries) {
    if (stop()) break;
    if (auto request = request_for(e)) {
      pending.push_back({&e, std::move(*request)});
    } else {
      failures.push_back({e.wav_id, e.path, std::move(request.error())});
    }
  }
  struct Ready {
    const WavLoadEntry* entry;
    vxk::Result<WavCache::Lookup> lookup;
    std::shared_ptr<vxk::audio::AudioClip> clip;
  };
  std::vector<Ready> ready;
  // The chart's sounds share one budget: the clips the cache holds for them count first, whole; the clips
  // made take what is left, and one that does not fit is refused.
  SoundMemoryBudget budget(vxk::outside_file_limits().chart_sounds_memory);
  // The cache may change between the look-up and the hand-over (the settings stage ages it): whatever it
  // then lacks is made in a further round, never under its lock.
  for (int round = 0; round < 3 && !pending.empty() && !stop(); ++round) {
    std::vector<WavCacheRequest> requests;
    requests.reserve(pending.size());
    for (const auto& p : pending) requests.push_back(p.request);
    std::vector<WavCacheRequest> missing;
    {
      const auto c = cache.read();
      missing = c->missing(requests);
      if (round == 0) budget.take_held(c->cached_bytes(requests));
    }
    auto made = make_clips(missing, cancelled, budget);
    std::vector<Pending> left;
    auto c = cache.write();
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (made[i]) c->put_prepared(missing[i], std::move(*made[i]));
    }
    for (auto& p : pending) {
      auto found = c->get_prepared(p.request);
      if (!found) {
        left.push_back(std::move(p));
        continue;
      }
      std::shared_ptr<vxk::audio::AudioClip> clip;
      // Held while the cache is locked, so the clip cannot go before it is taken.
      if (*found) clip = vxk::upgrade_weak_or_panic((*found)->value);
      ready.push_back({p.entry, std::move(*found), std::move(clip)});
    }
    c->clear_prepared();
    pending = std::move(left);
  }
  for (auto& r : ready) {
    if (!r.lookup) {
      vxk::log::warn(kTarget, "サウンドの取得または生成に失敗しました。[{}]", r.entry->path.masked());
      failures.push_back({r.entry->wav_id, r.entry->path, r.lookup.error()});
      continue;
    }
    register_clip(*r.entry, std::move(r.clip), r.lookup->created);
  }
  if (!pending.empty() && !stop()) {
    for (const auto& p : pending) {
      vxk::log::warn(kTarget, "サウンドの取得または生成に失敗しました。[{}]", p.entry->path.masked());
      failures.push_back({p.entry->wav_id, p.entry->path,
                          vxk::Error(vxk::hresult::E_FAIL, "サウンドの取得または生成に失敗しました。")});
    }
  }
  return failures;
}

void WavManager::play(std::uint32_t wav_id, bool mute_previous, std::uint8_t mute_group, float volume, double start,
                      vxk::audio::LateStart late) {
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
  static_cast<void>(audio->play_source(sound.sources[i], true, start_at, late));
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
    if (!sound.bgm || sound.last_played < 0 || static_cast<std::size_t>(sound.last_played) >= sound.sources.size()) {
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
