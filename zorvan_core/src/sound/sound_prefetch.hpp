#pragma once
// The built-in sounds decoded ahead of the setup stage, on a few threads of their own, while the program
// makes its window and pictures: `decode_instances` of a built-in image at the prefetched format then takes
// the decoded clip (one clip for every kind that names the image) instead of decoding it again.
#include <vxk/src/audio/audio_format.hpp>

namespace zorvan_core::sound {

/// Starts decoding every image of the drum-sound table and of the system-sound table (only its reduced set
/// with `reduced_only`, as `SystemSounds::load_all` loads) for `format`; a second call for the same format
/// starts nothing. A sound whose decode fails is decoded (and its failure logged) at its load.
void prefetch_built_in_sounds(const vxk::audio::AudioFormat& format, bool reduced_only);

}  // namespace zorvan_core::sound
