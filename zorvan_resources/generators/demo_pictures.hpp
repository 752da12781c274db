#pragma once
// The demo songs' pictures, drawn with Cairo in the program's palette: a jacket per song, one for the folder.
#include <filesystem>

#include "demo_score.hpp"

namespace assetgen::demo {

/// The song's preview image, 320 × 320.
bool draw_jacket(const std::filesystem::path& path, const Song& song);
/// The Demo folder's preview image, 320 × 320.
bool draw_box_picture(const std::filesystem::path& path);

}  // namespace assetgen::demo
