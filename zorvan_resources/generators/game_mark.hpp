#pragma once
// The game's mark: a drum head seen from above inside a gold ring, two crossed sticks, cyan glints. Drawn by
// the title lettering and by the song-start transition, so both show the same mark.
#include <cairo.h>

#include <cmath>

namespace game_mark {

inline constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

inline constexpr Rgb kNavy{0x0B / 255.0, 0x1A / 255.0, 0x3C / 255.0};
inline constexpr Rgb kNight{0x05 / 255.0, 0x07 / 255.0, 0x0F / 255.0};
inline constexpr Rgb kGold{0xFF / 255.0, 0xC8 / 255.0, 0x3D / 255.0};
inline constexpr Rgb kCyan{0x36 / 255.0, 0xD6 / 255.0, 0xFF / 255.0};

inline void source(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

/// A soft shadow: the current path filled several times, each a little larger and fainter.
inline void soft_shadow(cairo_t* cr, double dx, double dy, double spread, double alpha) {
  cairo_save(cr);
  cairo_translate(cr, dx, dy);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (int i = 6; i >= 1; --i) {
    cairo_set_source_rgba(cr, kNight.r, kNight.g, kNight.b, alpha / 6.0);
    cairo_set_line_width(cr, spread * i / 3.0);
    cairo_stroke_preserve(cr);
  }
  cairo_set_source_rgba(cr, kNight.r, kNight.g, kNight.b, alpha);
  cairo_fill(cr);
  cairo_restore(cr);
}

/// The mark centred on (cx, cy), its gold ring `r` in radius.
inline void draw(cairo_t* cr, double cx, double cy, double r) {
  // Shadow under the ring.
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  soft_shadow(cr, r * 0.03, r * 0.05, r * 0.04, 0.35);

  // Gold rim with a darker edge.
  cairo_pattern_t* rim = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
  cairo_pattern_add_color_stop_rgb(rim, 0, 1.0, 0.88, 0.52);
  cairo_pattern_add_color_stop_rgb(rim, 1, 0.85, 0.58, 0.12);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);

  // Navy head with a soft radial shade.
  const double head = r * 0.84;
  cairo_pattern_t* shade = cairo_pattern_create_radial(cx - head * 0.3, cy - head * 0.35, head * 0.1, cx, cy, head);
  cairo_pattern_add_color_stop_rgb(shade, 0, 0.16, 0.29, 0.55);
  cairo_pattern_add_color_stop_rgb(shade, 1, kNavy.r, kNavy.g, kNavy.b);
  cairo_arc(cr, cx, cy, head, 0, 2 * kPi);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);

  // Cyan ring just inside the rim, and tension lugs around it.
  cairo_arc(cr, cx, cy, head * 0.93, 0, 2 * kPi);
  source(cr, kCyan, 0.85);
  cairo_set_line_width(cr, r * 0.035);
  cairo_stroke(cr);
  for (int i = 0; i < 8; ++i) {
    const double a = i * kPi / 4 + kPi / 8;
    cairo_arc(cr, cx + std::cos(a) * r * 0.92, cy + std::sin(a) * r * 0.92, r * 0.045, 0, 2 * kPi);
    source(cr, kNavy);
    cairo_fill(cr);
  }

  // Two sticks crossing over the head: light wood with a gold tip.
  for (int i = 0; i < 2; ++i) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, (i == 0 ? -1 : 1) * kPi / 4);
    const double len = r * 1.12, w = r * 0.09;
    cairo_new_path(cr);
    cairo_move_to(cr, -w / 2, len);
    cairo_line_to(cr, -w * 0.32, -len * 0.82);
    cairo_line_to(cr, w * 0.32, -len * 0.82);
    cairo_line_to(cr, w / 2, len);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    source(cr, kNight, 0.9);
    cairo_set_line_width(cr, r * 0.035);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0.98, 0.93, 0.82);
    cairo_fill(cr);
    cairo_arc(cr, 0, -len * 0.86, w * 0.45, 0, 2 * kPi);
    source(cr, kNight, 0.9);
    cairo_stroke_preserve(cr);
    source(cr, kGold);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  // A small glint on the head.
  cairo_save(cr);
  cairo_translate(cr, cx - head * 0.45, cy - head * 0.5);
  cairo_rotate(cr, -kPi / 5);
  cairo_scale(cr, head * 0.22, head * 0.07);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_fill(cr);
}

}  // namespace game_mark
