#pragma once
// What the text renderer draws into and how: a text texture's pixels and the colours and effect of one
// drawing.
#include <cstdint>
#include <vector>

#include <vxk/src/graphics/canvas.hpp>

namespace vxk::graphics {

/// What one drawing of a text asks of the text renderer (built from a text texture's effect and colours).
struct TextDrawParams {
  /// 0 plain, 1 outline, anything else drop shadow.
  std::uint8_t effect = 0;
  ColorF fill_color{1, 1, 1, 1};
  ColorF background_color{0, 0, 0, 0};
  ColorF outline_color{0, 0, 0, 1};
  float outline_width = 3.0f;
  ColorF shadow_color{0, 0, 0, 1};
  float shadow_offset = 1.0f;

  /// Effect 0 uses the effect colour as background, 1 as outline (with `outline_width`), others as shadow
  /// 3 pixels right and down.
  static TextDrawParams from_effect(std::uint8_t effect, ColorF text_color, ColorF effect_color, float outline_width);
};

/// Premultiplied BGRA pixels, top row first.
struct TextImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace vxk::graphics
