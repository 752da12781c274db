#pragma once
// Writing synthesised buffers: RIFF WAVE (PCM 16-bit) and Ogg Vorbis.
#include <filesystem>

#include "synth.hpp"

namespace assetgen {

bool write_wav(const std::filesystem::path& path, const Buffer& b);
/// Variable bit rate at `quality` (-0.1 … 1.0).
bool write_ogg(const std::filesystem::path& path, const Buffer& b, float quality = 0.5f);

}  // namespace assetgen
