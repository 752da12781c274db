#include "graphics/custom_text_renderer.hpp"

#include <algorithm>
#include <cstring>

#include "graphics/glyph_mask_cache.hpp"

namespace vxk::graphics {
namespace {

void set_color(cairo_t* cr, const ColorF& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// a × b / 255, rounded, as the compositor computes it.
inline std::uint8_t mul_un8(unsigned a, unsigned b) {
  const unsigned t = a * b + 0x80;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// A colour as the compositor's premultiplied eight-bit source: each channel times alpha, to 16 bits, then
// the top 8.
std::uint8_t premultiplied(float channel, float alpha) {
  const double v = std::clamp(static_cast<double>(channel) * static_cast<double>(alpha), 0.0, 1.0);
  return static_cast<std::uint8_t>(static_cast<unsigned>(v * 65535.0 + 0.5) >> 8);
}

}  // namespace

void CustomTextRenderer::draw_glyph_run(double x, double y, PangoFont* font, PangoGlyphString* glyphs,
                                        const TextDrawParams& params) {
  if (params.background_color.a != 0.0f) {
    PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
    const double ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    const double descent = static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    const double advance = static_cast<double>(pango_glyph_string_get_width(glyphs)) / PANGO_SCALE;
    cairo_surface_mark_dirty(surface_);
    set_color(cr_, params.background_color);
    cairo_rectangle(cr_, x, y - ascent, advance, ascent + descent);
    cairo_fill(cr_);
    cairo_surface_flush(surface_);
  }

  switch (params.effect) {
    case 0:
      break;
    case 1:
      draw_layer(x, y, 0.0, 0.0, font, glyphs, params.outline_width, params.outline_color);
      break;
    default:
      draw_layer(x, y, params.shadow_offset, params.shadow_offset, font, glyphs, 0.0f, params.shadow_color);
      break;
  }
  draw_layer(x, y, 0.0, 0.0, font, glyphs, 0.0f, params.fill_color);
}

void CustomTextRenderer::draw_layer(double x, double y, double dx, double dy, PangoFont* font,
                                    PangoGlyphString* glyphs, float stroke_width, const ColorF& color) {
  // Drawing in a transparent colour changes nothing; a stroke of no width draws nothing.
  if (!(color.a > 0.0f) || stroke_width < 0.0f) return;
  const int width = static_cast<int>(image_.width);
  const int height = static_cast<int>(image_.height);
  if (coverage_.empty()) coverage_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);

  // The glyphs' coverage added up: exact where they do not overlap (neighbours sharing an edge pixel), and
  // fully covered where they do.
  Rect used{width, height, 0, 0};
  int x_position = 0;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& glyph = glyphs->glyphs[i];
    const int advance = glyph.geometry.width;
    const double origin_x = x + static_cast<double>(x_position + glyph.geometry.x_offset) / PANGO_SCALE + dx;
    const double origin_y = y + static_cast<double>(glyph.geometry.y_offset) / PANGO_SCALE + dy;
    x_position += advance;
    if (glyph.glyph == PANGO_GLYPH_EMPTY) continue;
    const GlyphPlacement placement = GlyphPlacement::at(origin_x, origin_y);
    const GlyphMask& mask = cache_.get(font, glyph, placement, stroke_width);
    const int left = placement.x + mask.left;
    const int top = placement.y + mask.top;
    const int x0 = std::max(left, 0), x1 = std::min(left + mask.width, width);
    const int y0 = std::max(top, 0), y1 = std::min(top + mask.height, height);
    if (x0 >= x1 || y0 >= y1) continue;
    used = Rect{std::min(used.left, x0), std::min(used.top, y0), std::max(used.right, x1), std::max(used.bottom, y1)};
    for (int row = y0; row < y1; ++row) {
      const std::uint8_t* src = &mask.coverage[static_cast<std::size_t>(row - top) * mask.stride + (x0 - left)];
      std::uint8_t* dst = &coverage_[static_cast<std::size_t>(row) * width + x0];
      for (int col = 0; col < x1 - x0; ++col) {
        const unsigned s = src[col];
        dst[col] = static_cast<std::uint8_t>(std::min(255u, s + dst[col]));
      }
    }
  }
  if (used.left >= used.right) return;

  // The coverage in the colour over the image (premultiplied B, G, R, A), then cleared for the next layer.
  const std::uint8_t source[4] = {premultiplied(color.b, color.a), premultiplied(color.g, color.a),
                                  premultiplied(color.r, color.a), premultiplied(1.0f, color.a)};
  const bool opaque = source[3] == 255;
  for (int row = used.top; row < used.bottom; ++row) {
    std::uint8_t* cov = &coverage_[static_cast<std::size_t>(row) * width];
    std::uint8_t* pixel = &image_.pixels[static_cast<std::size_t>(row) * image_.stride];
    for (int col = used.left; col < used.right; ++col) {
      const unsigned m = cov[col];
      if (m == 0) continue;
      cov[col] = 0;
      std::uint8_t* p = pixel + static_cast<std::size_t>(col) * 4;
      if (m == 255 && opaque) {
        std::memcpy(p, source, 4);
        continue;
      }
      std::uint8_t s[4];
      for (int c = 0; c < 4; ++c) s[c] = mul_un8(source[c], m);
      const unsigned rest = 255u - s[3];
      for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(std::min(255u, s[c] + unsigned{mul_un8(p[c], rest)}));
    }
  }
}

}  // namespace vxk::graphics
