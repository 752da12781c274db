#pragma once
// The decoded sound clips of charts, kept across loads: background music is streamed from its file while it
// plays, every other sound is decoded whole into memory once. Entries not used by the last load age out.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include <vxk/audio/audio_clip.hpp>
#include <vxk/audio/audio_format.hpp>
#include <vxk/core/cache_store.hpp>
#include <vxk/core/error.hpp>
#include <vxk/core/maskable_path.hpp>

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

class WavCache {
 public:
  using Store = vxk::CacheStore<WavCacheRequest, vxk::audio::AudioClip>;
  using Lookup = Store::Lookup;

  WavCache();

  /// The clip for the request: from the cache when it fits, else made (again).
  vxk::Result<Lookup> get_or_create(const WavCacheRequest& request);
  /// Drops the entries not used during the last generation and starts a new one.
  void release_unused();

  /// Decodes, on every core, the in-memory clips that `get_or_create` would otherwise decode one after
  /// another for these requests; the following `get_or_create` calls take them. Requests served by the cache
  /// and background music are left alone.
  void decode_ahead(std::span<const WavCacheRequest> requests);
  /// Forgets clips decoded ahead that no request took.
  void clear_decoded_ahead();

  std::size_t size() const { return store_->size(); }

  /// "path=<expanded>,pitch=<pitch>,pan=<pan>,bgm=<flag>": a clip made as streamed music is never handed
  /// out as an in-memory sound, nor the reverse.
  static std::string key_of(const WavCacheRequest& request);
  /// True when the cached clip does not fit the new request and must be made again.
  static bool is_stale(const WavCacheRequest& cached, const WavCacheRequest& request);
  /// Makes the clip: a streaming file clip for background music, else the whole sound decoded into memory.
  /// Every failure is logged and returned as E_FAIL.
  static vxk::Result<std::shared_ptr<vxk::audio::AudioClip>> load_clip(const WavCacheRequest& request);

 private:
  using Ahead = std::unordered_map<std::string, vxk::Result<std::shared_ptr<vxk::audio::AudioClip>>>;
  std::shared_ptr<Ahead> ahead_;
  std::unique_ptr<Store> store_;
};

}  // namespace zorvan_core::song_and_score
