#include "song_and_score/wav_cache.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>
#include <vector>

#include <vxk/audio/audio_source.hpp>
#include <vxk/audio/file_audio_clip.hpp>
#include <vxk/audio/uncompressed_on_memory_audio_clip.hpp>
#include <vxk/core/log.hpp>
#include <vxk/core/numeric.hpp>
#include <vxk/core/thread.hpp>

namespace zorvan_core::song_and_score {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_and_score::wav_cache";

using vxk::audio::AudioClip;

vxk::Result<std::shared_ptr<AudioClip>> load_bgm(const WavCacheRequest& request) {
  // A NaN counts as "not 1.0", so it asks for a speed change (and the clip rejects it).
  const bool sped = !(request.pitch == 1.0);
  auto clip = vxk::audio::FileAudioClip::create(vxk::audio::FileAudioSource::file(request.path.unmasked()),
                                                request.mix_format,
                                                sped ? std::optional<double>(request.pitch) : std::nullopt,
                                                std::nullopt);
  if (!clip) {
    vxk::log::error(kTarget, "FileAudioClip::new に失敗しました。{}", clip.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  return std::move(*clip);
}

vxk::Result<std::shared_ptr<AudioClip>> load_on_memory(const WavCacheRequest& request) {
  auto source =
      vxk::audio::ClipAudioSource::from_file(request.path.unmasked(), request.mix_format, std::nullopt, std::nullopt);
  if (!source) {
    vxk::log::error(kTarget, "ClipAudioSource::from_file に失敗しました。{} [{}]", source.error(),
                    request.path.masked());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  std::vector<float> samples = (*source)->read_all_samples();
  (*source)->dispose();
  auto clip = vxk::audio::UncompressedOnMemoryAudioClip::create(std::move(samples), request.mix_format.channels,
                                                               request.mix_format.samples_per_sec);
  if (!clip) {
    vxk::log::error(kTarget, "UncompressedOnMemoryAudioClip::new に失敗しました。{}", clip.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  return std::shared_ptr<AudioClip>(std::move(*clip));
}

}  // namespace

WavCache::WavCache() : ahead_(std::make_shared<Ahead>()) {
  // The store's creation first takes a clip decoded ahead for the same request, if there is one.
  auto create = [ahead = ahead_](const WavCacheRequest& request) -> vxk::Result<std::shared_ptr<AudioClip>> {
    const auto it = ahead->find(key_of(request));
    if (it != ahead->end()) {
      auto made = std::move(it->second);
      ahead->erase(it);
      return made;
    }
    return load_clip(request);
  };
  store_ = std::make_unique<Store>(1, &WavCache::key_of, &WavCache::is_stale, std::move(create));
}

std::string WavCache::key_of(const WavCacheRequest& r) {
  return "path=" + r.path.unmasked() + ",pitch=" + vxk::f64_text(r.pitch) + ",pan=" + vxk::f32_text(r.pan) +
         ",bgm=" + (r.bgm ? "true" : "false");
}

bool WavCache::is_stale(const WavCacheRequest& cached, const WavCacheRequest& request) {
  return cached.last_write_time != request.last_write_time || !(cached.pitch == request.pitch) ||
         cached.time_stretch != request.time_stretch;
}

vxk::Result<std::shared_ptr<AudioClip>> WavCache::load_clip(const WavCacheRequest& request) {
  return request.bgm ? load_bgm(request) : load_on_memory(request);
}

vxk::Result<WavCache::Lookup> WavCache::get_or_create(const WavCacheRequest& request) {
  // A failed re-creation of a stale entry removes it; a failed first creation leaves the size as it was.
  const std::size_t before = store_->size();
  auto found = store_->get_or_create(request);
  if (!found && store_->size() == before) vxk::log::error(kTarget, "キャッシュデータの生成に失敗しました。");
  return found;
}

void WavCache::release_unused() { store_->release_unused(); }

void WavCache::clear_decoded_ahead() { ahead_->clear(); }

void WavCache::decode_ahead(std::span<const WavCacheRequest> requests) {
  std::vector<const WavCacheRequest*> work;
  std::unordered_set<std::string> keys;
  for (const auto& request : requests) {
    if (request.bgm || !store_->would_create(request)) continue;
    std::string key = key_of(request);
    if (ahead_->contains(key) || !keys.insert(std::move(key)).second) continue;
    work.push_back(&request);
  }
  if (work.empty()) return;

  std::vector<std::optional<vxk::Result<std::shared_ptr<AudioClip>>>> made(work.size());
  std::atomic<std::size_t> next{0};
  const auto decode = [&] {
    for (std::size_t i = next.fetch_add(1); i < work.size(); i = next.fetch_add(1)) made[i] = load_clip(*work[i]);
  };
  const std::size_t helpers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), work.size()) - 1;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < helpers; ++t) {
    auto thread = vxk::spawn_thread("wav_decode", decode);
    if (!thread) break;  // the calling thread decodes what is left
    threads.push_back(std::move(*thread));
  }
  decode();
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < work.size(); ++i) ahead_->insert_or_assign(key_of(*work[i]), std::move(*made[i]));
}

}  // namespace zorvan_core::song_and_score
