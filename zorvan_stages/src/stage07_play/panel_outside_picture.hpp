#pragma once
// Pictures whose file is named from outside the program (a chart's wallpaper, the player's icon): only a
// regular file is read (a FIFO or a device would block or never end), and only a file and a picture of
// bounded size (a huge or crafted image would stall the frame thread or exhaust memory).
#include <cstdint>
#include <filesystem>
#include <optional>

#include <zorvan_stages/stage07_play/panel_form.hpp>

namespace zorvan_stages::stage07_play::panel_form {

/// The texture of the picture at `path`, or none when it is not a regular file, exceeds the picture cap of
/// `vxk/core/outside_file.hpp` (both logged) or the picture limits of `Texture2D`, or does not decode, or when
/// the context has no graphics system.
std::optional<Texture2D> load_outside_picture(const AppContext& context, const std::filesystem::path& path);

}  // namespace zorvan_stages::stage07_play::panel_form
