#pragma once
// The sounds of the chart being played, one entry per WAV id, each with one or four sources over a clip
// from the WAV cache; played on the audio system's master mixer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/maskable_path.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/song_and_score/wav_cache.hpp>

namespace zorvan_core::song_and_score {

struct WavSound {
  std::vector<std::shared_ptr<vxk::audio::ClipAudioSource>> sources;
  /// Index of the source used by the latest play; −1 before the first.
  std::int64_t last_played = -1;
  std::size_t next_source = 0;
  bool bgm = false;
  /// Mute group of the latest play; 0 = none.
  std::uint8_t mute_group = 0;

  /// Takes every source of the entry off the mixer (errors ignored).
  void stop(const std::weak_ptr<vxk::audio::AudioSystem>& audio_system) const;
};

/// One sound of a chart to register with `WavManager::load_chart_sounds`.
struct WavLoadEntry {
  std::uint32_t wav_id = 0;
  vxk::MaskablePath path{""};
  bool polyphonic = false;
  bool bgm = false;
  float pan = 0.0f;
  double pitch = 1.0;
  bool time_stretch = false;
};

/// A sound of a chart that could not be registered, and why.
struct WavLoadFailure {
  std::uint32_t wav_id = 0;
  vxk::MaskablePath path{""};
  vxk::Error error{vxk::hresult::E_FAIL, ""};
};

class WavManager {
 public:
  /// No entries, drum sounds on; the mix format is read once here.
  explicit WavManager(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system);
  static WavManager new_(const std::shared_ptr<vxk::audio::AudioSystem>& audio_system) {
    return WavManager(audio_system);
  }

  /// Registers a whole chart's sounds in order, each WAV id over the cache's clip for its file (an id
  /// registered again is replaced); a file that cannot be read or decoded is logged and leaves its id without
  /// an entry. The cache is locked only to look clips up and to hand over the clips made: the files are looked
  /// at and the clips the cache lacks are made without its lock, on every core. `cancelled` is asked between
  /// files; once it answers true no further file is decoded and only the sounds whose clips are ready by then
  /// are registered. The chart's sounds take at most `vxk::OutsideFileLimits::chart_sounds_memory` together
  /// (the clips the cache holds for them counted first). Gives the sounds that could not be registered
  /// (missing, refused or undecodable files), each with its reason: E_FILE_TOO_LARGE for a file or a sound
  /// too long, E_OUTOFMEMORY for one beyond the chart's budget.
  std::vector<WavLoadFailure> load_chart_sounds(vxk::RwLockEx<WavCache>& cache, std::span<const WavLoadEntry> entries,
                                                const std::function<bool()>& cancelled = {});

  /// Sounds one WAV id; an unknown id, or a drum sound while drum sounds are off, does nothing. `start` and
  /// `late` as in `AudioSystem::play_source` (a start of 0: with the next buffer).
  void play(std::uint32_t wav_id, bool mute_previous, std::uint8_t mute_group, float volume, double start,
            vxk::audio::LateStart late = vxk::audio::LateStart::CatchUp);
  void stop_all() const;
  void pause_all() const;
  void resume_all() const;
  /// Moves every played background-music source by `delta` seconds, kept within the sound.
  void seek_playing_by(double delta) const;

  const std::unordered_map<std::uint32_t, WavSound>& sounds() const noexcept { return sounds_; }
  const vxk::audio::AudioFormat& mix_format() const noexcept { return mix_format_; }

  /// While false, only the entries registered as background music sound.
  bool play_drum_sounds = true;

 private:
  /// Step 1 and 2 of a registration: the cache request for the file, or none (logged) when the file's
  /// information cannot be read or the file is refused.
  vxk::Result<WavCacheRequest> request_for(const WavLoadEntry& entry) const;
  /// The registration's end: logs how the clip was obtained and makes the entry's sources over it.
  void register_clip(const WavLoadEntry& entry, std::shared_ptr<vxk::audio::AudioClip> clip, bool created);

  std::unordered_map<std::uint32_t, WavSound> sounds_;
  std::weak_ptr<vxk::audio::AudioSystem> audio_system_;
  vxk::audio::AudioFormat mix_format_;
};

}  // namespace zorvan_core::song_and_score
