#pragma once
// What the two built-in sound players share: a sound file image decoded whole, once, into one in-memory clip
// at the mix format, with a fixed set of sources over it that plays take in turn.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>

namespace zorvan_core::sound {

/// The playable sources of one loaded sound, all over the same clip.
using SoundInstances = std::vector<std::shared_ptr<vxk::audio::ClipAudioSource>>;

/// The log texts of the three load steps that can fail; each is followed by the error.
struct DecodeFailureTexts {
  std::string_view from_file_on_memory;
  std::string_view clip;
  std::string_view from_clip;
};

/// Decodes the file image `image` (the decoder is hinted with `extension`) into memory at `format` and makes
/// `count` sources over that one clip. A failing step is logged on `log_target` with its text and the error,
/// and returned; nothing is kept then.
vxk::Result<SoundInstances> decode_instances(std::string_view log_target, std::span<const std::uint8_t> image,
                                             std::string_view extension, const vxk::audio::AudioFormat& format,
                                             std::uint32_t count, const DecodeFailureTexts& texts);

/// Positions the instance at `next` at `start` (none: its beginning), puts it into the master mixer to be
/// removed once finished, and moves `next` on to the following instance. A failing play is dropped: a
/// missing mixer must not stop the game. `late` as in `AudioSystem::play_source`.
void play_next_instance(vxk::audio::AudioSystem& audio, const SoundInstances& instances, std::uint32_t& next,
                        std::optional<vxk::Duration> start,
                        vxk::audio::LateStart late = vxk::audio::LateStart::CatchUp);

/// The same for a sound to be heard `output_delay` after performance-counter time `due` (see
/// `AudioSystem::play_source_due`).
void play_next_instance_due(vxk::audio::AudioSystem& audio, const SoundInstances& instances, std::uint32_t& next,
                            double due);

/// Takes every instance out of the master mixer (failures dropped). Positions stay; the next play rewinds.
void stop_instances(vxk::audio::AudioSystem& audio, const SoundInstances& instances);

}  // namespace zorvan_core::sound
