#pragma once
// The "wasapi" render thread's body: starts the output, then mixes the master mixer into it once per period
// until it is asked to end, opening the output again whenever it is lost.
#include <memory>

#include <vxk/src/audio/audio_system_shared.hpp>

namespace vxk::audio::render {

/// The thread's whole life; sets `starting->done` once the output runs (or could not be opened).
void rendering_entry(std::shared_ptr<AudioSystem::Shared> shared, std::shared_ptr<Starting> starting);

}  // namespace vxk::audio::render
