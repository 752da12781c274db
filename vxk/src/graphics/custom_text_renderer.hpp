#pragma once
// The text renderer of text textures: turns each glyph run of a laid-out text into a path and fills, strokes
// or shadows it. Private to vxk (it names Cairo and Pango types); only vxk sources include it.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <vxk/graphics/text_texture2d.hpp>

namespace vxk::graphics {

/// Draws glyph runs into one Cairo context, for one drawing; used by one drawing at a time.
class CustomTextRenderer {
 public:
  explicit CustomTextRenderer(cairo_t* cr) : cr_(cr) {}

  /// Draws the run whose baseline starts at (x, y): a background box from the font's ascent to its descent
  /// when the background is visible, then by effect: fill; outline stroke then fill; shadow fill at
  /// (x + offset, y + offset) then fill.
  void draw_glyph_run(double x, double y, PangoFont* font, PangoGlyphString* glyphs, const TextDrawParams& params);

 private:
  cairo_t* cr_;
};

}  // namespace vxk::graphics
