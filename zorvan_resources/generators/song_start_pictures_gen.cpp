// Draws the atlas of the song-start transition (the burst between song selection and loading) with Cairo and
// Pango, and writes its rectangle map.
// Usage: zorvan_song_start_pictures_gen <output folder>
//   → transition/kind7_atlas.png (2048 × 3006, straight alpha) + transition/kind7_atlas.yaml (13 sprites)
//
// The sprites: an orange belt with lettering on a taller middle tab, an orange stripe, pale corner panels with a
// cut corner and dark-blue panels with an orange edge (each with its mirror), two short white strokes, a pale
// grey-blue bar with a chamfered end, the game's mark, the letter O and an exclamation mark of our own drawing, and a
// glowing yellow four-pointed star. Every sprite is drawn clipped to its own rectangle, so that no sample of a
// neighbour bleeds in.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cairo_picture.hpp"
#include "game_mark.hpp"
#include "png_rgba.hpp"

namespace fs = std::filesystem;

namespace {

using namespace picture_gen;

// The transition's own colours, next to the shared navy, gold and white.
constexpr Rgb kOrangeLight = hex(0xFFA040);
constexpr Rgb kOrange = hex(0xFF7A1A);
constexpr Rgb kOrangeDeep = hex(0xD9500A);
constexpr Rgb kPaleTop = hex(0xF5F8FD);
constexpr Rgb kPaleBottom = hex(0xD3DDEE);
constexpr Rgb kBlueTop = hex(0x1C3A7E);
constexpr Rgb kBarLight = hex(0xC9D5E6);
constexpr Rgb kBarDeep = hex(0x93A6C2);
constexpr Rgb kYellow = hex(0xFFE24A);
constexpr Rgb kAmber = hex(0xFFB21E);
constexpr Rgb kEmber = hex(0x7A2E06);

struct Sprite {
  const char* name;
  int l, t, w, h;
};

// In the order the map lists them.
constexpr Sprite kSprites[] = {
    {"OrangeBelt", 0, 0, 2048, 324},
    {"OrangeCover", 1742, 1440, 64, 178},
    {"WhitePanel_LeftTop", 0, 324, 911, 661},
    {"BluePanel_LeftTop", 911, 324, 843, 358},
    {"WhitePanel_RightTop", 1009, 682, 911, 661},
    {"BluePanel_RightTop", 166, 985, 843, 358},
    {"Line_LeftTop", 1612, 1343, 97, 97},
    {"Line_RightTop", 1709, 1343, 97, 97},
    {"Bar_Top", 1806, 1343, 114, 293},
    {"G", 0, 1343, 467, 393},
    {"O", 467, 1343, 553, 393},
    {"E", 1020, 1343, 439, 414},
    {"YellowStar", 0, 1781, 2048, 1225},
};

const Sprite& sprite(const std::string& name) {
  for (const auto& s : kSprites) {
    if (name == s.name) return s;
  }
  std::fprintf(stderr, "no sprite %s\n", name.c_str());
  std::abort();
}

/// Runs `draw` with the origin at the sprite's top-left corner, clipped to its rectangle; `mirror` flips it
/// left to right inside the rectangle.
void in_sprite(cairo_t* cr, const std::string& name, bool mirror, const std::function<void(double w, double h)>& draw) {
  const Sprite& s = sprite(name);
  cairo_save(cr);
  cairo_rectangle(cr, s.l, s.t, s.w, s.h);
  cairo_clip(cr);
  cairo_translate(cr, s.l, s.t);
  if (mirror) {
    cairo_translate(cr, s.w, 0);
    cairo_scale(cr, -1, 1);
  }
  cairo_new_path(cr);
  draw(s.w, s.h);
  cairo_restore(cr);
}

/// Faint diagonal hatching over the current clip, `gap` apart.
void hatching(cairo_t* cr, double w, double h, double gap, Rgb c, double alpha) {
  cairo_save(cr);
  cairo_set_line_width(cr, gap * 0.35);
  set(cr, c, alpha);
  for (double x = -h; x < w + h; x += gap) {
    cairo_move_to(cr, x, 0);
    cairo_line_to(cr, x + h, h);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

/// Scattered points: the same for every run of the generator.
class Scatter {
 public:
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_ = 0x5EED5EED;
};

/// A small five-pointed star of radius `r` in `c`.
void twinkle(cairo_t* cr, double x, double y, double r, Rgb c, double alpha) {
  star(cr, x, y, r, r * 0.42);
  fill_solid(cr, c, alpha);
}

// ---- the belt and the stripe ----

/// The belt's outline: a band across the whole width with a taller tab in the middle, slanted at both ends.
void belt_path(cairo_t* cr, double w, double h) {
  const double band_top = 62, band_bottom = h - 62;
  const double tab_left = 430, tab_right = 1900, slant = 60;
  cairo_move_to(cr, 0, band_top);
  cairo_line_to(cr, tab_left, band_top);
  cairo_line_to(cr, tab_left + slant, 0);
  cairo_line_to(cr, tab_right + slant, 0);
  cairo_line_to(cr, tab_right, band_top);
  cairo_line_to(cr, w, band_top);
  cairo_line_to(cr, w, band_bottom);
  cairo_line_to(cr, tab_right, band_bottom);
  cairo_line_to(cr, tab_right - slant, h);
  cairo_line_to(cr, tab_left - slant, h);
  cairo_line_to(cr, tab_left, band_bottom);
  cairo_line_to(cr, 0, band_bottom);
  cairo_close_path(cr);
}

void belt(cairo_t* cr) {
  in_sprite(cr, "OrangeBelt", false, [cr](double w, double h) {
    belt_path(cr, w, h);
    fill_vertical(cr, 0, h, kOrangeLight, kOrangeDeep, 1.0, 1.0, true);
    cairo_save(cr);
    cairo_clip(cr);
    hatching(cr, w, h, 28, kWhite, 0.07);
    // Navy keylines along the band and around the tab, a light line on top.
    cairo_set_line_width(cr, 7);
    set(cr, kNavyTop, 0.85);
    for (const double y : {84.0, h - 84.0}) {
      cairo_move_to(cr, 0, y);
      cairo_line_to(cr, 400, y);
      cairo_move_to(cr, 1960, y);
      cairo_line_to(cr, w, y);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    belt_path(cr, w, h);
    stroke_solid(cr, 6, kWhite, 0.55);
    // The lettering on the band, left and right of the tab, and small along the tab's top and bottom.
    const Font small{kLatinBold, 30, true, true};
    const Look navy{kNavyTop, 0, kInk, 0.9};
    text_at(cr, small, "DRUM SESSION", 250, 129, 0.5, navy, 300);
    text_at(cr, small, "ZORVAN", 250, h - 129, 0.5, navy, 300);
    // Large enough to read while the belt sweeps by, spaced so that a word is seldom hidden in part.
    const Font tab{kLatinBold, 38, true, true};
    const Look light{kWhite, 2, kInk, 0.9};
    for (double x = 640; x < 1860; x += 380) {
      text_at(cr, tab, "LET'S PLAY", x, 31, 0.5, light);
      text_at(cr, tab, "READY?", x + 190, h - 31, 0.5, light);
    }
    for (double x = 110; x < 420; x += 96) twinkle(cr, x, h / 2, 10, kGold, 0.9);
  });
  // The stripe is stretched sideways to any width: it may only change from top to bottom.
  in_sprite(cr, "OrangeCover", false, [cr](double w, double h) {
    cairo_rectangle(cr, 0, 0, w, h);
    fill_vertical(cr, 0, h, kOrangeLight, kOrangeDeep);
    fill_rect(cr, 0, 10, w, 5, kWhite, 0.6);
    fill_rect(cr, 0, h - 16, w, 6, kNavyTop, 0.8);
  });
}

// ---- the corner panels ----

/// A corner panel's outline `inset` inside its edges: the top and left edges lie beyond the screen's, the
/// corner facing the middle is cut `cut` pixels along each side.
void corner_outline(cairo_t* cr, double w, double h, double cut, double inset) {
  cairo_move_to(cr, -10, -10);
  cairo_line_to(cr, w - inset, -10);
  cairo_line_to(cr, w - inset, h - cut - inset * 0.41);
  cairo_line_to(cr, w - cut - inset * 0.41, h - inset);
  cairo_line_to(cr, -10, h - inset);
  cairo_close_path(cr);
}

/// The pale panel: its top and left edges lie on the screen's, the corner facing the middle is cut.
void pale_panel(cairo_t* cr, const std::string& name, bool mirror) {
  in_sprite(cr, name, mirror, [cr](double w, double h) {
    const auto outline = [&](double inset) { corner_outline(cr, w, h, 250, inset); };
    outline(0);
    fill_vertical(cr, 0, h, kPaleTop, kPaleBottom, 1.0, 1.0, true);
    cairo_save(cr);
    cairo_clip(cr);
    hatching(cr, w, h, 36, kNavyTop, 0.035);
    // A soft shade along the inner edges, then a navy keyline and a gold one inside them.
    for (int i = 0; i < 8; ++i) {
      outline(i * 3.0);
      stroke_solid(cr, 3, kNavyTop, 0.05);
    }
    outline(26);
    stroke_solid(cr, 4, kNavyTop, 0.7);
    outline(36);
    stroke_solid(cr, 2, kGold, 0.9);
    Scatter scatter;
    for (int i = 0; i < 14; ++i) {
      twinkle(cr, 60 + scatter.next() * (w - 380), 380 + scatter.next() * (h - 480), 6 + (i % 3) * 3, kNavyTop, 0.12);
    }
    cairo_restore(cr);
  });
}

/// The dark-blue panel with its orange edge along the side facing the middle. No lettering: the bottom corners
/// show the panels turned upside down.
void blue_panel(cairo_t* cr, const std::string& name, bool mirror) {
  in_sprite(cr, name, mirror, [cr](double w, double h) {
    const auto outline = [&](double inset) { corner_outline(cr, w, h, 150, inset); };
    outline(0);
    fill_solid(cr, kOrange);
    outline(14);
    fill_vertical(cr, 0, h, kBlueTop, kNavyTop, 1.0, 1.0, true);
    cairo_save(cr);
    cairo_clip(cr);
    hatching(cr, w, h, 22, kWhite, 0.04);
    Scatter scatter;
    for (int i = 0; i < 26; ++i) {
      twinkle(cr, 30 + scatter.next() * (w - 220), 24 + scatter.next() * (h - 130), 3 + (i % 4) * 2, kWhite,
              0.35 + (i % 3) * 0.2);
    }
    outline(26);
    stroke_solid(cr, 2, kGold, 0.8);
    cairo_restore(cr);
  });
}

/// A short white stroke from the top-left to the bottom-right corner (mirrored: top-right to bottom-left).
void stroke_line(cairo_t* cr, const std::string& name, bool mirror) {
  in_sprite(cr, name, mirror, [cr](double w, double h) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const auto& [width, alpha] : {std::pair{26.0, 0.12}, std::pair{20.0, 0.2}, std::pair{13.0, 1.0}}) {
      cairo_move_to(cr, 16, 16);
      cairo_line_to(cr, w - 16, h - 16);
      stroke_solid(cr, width, kWhite, alpha);
    }
  });
}

/// The bar that comes in from the top edge: pale grey-blue, its lower end chamfered to a blunt point.
void bar(cairo_t* cr) {
  in_sprite(cr, "Bar_Top", false, [cr](double w, double h) {
    const double chamfer = 40;
    const auto outline = [&](double inset) {
      cairo_move_to(cr, inset, -10);
      cairo_line_to(cr, w - inset, -10);
      cairo_line_to(cr, w - inset, h - chamfer - inset * 0.41);
      cairo_line_to(cr, w / 2, h - inset);
      cairo_line_to(cr, inset, h - chamfer - inset * 0.41);
      cairo_close_path(cr);
    };
    outline(0);
    cairo_pattern_t* across = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgb(across, 0, kBarDeep.r, kBarDeep.g, kBarDeep.b);
    cairo_pattern_add_color_stop_rgb(across, 0.45, kBarLight.r, kBarLight.g, kBarLight.b);
    cairo_pattern_add_color_stop_rgb(across, 1, kBarDeep.r, kBarDeep.g, kBarDeep.b);
    fill_with(cr, across);
    outline(10);
    stroke_solid(cr, 3, kNavyTop, 0.55);
    fill_rect(cr, w / 2 - 5, 0, 10, h - chamfer - 30, kOrange, 0.9);
  });
}

// ---- the letters ----

/// Paints the filled current path as a letter: a dark shadow below and to the right, a thick navy outline
/// and a white face that turns pale gold towards its foot. `top` and `bottom` bound its ink.
void letter_paint(cairo_t* cr, double top, double bottom) {
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_translate(cr, 10, 14);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 30);
  set(cr, kEmber, 0.55);
  cairo_stroke_preserve(cr);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 30);
  set(cr, kInk);
  cairo_stroke_preserve(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  fill_vertical(cr, top, bottom, kWhite, hex(0xFFE7A6));
  cairo_new_path(cr);
  cairo_path_destroy(path);
}

/// The slant of the letters: x moves right by `kLean` per pixel up.
constexpr double kLean = 0.2;

/// Leans what follows about the line y = `cy`.
void lean(cairo_t* cr, double cy) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, 1, 0, -kLean, 1, kLean * cy, 0);
  cairo_transform(cr, &m);
}

// The game's own mark in the first letter's place, with the same ink outline as the letters beside it.
void game_mark_sprite(cairo_t* cr) {
  in_sprite(cr, "G", false, [cr](double w, double h) {
    const double cx = w / 2, cy = h / 2, r = h / 2 - 24;
    cairo_arc(cr, cx + 6, cy + 8, r + 12, 0, 2 * kPi);
    fill_solid(cr, kEmber, 0.55);
    cairo_arc(cr, cx, cy, r + 12, 0, 2 * kPi);
    fill_solid(cr, kInk);
    game_mark::draw(cr, cx, cy, r);
  });
}

void letter_o(cairo_t* cr) {
  in_sprite(cr, "O", false, [cr](double w, double h) {
    const double cx = w / 2 + 6, cy = h / 2;
    lean(cr, cy);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 1.3, 1.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 158, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, 0, 0, 76, 2 * kPi, 0);
    cairo_restore(cr);
    letter_paint(cr, cy - 158, cy + 158);
    // The small lettering inside the ring.
    text_at(cr, {kLatinBold, 30, true, false}, "ZORVAN", cx, cy - 12, 0.5, {kWhite, 3, kInk, 1.0}, 170);
    text_at(cr, {kLatinBold, 17, true, false}, "DRUMS", cx, cy + 22, 0.5, {kGold, 2, kInk, 1.0}, 120);
  });
}

void exclamation(cairo_t* cr) {
  in_sprite(cr, "E", false, [cr](double w, double h) {
    const double cx = w / 2 - 30, cy = h / 2;
    lean(cr, cy);
    // A stroke that narrows towards its foot, and the dot.
    cairo_move_to(cr, cx - 62, 36);
    cairo_line_to(cr, cx + 62, 36);
    cairo_line_to(cr, cx + 34, 270);
    cairo_line_to(cr, cx - 34, 270);
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, 336, 44, 0, 2 * kPi);
    letter_paint(cr, 36, 380);
    // Speed lines to its right.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 3; ++i) {
      const double y = 110 + i * 62;
      cairo_move_to(cr, cx + 100 + i * 8, y);
      cairo_line_to(cr, cx + 200 - i * 18, y - 24);
      cairo_set_line_width(cr, 22);
      set(cr, kInk);
      cairo_stroke_preserve(cr);
      stroke_solid(cr, 12, kGold);
    }
  });
}

// ---- the yellow star ----

/// A four-pointed star with curved sides, points `rx` across and `ry` up and down, as a new sub-path.
void four_point_star(cairo_t* cr, double cx, double cy, double rx, double ry, double waist) {
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx + rx, cy);
  cairo_curve_to(cr, cx + rx * waist, cy + ry * waist, cx + rx * waist, cy + ry * waist, cx, cy + ry);
  cairo_curve_to(cr, cx - rx * waist, cy + ry * waist, cx - rx * waist, cy + ry * waist, cx - rx, cy);
  cairo_curve_to(cr, cx - rx * waist, cy - ry * waist, cx - rx * waist, cy - ry * waist, cx, cy - ry);
  cairo_curve_to(cr, cx + rx * waist, cy - ry * waist, cx + rx * waist, cy - ry * waist, cx + rx, cy);
  cairo_close_path(cr);
}

void yellow_star(cairo_t* cr) {
  in_sprite(cr, "YellowStar", false, [cr](double w, double h) {
    const double cx = w / 2, cy = h / 2;
    glow(cr, cx, cy, 560, 480, kAmber, 0.45);
    // The glow: ever larger, fainter copies of the star, added up.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    for (int i = 24; i >= 1; --i) {
      const double grow = 1.0 + i * 0.01;
      four_point_star(cr, cx, cy, 800 * grow, 470 * grow, 0.12 + i * 0.004);
      fill_solid(cr, kAmber, 0.022);
    }
    cairo_restore(cr);
    four_point_star(cr, cx, cy, 800, 470, 0.12);
    cairo_pattern_t* face = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 620);
    cairo_pattern_add_color_stop_rgb(face, 0.0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(face, 0.18, kYellow.r, kYellow.g, kYellow.b);
    cairo_pattern_add_color_stop_rgb(face, 1.0, kAmber.r, kAmber.g, kAmber.b);
    fill_with(cr, face);
    glow(cr, cx, cy, 200, 200, kWhite, 0.8);
    // Two thin rays across the points.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    four_point_star(cr, cx, cy, 1000, 590, 0.03);
    fill_solid(cr, kYellow, 0.35);
    cairo_restore(cr);
  });
}

std::string rectangle_map() {
  std::string map = kMapHeader;
  for (const auto& s : kSprites) map += entry(s.name, s.l, s.t, s.w, s.h);
  return map;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  Picture atlas(2048, 3006);
  cairo_t* cr = atlas.cr;
  belt(cr);
  pale_panel(cr, "WhitePanel_LeftTop", false);
  pale_panel(cr, "WhitePanel_RightTop", true);
  blue_panel(cr, "BluePanel_LeftTop", false);
  blue_panel(cr, "BluePanel_RightTop", true);
  stroke_line(cr, "Line_LeftTop", false);
  stroke_line(cr, "Line_RightTop", true);
  bar(cr);
  game_mark_sprite(cr);
  letter_o(cr);
  exclamation(cr);
  yellow_star(cr);
  save_straight(atlas, out / "transition/kind7_atlas.png");
  save_text(out / "transition/kind7_atlas.yaml", rectangle_map());
  return g_ok ? 0 : 1;
}
