// Draws the pictures of the play screen's panels (combo, gauges, progress, counts, title, player, movie window,
// frames) with Cairo and Pango, and writes their rectangle maps.
// Usage: zorvan_play_panels_pictures_gen <output folder>   → play/*.png and play/*.yaml
//
// The game's one look: deep navy grounds with a thin light rim, gold for highlights, cyan for progress, white
// text with a dark outline; the panels must read at a glance beside a running play.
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
using Colour = Rgb;

// The palette shared with the other generated pictures.
constexpr Colour kGrey = hex(0x8A90A0);
constexpr Colour kBlue = hex(0x2F6BFF);
constexpr Colour kSkyBlue = hex(0x7FD4FF);
constexpr Colour kRed = hex(0xFF3B4E);
constexpr Colour kMagenta = hex(0xF040C8);
constexpr Colour kYellow = hex(0xFFE040);

const char* const kLatin = picture_gen::kLatinBold;

// ---- shapes ----

/// The game's panel: a navy gradient box with round corners and a thin light rim.
void navy_panel(cairo_t* cr, double x, double y, double w, double h, double r, double alpha = 0.92) {
  picture_gen::panel(cr, x, y, w, h, r, kNavyTop, kNavyBottom, alpha, 0.35, 1.0);
}

/// A black well with a faint inner rim: where numbers, bars and movies are shown.
void black_well(cairo_t* cr, double x, double y, double w, double h, double r) {
  rounded_rect(cr, x, y, w, h, r);
  set(cr, hex(0x000000), 0.95);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 1.5, kCyan, 0.35);
}

// ---- text ----

/// `text` with its ink box centred on (cx, cy), squeezed horizontally to at most `max_width`; an optional
/// rotation (radians) about the centre.
void text_at(cairo_t* cr, const Font& font, const std::string& text, double cx, double cy, const Look& look,
             double max_width = 1e9, double angle = 0) {
  picture_gen::text_at(cr, font, text, cx, cy, 0.5, look, max_width, angle);
}

// ---- rectangle maps ----

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// ---- combo sheets ----

enum class ComboStyle { BlueShaded, MagentaBlock, WhiteOutlined };

void combo_sheet(const fs::path& out, const std::string& name, int dw, int dh, int label_w, int label_h,
                 ComboStyle style) {
  Picture canvas(5 * dw, 3 * dh);
  cairo_t* cr = canvas.cr;
  const Font digit_font{kLatin, dh * 0.92, true};
  Look look;
  switch (style) {
    case ComboStyle::BlueShaded: look = {hex(0xBFE8FF), dh * 0.035, kInk, 1.0, true, hex(0x1E5BD8)}; break;
    case ComboStyle::MagentaBlock: look = {kMagenta, dh * 0.04, hex(0x3A0630), 1.0, false, kWhite}; break;
    case ComboStyle::WhiteOutlined: look = {kWhite, dh * 0.05, hex(0x1846C8), 1.0, false, kWhite}; break;
  }
  for (int d = 0; d <= 9; ++d) {
    const double cx = (d % 5) * dw + dw / 2.0;
    const double cy = (d / 5) * dh + dh / 2.0;
    text_at(cr, digit_font, std::to_string(d), cx, cy, look, dw - 6.0);
    if (style == ComboStyle::WhiteOutlined && (d == 6 || d == 9)) {
      // The gold star in the loop of the 6 and the 9.
      star(cr, cx, cy + (d == 6 ? dh * 0.17 : -dh * 0.17), dh * 0.095, dh * 0.04);
      set(cr, kGold);
      cairo_fill_preserve(cr);
      stroke_solid(cr, 1.5, hex(0x7A4A00));
    }
  }
  const std::string word = style == ComboStyle::BlueShaded ? "Combo" : "COMBO";
  text_at(cr, Font{kLatin, label_h * 0.8, true}, word, label_w / 2.0, 2 * dh + label_h / 2.0, look, label_w - 8.0);
  save(canvas, out / ("play/" + name + ".png"));
}

std::string combo_map(int dw, int dh, int label_w, int label_h) {
  std::string map = map_header();
  for (int d = 0; d <= 9; ++d) map += entry(quoted(std::to_string(d)), (d % 5) * dw, (d / 5) * dh, dw, dh);
  map += entry("Combo", 0, 2 * dh, label_w, label_h);
  map += "    # 'o' は空白文字を表す。\n";
  map += entry("'o'", 4 * dw, 2 * dh, dw, dh);
  return map;
}

void combos(const fs::path& out) {
  combo_sheet(out, "combo_large_0", 142, 188, 263, 98, ComboStyle::BlueShaded);
  combo_sheet(out, "combo_large_1", 142, 188, 263, 98, ComboStyle::MagentaBlock);
  save_text(out / "play/combo_large.yaml", combo_map(142, 188, 263, 98));
  combo_sheet(out, "combo_small", 96, 148, 202, 62, ComboStyle::WhiteOutlined);
  save_text(out / "play/combo_small.yaml", combo_map(96, 148, 202, 62));
}

// ---- excite gauge ----

void gauge(const fs::path& out) {
  Picture canvas(30, 35);
  cairo_t* cr = canvas.cr;
  const Colour strips[3][2] = {
      {hex(0x8FE8FF), hex(0x1E6BE0)}, {hex(0xFFF2A0), hex(0xE09A10)}, {hex(0xFF9AA0), hex(0xC81028)}};
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, 10 * i, 0, 10, 35);
    fill_vertical(cr, 0, 35, strips[i][0], strips[i][1]);
    // A highlight line near the top.
    fill_rect(cr, 10 * i, 4, 10, 3, kWhite, 0.45);
  }
  save(canvas, out / "play/gauge.png");
  save_text(out / "play/gauge.yaml", map_header(true) + entry("NormalGauge", 0, 0, 10, 35) +
                                         entry("MaxGauge", 10, 0, 10, 35) + entry("DangerGauge", 20, 0, 10, 35));
}

// ---- achievement panel and its digits ----

void achievement_panel(const fs::path& path, const std::string& label, const char* family) {
  Picture canvas(432, 108);
  cairo_t* cr = canvas.cr;
  rounded_rect(cr, 0, 0, 432, 108, 10);
  fill_solid(cr, hex(0x000000), 0.9);
  // The grey plate with the label at the left, the black number field to its right.
  rounded_rect(cr, 4, 4, 124, 100, 8);
  fill_vertical(cr, 4, 104, hex(0x9AA3B5), hex(0x5A6274));
  const bool two_lines = label.find(' ') != std::string::npos;
  if (two_lines) {
    const std::string first = label.substr(0, label.find(' '));
    const std::string second = label.substr(label.find(' ') + 1);
    text_at(cr, Font{family, 24, true}, first, 66, 38, {kWhite, 2, kInk}, 110);
    text_at(cr, Font{family, 24, true}, second, 66, 70, {kWhite, 2, kInk}, 110);
  } else {
    text_at(cr, Font{family, 32, true}, label, 66, 54, {kWhite, 2, kInk}, 110);
  }
  black_well(cr, 134, 4, 294, 100, 8);
  rounded_rect(cr, 1, 1, 430, 106, 10);
  stroke_solid(cr, 2, kWhite, 0.35);
  save(canvas, path);
}

/// A digit sheet of 51 × 96 cells: '0'–'5', '6'–'9', a grey zero 'o', '.', then '%', '~', '+', '-', ':', ' '.
void digits51(const fs::path& out) {
  Picture canvas(306, 384);
  cairo_t* cr = canvas.cr;
  for (const DigitCell& c : picture_gen::digit_cells(51, 96, 27)) {
    if (c.text == " ") continue;
    cairo_save(cr);
    cairo_rectangle(cr, c.l, c.t, c.w, 96);
    cairo_clip(cr);
    // Every glyph on one baseline, centred in its cell by its advance.
    picture_gen::text_by_advance(cr, Font{kLatin, 84, true}, c.text, c.l + c.w / 2.0, c.t + 48.0, c.w - 4.0,
                                 {c.grey ? kGrey : kWhite, 3, kInk, 1.0, false, {}, 0.9});
    cairo_restore(cr);
  }
  save(canvas, out / "play/achievement_digits.png");
  save_text(out / "play/achievement_digits.yaml",
            picture_gen::digit_map(51, 96, 27, false, picture_gen::kGreyZeroNote));
}

// ---- clear meter panel ----

void clear_meter_panel(const fs::path& out) {
  Picture canvas(79, 665);
  cairo_t* cr = canvas.cr;
  navy_panel(cr, 0, 0, 79, 665, 8);
  text_at(cr, Font{kLatin, 17, true}, "CLEAR METER", 14, 332, {kGold, 1.5, kInk}, 600, kPi / 2);
  // The black frame with three grooves under the bars (bars at x 30–67, y 13–653 inside the picture).
  rounded_rect(cr, 26, 9, 45, 648, 4);
  fill_solid(cr, hex(0x000000));
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, 30 + 14 * i, 13, 9, 640);
    fill_vertical(cr, 13, 653, hex(0x1A2440), hex(0x0C1222));
  }
  // Quarter marks of the song along the frame.
  for (int q = 1; q < 4; ++q) {
    fill_rect(cr, 26, 653 - 160 * q, 45, 1, kCyan, 0.3);
  }
  save(canvas, out / "play/clear_meter_panel.png");
}

// ---- fast / slow graph ----

void fast_slow_frame(const fs::path& out) {
  Picture canvas(247, 193);
  cairo_t* cr = canvas.cr;
  // The title above the top right edge, then the black panel below it.
  text_at(cr, Font{kLatin, 17, true}, "FAST / SLOW", 180, 14, {kWhite, 1.5, kInk});
  rounded_rect(cr, 2, 30, 243, 161, 12);
  set(cr, hex(0x000000), 0.92);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2, kWhite, 0.35);
  text_at(cr, Font{kLatin, 15, true}, "FAST", 30, 60, {kSkyBlue, 1, kInk});
  text_at(cr, Font{kLatin, 15, true}, "SLOW", 30, 155, {hex(0xFF6070), 1, kInk});
  // The vertical double arrow between the words, and the on-time line through the middle.
  cairo_set_line_width(cr, 2);
  set(cr, kGrey);
  cairo_move_to(cr, 30, 75);
  cairo_line_to(cr, 30, 140);
  cairo_stroke(cr);
  for (const double tip : {72.0, 143.0}) {
    const double dir = tip < 100 ? 1 : -1;
    cairo_move_to(cr, 30, tip);
    cairo_line_to(cr, 24, tip + 8 * dir);
    cairo_line_to(cr, 36, tip + 8 * dir);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  fill_rect(cr, 55, 107, 138, 1.5, kWhite, 0.35);
  save(canvas, out / "play/fastslow_frame.png");
}

// ---- loop section marks ----

/// A circling arrow (three quarters of a ring with a head), centred on (cx, cy).
void circling_arrow(cairo_t* cr, double cx, double cy, double r, Colour colour) {
  cairo_set_line_width(cr, r * 0.35);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  set(cr, colour);
  cairo_arc(cr, cx, cy, r, -kPi * 0.35, kPi * 1.25);
  cairo_stroke(cr);
  const double a = -kPi * 0.35;
  const double hx = cx + r * std::cos(a), hy = cy + r * std::sin(a);
  cairo_move_to(cr, hx + r * 0.45, hy - r * 0.15);
  cairo_line_to(cr, hx - r * 0.2, hy - r * 0.55);
  cairo_line_to(cr, hx - r * 0.05, hy + r * 0.35);
  cairo_close_path(cr);
  cairo_fill(cr);
}

/// A white callout pointing right: a rounded box with a point on its right side.
void callout(cairo_t* cr, double x, double y, double w, double h) {
  const double tip = 22;
  const double r = 10;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
  cairo_line_to(cr, x + w - tip, y);
  cairo_line_to(cr, x + w, y + h / 2);
  cairo_line_to(cr, x + w - tip, y + h);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_close_path(cr);
  set(cr, kWhite, 0.95);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2.5, kInk);
}

/// A small badge pointing left.
void badge(cairo_t* cr, double x, double y, double w, double h, Colour colour, const std::string& word) {
  cairo_move_to(cr, x + 2, y + h / 2);
  cairo_line_to(cr, x + 20, y + 4);
  cairo_line_to(cr, x + w - 4, y + 4);
  cairo_line_to(cr, x + w - 4, y + h - 4);
  cairo_line_to(cr, x + 20, y + h - 4);
  cairo_close_path(cr);
  set(cr, colour);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2, kWhite, 0.8);
  text_at(cr, Font{kLatin, 17, true}, word, x + 55, y + h / 2, {kWhite, 1.2, kInk}, 64);
}

void loop_marks(const fs::path& out) {
  Picture canvas(282, 188);
  cairo_t* cr = canvas.cr;
  const Colour blue = hex(0x2F7BFF), red = hex(0xFF3048), yellow = hex(0xFFC020);
  callout(cr, 4, 14, 180, 66);
  circling_arrow(cr, 40, 47, 18, blue);
  text_at(cr, Font{kLatin, 30, true}, "Start", 110, 47, {blue, 0}, 100);
  callout(cr, 4, 108, 180, 66);
  circling_arrow(cr, 40, 141, 18, red);
  text_at(cr, Font{kLatin, 30, true}, "End", 110, 141, {red, 0}, 100);
  // Return: a turn-back arrow over the word, in its own 94 × 94 cell.
  cairo_set_line_width(cr, 9);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  set(cr, kInk);
  cairo_arc(cr, 235, 38, 20, -kPi / 2, kPi / 2);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 6);
  set(cr, yellow);
  cairo_arc(cr, 235, 38, 20, -kPi / 2, kPi / 2);
  cairo_stroke(cr);
  cairo_move_to(cr, 214, 58);
  cairo_line_to(cr, 232, 46);
  cairo_line_to(cr, 232, 70);
  cairo_close_path(cr);
  set(cr, yellow);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 1.5, kInk);
  text_at(cr, Font{kLatin, 20, true}, "Return", 235, 78, {yellow, 1.5, kInk}, 86);
  badge(cr, 188, 94, 94, 47, blue, "Start");
  badge(cr, 188, 141, 94, 47, red, "End");
  save(canvas, out / "play/loop_marks.png");
  save_text(out / "play/loop_marks.yaml", map_header(true) + entry("Start", 0, 0, 188, 94) +
                                              entry("End", 0, 94, 188, 94) + entry("Return", 188, 0, 94, 94) +
                                              entry("StartOnMeter", 188, 94, 94, 47) +
                                              entry("EndOnMeter", 188, 141, 94, 47));
}

// ---- fill-in bar ----

/// Upward chevrons across a tube `w` wide from (x, y).
void chevrons(cairo_t* cr, double x, double y, double w) {
  for (int i = 0; i < 3; ++i) {
    const double cy = y + i * 9;
    cairo_move_to(cr, x + 3, cy + 6);
    cairo_line_to(cr, x + w / 2, cy);
    cairo_line_to(cr, x + w - 3, cy + 6);
  }
  stroke_solid(cr, 2.2, kCyan, 0.85);
}

void fill_in_bar(const fs::path& out) {
  Picture canvas(40, 898);
  cairo_t* cr = canvas.cr;
  for (int side = 0; side < 2; ++side) {
    const double x = side * 20.0;
    rounded_rect(cr, x + 1, 1, 18, 886, 7);
    fill_vertical(cr, 0, 888, hex(0x15224A), kNavyBottom);
    // Light edges along the tube, the outer one brighter.
    fill_rect(cr, x + (side == 0 ? 1 : 17), 10, 2, 868, kWhite, 0.45);
    fill_rect(cr, x + (side == 0 ? 17 : 1), 10, 1, 868, kWhite, 0.2);
    chevrons(cr, x + 2, 10, 16);
    chevrons(cr, x + 2, 850, 16);
  }
  fill_rect(cr, 0, 888, 13, 10, hex(0x6FD0FF));
  fill_rect(cr, 13, 888, 13, 10, kGold);
  save(canvas, out / "play/fillin_bar.png");
  save_text(out / "play/fillin_bar.yaml", map_header() + entry("'Left'", 0, 0, 20, 888) +
                                              entry("'Right'", 20, 0, 20, 888) + entry("'Gauge'", 0, 888, 13, 10) +
                                              entry("'GaugeMax'", 13, 888, 13, 10));
}

// ---- phase panel ----

void phase_panel(const fs::path& out) {
  Picture canvas(62, 32);
  cairo_t* cr = canvas.cr;
  rounded_rect(cr, 0, 0, 62, 8, 3);
  set(cr, kMagenta);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 1, kWhite, 0.6);
  // Triangles: pointing right in the left cell, pointing left in the right cell.
  const double cells[2][3] = {{0, 12, 1}, {50, 12, -1}};
  for (const auto& c : cells) {
    const double x0 = c[2] > 0 ? c[0] + 1 : c[0] + 11;
    cairo_move_to(cr, x0, 10);
    cairo_line_to(cr, x0 + c[2] * 10, 20);
    cairo_line_to(cr, x0, 30);
    cairo_close_path(cr);
    set(cr, kMagenta);
    cairo_fill_preserve(cr);
    stroke_solid(cr, 1, kWhite, 0.6);
  }
  save(canvas, out / "play/phase_panel.png");
  save_text(out / "play/phase_panel.yaml",
            map_header() + entry("Bar", 0, 0, 62, 8) + entry("Left", 0, 8, 12, 24) + entry("Right", 50, 8, 12, 24));
}

// ---- duration box ----

void duration_frame(const fs::path& out) {
  Picture canvas(203, 61);
  cairo_t* cr = canvas.cr;
  rounded_rect(cr, 8, 0, 96, 20, 5);
  fill_solid(cr, kWhite, 0.95);
  text_at(cr, Font{kLatin, 13, true}, "DURATION", 56, 10, {kInk, 0}, 88);
  rounded_rect(cr, 1, 18, 201, 42, 8);
  set(cr, hex(0x000000), 0.92);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2, kWhite, 0.4);
  save(canvas, out / "play/duration_frame.png");
}

// ---- title panel and the default preview ----

void title_panel(const fs::path& out) {
  Picture canvas(444, 140);
  cairo_t* cr = canvas.cr;
  navy_panel(cr, 1, 1, 442, 138, 12);
  text_at(cr, Font{kLatin, 13, true}, "NOW PLAYING", 62, 15, {kCyan, 0}, 100);
  // The framed square of the preview, and a line under the title.
  cairo_rectangle(cr, 10, 28, 104, 104);
  stroke_solid(cr, 2, kWhite, 0.7);
  fill_rect(cr, 12, 30, 100, 100, hex(0x000000), 0.8);
  fill_rect(cr, 118, 69, 316, 1.5, kGold, 0.6);
  save(canvas, out / "play/title_panel.png");
}

void default_preview(const fs::path& out) {
  Picture canvas(444, 444);
  cairo_t* cr = canvas.cr;
  cairo_rectangle(cr, 0, 0, 444, 444);
  fill_vertical(cr, 0, 444, hex(0x1C2F66), kNavyBottom);
  // A stylised snare drum with two crossed sticks.
  cairo_save(cr);
  cairo_translate(cr, 222, 200);
  cairo_scale(cr, 1, 0.35);
  cairo_arc(cr, 0, 0, 120, 0, 2 * kPi);
  cairo_restore(cr);
  fill_solid(cr, hex(0xE8ECF4));
  fill_rect(cr, 102, 200, 240, 80, hex(0xC8283A));
  cairo_save(cr);
  cairo_translate(cr, 222, 280);
  cairo_scale(cr, 1, 0.35);
  cairo_arc(cr, 0, 0, 120, 0, kPi);
  cairo_restore(cr);
  fill_solid(cr, hex(0x8A1828));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 12);
  set(cr, kGold);
  cairo_move_to(cr, 120, 80);
  cairo_line_to(cr, 250, 190);
  cairo_move_to(cr, 324, 80);
  cairo_line_to(cr, 194, 190);
  cairo_stroke(cr);
  // A stand-in jacket, not a missing one: the game's name under the drum, no "no image" notice.
  text_at(cr, Font{kLatin, 56, true}, "ZORVAN", 222, 372, {kGold, 4, kInk}, 380);
  save(canvas, out / "play/default_preview.png");
}

// ---- stage number, player and movie frames ----

void stage_num_panel(const fs::path& out) {
  Picture canvas(230, 84);
  cairo_t* cr = canvas.cr;
  // Hangs from the top edge: square top corners, round bottom ones.
  rounded_rect(cr, 1, -20, 228, 103, 16);
  fill_vertical(cr, 0, 84, kNavyTop, kNavyBottom, 0.95, 0.95);
  rounded_rect(cr, 2, -20, 226, 102, 15);
  stroke_solid(cr, 2, kGold, 0.7);
  fill_rect(cr, 60, 62, 160, 2, kGold, 0.5);
  star(cr, 34, 38, 18, 8);
  fill_solid(cr, kGold);
  save(canvas, out / "play/stage_num_panel.png");
}

void player_panel(const fs::path& out) {
  Picture canvas(321, 73);
  cairo_t* cr = canvas.cr;
  navy_panel(cr, 1, 1, 319, 71, 10);
  text_at(cr, Font{kLatin, 13, true}, "PLAYER", 34, 13, {kCyan, 0}, 60);
  cairo_rectangle(cr, 6, 26, 42, 42);
  stroke_solid(cr, 1.5, kWhite, 0.7);
  fill_rect(cr, 7, 27, 40, 40, hex(0x000000), 0.7);
  rounded_rect(cr, 50, 40, 265, 26, 5);
  fill_solid(cr, hex(0x000000), 0.5);
  save(canvas, out / "play/player_panel.png");
}

void movie_frame(const fs::path& out) {
  Picture canvas(442, 270);
  cairo_t* cr = canvas.cr;
  navy_panel(cr, 0, 0, 442, 270, 10);
  text_at(cr, Font{kLatin, 13, true}, "MOVIE", 36, 12, {kCyan, 0}, 60);
  // The window: 430 × 242 from (6, 23) inside the frame; black until a movie shows.
  fill_rect(cr, 6, 23, 430, 242, hex(0x000000));
  cairo_rectangle(cr, 5, 22, 432, 244);
  stroke_solid(cr, 2, kWhite, 0.45);
  save(canvas, out / "play/movie_frame.png");
}

// ---- stage frames ----

void stage_frame_top(const fs::path& out) {
  Picture canvas(1920, 1080);
  cairo_t* cr = canvas.cr;
  // The strip along the top of the screen with the excite gauge's trough (bar at x 647–1203, y 43–78).
  cairo_rectangle(cr, 0, 0, 1920, 96);
  fill_vertical(cr, 0, 96, kNavyTop, kNavyBottom, 0.96, 0.96);
  fill_rect(cr, 0, 95, 1920, 1.5, kCyan, 0.5);
  text_at(cr, Font{kLatin, 22, true}, "EXCITE", 590, 60.5, {kGold, 1.5, kInk}, 90);
  rounded_rect(cr, 641, 37, 568, 47, 8);
  set(cr, hex(0x000000));
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2, kWhite, 0.5);
  for (int q = 1; q < 4; ++q) {
    fill_rect(cr, 647 + 139 * q, 80, 1, 3, kWhite, 0.5);
  }
  // Below the hit area, across the lanes: the base the drum kit stands on.
  cairo_rectangle(cr, 500, 938, 860, 142);
  fill_vertical(cr, 938, 1080, hex(0x12224C), kNavyBottom, 0.98, 0.98);
  fill_rect(cr, 500, 938, 860, 2, kCyan, 0.6);
  save(canvas, out / "play/stage_frame_top.png");
}

void stage_frame_bottom(const fs::path& out) {
  Picture canvas(1920, 1080);
  cairo_t* cr = canvas.cr;
  // The lane area's two edges: tall bevelled rails outside x 541–1319.
  for (const double x : {508.0, 1317.0}) {
    const double w = x < 1000 ? 33 : 34;
    cairo_rectangle(cr, x, 96, w, 842);
    cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 0.5, kNavyTop.r, kNavyTop.g, kNavyTop.b, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 1, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b, 0.95);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    fill_rect(cr, x < 1000 ? x + w - 2 : x, 96, 2, 842, kCyan, 0.55);
  }
  save(canvas, out / "play/stage_frame_bottom.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  combos(out);
  gauge(out);
  achievement_panel(out / "play/achievement_ja.png", "達成率", kJapanese);
  achievement_panel(out / "play/achievement_en.png", "Completion Rate", kLatin);
  digits51(out);
  clear_meter_panel(out);
  fast_slow_frame(out);
  loop_marks(out);
  fill_in_bar(out);
  phase_panel(out);
  duration_frame(out);
  title_panel(out);
  default_preview(out);
  stage_num_panel(out);
  player_panel(out);
  movie_frame(out);
  stage_frame_top(out);
  stage_frame_bottom(out);
  return g_ok ? 0 : 1;
}
