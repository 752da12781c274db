#include "graphics/glyph_mask_cache.hpp"

#include <bit>
#include <cmath>
#include <functional>

#include <cairo.h>

#include "core/log.hpp"

namespace vxk::graphics {

namespace {

constexpr std::string_view kTarget = "vxk::graphics::glyph_mask_cache";

std::size_t mask_bytes(const GlyphMask& mask) { return mask.coverage.size() + sizeof(GlyphMask); }

// Sets the stroke the outline effect asks for: flat caps and mitred joins cut at once (a miter limit below 1
// counts as 1).
void set_outline_stroke(cairo_t* cr, float width) {
  cairo_set_line_width(cr, static_cast<double>(width));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 1.0);
}

// Rasterises one glyph with its origin at (phase_x, phase_y) within pixel (0, 0) with the path, antialiasing
// and tolerance that drawing the whole text's outlines would use.
GlyphMask render_mask(PangoFont* font, const PangoGlyphInfo& glyph, double phase_x, double phase_y,
                      float stroke_width) {
  GlyphMask mask;
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(probe);
  PangoGlyphString* one = pango_glyph_string_new();
  pango_glyph_string_set_size(one, 1);
  one->glyphs[0] = glyph;
  one->glyphs[0].geometry.x_offset = 0;
  one->glyphs[0].geometry.y_offset = 0;
  one->log_clusters[0] = 0;
  cairo_move_to(cr, phase_x, phase_y);
  pango_cairo_glyph_string_path(cr, font, one);
  pango_glyph_string_free(one);

  // The path's bounds, and for a stroke half its width more each way: with butt caps and bevelled joins
  // nothing of the stroke lies further from the path. (Measuring the stroke itself would stroke it twice.)
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  // A glyph without outline (a space) has no mask; a flat outline has a stroke but no fill.
  const bool nothing = stroke_width > 0.0f ? !(x1 < x2 || y1 < y2) : !(x1 < x2 && y1 < y2);
  if (!nothing && stroke_width > 0.0f) {
    const double half = static_cast<double>(stroke_width) / 2.0;
    x1 -= half;
    y1 -= half;
    x2 += half;
    y2 += half;
  }
  if (!nothing && std::isfinite(x1) && std::isfinite(x2) && std::isfinite(y1) && std::isfinite(y2)) {
    // One spare pixel each way: antialiasing may touch the pixels the extents end in.
    mask.left = static_cast<int>(std::floor(x1)) - 1;
    mask.top = static_cast<int>(std::floor(y1)) - 1;
    mask.width = static_cast<int>(std::ceil(x2)) + 1 - mask.left;
    mask.height = static_cast<int>(std::ceil(y2)) + 1 - mask.top;
    mask.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask.width);
    mask.coverage.assign(static_cast<std::size_t>(mask.stride) * static_cast<std::size_t>(mask.height), 0);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(mask.coverage.data(), CAIRO_FORMAT_A8, mask.width,
                                                                   mask.height, mask.stride);
    cairo_t* target = cairo_create(surface);
    // A whole-pixel shift keeps the antialiasing the same as at the glyph's place in the text.
    cairo_translate(target, -mask.left, -mask.top);
    cairo_append_path(target, path);
    if (stroke_width > 0.0f) {
      set_outline_stroke(target, stroke_width);
      cairo_stroke(target);
    } else {
      cairo_fill(target);
    }
    const auto status = cairo_status(target);
    cairo_destroy(target);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    cairo_path_destroy(path);
    if (status != CAIRO_STATUS_SUCCESS) {
      // The glyph is left out rather than the text: the same as a glyph without an outline.
      log::error(kTarget, "cairo_status: {}", cairo_status_to_string(status));
      mask = GlyphMask{};
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  return mask;
}

}  // namespace

GlyphPlacement GlyphPlacement::at(double x, double y) {
  GlyphPlacement p;
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  auto px = static_cast<int>(std::lround((x - fx) * kSubpixelSteps));
  auto py = static_cast<int>(std::lround((y - fy) * kSubpixelSteps));
  p.x = static_cast<int>(fx) + px / kSubpixelSteps;
  p.y = static_cast<int>(fy) + py / kSubpixelSteps;
  p.phase_x = static_cast<std::uint8_t>(px % kSubpixelSteps);
  p.phase_y = static_cast<std::uint8_t>(py % kSubpixelSteps);
  return p;
}

std::size_t GlyphMaskCache::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<const void*>{}(k.font);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(k.glyph);
  mix(static_cast<std::size_t>(static_cast<unsigned>(k.advance)));
  mix(k.stroke_bits);
  mix(static_cast<std::size_t>(k.phase_x) << 8 | k.phase_y);
  return h;
}

GlyphMaskCache::GlyphMaskCache(std::size_t budget_bytes) : budget_(budget_bytes) {}

GlyphMaskCache::~GlyphMaskCache() { evict_to(0); }

const GlyphMask& GlyphMaskCache::get(PangoFont* font, const PangoGlyphInfo& glyph, GlyphPlacement placement,
                                     float stroke_width) {
  // A missing glyph's box is as wide as its advance; other glyphs do not depend on it.
  const int advance = (glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0 ? glyph.geometry.width : 0;
  const Key key{
      font, glyph.glyph, advance, std::bit_cast<std::uint32_t>(stroke_width), placement.phase_x, placement.phase_y};
  if (const auto found = index_.find(key); found != index_.end()) {
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->mask;
  }
  constexpr double kStep = 1.0 / GlyphPlacement::kSubpixelSteps;
  GlyphMask mask = render_mask(font, glyph, placement.phase_x * kStep, placement.phase_y * kStep, stroke_width);
  const std::size_t size = mask_bytes(mask);
  evict_to(budget_ > size ? budget_ - size : 0);
  hold_font(font);
  entries_.push_front(Entry{key, std::move(mask)});
  index_.emplace(key, entries_.begin());
  bytes_ += size;
  return entries_.front().mask;
}

void GlyphMaskCache::evict_to(std::size_t bytes) {
  while (bytes_ > bytes && !entries_.empty()) {
    const Entry& last = entries_.back();
    bytes_ -= mask_bytes(last.mask);
    index_.erase(last.key);
    PangoFont* font = last.key.font;
    entries_.pop_back();
    release_font(font);
  }
}

void GlyphMaskCache::hold_font(PangoFont* font) {
  auto [it, added] = fonts_.try_emplace(font, 0);
  if (added && font != nullptr) g_object_ref(font);
  ++it->second;
}

void GlyphMaskCache::release_font(PangoFont* font) {
  const auto it = fonts_.find(font);
  if (it == fonts_.end() || --it->second != 0) return;
  fonts_.erase(it);
  if (font != nullptr) g_object_unref(font);
}

}  // namespace vxk::graphics
