#include "sound/sound_instances.hpp"

#include <vxk/audio/file_audio_source.hpp>
#include <vxk/audio/uncompressed_on_memory_audio_clip.hpp>
#include <vxk/core/log.hpp>

namespace zorvan_core::sound {

using namespace vxk::audio;

vxk::Result<SoundInstances> decode_instances(std::string_view log_target, std::span<const std::uint8_t> image,
                                             std::string_view extension, const AudioFormat& format, std::uint32_t count,
                                             const DecodeFailureTexts& texts) {
  std::vector<float> samples;
  {
    // The decoder owns its buffer, so the built-in image is copied; the streaming source ends with this block.
    auto stream = ClipAudioSource::from_file_on_memory(std::vector<std::uint8_t>(image.begin(), image.end()),
                                                       FileHint{std::string(extension), std::nullopt}, format,
                                                       std::nullopt, std::nullopt);
    if (!stream) {
      vxk::log::error(log_target, "{}{}", texts.from_file_on_memory, stream.error());
      return std::unexpected(std::move(stream.error()));
    }
    samples = (*stream)->read_all_samples();
  }

  auto clip = UncompressedOnMemoryAudioClip::create(std::move(samples), format.channels, format.samples_per_sec);
  if (!clip) {
    vxk::log::error(log_target, "{}{}", texts.clip, clip.error());
    return std::unexpected(std::move(clip.error()));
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
