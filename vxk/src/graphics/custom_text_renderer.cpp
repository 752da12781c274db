#include "graphics/custom_text_renderer.hpp"

#include <algorithm>
#include <cstring>

#include "graphics/glyph_mask_cache.hpp"

namespace vxk::graphics {
namespace {

void set_color(cairo_t* cr, const ColorF& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// The per-pixel helpers are inlined in every build: text images are made while the game runs, debug builds
// included.
#define VXK_PIXEL_HELPER [[gnu::always_inline]] inline

constexpr std::uint64_t kAllCovered = ~std::uint64_t{0};

VXK_PIXEL_HELPER std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

VXK_PIXEL_HELPER void store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Eight coverage bytes added at once, each saturating at 255.
VXK_PIXEL_HELPER std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t low = (a & ~kHigh) + (b & ~kHigh);
  const std::uint64_t sum = low ^ ((a ^ b) & kHigh);
  const std::uint64_t carry = ((a & b) | (low & (a ^ b))) & kHigh;
  return sum | ((carry >> 7) * 0xFF);
}

// Adds `count` coverage bytes of `src` to `dst`. Glyph masks are mostly empty and seldom overlap.
void add_coverage(std::uint8_t* dst, const std::uint8_t* src, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t b = load8(src + i);
    if (b == 0) continue;
    const std::uint64_t a = load8(dst + i);
    store8(dst + i, a == 0 ? b : add_saturating(a, b));
  }
  for (; i < count; ++i) {
    const unsigned sum = unsigned{dst[i]} + src[i];
    dst[i] = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
  }
}

// Each byte of a B, G, R, A pixel times `m` / 255, rounded as the compositor rounds, two bytes per
// multiplication.
VXK_PIXEL_HELPER std::uint32_t mul_pixel(std::uint32_t pixel, unsigned m) {
  constexpr std::uint32_t kMask = 0x00FF00FF;
  std::uint32_t rb = (pixel & kMask) * m + 0x00800080;
  rb = ((rb + ((rb >> 8) & kMask)) >> 8) & kMask;
  std::uint32_t ag = ((pixel >> 8) & kMask) * m + 0x00800080;
  ag = (ag + ((ag >> 8) & kMask)) & ~kMask;
  return rb | ag;
}

// A colour as the compositor's premultiplied eight-bit source (B, G, R, A in memory): each channel times
// alpha, to 16 bits, then the top 8.
struct Source {
  std::uint32_t pixel = 0;
  VXK_PIXEL_HELPER unsigned alpha() const { return pixel >> 24; }
};

Source source_of(const ColorF& color) {
  // Components outside 0…1 count as their nearest end, as Cairo takes them; one that is not a number as 0.
  auto unit = [](float v) {
    const auto d = static_cast<double>(v);
    return d > 0.0 ? std::min(d, 1.0) : 0.0;
  };
  auto byte = [](double v) { return static_cast<std::uint32_t>(v * 65535.0 + 0.5) >> 8; };
  const double a = unit(color.a);
  return Source{byte(unit(color.b) * a) | byte(unit(color.g) * a) << 8 | byte(unit(color.r) * a) << 16 | byte(a) << 24};
}

// `source` with coverage `m` over the premultiplied pixel `dst`. Premultiplied channels never exceed their
// alpha, so the sum stays within a byte.
VXK_PIXEL_HELPER std::uint32_t over(std::uint32_t dst, const Source& source, unsigned m) {
  const std::uint32_t s = m == 255 ? source.pixel : mul_pixel(source.pixel, m);
  return s + mul_pixel(dst, 255u - (s >> 24));
}

#undef VXK_PIXEL_HELPER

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

  const std::size_t pixels = static_cast<std::size_t>(image_.width) * image_.height;
  if (effect_coverage_.empty()) {
    effect_coverage_.assign(pixels, 0);
    fill_coverage_.assign(pixels, 0);
  }
  // The effect under the text (an outline of no width draws nothing), then the text, blended in one pass.
  Source effect{};
  Rect used{static_cast<int>(image_.width), static_cast<int>(image_.height), 0, 0};
  if (params.effect == 1) {
    effect = source_of(params.outline_color);
    if (effect.alpha() != 0 && params.outline_width > 0.0f) {
      add_masks(effect_coverage_, x, y, 0.0, 0.0, font, glyphs, params.outline_width, used);
    }
  } else if (params.effect != 0) {
    effect = source_of(params.shadow_color);
    if (effect.alpha() != 0) {
      add_masks(effect_coverage_, x, y, params.shadow_offset, params.shadow_offset, font, glyphs, 0.0f, used);
    }
  }
  const Source fill = source_of(params.fill_color);
  if (fill.alpha() != 0) add_masks(fill_coverage_, x, y, 0.0, 0.0, font, glyphs, 0.0f, used);
  if (used.left >= used.right || used.top >= used.bottom) return;

  // Both coverages over the image, cleared as they are used. Most of the box is empty or wholly inside the
  // text or its outline: those go eight pixels at a time.
  const bool fill_opaque = fill.alpha() == 255;
  const bool effect_opaque = effect.alpha() == 255;
  for (int row = used.top; row < used.bottom; ++row) {
    const std::size_t start = static_cast<std::size_t>(row) * image_.width;
    std::uint8_t* under = effect_coverage_.data() + start;
    std::uint8_t* text = fill_coverage_.data() + start;
    std::uint8_t* line = image_.pixels.data() + static_cast<std::size_t>(row) * image_.stride;
    int col = used.left;
    while (col < used.right) {
      if (col + 8 <= used.right) {
        const std::uint64_t e8 = load8(under + col);
        const std::uint64_t f8 = load8(text + col);
        const bool all_text = f8 == kAllCovered && fill_opaque;
        const bool all_effect = e8 == kAllCovered && f8 == 0 && effect_opaque;
        if ((e8 | f8) == 0 || all_text || all_effect) {
          if (all_text || all_effect) {
            const std::uint32_t pixel = all_text ? fill.pixel : effect.pixel;
            for (int i = 0; i < 8; ++i) std::memcpy(line + static_cast<std::size_t>(col + i) * 4, &pixel, 4);
            store8(under + col, 0);
            store8(text + col, 0);
          }
          col += 8;
          continue;
        }
      }
      const unsigned e = under[col];
      const unsigned f = text[col];
      std::uint8_t* p = line + static_cast<std::size_t>(col) * 4;
      std::uint32_t pixel;
      std::memcpy(&pixel, p, 4);
      if (f == 255 && fill_opaque) {
        pixel = fill.pixel;  // the text hides what lies under it
      } else {
        if (e != 0) pixel = over(pixel, effect, e);
        if (f != 0) pixel = over(pixel, fill, f);
      }
      std::memcpy(p, &pixel, 4);
      under[col] = 0;
      text[col] = 0;
      ++col;
    }
  }
}

void CustomTextRenderer::add_masks(std::vector<std::uint8_t>& coverage, double x, double y, double dx, double dy,
                                   PangoFont* font, PangoGlyphString* glyphs, float stroke_width, Rect& used) {
  const int width = static_cast<int>(image_.width);
  const int height = static_cast<int>(image_.height);
  // The glyphs' coverage added up: exact where they do not overlap (neighbours sharing an edge pixel), and
  // fully covered where they do.
  int x_position = 0;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& glyph = glyphs->glyphs[i];
    const double origin_x = x + static_cast<double>(x_position + glyph.geometry.x_offset) / PANGO_SCALE + dx;
    const double origin_y = y + static_cast<double>(glyph.geometry.y_offset) / PANGO_SCALE + dy;
    x_position += glyph.geometry.width;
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
      add_coverage(coverage.data() + static_cast<std::size_t>(row) * width + x0,
                   mask.coverage.data() + static_cast<std::size_t>(row - top) * mask.stride + (x0 - left), x1 - x0);
    }
  }
}

}  // namespace vxk::graphics
