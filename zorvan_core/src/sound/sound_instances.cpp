#include "sound/sound_instances.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include <vxk/src/audio/file_audio_source.hpp>
#include <vxk/src/audio/uncompressed_on_memory_audio_clip.hpp>
#include <vxk/src/core/join_later.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "sound/sound_prefetch.hpp"
#include "sound/system_sounds.hpp"
#include "sound/zscf_drum_sounds.hpp"

namespace zorvan_core::sound {

using namespace vxk::audio;

namespace {

using Clip = std::shared_ptr<UncompressedOnMemoryAudioClip>;

/// One image decoded ahead at one format.
struct Prefetch {
  std::span<const std::uint8_t> image;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  /// Empty when the decode failed.
  std::shared_future<Clip> clip;
};

/// Every prefetch of the run: kept, since several kinds share an image; locked only to add or find one.
vxk::MutexEx<std::vector<Prefetch>>& prefetches() {
  static vxk::MutexEx<std::vector<Prefetch>> list;
  return list;
}

std::optional<Clip> take_prefetched(std::span<const std::uint8_t> image, const AudioFormat& format) {
  std::shared_future<Clip> clip;
  {
    const auto list = prefetches().lock();
    const auto it = std::ranges::find_if(*list, [&](const Prefetch& p) {
      return p.image.data() == image.data() && p.image.size() == image.size() && p.channels == format.channels &&
             p.rate == format.samples_per_sec;
    });
    if (it == list->end()) return std::nullopt;
    clip = it->clip;
  }
  // Never waited for: a load may run under a stage's lock. One not done yet leaves the caller to decode.
  if (clip.wait_for(std::chrono::seconds(0)) != std::future_status::ready || !clip.get()) return std::nullopt;
  return clip.get();
}

/// The image decoded whole into one in-memory clip at `format`; a failing step is logged with its text (not
/// without a log target).
vxk::Result<Clip> decode_clip(std::string_view log_target, std::span<const std::uint8_t> image,
                              std::string_view extension, const AudioFormat& format, const DecodeFailureTexts& texts) {
  std::vector<float> samples;
  {
    // The decoder owns its buffer, so the built-in image is copied; the streaming source ends with this block.
    auto stream = ClipAudioSource::from_file_on_memory(std::vector<std::uint8_t>(image.begin(), image.end()),
                                                       FileHint{std::string(extension), std::nullopt}, format,
                                                       std::nullopt, std::nullopt);
    if (!stream) {
      if (!log_target.empty()) vxk::log::error(log_target, "{}{}", texts.from_file_on_memory, stream.error());
      return std::unexpected(std::move(stream.error()));
    }
    samples = (*stream)->read_all_samples();
  }

  auto clip = UncompressedOnMemoryAudioClip::create(std::move(samples), format.channels, format.samples_per_sec);
  if (!clip) {
    if (!log_target.empty()) vxk::log::error(log_target, "{}{}", texts.clip, clip.error());
    return std::unexpected(std::move(clip.error()));
  }
  return std::move(*clip);
}

}  // namespace

void prefetch_built_in_sounds(const AudioFormat& format, bool reduced_only) {
  struct Job {
    std::span<const std::uint8_t> image;
    std::string_view extension;
    std::promise<Clip> clip;
  };
  auto jobs = std::make_shared<std::vector<Job>>();
  const auto add = [&](std::string_view name, std::string_view extension) {
    const auto image = zorvan_resources::asset_bytes(name);
    if (image.empty()) return;
    for (const Job& job : *jobs) {
      if (job.image.data() == image.data()) return;
    }
    jobs->push_back({image, extension, {}});
  };
  for (const auto& [kind, setting] : システムサウンド設定()) {
    if (!reduced_only || setting.reduced_set) add(setting.image, "ogg");
  }
  for (const auto& [kind, name] : ドラムサウンドファイルイメージ()) add(name, "wav");
  {
    auto list = prefetches().lock();
    if (std::ranges::any_of(*list, [&](const Prefetch& p) {
          return p.channels == format.channels && p.rate == format.samples_per_sec;
        })) {
      return;
    }
    for (Job& job : *jobs) {
      list->push_back({job.image, format.channels, format.samples_per_sec, job.clip.get_future().share()});
    }
  }
  // A few threads take the images in turn; each decode ends by itself, and its clip waits in the list.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  const auto work = [jobs, next, format] {
    constexpr DecodeFailureTexts kQuiet{};
    for (std::size_t i = (*next)++; i < jobs->size(); i = (*next)++) {
      Job& job = (*jobs)[i];
      // A failure is left to the load, which decodes again and logs it with its own texts.
      auto clip = decode_clip({}, job.image, job.extension, format, kQuiet);
      job.clip.set_value(clip ? std::move(*clip) : Clip{});
    }
  };
  const std::size_t threads = std::min<std::size_t>(jobs->size(), 4);
  std::size_t started = 0;
  for (std::size_t t = 0; t < threads; ++t) {
    auto thread = vxk::spawn_thread("sound_prefetch", work);
    if (!thread) break;
    vxk::join_later(std::move(*thread));
    ++started;
  }
  // Without a thread to spare the loads decode as they did.
  if (started == 0) {
    for (Job& job : *jobs) job.clip.set_value(Clip{});
  }
}

vxk::Result<SoundInstances> decode_instances(std::string_view log_target, std::span<const std::uint8_t> image,
                                             std::string_view extension, const AudioFormat& format, std::uint32_t count,
                                             const DecodeFailureTexts& texts) {
  std::optional<Clip> clip = take_prefetched(image, format);
  if (!clip) {
    auto decoded = decode_clip(log_target, image, extension, format, texts);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    clip = std::move(*decoded);
  }

  SoundInstances instances;
  instances.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto source = ClipAudioSource::from_clip(*clip, 1.0);
    if (!source) {
      vxk::log::error(log_target, "{}{}", texts.from_clip, source.error());
      return std::unexpected(std::move(source.error()));
    }
    instances.push_back(std::move(*source));
  }
  return instances;
}

void play_next_instance(AudioSystem& audio, const SoundInstances& instances, std::uint32_t& next,
                        std::optional<vxk::Duration> start, vxk::audio::LateStart late) {
  static_cast<void>(audio.play_source(instances[next], true, start, late));
  next = static_cast<std::uint32_t>((next + 1) % instances.size());
}

void play_next_instance_due(AudioSystem& audio, const SoundInstances& instances, std::uint32_t& next, double due) {
  static_cast<void>(audio.play_source_due(instances[next], true, due));
  next = static_cast<std::uint32_t>((next + 1) % instances.size());
}

void stop_instances(AudioSystem& audio, const SoundInstances& instances) {
  for (const auto& instance : instances) static_cast<void>(audio.stop_source(instance->id()));
}

}  // namespace zorvan_core::sound
