#pragma once
// The text renderer of text textures: draws each glyph run of a laid-out text filled, outlined or shadowed.
// Glyphs come from the glyph mask cache, so a glyph is rasterised once and then only blended. Private to vxk
// (it names Cairo and Pango types); only vxk sources include it.
#include <cstdint>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <vxk/src/graphics/text_image.hpp>

namespace vxk::graphics {

class GlyphMaskCache;

/// Draws glyph runs into one image (through `cr` for the background boxes), for one drawing; used by one
/// drawing at a time, under the text engine's lock.
class CustomTextRenderer {
 public:
  /// `cr` draws on `surface`, whose pixels are `image`'s.
  CustomTextRenderer(cairo_t* cr, cairo_surface_t* surface, TextImage& image, GlyphMaskCache& cache)
      : cr_(cr), surface_(surface), image_(image), cache_(cache) {}

  /// Draws the run whose baseline starts at (x, y): a background box from the font's ascent to its descent
  /// when the background is visible, then by effect: fill; outline stroke then fill; shadow fill at
  /// (x + offset, y + offset) then fill.
  void draw_glyph_run(double x, double y, PangoFont* font, PangoGlyphString* glyphs, const TextDrawParams& params);

 private:
  struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  /// Adds the run's glyph masks (stroked with `stroke_width`, or filled when it is 0) at their origins moved
  /// by (dx, dy) to `coverage`, and the pixels they touch to `used`.
  void add_masks(std::vector<std::uint8_t>& coverage, double x, double y, double dx, double dy, PangoFont* font,
                 PangoGlyphString* glyphs, float stroke_width, Rect& used);

  cairo_t* cr_;
  cairo_surface_t* surface_;
  TextImage& image_;
  GlyphMaskCache& cache_;
  /// The coverage of a run's effect (outline or shadow) and of its text, the image's size, all zero between
  /// runs.
  std::vector<std::uint8_t> effect_coverage_;
  std::vector<std::uint8_t> fill_coverage_;
};

}  // namespace vxk::graphics
