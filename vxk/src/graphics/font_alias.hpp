#pragma once
// The one alias table from the font families the program names (Windows families) to the Debian fonts that
// stand in for them. Text textures and the resource generators use it, so text looks the same everywhere.
#include <string>
#include <string_view>
#include <vector>

namespace vxk::graphics {

/// The family list (comma-separated, most wanted first) for a family the program names: "Meiryo" →
/// "Noto Sans CJK JP"; rounded gothic families → "MotoyaLMaru" after "URW Gothic" for their Latin letters; UD
/// and other gothic families → "IPAexGothic";
/// "Century Gothic" → "URW Gothic". Latin-only or rounded faces are followed by "Noto Sans CJK JP" for the
/// characters they lack. A family the table does not know is returned unchanged.
std::string font_family_for(std::string_view family);

class TextLayout;
/// The font families the text engine chose for a laid-out text, in text order, once for each stretch of text
/// drawn in one face: which installed face a family name of the program really resolves to.
std::vector<std::string> faces_of(const TextLayout& layout);

}  // namespace vxk::graphics
