#pragma once
// Pictures whose file is named from outside the program (a chart's wallpaper, the player's icon): only a
// regular file is read (a FIFO or a device would block or never end), and only a file and a picture of
// bounded size (a huge or crafted image would stall the frame thread or exhaust memory).
#include <cstdint>
#include <filesystem>
#include <optional>

#include <zorvan_stages_common/widget.hpp>

namespace zorvan_stages::stage07_play::panel_form {

inline constexpr std::uintmax_t kMaxOutsidePictureBytes = 64u * 1024u * 1024u;
inline constexpr float kMaxOutsidePictureSide = 8192.0f;
inline constexpr float kMaxOutsidePicturePixels = 32.0f * 1024.0f * 1024.0f;

/// The texture of the picture at `path`, or none (silently) when it is not a regular file, is too large, or
/// does not decode, or when the context has no graphics system.
std::optional<zorvan_stages_common::Texture2D> load_outside_picture(const zorvan_stages_common::AppContext& context,
                                                                    const std::filesystem::path& path);

}  // namespace zorvan_stages::stage07_play::panel_form
