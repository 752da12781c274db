#include "song_and_score/wav_cache.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include <vxk/src/audio/audio_packet_reader.hpp>
#include <vxk/src/audio/channel_mix.hpp>
#include <vxk/src/audio/file_audio_clip.hpp>
#include <vxk/src/audio/resampler.hpp>
#include <vxk/src/audio/uncompressed_on_memory_audio_clip.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/outside_file.hpp>

namespace zorvan_core::song_and_score {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_and_score::wav_cache";

using vxk::audio::AudioClip;
using vxk::audio::AudioFormat;
using vxk::audio::AudioPacketReader;
using vxk::audio::FileAudioSource;
using vxk::audio::Resampler;

// The containers whose sounds are converted by the resampler's own channel mix; the others take the
// channel-mix table. The file clips choose the same way, so a sound decoded here equals one streamed.
constexpr std::string_view kOwnMixContainers = "wav,w64,mp3,mov,mp4,m4a,3gp,3g2,mj2,aac,flac,asf,ac3,eac3,amr";
// Decoded a tenth of a second at a time.
constexpr double kBlockSeconds = 0.1;

/// Whether one of the comma-separated names is in the comma-separated list.
bool any_name_in(std::string_view names, std::string_view list) {
  const auto contains = [&](std::string_view name) {
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(',', start), list.size());
      if (list.substr(start, end - start) == name) return true;
      start = end + 1;
    }
    return false;
  };
  for (std::size_t start = 0; start <= names.size();) {
    const std::size_t end = std::min(names.find(',', start), names.size());
    if (contains(names.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

/// A reader and the converter to the mix format, chosen as the file clips choose them.
struct Decoder {
  std::unique_ptr<AudioPacketReader> reader;
  std::unique_ptr<Resampler> resampler;
};

vxk::Result<Decoder> open_decoder(const FileAudioSource& source, const AudioFormat& target) {
  FileAudioSource plain = source;
  if (auto* memory = std::get_if<FileAudioSource::FileOnMemory>(&plain.data)) memory->hint = {};
  if (auto reader = AudioPacketReader::create(plain);
      reader && any_name_in((*reader)->container_name(), kOwnMixContainers)) {
    Decoder d{std::move(*reader), nullptr};
    const AudioFormat out = AudioFormat::ieee_float(target.channels, target.samples_per_sec);
    const AudioFormat& in = d.reader->format();
    if (in.channels != out.channels || in.samples_per_sec != out.samples_per_sec) {
      auto resampler = Resampler::create(in, out, std::nullopt);
      if (!resampler) return std::unexpected(std::move(resampler.error()));
      d.resampler = std::move(*resampler);
    }
    return d;
  }
  auto reader = AudioPacketReader::create(source);
  if (!reader) return std::unexpected(std::move(reader.error()));
  Decoder d{std::move(*reader), nullptr};
  const AudioFormat& in = d.reader->format();
  if (in.channels != target.channels || in.samples_per_sec != target.samples_per_sec) {
    std::optional<std::vector<float>> matrix;
    if (in.channels != target.channels) {
      auto m = vxk::audio::channel_mix_matrix(
          vxk::audio::ChannelMixKey::from_layouts(in.channels, in.channel_mask, target.channels, target.channel_mask));
      if (!m) return std::unexpected(std::move(m.error()));
      matrix = std::move(*m);
    }
    auto resampler = Resampler::create(in, target, std::move(matrix));
    if (!resampler) return std::unexpected(std::move(resampler.error()));
    d.resampler = std::move(*resampler);
  }
  return d;
}

/// What one sound has taken from a chart's budget while it is made: all of it goes back when the sound is not
/// kept, and what the kept clip does not hold goes back when it is.
class BudgetTaken {
 public:
  explicit BudgetTaken(SoundMemoryBudget* budget) : budget_(budget) {}
  ~BudgetTaken() {
    if (budget_ != nullptr) budget_->give_back(taken_ - kept_);
  }
  BudgetTaken(const BudgetTaken&) = delete;
  BudgetTaken& operator=(const BudgetTaken&) = delete;
  /// Takes more, up to `bytes` in all; false when the budget has too little left.
  bool grow_to(std::uint64_t bytes) {
    if (budget_ == nullptr || bytes <= taken_) return true;
    if (!budget_->take(bytes - taken_)) return false;
    taken_ = bytes;
    return true;
  }
  /// The clip is kept and holds `bytes`: taken if need be (false when that fails), the rest given back.
  bool keep(std::uint64_t bytes) {
    if (!grow_to(bytes)) return false;
    kept_ = bytes;
    return true;
  }

 private:
  SoundMemoryBudget* budget_;
  std::uint64_t taken_ = 0;
  std::uint64_t kept_ = 0;
};

std::uint64_t budget_mib() { return vxk::outside_file_limits().chart_sounds_memory >> 20; }

vxk::Unexpected over_budget(const std::string& path) {
  vxk::log::warn(kTarget, "譜面のサウンドがメモリの上限 ({} MiB) を超えるため、このサウンドを読み込みません。[{}]",
                 budget_mib(), vxk::MaskablePath::to_masked(path));
  return vxk::fail(vxk::hresult::E_OUTOFMEMORY,
                   fmt::format("譜面のサウンドのメモリ上限 ({} MiB) を超えます。", budget_mib()));
}

/// A decoded sound, whose samples lie in the caller's buffer, and whether they come from 8- or 16-bit ones.
struct WholeSound {
  std::vector<float>& samples;
  bool from_16_bit = false;
};

/// The whole sound in the mix format's channels and rate, decoded on the calling thread into `samples`, its
/// memory taken as it grows.
vxk::Result<WholeSound> decode_whole(const std::string& path, const AudioFormat& target, std::vector<float>& samples,
                                     BudgetTaken& taken) {
  auto bytes = vxk::read_outside_file_bytes(path, vxk::OutsideFileKind::Sound);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  vxk::audio::FileHint hint;
  if (auto ext = std::filesystem::path(path).extension().string(); ext.size() > 1) hint.extension = ext.substr(1);
  const auto source = FileAudioSource::on_memory(std::move(*bytes), hint);
  auto decoder = open_decoder(source, target);
  if (!decoder) return std::unexpected(std::move(decoder.error()));

  const std::size_t channels = std::max<std::size_t>(1, target.channels);
  const double seconds = vxk::outside_file_limits().sound_seconds;
  const auto max_samples = vxk::sat_cast<std::size_t>(seconds * target.samples_per_sec) * channels;
  const auto in_rate = std::max<std::uint32_t>(decoder->reader->format().samples_per_sec, 1);
  // Room for the length the file states (with the converter's tail), so that the samples are not copied
  // as they grow nor kept with spare room; a file that states a wrong length only costs a growth.
  const double stated = static_cast<double>(decoder->reader->total_frames()) * target.samples_per_sec / in_rate;
  const std::size_t expected = vxk::sat_cast<std::size_t>(stated + 64.0) * channels;
  const auto too_long = [&]() -> vxk::Unexpected {
    vxk::log::warn(kTarget, "サウンドファイルを読み込みません。{} 秒より長いサウンドです。[{}]", seconds,
                   vxk::MaskablePath::to_masked(path));
    return vxk::fail(vxk::E_FILE_TOO_LARGE, fmt::format("{} 秒より長いサウンドです。", seconds));
  };
  // A header that tells a length past the cap is believed: nothing of such a sound is decoded.
  if (stated > seconds * target.samples_per_sec + 64.0) return too_long();
  WholeSound sound{samples, decoder->reader->has_16_bit_samples()};
  sound.samples.clear();
  const std::size_t room = std::min(expected, max_samples);
  if (!taken.grow_to(room * sizeof(float))) return over_budget(path);
  sound.samples.reserve(room);
  const auto append = [&](const std::vector<float>& block) -> vxk::Result<void> {
    if (sound.samples.size() + block.size() > max_samples) return too_long();
    if (!taken.grow_to((sound.samples.size() + block.size()) * sizeof(float))) return over_budget(path);
    sound.samples.insert(sound.samples.end(), block.begin(), block.end());
    return {};
  };
  for (;;) {
    auto in = decoder->reader->read_block();
    if (!in) return std::unexpected(std::move(in.error()));
    if (in->empty()) break;
    if (!decoder->resampler) {
      if (auto r = append(*in); !r) return std::unexpected(std::move(r.error()));
      continue;
    }
    auto out = decoder->resampler->process(*in);
    if (!out) return std::unexpected(std::move(out.error()));
    if (auto r = append(*out); !r) return std::unexpected(std::move(r.error()));
  }
  if (decoder->resampler) {
    auto tail = decoder->resampler->drain();
    if (!tail) return std::unexpected(std::move(tail.error()));
    if (auto r = append(*tail); !r) return std::unexpected(std::move(r.error()));
  }
  // Whole frames only, as the in-memory clip requires.
  sound.samples.resize(sound.samples.size() - sound.samples.size() % channels);
  return sound;
}

/// The samples as 16-bit values when they come from 16-bit ones (or fewer bits) and each lies within half a
/// 16-bit step of one: the bits a 16-bit sound has. Unconverted samples stay exactly as decoded; a converted
/// one moves by at most half a step, and a sound that would clip keeps its floats.
std::optional<std::vector<std::int16_t>> as_16_bit(const WholeSound& sound) {
  if (!sound.from_16_bit) return std::nullopt;
  // Rounded to the nearest step, ties to even, as the default rounding mode does, without a library call per
  // sample: within the 16-bit range, adding and taking away 1.5 * 2^23 leaves a float of whole numbers only.
  // The range is checked before rounding: [-32768.5, 32767.5) is what rounds into [-32768, 32767].
  constexpr float kRound = 12582912.0f;
  std::vector<std::int16_t> out(sound.samples.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float scaled = sound.samples[i] * 32768.0f;
    if (!(scaled >= -32768.5f && scaled < 32767.5f)) return std::nullopt;
    out[i] = static_cast<std::int16_t>((scaled + kRound) - kRound);
  }
  return out;
}

WavCache::Made load_bgm(const WavCacheRequest& request, SoundMemoryBudget* budget) {
  // Streamed from its file while it plays: only a regular file is handed to the decoder, which would
  // otherwise wait on a FIFO for good.
  if (auto checked = vxk::check_outside_file(request.path.unmasked(), vxk::OutsideFileKind::Sound); !checked) {
    vxk::log::error(kTarget, "FileAudioClip::new に失敗しました。{}", checked.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  // A NaN counts as "not 1.0", so it asks for a speed change (and the clip rejects it).
  const bool sped = !(request.pitch == 1.0);
  auto clip =
      vxk::audio::FileAudioClip::create(vxk::audio::FileAudioSource::file(request.path.unmasked()), request.mix_format,
                                        sped ? std::optional<double>(request.pitch) : std::nullopt, std::nullopt);
  if (!clip) {
    vxk::log::error(kTarget, "FileAudioClip::new に失敗しました。{}", clip.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  // What it decodes ahead counts, however long the sound.
  BudgetTaken taken(budget);
  if (!taken.keep((*clip)->memory_bytes())) {
    (*clip)->dispose();
    return over_budget(request.path.unmasked());
  }
  return std::move(*clip);
}

WavCache::Made load_on_memory(const WavCacheRequest& request, std::vector<float>& scratch, SoundMemoryBudget* budget) {
  BudgetTaken taken(budget);
  auto samples = decode_whole(request.path.unmasked(), request.mix_format, scratch, taken);
  if (!samples) {
    vxk::log::error(kTarget, "ClipAudioSource::from_file に失敗しました。{} [{}]", samples.error(),
                    request.path.masked());
    // A sound too long or beyond the chart's budget is refused as such, for the player to be told why.
    const auto code = samples.error().code();
    if (code == vxk::E_FILE_TOO_LARGE || code == vxk::hresult::E_OUTOFMEMORY) return std::unexpected(samples.error());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  // Sixteen-bit sounds (nearly every chart's) are kept in half the memory; a sound kept as floats takes the
  // decode buffer with it.
  auto sixteen = as_16_bit(*samples);
  auto clip = sixteen
                  ? vxk::audio::UncompressedOnMemoryAudioClip::create_16_bit(
                        std::move(*sixteen), request.mix_format.channels, request.mix_format.samples_per_sec)
                  : vxk::audio::UncompressedOnMemoryAudioClip::create(
                        std::move(samples->samples), request.mix_format.channels, request.mix_format.samples_per_sec);
  if (!clip) {
    vxk::log::error(kTarget, "UncompressedOnMemoryAudioClip::new に失敗しました。{}", clip.error().message());
    return vxk::fail(vxk::hresult::E_FAIL, "");
  }
  if (!taken.keep((*clip)->memory_bytes())) return over_budget(request.path.unmasked());
  return std::shared_ptr<AudioClip>(std::move(*clip));
}

}  // namespace

WavCache::WavCache() : prepared_(std::make_shared<Prepared>()) {
  // The store's creation first takes a clip prepared for the same request, if there is one.
  auto create = [prepared = prepared_](const WavCacheRequest& request) -> Made {
    const auto it = prepared->find(key_of(request));
    if (it != prepared->end()) {
      auto made = std::move(it->second);
      prepared->erase(it);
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

WavCache::Made WavCache::load_clip(const WavCacheRequest& request) {
  std::vector<float> scratch;
  return load_clip(request, scratch);
}

WavCache::Made WavCache::load_clip(const WavCacheRequest& request, std::vector<float>& scratch,
                                   SoundMemoryBudget* budget) {
  return request.bgm ? load_bgm(request, budget) : load_on_memory(request, scratch, budget);
}

bool SoundMemoryBudget::take(std::uint64_t bytes) noexcept {
  std::uint64_t left = left_.load();
  do {
    if (left < bytes) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes));
  return true;
}

void SoundMemoryBudget::take_held(std::uint64_t bytes) noexcept {
  std::uint64_t left = left_.load();
  while (!left_.compare_exchange_weak(left, left - std::min(left, bytes))) {
  }
}

void SoundMemoryBudget::give_back(std::uint64_t bytes) noexcept { left_.fetch_add(bytes); }

vxk::Result<WavCache::Lookup> WavCache::get_or_create(const WavCacheRequest& request) {
  // A failed re-creation of a stale entry removes it; a failed first creation leaves the size as it was.
  const std::size_t before = store_->size();
  auto found = store_->get_or_create(request);
  if (!found && store_->size() == before) vxk::log::error(kTarget, "キャッシュデータの生成に失敗しました。");
  return found;
}

std::optional<vxk::Result<WavCache::Lookup>> WavCache::get_prepared(const WavCacheRequest& request) {
  if (store_->would_create(request) && !prepared_->contains(key_of(request))) return std::nullopt;
  return get_or_create(request);
}

void WavCache::release_unused() { store_->release_unused(); }

void WavCache::release_for_load(double play_speed) {
  release_unused();
  if (play_speed != last_loaded_play_speed_) {
    release_unused();
    last_loaded_play_speed_ = play_speed;
  }
}

void WavCache::release_all() {
  release_unused();
  release_unused();
}

std::vector<WavCacheRequest> WavCache::missing(std::span<const WavCacheRequest> requests) const {
  std::vector<WavCacheRequest> out;
  std::unordered_set<std::string> keys;
  for (const auto& request : requests) {
    if (!store_->would_create(request)) continue;
    std::string key = key_of(request);
    if (prepared_->contains(key) || !keys.insert(std::move(key)).second) continue;
    out.push_back(request);
  }
  return out;
}

std::uint64_t WavCache::cached_bytes(std::span<const WavCacheRequest> requests) const {
  std::uint64_t bytes = 0;
  std::unordered_set<std::string> keys;
  for (const auto& request : requests) {
    if (!keys.insert(key_of(request)).second) continue;
    if (const auto clip = store_->find_fitting(request)) bytes += clip->memory_bytes();
  }
  return bytes;
}

void WavCache::put_prepared(const WavCacheRequest& request, Made made) {
  prepared_->insert_or_assign(key_of(request), std::move(made));
}

void WavCache::clear_prepared() { prepared_->clear(); }

}  // namespace zorvan_core::song_and_score
