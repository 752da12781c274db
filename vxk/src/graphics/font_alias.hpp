#pragma once
// The one alias table from the font families the program names (Windows families) to the Debian fonts that
// stand in for them. Text textures and the resource generators use it, so text looks the same everywhere.
#include <string>
#include <string_view>

namespace vxk::graphics {

/// The family list (comma-separated, most wanted first) for a family the program names: "Meiryo" →
/// "Noto Sans CJK JP"; rounded gothic families → "MotoyaLMaru"; UD and other gothic families → "IPAexGothic";
/// "Century Gothic" → "URW Gothic". Latin-only or rounded faces are followed by "Noto Sans CJK JP" for the
/// characters they lack. A family the table does not know is returned unchanged.
std::string font_family_for(std::string_view family);

}  // namespace vxk::graphics
