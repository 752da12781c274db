/*
 * Paints 320 by 320 pixel preview images with Cairo and writes them out as PNG files. Both public
 * functions work in layers: a shaded ground first, then a motif, then lettering, and each later
 * layer covers what lies under it, so the order of the calls decides the picture. The helpers
 * share one drawing context and leave their marks on its surface. The context is destroyed before
 * the surface is written, and the boolean result tells whether that write succeeded.
 */
#include "demo_pictures.hpp"

#include "cairo_picture.hpp"
#include "synth.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <random>
#include <string>

namespace assetgen::demo {
namespace {

// Side of the square canvas. The drawings mix fractions of it with fixed pixel offsets, so a new
// value would not simply scale the pictures.
constexpr int kSize = 320;

using picture_gen::fill_rect;
using picture_gen::fill_solid;
using picture_gen::hex;
using picture_gen::Rgb;
using picture_gen::set;
using picture_gen::stroke_solid;

// The program's palette (the icon's shell red, head cream, rim grey and stick wood).
constexpr Rgb kRed{0.75, 0.1, 0.15};
constexpr Rgb kCream{1.0, 1.0, 0.97};
constexpr Rgb kCreamShade{0.82, 0.82, 0.78};
constexpr Rgb kRim{0.25, 0.25, 0.3};
constexpr Rgb kWood{0.93, 0.75, 0.45};
constexpr Rgb kWoodDark{0.45, 0.3, 0.15};

void ground(cairo_t* cr, Rgb base) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, kSize);
  cairo_pattern_add_color_stop_rgb(p, 0, base.r * 1.25, base.g * 1.25, base.b * 1.25);
  cairo_pattern_add_color_stop_rgb(p, 1, base.r * 0.6, base.g * 0.6, base.b * 0.6);
  cairo_rectangle(cr, 0, 0, kSize, kSize);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

/// Text in the logo's lettering, white with a dark edge, centred at `y`.
void caption(cairo_t* cr, const std::string& text, double px, double y, Rgb fill) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("URW Gothic");
  // Absolute sizes are in Pango units, so 34 pixels become 34 * PANGO_SCALE and the font
  // resolution plays no part.
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  // Long text is shrunk to leave 12 pixels free on each side, and short text is never enlarged. A
  // 400 pixel line gets the scale 296 / 400 = 0.74.
  const double s = std::min(1.0, (kSize - 24.0) / tw);
  cairo_save(cr);
  cairo_translate(cr, (kSize - tw * s) / 2, y - th * s / 2);
  cairo_scale(cr, s, s);
  pango_cairo_layout_path(cr, layout);
  set(cr, kRim);
  // The edge is stroked before the fill, which then covers its inner half and leaves about 2 units
  // showing outside the letters. The line width shrinks with the text, because the scale is
  // already set.
  cairo_set_line_width(cr, 4.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(cr);
  fill_solid(cr, fill);
  cairo_restore(cr);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// A road running to a setting sun.
void road(cairo_t* cr, Rgb accent) {
  const double horizon = kSize * 0.52;
  // Angles run clockwise on Cairo's downward y axis, so pi to 2 pi gives the upper half of the
  // disc, resting on the horizon.
  cairo_arc(cr, kSize / 2.0, horizon, kSize * 0.2, kPi, 2 * kPi);
  fill_solid(cr, accent);
  for (int i = 1; i <= 3; ++i) {  // bands across the sun
    fill_rect(cr, 0, horizon - i * 14.0, kSize, 3.0 + i, kRim, 0.9);
  }
  fill_rect(cr, 0, horizon, kSize, kSize - horizon, kRim);
  cairo_move_to(cr, kSize / 2.0 - 6, horizon);
  cairo_line_to(cr, kSize / 2.0 + 6, horizon);
  cairo_line_to(cr, kSize * 0.95, kSize);
  cairo_line_to(cr, kSize * 0.05, kSize);
  cairo_close_path(cr);
  fill_solid(cr, kCreamShade, 0.25);
  for (int i = 0; i < 6; ++i) {  // centre line dashes, growing toward the viewer
    // The exponent bunches the dashes near the horizon to suggest distance. The first dash is
    // about 3 pixels high and the last about 19, with an equal share of gap after each before the
    // curve is applied.
    const double a = std::pow(i / 6.0, 1.6), b = std::pow((i + 0.5) / 6.0, 1.6);
    const double y0 = horizon + a * (kSize - horizon), y1 = horizon + b * (kSize - horizon);
    const double w0 = 1 + a * 10, w1 = 1 + b * 10;
    cairo_move_to(cr, kSize / 2.0 - w0 / 2, y0);
    cairo_line_to(cr, kSize / 2.0 + w0 / 2, y0);
    cairo_line_to(cr, kSize / 2.0 + w1 / 2, y1);
    cairo_line_to(cr, kSize / 2.0 - w1 / 2, y1);
    cairo_close_path(cr);
    fill_solid(cr, kWood);
  }
}

// A record spinning on a warm ground, its label in the shell red.
void record(cairo_t* cr, Rgb accent) {
  const double c = kSize / 2.0, y = kSize * 0.44, r = kSize * 0.33;
  for (int i = 0; i < 7; ++i) {  // stripes behind the record
    fill_rect(cr, 0, 18.0 + i * 22.0, kSize, 8.0, accent, 0.18);
  }
  cairo_arc(cr, c, y, r, 0, 2 * kPi);
  fill_solid(cr, {0.08, 0.08, 0.1});
  cairo_set_line_width(cr, 1.2);
  // The grooves start at 0.45 r, outside the label's 0.36 r, and stop short of the rim.
  for (double g = r * 0.45; g < r * 0.97; g += 6.0) {
    cairo_arc(cr, c, y, g, 0, 2 * kPi);
    set(cr, kRim, 0.9);
    cairo_stroke(cr);
  }
  cairo_arc(cr, c, y, r * 0.36, 0, 2 * kPi);
  fill_solid(cr, kRed);
  // The arc joined to the centre makes a slice of the label, which lets the disc look turned
  // instead of plain.
  cairo_arc(cr, c, y, r * 0.36, -0.6, 0.6);
  cairo_line_to(cr, c, y);
  cairo_close_path(cr);
  fill_solid(cr, accent);
  cairo_arc(cr, c, y, 5, 0, 2 * kPi);
  fill_solid(cr, kCream);
  cairo_arc(cr, c, y, r * 0.85, -2.3, -1.6);  // a glint
  stroke_solid(cr, 3.0, kCream, 0.35);
}

// A comet crossing a starry sky.
void comet(cairo_t* cr, Rgb accent) {
  // The fixed seed repeats the same star field on each run of a build.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(0, kSize);
  for (int i = 0; i < 60; ++i) {
    // Scaling y by 0.8 keeps star centres in the top 256 pixels. The radius cycles through 0.6,
    // 1.1 and 1.6.
    cairo_arc(cr, u(rng), u(rng) * 0.8, 0.6 + (i % 3) * 0.5, 0, 2 * kPi);
    fill_solid(cr, kCream, 0.5 + (i % 4) * 0.12);
  }
  const double hx = kSize * 0.7, hy = kSize * 0.32;
  for (int i = 0; i < 9; ++i) {  // the tail: streaks fanning back to the lower left
    const double spread = (i - 4) * 0.045;
    const double len = kSize * (0.75 - std::abs(i - 4) * 0.06);
    const double ang = kPi * 0.8 + spread;
    // The gradient ends at the same point as the streak drawn below, so the colour reaches full
    // transparency at the tip. For the middle streak, i = 4, the length is 240 and the tip lies
    // near (30, 243).
    cairo_pattern_t* p = cairo_pattern_create_linear(hx, hy, hx + std::cos(ang) * len, hy - std::sin(ang) * len * -1);
    cairo_pattern_add_color_stop_rgba(p, 0, accent.r, accent.g, accent.b, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 1, kWood.r, kWood.g, kWood.b, 0.0);
    cairo_move_to(cr, hx, hy);
    cairo_line_to(cr, hx + std::cos(ang) * len, hy + std::sin(kPi - ang) * len * 1.0);
    cairo_set_source(cr, p);
    cairo_set_line_width(cr, 10.0 - std::abs(i - 4) * 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
  }
  // The light spot sits up and to the left of the centre. The head is drawn after the tail to
  // cover the point where the nine streaks meet.
  cairo_pattern_t* head = cairo_pattern_create_radial(hx - 5, hy - 5, 2, hx, hy, 22);
  cairo_pattern_add_color_stop_rgb(head, 0, kCream.r, kCream.g, kCream.b);
  cairo_pattern_add_color_stop_rgb(head, 1, accent.r, accent.g, accent.b);
  cairo_arc(cr, hx, hy, 20, 0, 2 * kPi);
  cairo_set_source(cr, head);
  cairo_fill(cr);
  cairo_pattern_destroy(head);
}

bool save(cairo_surface_t* s, const std::filesystem::path& path) {
  return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The motif number picks road, record or comet. Another number draws no motif and still yields a
// finished picture with ground, title and frame.
bool draw_jacket(const std::filesystem::path& path, const Song& song) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(s);
  ground(cr, hex(song.ground));
  const Rgb accent = hex(song.accent);
  if (song.motif == 0) road(cr, accent);
  if (song.motif == 1) record(cr, accent);
  if (song.motif == 2) comet(cr, accent);
  cairo_rectangle(cr, 0, kSize - 74, kSize, 74);  // title band
  fill_solid(cr, kRim, 0.75);
  caption(cr, song.title, 34, kSize - 46, kCream);
  caption(cr, "ZORVAN DEMO", 14, kSize - 16, kWood);
  // Half of a stroke falls on each side of its path, so an inset of 3 with a width of 6 fills
  // exactly the outer 6 pixels.
  cairo_rectangle(cr, 3, 3, kSize - 6, kSize - 6);
  stroke_solid(cr, 6, accent);
  cairo_destroy(cr);
  const bool ok = save(s, path);
  cairo_surface_destroy(s);
  return ok;
}

bool draw_box_picture(const std::filesystem::path& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(s);
  ground(cr, kRim);
  // Three cards fanned out, one per song colour, under a drum head.
  const Rgb cards[] = {hex(0xbf1a26), kWood, hex(0xd9333f)};
  for (int i = 0; i < 3; ++i) {
    // Saving and restoring around each card keeps the turns of -0.28, 0 and 0.28 radians from
    // adding up.
    cairo_save(cr);
    cairo_translate(cr, kSize / 2.0, kSize * 0.5);
    cairo_rotate(cr, (i - 1) * 0.28);
    cairo_rectangle(cr, -80, -100, 160, 160);
    set(cr, cards[i]);
    cairo_fill_preserve(cr);
    stroke_solid(cr, 3, kWoodDark);
    cairo_restore(cr);
  }
  const double c = kSize / 2.0, y = kSize * 0.45, r = 58;
  // This disc is larger and 6 pixels lower than the head drawn over it, so red shows mainly along
  // the bottom.
  cairo_arc(cr, c, y + 6, r * 1.08, 0, 2 * kPi);
  fill_solid(cr, kRed);
  cairo_pattern_t* head = cairo_pattern_create_radial(c - r * 0.3, y - r * 0.3, r * 0.1, c, y, r);
  cairo_pattern_add_color_stop_rgb(head, 0, kCream.r, kCream.g, kCream.b);
  cairo_pattern_add_color_stop_rgb(head, 1, kCreamShade.r, kCreamShade.g, kCreamShade.b);
  cairo_arc(cr, c, y, r, 0, 2 * kPi);
  cairo_set_source(cr, head);
  // The path is kept because the rim stroke below uses the same circle.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(head);
  stroke_solid(cr, 5, kRim);
  caption(cr, "DEMO SONGS", 40, kSize - 48, kCream);
  cairo_destroy(cr);
  const bool ok = save(s, path);
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace assetgen::demo
