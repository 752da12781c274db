#pragma once
// The decoded sound clips of charts, kept across loads: background music is streamed from its file while it
// plays, every other sound is decoded whole into memory once. Entries not used by the last load age out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <vxk/src/audio/audio_clip.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/core/cache_store.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/maskable_path.hpp>

namespace zorvan_core::song_and_score {

struct WavCacheRequest {
  vxk::MaskablePath path{""};
  /// The file's last-write time as a file-time value.
  std::uint64_t last_write_time = 0;
  /// Play speed, already clamped to 0.001..10.0.
  double pitch = 1.0;
  /// Channel count and sample rate of the in-memory clips.
  vxk::audio::AudioFormat mix_format;
  /// Already clamped to −1.0..1.0.
  float pan = 0.0f;
  /// Streamed (and sped up) instead of decoded into memory.
  bool bgm = false;
  bool time_stretch = false;
};

/// The memory one chart's sounds may take together (`vxk::OutsideFileLimits::chart_sounds_memory`), shared by
/// the threads that make them: a sound takes what it needs before it is held and gives back what it did not
/// keep; a sound that finds too little left is not loaded (E_OUTOFMEMORY).
class SoundMemoryBudget {
 public:
  explicit SoundMemoryBudget(std::uint64_t bytes) : left_(bytes) {}
  SoundMemoryBudget(const SoundMemoryBudget&) = delete;
  SoundMemoryBudget& operator=(const SoundMemoryBudget&) = delete;
  /// False (and nothing taken) when less than `bytes` is left.
  bool take(std::uint64_t bytes) noexcept;
  /// Takes `bytes`, or all that is left when that is less: memory already held (cached clips) counts whole.
  void take_held(std::uint64_t bytes) noexcept;
  void give_back(std::uint64_t bytes) noexcept;
  std::uint64_t left() const noexcept { return left_.load(); }

 private:
  std::atomic<std::uint64_t> left_;
};

class WavCache {
 public:
  using Store = vxk::CacheStore<WavCacheRequest, vxk::audio::AudioClip>;
  using Lookup = Store::Lookup;
  using Made = vxk::Result<std::shared_ptr<vxk::audio::AudioClip>>;

  WavCache();

  /// The clip for the request from the cache when it fits, else the one made for it and handed over with
  /// `put_prepared`; none when neither is there. Never makes a clip itself.
  std::optional<vxk::Result<Lookup>> get_prepared(const WavCacheRequest& request);
  /// Drops the entries not used during the last generation and starts a new one.
  void release_unused();
  /// The release at the start of a chart load at `play_speed`: one `release_unused`, and a second one (the cache
  /// emptied) when the speed differs from the last load's (1.0 before the first), so that no clip made at the
  /// old speed is kept.
  void release_for_load(double play_speed);
  /// Two releases in a row with no lookup between them: the cache is empty.
  void release_all();

  /// The requests whose clips the cache would have to make, one per key, in the given order: what a load makes
  /// with `load_clip` while the cache is not locked, and then hands over.
  std::vector<WavCacheRequest> missing(std::span<const WavCacheRequest> requests) const;
  /// The memory the cached clips that fit these requests hold (each key once): what a load takes from its
  /// chart's budget before it makes the rest.
  std::uint64_t cached_bytes(std::span<const WavCacheRequest> requests) const;
  /// A clip made by `load_clip` for the request (or its failure), taken by the next lookup of its key.
  void put_prepared(const WavCacheRequest& request, Made made);
  /// Forgets prepared clips that no lookup took.
  void clear_prepared();

  std::size_t size() const { return store_->size(); }

  /// "path=<expanded>,pitch=<pitch>,pan=<pan>,bgm=<flag>": a clip made as streamed music is never handed
  /// out as an in-memory sound, nor the reverse.
  static std::string key_of(const WavCacheRequest& request);
  /// True when the cached clip does not fit the new request and must be made again.
  static bool is_stale(const WavCacheRequest& cached, const WavCacheRequest& request);
  /// Makes the clip: a streaming file clip for background music, else the whole sound decoded into memory on
  /// the calling thread. Only a regular sound file within the sound cap is opened, and only a sound within
  /// the decoded-length cap is kept (`vxk/core/outside_file.hpp`): a longer one is refused with
  /// E_FILE_TOO_LARGE, before it is decoded where its header tells its length. With a budget, the clip's
  /// memory is taken from it first, and a clip it cannot take is refused with E_OUTOFMEMORY. Every other
  /// failure is logged and returned as E_FAIL. Needs no lock: it touches nothing of a cache.
  static Made load_clip(const WavCacheRequest& request);
  /// The same, decoding into `scratch`, which keeps its room from one sound to the next: a thread that makes
  /// many clips then writes each sound's samples into memory it has touched already.
  static Made load_clip(const WavCacheRequest& request, std::vector<float>& scratch,
                        SoundMemoryBudget* budget = nullptr);

 private:
  /// The clip from the cache, or the prepared one (or its failure) put in.
  vxk::Result<Lookup> get_or_create(const WavCacheRequest& request);

  using Prepared = std::unordered_map<std::string, Made>;
  std::shared_ptr<Prepared> prepared_;
  std::unique_ptr<Store> store_;
  double last_loaded_play_speed_ = 1.0;
};

}  // namespace zorvan_core::song_and_score
