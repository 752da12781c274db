// Draws the pictures of the result screen's completion-rate displays with Cairo and Pango, and writes their
// rectangle maps.
// Usage: zorvan_completion_rate_pictures_gen <output folder>
//   → result/completion_atlas.png + .yaml, result/digits51_italic.png + .yaml, result/max.png,
//     result/completion_card_ja.png, result/completion_card_en.png
//
// The game's one look: deep navy plates with a thin light rim, gold for highlights, white lettering with a
// dark outline; the gauge's filling is orange, the label card pink.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cairo_picture.hpp"

namespace fs = std::filesystem;

namespace {

using namespace picture_gen;

// The palette (shared with the other pictures of the game).
constexpr Rgb kPlateTop = hex(0x163A7A);  // the completion plates: a brighter navy
constexpr Rgb kGreyZero = hex(0x8A90A0);
constexpr Rgb kTrough = hex(0x2A2F3A);
constexpr Rgb kTroughDeep = hex(0x15181F);
constexpr Rgb kOrangeLight = hex(0xFFB84A);
constexpr Rgb kOrangeDeep = hex(0xE0600A);
constexpr Rgb kCardLight = hex(0xFFD45E);
constexpr Rgb kCardDeep = hex(0xD88A10);

/// A navy plate with rounded corners, a thin light rim and a faint gold line along its top.
void plate(cairo_t* cr, double x, double y, double w, double h) {
  const double r = 0.04 * std::min(w, h) + 2.0;
  picture_gen::panel(cr, x, y, w, h, r, kPlateTop, kNavyTop, 0.94, 0.36, 1.0);
  cairo_move_to(cr, x + r + 6, y + 4.5);
  cairo_line_to(cr, x + w - r - 6, y + 4.5);
  stroke_solid(cr, 1.0, kGold, 0.45);
}

/// White (or `fill`) text centred on (cx, cy) by its ink, squeezed to `max_width`, with a dark outline.
void lettering(cairo_t* cr, const char* family, double size, bool italic, const std::string& text, double cx, double cy,
               double max_width, Rgb fill = kWhite, double outline = 0.0) {
  picture_gen::text_at(cr, {family, size, true, italic}, text, cx, cy, 0.5, {fill, outline, kInk, 1.0, false, {}, 0.9},
                       max_width);
}

/// A parallelogram leaning right by `slant` over its height.
void slanted(cairo_t* cr, double x, double y, double w, double h, double slant) {
  cairo_move_to(cr, x + slant, y);
  cairo_line_to(cr, x + w, y);
  cairo_line_to(cr, x + w - slant, y + h);
  cairo_line_to(cr, x, y + h);
  cairo_close_path(cr);
}

/// A four-pointed sparkle centred on (cx, cy) with arms `rx` across and `ry` up and down.
void sparkle(cairo_t* cr, double cx, double cy, double rx, double ry) {
  const double waist = 0.16;
  cairo_move_to(cr, cx, cy - ry);
  cairo_curve_to(cr, cx + rx * waist, cy - ry * waist, cx + rx * waist, cy - ry * waist, cx + rx, cy);
  cairo_curve_to(cr, cx + rx * waist, cy + ry * waist, cx + rx * waist, cy + ry * waist, cx, cy + ry);
  cairo_curve_to(cr, cx - rx * waist, cy + ry * waist, cx - rx * waist, cy + ry * waist, cx - rx, cy);
  cairo_curve_to(cr, cx - rx * waist, cy - ry * waist, cx - rx * waist, cy - ry * waist, cx, cy - ry);
  cairo_close_path(cr);
}

// ---- the completion atlas: plates, gauge pieces and the star ----

void completion_atlas(const fs::path& out) {
  Picture p(568, 269);
  cairo_t* cr = p.cr;
  plate(cr, 0, 0, 566, 144);
  plate(cr, 0, 146, 303, 65);

  // The filling: a head cap slanted on the left, a body that is stretched, a tail cap slanted on the right.
  const auto filling = [&](double x, double w) {
    cairo_rectangle(cr, x, 213, w, 17);
    cairo_save(cr);
    cairo_clip(cr);
    slanted(cr, 0, 214, 325, 15, 7);
    fill_vertical(cr, 214, 229, kOrangeLight, kOrangeDeep);
    fill_rect(cr, 0, 215, 325, 3, kWhite, 0.35);
    cairo_restore(cr);
  };
  filling(0, 18);
  filling(18, 291);
  filling(309, 16);

  // The trough, drawn under the filling.
  slanted(cr, 0, 232, 325, 17, 7);
  fill_vertical(cr, 232, 249, kTroughDeep, kTrough);
  slanted(cr, 0.5, 232.5, 324, 16, 7);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
  cairo_stroke(cr);

  // The end marks and quarter ticks, drawn over the filling.
  cairo_set_line_width(cr, 2.0);
  for (const double x : {1.0, 81.0, 162.0, 243.0, 324.0}) {
    const double top = (x == 1.0 || x == 324.0) ? 252.0 : 258.0;
    cairo_move_to(cr, x + (x == 324.0 ? 0.0 : 7.0) * (269.0 - top) / 17.0, top);
    cairo_line_to(cr, x - (x == 324.0 ? 7.0 : 0.0), 269);
    set(cr, kWhite, x == 1.0 || x == 324.0 ? 0.9 : 0.5);
    cairo_stroke(cr);
  }

  // The star: a gold four-pointed sparkle with a white core and a soft glow.
  const double cx = 329 + 28.5, cy = 146 + 35;
  for (int i = 6; i >= 1; --i) {
    sparkle(cr, cx, cy, 20 + i * 1.2, 28 + i * 1.2);
    fill_solid(cr, kGold, 0.06);
  }
  sparkle(cr, cx, cy, 22, 30);
  set(cr, kGold);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 1.5, kInk, 0.6);
  sparkle(cr, cx, cy, 9, 13);
  fill_solid(cr, kWhite, 0.95);

  save(p, out / "result/completion_atlas.png");
  save_text(out / "result/completion_atlas.yaml",
            picture_gen::map_header(true) + entry("Panel", 0, 0, 566, 144) + entry("DiffPanel", 0, 146, 303, 65) +
                entry("GaugeFrameBottom", 0, 232, 325, 17) + entry("GaugeFrameTop", 0, 252, 325, 17) +
                entry("GaugeHead", 0, 213, 18, 17) + entry("GaugeTail", 309, 213, 16, 17) +
                entry("GaugeBody", 18, 213, 291, 17) + entry("Star", 329, 146, 57, 70));
}

// ---- the italic digits, 51 × 96 cells ----

void italic_digits(const fs::path& out) {
  Picture p(306, 384);
  for (const DigitCell& c : picture_gen::digit_cells(51, 96, 27)) {
    if (c.text == " ") continue;
    cairo_save(p.cr);
    cairo_rectangle(p.cr, c.l, c.t, c.w, 96);
    cairo_clip(p.cr);
    // Centred in the cell by the advance, on a common baseline, squeezed to the cell's width.
    picture_gen::text_by_advance(p.cr, {kLatinBold, 84, true, true}, c.text, c.l + c.w / 2.0, c.t + 48.0, c.w - 4.0,
                                 {c.grey ? kGreyZero : kWhite, 3.0, kInk, 1.0, false, {}, 0.85});
    cairo_restore(p.cr);
  }
  save(p, out / "result/digits51_italic.png");
  save_text(out / "result/digits51_italic.yaml", picture_gen::digit_map(51, 96, 27, false, picture_gen::kGreyZeroNote));
}

// ---- MAX ----

void max_picture(const fs::path& out) {
  Picture p(191, 63);
  lettering(p.cr, kLatinBold, 56, true, "MAX", 95.5, 31.5, 183, kWhite, 3.0);
  save(p, out / "result/max.png");
}

// ---- the label cards ----

void card(const fs::path& path, const std::vector<std::string>& caption, const char* family, double size) {
  Picture p(165, 251);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 2, 2, 161, 247, 8);
  fill_vertical(cr, 2, 249, kCardLight, kCardDeep);
  rounded_rect(cr, 3, 3, 159, 245, 7);
  cairo_set_line_width(cr, 2.0);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  cairo_stroke(cr);
  // The faint emblem: a ring around a sparkle.
  cairo_arc(cr, 82.5, 95, 52, 0, 2 * kPi);
  cairo_set_line_width(cr, 7.0);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
  cairo_stroke(cr);
  sparkle(cr, 82.5, 95, 34, 44);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.34);
  cairo_fill(cr);
  const double line = size * 1.15;
  const double first = 205 - line * (static_cast<double>(caption.size()) - 1) / 2.0;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    lettering(cr, family, size, false, caption[i], 82.5, first + line * static_cast<double>(i), 150, kWhite, 2.5);
  }
  save(p, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  completion_atlas(out);
  italic_digits(out);
  max_picture(out);
  card(out / "result/completion_card_ja.png", {"達成率"}, kJapanese, 40);
  card(out / "result/completion_card_en.png", {"Completion", "Rate"}, kLatinBold, 26);
  return g_ok ? 0 : 1;
}
