// Draws the song selection's pictures with Cairo and Pango, and writes their rectangle maps.
// Usage: zorvan_select_song_pictures_gen <output folder>   → select/*.png and select/*.yaml
//
// The same look as the shared widgets: deep navy grounds with a thin light rim, gold for highlights, cyan
// for selection, the drum kit's pad colours for the difficulty plates.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cairo_picture.hpp"

namespace fs = std::filesystem;

namespace {

using namespace picture_gen;

constexpr Rgb kOrange = hex(0xFF9020);
constexpr Rgb kViolet = hex(0x7A4CFF);
constexpr Rgb kGreen = hex(0x30E060);
// Shared by rainbow_fill and the Excellent bar in clear_marks, which spaces its stops for exactly
// six colours.
constexpr std::array<Rgb, 6> kRainbow = {hex(0xFF5040), hex(0xFF9020), hex(0xFFE040),
                                         hex(0x30E060), hex(0x36D6FF), hex(0xB060FF)};

const std::string& kHeader = picture_gen::kMapHeader;

// Fills the current path with the rainbow running left to right from x0 to x1, so the caller
// builds the path first. The six stops sit at 0, 0.2, 0.4, 0.6, 0.8 and 1. Beyond x1 the gradient
// holds its last colour.
void rainbow_fill(cairo_t* cr, double x0, double x1, double alpha = 1.0) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, 0, x1, 0);
  for (std::size_t i = 0; i < kRainbow.size(); ++i) {
    const Rgb c = kRainbow[i];
    cairo_pattern_add_color_stop_rgba(p, static_cast<double>(i) / (kRainbow.size() - 1), c.r, c.g, c.b, alpha);
  }
  cairo_set_source(cr, p);
  cairo_fill(cr);
  // The context keeps its own reference to the source pattern, so ours can be released here.
  cairo_pattern_destroy(p);
}

/// Text centred on (cx, cy) by its ink, squeezed to `max_width`, with an optional outline.
void text(cairo_t* cr, const std::string& s, double cx, double cy, double size, Rgb fill,
          const char* family = kLatinBold, double max_width = 1e9, double outline = 0, Rgb outline_colour = kInk,
          bool italic = false) {
  picture_gen::text_at(cr, {family, size, true, italic}, s, cx, cy, 0.5, {fill, outline, outline_colour}, max_width);
}

// ---- song list rows ----

void songlist_panels(const fs::path& out) {
  const std::array<std::string, 14> names = {"Song",       "Ultimate",  "Master", "Extreme", "Advanced",
                                             "Basic",      "DarkPink",  "Pink",   "Brown",   "Purple",
                                             "LightGreen", "LightBlue", "Blue",   "Yellow"};
  const std::array<Rgb, 14> colours = {kWhite,        kWhite,        hex(0xE040D0), hex(0xFF5040), hex(0xC8A070),
                                       hex(0x3A7BFF), hex(0xFFFFFF), hex(0xB0306A), hex(0xFF7FB8), hex(0x8A5A30),
                                       hex(0x6A3CC0), hex(0x70D090), hex(0x70C8F0), hex(0x2850C0)};
  Picture p(850, 1710);
  cairo_t* cr = p.cr;
  // The fixed seed repeats the same veins on each run with the same standard library. The plates
  // share this one generator, so an extra draw in one plate changes the veins of those after it.
  std::mt19937 random(7);
  std::string map = kHeader;
  for (int i = 0; i < 14; ++i) {
    const double y = 114.0 * i;
    // The map rectangle and the clip below describe the same 114 px row, so the two have to change
    // together. Row 13, the last, covers y 1482 to 1596.
    map += entry(names[static_cast<std::size_t>(i)], 0, 114 * i, 850, 114);
    // The clip keeps strokes and veins inside their own row; without it they would run into the
    // neighbouring cell and show up when that one is drawn.
    cairo_save(cr);
    cairo_rectangle(cr, 0, y, 850, 114);
    cairo_clip(cr);
    if (i == 0) {
      // The song plate: white, transparent over its left 37 px, a framed square for the picture.
      rounded_rect(cr, 37, y + 4, 830, 106, 10);
      // The plate reaches x 867 while the clip ends at 850, so its rounded right corners are cut
      // away and the row ends in a straight edge.
      fill_solid(cr, kWhite, 0.96);
      cairo_rectangle(cr, 50, y + 10, 94, 94);
      stroke_solid(cr, 3, kInk);
      fill_rect(cr, 37, y + 108, 813, 2, kCyan, 0.6);
    } else if (i <= 5) {
      // Difficulty plates: opaque over the left 423 px only.
      rounded_rect(cr, 0, y + 2, 423, 110, 10);
      // The gradient spans just the first 60 px; from there to x 423 the plate keeps the last
      // rainbow colour, violet.
      if (i == 1) {
        rainbow_fill(cr, 0, 60);
      } else {
        fill_solid(cr, colours[static_cast<std::size_t>(i)]);
      }
    } else {
      // Colour plates: the box's colour fading into the navy ground, marbled with faint light veins, a
      // white triple arrow near the left end.
      const Rgb c = i == 6 ? hex(0xB0306A) : colours[static_cast<std::size_t>(i)];
      rounded_rect(cr, 0, y + 2, 850, 110, 10);
      fill_vertical(cr, y + 2, y + 112, kNavyTop, kNavyBottom, 1.0, 1.0, true);
      // The tint gets weaker to the right, with alpha 0.95 at x 0, 0.55 at x 382.5 and 0.25 at x
      // 850, so more of the navy below shows towards the right end.
      cairo_pattern_t* tint = cairo_pattern_create_linear(0, 0, 850, 0);
      cairo_pattern_add_color_stop_rgba(tint, 0, c.r, c.g, c.b, 0.95);
      cairo_pattern_add_color_stop_rgba(tint, 0.45, c.r, c.g, c.b, 0.55);
      cairo_pattern_add_color_stop_rgba(tint, 1, c.r, c.g, c.b, 0.25);
      fill_with(cr, tint);
      // A vein takes three random numbers in a fixed order: x, y and line width. It runs 140 px to
      // the right of its start, and the clip cuts what passes x 850. At alpha 0.06 a single vein
      // is faint, and crossings come out brighter.
      for (int k = 0; k < 40; ++k) {
        const double x0 = std::uniform_real_distribution<>(0, 850)(random);
        const double y0 = y + std::uniform_real_distribution<>(4, 110)(random);
        cairo_move_to(cr, x0, y0);
        cairo_curve_to(cr, x0 + 40, y0 - 20, x0 + 80, y0 + 20, x0 + 140, y0);
        cairo_set_line_width(cr, std::uniform_real_distribution<>(1, 3)(random));
        cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
        cairo_stroke(cr);
      }
      rounded_rect(cr, 1, y + 3, 848, 108, 9);
      stroke_solid(cr, 2, c, 0.9);
      fill_rect(cr, 12, y + 108, 838, 2, kCyan, 0.5);
      // Three open chevrons 10 px apart, starting at x 8, 18 and 28 and pointing right; the last
      // tip is at x 40.
      for (int k = 0; k < 3; ++k) {
        const double x0 = 8 + 10 * k;
        cairo_move_to(cr, x0, y + 40);
        cairo_line_to(cr, x0 + 12, y + 57);
        cairo_line_to(cr, x0, y + 74);
        stroke_solid(cr, 4, kWhite, 0.9);
      }
    }
    cairo_restore(cr);
  }
  save(p, out / "select/songlist_panels.png");
  save_text(out / "select/songlist_panels.yaml", map);
}

// Draws five labels in cells of 35 by 20, with ratings 5, 4 and 3 down the left column and 2 and 1
// down the right. The cell at (35, 40) stays empty. Plates are inset by 1 px so that neighbours
// don't touch.
void rating_labels(const fs::path& out) {
  Picture p(70, 60);
  cairo_t* cr = p.cr;
  struct Cell {
    int rating, l, t;
  };
  const std::array<Cell, 5> cells = {{{5, 0, 0}, {4, 0, 20}, {3, 0, 40}, {2, 35, 0}, {1, 35, 20}}};
  std::string map = kHeader;
  for (const Cell& c : cells) {
    rounded_rect(cr, c.l + 1, c.t + 1, 33, 18, 6);
    if (c.rating == 5) {
      rainbow_fill(cr, c.l, c.l + 35);
    } else {
      fill_solid(cr, kNavyTop);
    }
    star(cr, c.l + 10, c.t + 10, 7, 3);
    fill_solid(cr, kGold);
    text(cr, std::to_string(c.rating), c.l + 25, c.t + 10, 14, kWhite, kLatinBold, 12, 1.2);
    // The names are bare digits, which YAML would read as integers, so they pass through
    // quoted_name.
    map += entry(quoted_name(std::to_string(c.rating)), c.l, c.t, 35, 20);
  }
  save(p, out / "select/rating_labels.png");
  save_text(out / "select/rating_labels.yaml", map);
}

// The list draws the whole picture at 0.4 from 34 px above the row's top, over the row above and the title;
// only a small card at the left, between the two rows and left of the rate digits, carries ink.
void achievement_badge(const fs::path& out) {
  Picture p(134, 236);
  cairo_t* cr = p.cr;
  // At 0.4 the card's y range of 62 to 142 becomes 24.8 to 56.8. Counted from 34 px above the row,
  // that is 9.2 px above the row's top to 22.8 px below it. Moving the card here moves it on
  // screen by 0.4 of the distance.
  rounded_rect(cr, 6, 62, 72, 80, 12);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 62, 0, 142);
  cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.55, 0.78);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.85, 0.25, 0.55);
  cairo_set_source(cr, g);
  // The path is preserved because the gold border below strokes the same outline.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  stroke_solid(cr, 5, kGold);
  star(cr, 42, 102, 30, 8, 4);
  fill_solid(cr, kWhite);
  save(p, out / "select/achievement_badge.png");
}

// Puts the empty frame in the upper 18 px and the bar's three pieces in the lower 18 px. The
// pieces meet at x 12 and x 349, and these cuts must agree between the drawing and the map.
void achievement_gauge(const fs::path& out) {
  Picture p(359, 36);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 1, 1, 357, 16, 8);
  set(cr, hex(0x3A4050));
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2, hex(0xA0A8B8));
  // The bar: the left cap, the body, the right cap.
  rounded_rect(cr, 2, 20, 20, 14, 7);
  fill_solid(cr, kGold);
  // The body overlaps both rounded rectangles, so the caps are solid gold where the map cuts them.
  // The left curve ends at x 9, before the cut at 12, and the right one starts at x 350, after the
  // cut at 349. The body looks the same in each of its columns and can therefore be cut or
  // stretched to any width.
  fill_rect(cr, 12, 20, 337, 14, kGold);
  rounded_rect(cr, 339, 20, 18, 14, 7);
  fill_solid(cr, kGold);
  fill_rect(cr, 12, 21, 337, 4, kWhite, 0.35);
  save(p, out / "select/achievement_gauge.png");
  save_text(out / "select/achievement_gauge.yaml",
            kHeader + entry("Frame", 0, 0, 359, 18) + entry("LeftCap", 0, 18, 12, 18) +
                entry("RightCap", 349, 18, 10, 18) + entry("Body", 12, 18, 337, 18));
}

// The sheet is six cells of 51 wide by four rows of 96. The glyphs are drawn once, with the '.' in
// its 22 px cell, and the cell positions come from picture_gen::digit_cells.
void digits51(const fs::path& out) {
  Picture p(306, 384);
  cairo_t* cr = p.cr;
  for (const DigitCell& c : picture_gen::digit_cells(51, 96, 22)) {
    if (c.text == " ") continue;
    // Clipping to the cell stops an outline from leaking into the next digit's rectangle.
    cairo_save(cr);
    cairo_rectangle(cr, c.l, c.t, c.w, 96);
    cairo_clip(cr);
    // text() centres on the ink, which would leave a '.' floating at mid-height. It is therefore
    // placed at y 80 of 96, near the baseline, and drawn at size 40 instead of 78.
    const bool dot = c.text == ".";
    text(cr, c.text, c.l + c.w / 2.0, c.t + (dot ? 80 : 50), dot ? 40 : 78, c.grey ? hex(0x8A90A0) : kWhite, kLatinBold,
         c.w - 4, 3);
    cairo_restore(cr);
  }
  save(p, out / "select/digits51_white.png");
  // The song list reads the '.' 22 wide, the level panel 27 wide: two maps over one picture.
  for (const auto& [name, dot] : {std::pair<std::string, int>{"songlist_digits", 22}, {"level_digits", 27}}) {
    save_text(out / ("select/" + name + ".yaml"), picture_gen::digit_map(51, 96, dot));
  }
}

// Draws three bars 20 px wide, with 2 px of margin on either side, in cells of 24 px; the map
// lists the full cells.
void clear_marks(const fs::path& out) {
  Picture p(72, 58);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 2, 2, 20, 54, 6);
  fill_solid(cr, hex(0xA8D8FF));
  rounded_rect(cr, 26, 2, 20, 54, 6);
  fill_solid(cr, kGold);
  rounded_rect(cr, 50, 2, 20, 54, 6);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 2, 0, 56);
  for (std::size_t i = 0; i < kRainbow.size(); ++i) {
    const Rgb c = kRainbow[i];
    // Mixes the rainbow with white: a channel of 0 becomes 0.6 and a channel of 1 stays 1. The
    // divisor 5.0 is the number of colours minus one and has to follow the size of kRainbow.
    cairo_pattern_add_color_stop_rgb(g, static_cast<double>(i) / 5.0, 0.6 + c.r * 0.4, 0.6 + c.g * 0.4,
                                     0.6 + c.b * 0.4);
  }
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  save(p, out / "select/clear_marks.png");
  save_text(out / "select/clear_marks.yaml", kHeader + entry("Clear", 0, 0, 24, 58) +
                                                 entry("FullCombo", 24, 0, 24, 58) + entry("Excellent", 48, 0, 24, 58));
}

/// The frame around a row: open at the right end, starting 32 px in.
void frame_outline(cairo_t* cr, double y, Rgb outer, Rgb rim, double alpha) {
  // The path lies 7 px inside the cell because the widest stroke is 14 px. The ink thus starts at
  // x 32 and covers y to y + 134 exactly. The right end at 860 is beyond the 850 px picture, which
  // leaves the frame open there.
  const double x0 = 39, y0 = y + 7, x1 = 860, y1 = y + 127, r = 16;
  cairo_new_path(cr);
  cairo_move_to(cr, x1, y0);
  cairo_line_to(cr, x0 + r, y0);
  // The path runs from the top right leftwards, down and back to the right, so both corners turn
  // counter-clockwise and need the negative arc.
  cairo_arc_negative(cr, x0 + r, y0 + r, r, -kPi / 2, -kPi);
  cairo_line_to(cr, x0, y1 - r);
  cairo_arc_negative(cr, x0 + r, y1 - r, r, kPi, kPi / 2);
  cairo_line_to(cr, x1, y1);
  cairo_set_line_width(cr, 14);
  set(cr, rim, alpha);
  // The 14 px rim goes first and the 10 px stroke covers its middle, leaving 2 px of rim on either
  // side.
  cairo_stroke_preserve(cr);
  stroke_solid(cr, 10, outer, alpha);
}

// Stacks two frames of 134 px and a light strip in one picture. The clips keep the frames apart,
// since their ink reaches right up to the shared edge at y 134.
void focus_frame(const fs::path& out) {
  Picture p(850, 282);
  cairo_t* cr = p.cr;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 850, 134);
  cairo_clip(cr);
  frame_outline(cr, 0, kOrange, kViolet, 1.0);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 134, 850, 134);
  cairo_clip(cr);
  frame_outline(cr, 134, hex(0xFFF4D8), hex(0xFFF4D8), 1.0);
  cairo_restore(cr);
  // The light is transparent at both ends and fully white halfway, at x 43.5. It is drawn 8 px
  // high from y 272 inside a map cell that spans 270 to 282, which leaves 2 px clear above and
  // below.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 87, 0);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(g, 0.5, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
  cairo_rectangle(cr, 0, 272, 87, 8);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  save(p, out / "select/focus_frame.png");
  save_text(out / "select/focus_frame.yaml", kHeader + entry("Frame", 0, 0, 850, 134) +
                                                 entry("LightFrame", 0, 134, 850, 134) +
                                                 entry("Light", 0, 270, 87, 12));
}

// ---- panels ----

void speech_bubble(const fs::path& path, const std::string& line1, const std::string& line2, bool ja) {
  Picture p(442, 130);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 4, 4, 434, 104, 22);
  cairo_move_to(cr, 60, 106);
  cairo_line_to(cr, 40, 126);
  cairo_line_to(cr, 90, 106);
  cairo_close_path(cr);
  set(cr, kWhite, 0.95);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 3, kCyan);
  const char* font = ja ? kJapanese : kLatinBold;
  // Both lines are squeezed to 400 px, so longer wording gets narrower instead of running over the
  // 434 px bubble.
  text(cr, line1, 221, 38, 26, kInk, font, 400);
  text(cr, line2, 221, 76, 26, kInk, font, 400);
  save(p, path);
}

// Writes six bubbles, three hints in two languages. The arrays are paired by index, so entry 0
// becomes hint_1_en.png and hint_1_ja.png. A further hint needs both arrays and the loop bound
// raised together.
void hints(const fs::path& out) {
  const std::array<std::array<std::string, 2>, 3> en = {{{"Step twice on the bass pedal", "for the quick config!"},
                                                         {"Bass pedal, twice:", "quick config"},
                                                         {"Kick the bass twice", "to open quick config"}}};
  const std::array<std::array<std::string, 2>, 3> ja = {{{"バスドラムを2回踏むと", "クイック設定が開くよ！"},
                                                         {"バスペダルを2回で", "クイック設定"},
                                                         {"バスを2回踏んで", "クイック設定を開こう"}}};
  for (std::size_t i = 0; i < 3; ++i) {
    speech_bubble(out / ("select/hint_" + std::to_string(i + 1) + "_en.png"), en[i][0], en[i][1], false);
    speech_bubble(out / ("select/hint_" + std::to_string(i + 1) + "_ja.png"), ja[i][0], ja[i][1], true);
  }
}

void level_panel(const fs::path& out, bool ja) {
  Picture p(482, 480);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 0, 0, 482, 480, 12);
  fill_solid(cr, hex(0x2A2370), 0.82);
  const std::array<Rgb, 5> pills = {hex(0x3A7BFF), hex(0xA0A030), hex(0xFF5040), hex(0xFF7FB8), kWhite};
  for (int slot = 0; slot < 5; ++slot) {
    // Slots count upwards from the bottom: slot 0 has its top at 381 and slot 4 at 381 - 372 = 9.
    // The boxes are 86 px high at a pitch of 93, which leaves a gap of 7 px.
    const double top = 381 - 93.0 * slot;
    rounded_rect(cr, 40, top + 6, 120, 86, 8);
    fill_solid(cr, kWhite, 0.15);
    rounded_rect(cr, 70, top + 6, 84, 19, 9);
    if (slot == 4) {
      rainbow_fill(cr, 70, 154);
    } else {
      fill_solid(cr, pills[static_cast<std::size_t>(slot)]);
    }
    rounded_rect(cr, 168, top + 6, 184, 86, 8);
    fill_solid(cr, hex(0x000000), 0.7);
    fill_rect(cr, 176, top + 86, 168, 4, kGold);
    rounded_rect(cr, 358, top + 6, 116, 86, 8);
    fill_solid(cr, hex(0x000000), 0.45);
    fill_rect(cr, 366, top + 86, 100, 4, kGreen);
    text(cr, ja ? "達成率" : "Completion", 300, top + 16, 13, kWhite, ja ? kJapanese : kLatinBold, 90);
    text(cr, ja ? "理論値" : "Ideal", 440, top + 16, 13, kWhite, ja ? kJapanese : kLatinBold, 60);
    rounded_rect(cr, 6, top + 10, 26, 78, 6);
    fill_solid(cr, hex(0x10206A));
  }
  // Two orange triangles mark the top right and bottom left corners. Their outlines are left open
  // because a Cairo fill closes them itself.
  cairo_move_to(cr, 482, 0);
  cairo_line_to(cr, 452, 0);
  cairo_line_to(cr, 482, 30);
  fill_solid(cr, kOrange);
  cairo_move_to(cr, 0, 480);
  cairo_line_to(cr, 30, 480);
  cairo_line_to(cr, 0, 450);
  // No colour is set for this triangle; it takes the source still in force on the context.
  cairo_fill(cr);
  save(p, out / (ja ? "select/level_panel_ja.png" : "select/level_panel_en.png"));
}

// Lays the ranks out in cells of 38 by 36, four to a row, with the last cell of the second row
// left empty. A mark is centred at (19, 18) in its cell.
void rank_marks(const fs::path& out) {
  Picture p(152, 72);
  cairo_t* cr = p.cr;
  struct Mark {
    std::string name;
    int l, t;
    Rgb c;
  };
  const std::array<Mark, 7> marks = {{{"SS", 0, 0, kGold},
                                      {"S", 38, 0, kGold},
                                      {"A", 76, 0, hex(0xFF5040)},
                                      {"B", 114, 0, hex(0x36D6FF)},
                                      {"C", 0, 36, kGreen},
                                      {"D", 38, 36, hex(0xB060FF)},
                                      {"E", 76, 36, hex(0xA0A8B8)}}};
  std::string map = kHeader;
  for (const Mark& m : marks) {
    // The limit of 34 px matters for "SS", which would otherwise be the first to outgrow its 38 px
    // cell.
    text(cr, m.name, m.l + 19, m.t + 18, 30, m.c, kLatinBold, 34, 2.5);
    map += entry(m.name, m.l, m.t, 38, 36);
  }
  save(p, out / "select/rank_marks.png");
  save_text(out / "select/rank_marks.yaml", map);
}

void level_current_frame(const fs::path& out) {
  Picture p(480, 98);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 32, 4, 444, 90, 14);
  cairo_set_line_width(cr, 9);
  set(cr, kViolet);
  cairo_stroke_preserve(cr);
  stroke_solid(cr, 5, kOrange);
  rounded_rect(cr, 2, 14, 30, 70, 6);
  fill_solid(cr, hex(0x10206A));
  cairo_move_to(cr, 10, 36);
  cairo_line_to(cr, 26, 49);
  cairo_line_to(cr, 10, 62);
  fill_solid(cr, kOrange);
  save(p, out / "select/level_current_frame.png");
}

void method_panel(const fs::path& out) {
  for (const bool compact : {false, true}) {
    Picture p(1920, 219);
    cairo_t* cr = p.cr;
    // The compact band starts at x 930 instead of 0. The canvas and everything to the right of
    // that point are the same, so the two pictures line up at the same position.
    const double x0 = compact ? 930 : 0;
    // The band, with a tab hanging from its right end that holds the sort label (1653, 144)–(1890, 174), so
    // that the label sits on the panel rather than over the song list's top row. The stage timer's panel
    // stands on the band above it.
    const auto outline = [&](double inset) {
      // Traces the band from its top left corner clockwise and stops at the bottom left without
      // closing. The inset raises the lower edge and shifts the tab's left side to the right,
      // while the top and right edges stay on the picture's border.
      cairo_new_path(cr);
      cairo_move_to(cr, x0, 0);
      cairo_line_to(cr, 1920, 0);
      cairo_line_to(cr, 1920, 194 - inset);
      cairo_line_to(cr, 1650 + inset, 194 - inset);
      cairo_curve_to(cr, 1628 + inset, 194 - inset, 1622 + inset, 184, 1618 + inset, 172);
      cairo_curve_to(cr, 1612 + inset, 156, 1604, 150 - inset, 1588, 150 - inset);
      cairo_line_to(cr, x0, 150 - inset);
    };
    outline(0);
    cairo_close_path(cr);
    // Opaque: the song list's top row passes under the band and must not show through the icons.
    fill_solid(cr, kNavyTop, 1.0);
    // The inset is half the 3 px line, so the lower rim lies fully on the band. The path stays
    // open here, so no line is drawn down the left end.
    outline(1.5);
    stroke_solid(cr, 3, kCyan, 0.7);
    // The circle reaches y 158, a little below the band's lower edge at 150, so it shows as a
    // bulge there.
    cairo_arc(cr, 1265, 82, 76, 0, 2 * kPi);
    stroke_solid(cr, 5, kGold);
    // This slot leaves 8 px at the sides and 6 px above and below the sort label, so it has to
    // move along with the label's position.
    rounded_rect(cr, 1645, 138, 253, 42, 10);
    fill_solid(cr, hex(0x505868));
    save(p, out / (compact ? "select/method_bg_compact.png" : "select/method_bg_expanded.png"));
  }
  for (const bool ja : {true, false}) {
    Picture p(294, 230);
    cairo_t* cr = p.cr;
    const char* font = ja ? kJapanese : kLatinBold;
    // All songs: headphones.
    cairo_arc(cr, 73, 55, 32, kPi, 2 * kPi);
    // Cairo's y axis points down, so the arc from kPi to 2 * kPi is the upper half of the circle
    // and forms the headband.
    stroke_solid(cr, 7, kWhite);
    rounded_rect(cr, 34, 50, 16, 30, 5);
    rounded_rect(cr, 96, 50, 16, 30, 5);
    fill_solid(cr, kCyan);
    text(cr, ja ? "全曲" : "All Songs", 73, 100, 20, kWhite, font, 140, 2);
    // Rating order: stars and a thumb.
    for (int k = 0; k < 3; ++k) star(cr, 190 + 25 * k, 40, 12, 5);
    fill_solid(cr, kGold);
    rounded_rect(cr, 208, 58, 24, 22, 5);
    fill_solid(cr, kWhite);
    text(cr, ja ? "評価順" : "By Rating", 220, 100, 20, kWhite, font, 140, 2);
    // Find: a magnifier.
    cairo_arc(cr, 66, 160, 22, 0, 2 * kPi);
    stroke_solid(cr, 7, kWhite);
    // The handle starts on the ring at 45 degrees: 22 * 0.707 is about 16, and (66 + 16, 160 + 16)
    // is (82, 176).
    cairo_move_to(cr, 82, 176);
    cairo_line_to(cr, 100, 194);
    cairo_set_line_width(cr, 9);
    cairo_stroke(cr);
    text(cr, ja ? "検索" : "Find", 73, 215, 20, kWhite, font, 140, 2);
    save(p, out / (ja ? "select/method_icons_ja.png" : "select/method_icons_en.png"));
  }
  // One map serves both languages because the cells are the same, 147 by 115. The Japanese line is
  // written into the map as a comment and says that the names must equal the members of
  // SongTreeType, so an entry can't be renamed here alone.
  save_text(out / "select/method_icons.yaml",
            kHeader + "    # 名前は SongTreeType のメンバ名と同じでなければならない。\n" +
                entry("Default", 0, 0, 147, 115) + entry("RatingOrder", 147, 0, 147, 115) +
                entry("Find", 0, 115, 147, 115));
  {
    Picture p(245, 37);
    cairo_t* cr = p.cr;
    rounded_rect(cr, 2, 2, 241, 33, 16);
    // The glow is strongest within 10 px of the centre and fades to nothing 122 px out, which is
    // at the left and right ends of the picture.
    cairo_pattern_t* g = cairo_pattern_create_radial(122, 18, 10, 122, 18, 122);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.6, 1.0, 0.6, 0.9);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.3, 0.9, 0.4, 0.0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    save(p, out / "select/method_flash.png");
  }
  for (const bool ja : {true, false}) {
    // The size equals the label area in method_panel's tab: 1890 - 1653 = 237 and 174 - 144 = 30.
    Picture p(237, 30);
    text(p.cr, ja ? "並び順: 標準" : "Sort: Unsorted", 118, 15, 20, kWhite, ja ? kJapanese : kLatinBold, 225);
    save(p, out / (ja ? "select/sort_label_ja.png" : "select/sort_label_en.png"));
  }
  save_text(out / "select/sort_label.yaml", kHeader + entry("Unsorted", 0, 0, 237, 30));
}

// Scatters 900 random dots over each of two bands of 114 px. The upper band is covered evenly, and
// the lower one thins out below a wave. The fixed seed keeps the pattern the same between runs.
void box_wave(const fs::path& out) {
  Picture p(928, 228);
  cairo_t* cr = p.cr;
  std::mt19937 random(11);
  for (int band = 0; band < 2; ++band) {
    const double top = 114.0 * band;
    for (int k = 0; k < 900; ++k) {
      const double x = std::uniform_real_distribution<>(0, 928)(random);
      double y = std::uniform_real_distribution<>(0, 114)(random);
      if (band == 1) {
        // Thinning towards a wavy lower edge.
        const double edge = 84 + 18 * std::sin(x / 928 * 6 * kPi);
        // The edge swings between y 66 and 102, with three full waves across the width. A dot
        // above it is kept, and one below it survives with a chance of 0.15. A skipped dot draws
        // no radius or alpha from the generator, so changing the edge reshuffles the dots that
        // follow.
        if (y > edge && std::uniform_real_distribution<>(0, 1)(random) > 0.15) continue;
        y = std::min(y, 113.0);
      }
      cairo_arc(cr, x, top + y, std::uniform_real_distribution<>(0.8, 2.6)(random), 0, 2 * kPi);
      cairo_set_source_rgba(cr, 1, 1, 1, std::uniform_real_distribution<>(0.35, 0.95)(random));
      cairo_fill(cr);
    }
  }
  save(p, out / "select/box_wave.png");
  save_text(out / "select/box_wave.yaml", kHeader + entry("Dust", 0, 0, 928, 114) + entry("Wave", 0, 114, 928, 114));
}

void updating_songlist(const fs::path& out) {
  Picture p(400, 300);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 6, 6, 388, 288, 20);
  set(cr, kWhite);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 8, kGreen);
  text(cr, "Updating", 200, 115, 56, hex(0x18A040));
  text(cr, "Songlist...", 200, 190, 56, hex(0x18A040));
  save(p, out / "select/updating_songlist.png");
}

// Makes a palette of four flat, opaque 8 by 8 blocks. A block holds a single grey, so it can be
// stretched over an area of any size.
void bottom_bar(const fs::path& out) {
  Picture p(16, 16);
  cairo_t* cr = p.cr;
  const auto cell = [&](int x, int y, double v) {
    cairo_rectangle(cr, x, y, 8, 8);
    cairo_set_source_rgba(cr, v / 255.0, v / 255.0, v / 255.0, 1.0);
    cairo_fill(cr);
  };
  cell(0, 0, 18);
  cell(8, 0, 31);
  cell(0, 8, 0);
  cell(8, 8, 255);
  save(p, out / "select/bottom_bar_colors.png");
  save_text(out / "select/bottom_bar_colors.yaml", kHeader + entry("SortTabTop", 0, 0, 8, 8) +
                                                       entry("SortTabBottom", 8, 0, 8, 8) + entry("Black", 0, 8, 8, 8) +
                                                       entry("White", 8, 8, 8, 8));
}

void loop_section(const fs::path& out) {
  for (const bool ja : {true, false}) {
    Picture p(360, 81);
    cairo_t* cr = p.cr;
    // The left side is slanted: the top edge starts at x 30 and the bottom edge at x 2.
    cairo_move_to(cr, 30, 2);
    cairo_line_to(cr, 356, 2);
    cairo_line_to(cr, 356, 79);
    cairo_line_to(cr, 2, 79);
    cairo_close_path(cr);
    fill_solid(cr, kOrange);
    // Leaving out 0.3 radians on either side of angle 0 opens the ring by about 34 degrees at its
    // right.
    cairo_arc(cr, 58, 40, 16, 0.3, 2 * kPi - 0.3);
    stroke_solid(cr, 5, kWhite);
    const char* font = ja ? kJapanese : kLatinBold;
    // Centred on 215 and at most 260 wide, the text stays within x 85 to 345, clear of the ring,
    // which ends near x 77.
    text(cr, ja ? "ループ区間が" : "The loop section", 215, 26, 22, kWhite, font, 260);
    text(cr, ja ? "設定されています。" : "is set.", 215, 56, 22, kWhite, font, 260);
    save(p, out / (ja ? "select/loop_section_ja.png" : "select/loop_section_en.png"));
  }
}

void preview_back(const fs::path& out) {
  {
    Picture p(690, 690);
    cairo_t* cr = p.cr;
    cairo_arc(cr, 345, 345, 330, 0, 2 * kPi);
    stroke_solid(cr, 14, kViolet, 0.8);
    cairo_arc(cr, 345, 345, 305, 0, 2 * kPi);
    stroke_solid(cr, 4, kCyan, 0.7);
    // The 24 ticks stand 15 degrees apart, between the cyan circle at radius 305 and the violet
    // one at 330. They are collected in one path and stroked together after the loop.
    for (int k = 0; k < 24; ++k) {
      const double a = k * kPi / 12;
      cairo_move_to(cr, 345 + 312 * std::cos(a), 345 + 312 * std::sin(a));
      cairo_line_to(cr, 345 + 326 * std::cos(a), 345 + 326 * std::sin(a));
    }
    stroke_solid(cr, 6, kGold);
    save(p, out / "select/ring.png");
  }
  for (const auto& [name, w, h] :
       {std::tuple<std::string, int, int>{"speakers_right", 172, 251}, {"speakers_left", 191, 252}}) {
    Picture p(w, h);
    cairo_t* cr = p.cr;
    rounded_rect(cr, 4, 4, w - 8, h - 8, 40);
    fill_solid(cr, kViolet, 0.85);
    for (int k = 0; k < 3; ++k) {
      // The three cones are centred across the width at y 50, 125 and 200. The lowest ends at 232,
      // so they fit both heights, 251 and 252.
      const double cx = w / 2.0, cy = 50 + 75.0 * k;
      cairo_arc(cr, cx, cy, 32, 0, 2 * kPi);
      fill_solid(cr, hex(0x9098A8));
      cairo_arc(cr, cx, cy, 14, 0, 2 * kPi);
      fill_solid(cr, hex(0x404858));
    }
    save(p, out / ("select/" + name + ".png"));
  }
}

// Draws a narrow panel with two gauge slots side by side. The slot rectangles are repeated in the
// map below, so a change to one needs the same change in the other.
void clear_meter_panel(const fs::path& out) {
  Picture p(47, 479);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 1, 1, 45, 477, 8);
  fill_solid(cr, hex(0x4A2C90));
  cairo_rectangle(cr, 18, 12, 8, 458);
  fill_rect(cr, 28, 12, 8, 458, hex(0x0A0A18));
  cairo_save(cr);
  // Moving the origin before rotating puts the text's centre at (9, 40). The quarter turn makes it
  // read from bottom to top, so the limit of 60 applies along the panel's height. The restore is
  // needed to bring later drawing back to upright coordinates.
  cairo_translate(cr, 9, 40);
  cairo_rotate(cr, -kPi / 2);
  text(cr, "End", 0, 0, 12, kWhite, kLatinBold, 60);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, 9, 430);
  cairo_rotate(cr, -kPi / 2);
  text(cr, "Start", 0, 0, 12, kWhite, kLatinBold, 60);
  cairo_restore(cr);
  // The second move_to starts a separate triangle in the same path, so one fill paints both left
  // corners.
  cairo_move_to(cr, 2, 2);
  cairo_line_to(cr, 14, 2);
  cairo_line_to(cr, 2, 14);
  cairo_move_to(cr, 2, 477);
  cairo_line_to(cr, 14, 477);
  cairo_line_to(cr, 2, 465);
  fill_solid(cr, kOrange);
  save(p, out / "select/clear_meter_panel.png");
  save_text(out / "select/clear_meter_panel.yaml",
            kHeader + entry("BestGauge", 18, 12, 8, 458) + entry("IdealGauge", 28, 12, 8, 458));
}

}  // namespace

// The steps don't depend on each other's output and can run in any order. A failure doesn't stop
// the later ones; g_ok is checked at the end and gives exit code 1, while a wrong argument count
// gives 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  songlist_panels(out);
  rating_labels(out);
  achievement_badge(out);
  achievement_gauge(out);
  digits51(out);
  clear_marks(out);
  focus_frame(out);
  hints(out);
  level_panel(out, true);
  level_panel(out, false);
  rank_marks(out);
  level_current_frame(out);
  method_panel(out);
  box_wave(out);
  updating_songlist(out);
  bottom_bar(out);
  loop_section(out);
  preview_back(out);
  clear_meter_panel(out);
  if (!g_ok) std::fprintf(stderr, "song selection picture generation failed\n");
  return g_ok ? 0 : 1;
}
