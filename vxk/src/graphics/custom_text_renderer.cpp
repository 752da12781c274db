#include "graphics/custom_text_renderer.hpp"

namespace vxk::graphics {
namespace {

void set_color(cairo_t* cr, const ColorF& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

void CustomTextRenderer::draw_glyph_run(double x, double y, PangoFont* font, PangoGlyphString* glyphs,
                                        const TextDrawParams& params) {
  cairo_new_path(cr_);
  cairo_move_to(cr_, x, y);
  pango_cairo_glyph_string_path(cr_, font, glyphs);
  cairo_path_t* path = cairo_copy_path(cr_);
  cairo_new_path(cr_);

  if (params.background_color.a != 0.0f) {
    PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
    const double ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    const double descent = static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    const double advance = static_cast<double>(pango_glyph_string_get_width(glyphs)) / PANGO_SCALE;
    set_color(cr_, params.background_color);
    cairo_rectangle(cr_, x, y - ascent, advance, ascent + descent);
    cairo_fill(cr_);
  }

  switch (params.effect) {
    case 0:
      break;
    case 1:
      // Flat caps and mitred joins cut at once (a miter limit below 1 counts as 1), as the outline style asks.
      cairo_append_path(cr_, path);
      set_color(cr_, params.outline_color);
      cairo_set_line_width(cr_, params.outline_width);
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
      cairo_set_miter_limit(cr_, 1.0);
      cairo_stroke(cr_);
      break;
    default:
      cairo_save(cr_);
      cairo_translate(cr_, params.shadow_offset, params.shadow_offset);
      cairo_append_path(cr_, path);
      set_color(cr_, params.shadow_color);
      cairo_fill(cr_);
      cairo_restore(cr_);
      break;
  }

  cairo_append_path(cr_, path);
  set_color(cr_, params.fill_color);
  cairo_fill(cr_);
  cairo_path_destroy(path);
}

}  // namespace vxk::graphics
