#pragma once
// Writes pictures as PNG files: screenshots of render targets and sheets of pictures for a person to look at.
#include <cstdint>
#include <filesystem>
#include <span>

#include <vxk/src/core/error.hpp>

namespace vxk::graphics {

/// Writes premultiplied BGRA pixels (`stride` bytes per row, top row first) as an 8-bit RGBA PNG file.
Result<void> write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> bgra, std::uint32_t stride);

}  // namespace vxk::graphics
