// Draws the play screen's lane pictures with Cairo and Pango, and writes their rectangle maps: chips of both
// play modes, lane frames and flashes, bar numbers, judgement words and digits, the judgement panel, hit
// bursts, the drum kit with the hit bar, the Gamers pads, the foot markers and the fast-forward mark.
// Usage: zorvan_play_lanes_pictures_gen <output folder>   → play/*.png, play/*.yaml, contact/play_lanes.png
//
// The game's look: lane colours for anything tied to a pad, bright fills with a darker rim and a small top
// highlight so chips read at a glance over the dark lanes, white type with a dark outline, gold highlights.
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
#include <utility>
#include <string>
#include <vector>

#include "cairo_picture.hpp"

namespace fs = std::filesystem;

namespace {

using namespace picture_gen;

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
const Rgb kWhite = {1, 1, 1};
const Rgb kBlack = {0, 0, 0};
Rgb darker(Rgb c, double t = 0.45) { return mix(c, kBlack, t); }
Rgb lighter(Rgb c, double t = 0.55) { return mix(c, kWhite, t); }

// Lane colours, by display lane value (0 Unknown … 9 RightCymbal).
enum Lane { Unknown, LeftCymbal, HiHat, LeftFoot, Snare, Bass, Tom1, Tom2, Tom3, RightCymbal };
const std::array<const char*, 10> kLaneNames = {"Unknown", "LeftCymbal", "HiHat", "LeftFoot", "Snare",
                                                "Bass",    "Tom1",       "Tom2",  "Tom3",     "RightCymbal"};
const std::array<Rgb, 10> kLaneColour = {hex(0x808080), hex(0xFF4FA0), hex(0x00C8FF), hex(0xB070FF), hex(0xFFD400),
                                         hex(0xE8E8FF), hex(0x30E060), hex(0xFF5040), hex(0xFF9020), hex(0x40A0FF)};

/// Every picture written, for the contact sheet.
std::vector<fs::path> g_written;

// Saves and remembers the file for the contact sheet.
void save_picture(Picture& p, const fs::path& path) {
  picture_gen::save(p, path);
  g_written.push_back(path);
}

/// A soft radial glow of `colour` centred on (cx, cy), `rx` × `ry`, strongest `alpha` in the middle.
void soft_glow(cairo_t* cr, double cx, double cy, double rx, double ry, Rgb colour, double alpha) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(p, 0, colour.r, colour.g, colour.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, 0.45, colour.r, colour.g, colour.b, alpha * 0.45);
  cairo_pattern_add_color_stop_rgba(p, 1, colour.r, colour.g, colour.b, 0);
  cairo_set_source(cr, p);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

/// The chip look: a rounded bar in the lane colour, a darker rim and a light top highlight.
void chip_body(cairo_t* cr, double x, double y, double w, double h, Rgb colour, double radius) {
  rounded_rect(cr, x, y, w, h, radius);
  fill_vertical(cr, y, y + h, lighter(colour, 0.25), darker(colour, 0.2), 1, 1, true);
  stroke_solid(cr, std::max(1.0, std::min(w, h) * 0.12), darker(colour, 0.55));
  rounded_rect(cr, x + w * 0.08, y + h * 0.12, w * 0.84, h * 0.28, radius * 0.5);
  fill_solid(cr, kWhite, 0.55);
}

// ---- text ----

/// Text centred on (cx, cy) by its ink, squeezed into `max_width`, filled with `fill` (a vertical gradient to
/// `fill_bottom`), outlined `outline` pixels in `outline_colour`.
void label(cairo_t* cr, const std::string& text, double size, double cx, double cy, Rgb fill, Rgb fill_bottom,
           double outline, double max_width, Rgb outline_colour = kInk, const char* family = kLatinBold) {
  picture_gen::text_at(cr, {family, size, true}, text, cx, cy, 0.5,
                       {fill, outline, outline_colour, 1.0, true, fill_bottom}, max_width);
}

// ---- rectangle maps ----

const std::string kHeader = "# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\n";
const std::string kLaneComment = "# 各 Name は 表示レーン種別 列挙子の名前 であること。\n";

// ---- Drummers chips ----

struct Strip {
  const char* name;
  int left, width;
  Lane lane;
};

void drum_chips(const fs::path& out) {
  Picture p(512, 1024);
  cairo_t* cr = p.cr;
  // The long bars: 49 frames, each 18 rows starting 15 rows below the one before; the three rows a frame
  // shares with the next, and the three columns a strip shares with its neighbour, stay empty.
  const std::array<Strip, 6> strips = {{{"Bass", 0, 87, Bass},
                                        {"HiHat", 84, 69, HiHat},
                                        {"Snare", 150, 70, Snare},
                                        {"Tom1", 217, 70, Tom1},
                                        {"Tom2", 284, 69, Tom2},
                                        {"Tom3", 350, 70, Tom3}}};
  for (const Strip& s : strips) {
    const double x = s.left + 3, w = s.width - 6;
    // A halo in the lane colour over the whole strip: the rows frames share are the same in both, and the
    // bar reads thicker over the dark lanes.
    fill_rect(cr, x, 0, w, 738, kLaneColour[s.lane], 0.35);
    for (int k = 0; k < 49; ++k) {
      const double y = 15.0 * k + 3, h = 12;
      cairo_save(cr);
      cairo_rectangle(cr, s.left + 3, y, s.width - 6, h);
      cairo_clip(cr);
      chip_body(cr, x, y, w, h, kLaneColour[s.lane], 4);
      // A light sweeping along the bar over the 49 frames.
      const double sweep = x + w * k / 48.0;
      soft_glow(cr, sweep, y + h / 2, w * 0.16, h, kWhite, 0.75);
      cairo_restore(cr);
    }
  }
  // Cymbals (181 × 69 cells): a chevron bar with a mark by kind, 104 px wide in the middle of its cell. The chips
  // are drawn 1.2 times as large on the lane's centre: the right cymbal's then ends at x 1352, short of the
  // clear meter's panel (x 1356), which would cover a wider chip.
  const auto cymbal = [&](int l, int t, Lane lane, int kind) {
    const Rgb c = kLaneColour[lane];
    const double cx = l + 90.5, cy = t + 34.5;
    cairo_save(cr);
    cairo_move_to(cr, cx - 52, cy);
    cairo_line_to(cr, cx - 38, cy - 14);
    cairo_line_to(cr, cx + 38, cy - 14);
    cairo_line_to(cr, cx + 52, cy);
    cairo_line_to(cr, cx + 38, cy + 14);
    cairo_line_to(cr, cx - 38, cy + 14);
    cairo_close_path(cr);
    fill_vertical(cr, cy - 14, cy + 14, lighter(c, 0.3), darker(c, 0.15), 1, 1, true);
    stroke_solid(cr, 3, darker(c, 0.6));
    set(cr, kWhite, 0.6);
    cairo_rectangle(cr, cx - 34, cy - 10, 68, 5);
    cairo_fill(cr);
    set(cr, kInk, 0.85);
    cairo_set_line_width(cr, 3);
    if (kind == 1) {  // ride: a ring
      cairo_arc(cr, cx, cy + 2, 8, 0, 2 * kPi);
      cairo_stroke(cr);
    } else if (kind == 2) {  // china: turned-up ends
      cairo_move_to(cr, cx - 14, cy - 4);
      cairo_line_to(cr, cx, cy + 7);
      cairo_line_to(cr, cx + 14, cy - 4);
      cairo_stroke(cr);
    } else if (kind == 3) {  // splash: a star burst
      for (int i = 0; i < 4; ++i) {
        const double a = i * kPi / 4;
        cairo_move_to(cr, cx - 9 * std::cos(a), cy + 2 - 9 * std::sin(a));
        cairo_line_to(cr, cx + 9 * std::cos(a), cy + 2 + 9 * std::sin(a));
      }
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  };
  cymbal(0, 955, LeftCymbal, 0);
  cymbal(191, 955, RightCymbal, 0);
  cymbal(0, 748, LeftCymbal, 1);
  cymbal(181, 748, RightCymbal, 1);
  cymbal(0, 886, LeftCymbal, 2);
  cymbal(181, 886, RightCymbal, 2);
  cymbal(0, 817, LeftCymbal, 3);
  cymbal(181, 817, RightCymbal, 3);
  // Small marks (75 × 69).
  const auto mark = [&](int l, int t, int w, Lane lane, const std::function<void(double, double)>& symbol) {
    const Rgb c = kLaneColour[lane];
    chip_body(cr, l + 5, t + 22, w - 10, 25, c, 6);
    set(cr, kInk, 0.9);
    cairo_set_line_width(cr, 3.5);
    symbol(l + w / 2.0, t + 34.5);
  };
  mark(362, 886, 75, HiHat, [&](double x, double y) {  // open hi-hat: a ring
    cairo_arc(cr, x, y, 8, 0, 2 * kPi);
    cairo_stroke(cr);
  });
  mark(437, 886, 75, HiHat, [&](double x, double y) {  // half open: half a ring
    cairo_arc(cr, x, y, 8, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_arc(cr, x, y, 8, -kPi / 2, kPi / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  mark(362, 955, 75, LeftFoot, [&](double x, double y) {  // pedal: a chevron down
    cairo_move_to(cr, x - 12, y - 5);
    cairo_line_to(cr, x, y + 6);
    cairo_line_to(cr, x + 12, y - 5);
    cairo_stroke(cr);
  });
  mark(362, 817, 75, Snare, [&](double x, double y) {  // rim: two bars
    cairo_rectangle(cr, x - 14, y - 6, 5, 12);
    cairo_rectangle(cr, x + 9, y - 6, 5, 12);
    cairo_fill(cr);
  });
  mark(437, 817, 75, Snare, [&](double x, double y) {  // ghost: a dot in brackets
    cairo_arc(cr, x, y, 4, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, x, y, 11, 2.3, 3.98);
    cairo_stroke(cr);
    cairo_arc(cr, x, y, 11, -0.84, 0.84);
    cairo_stroke(cr);
  });
  const auto cross = [&](double x, double y) {
    cairo_move_to(cr, x - 8, y - 8);
    cairo_line_to(cr, x + 8, y + 8);
    cairo_move_to(cr, x + 8, y - 8);
    cairo_line_to(cr, x - 8, y + 8);
    cairo_stroke(cr);
  };
  mark(362, 748, 75, LeftCymbal, cross);
  mark(437, 748, 75, RightCymbal, cross);
  mark(423, 679, 89, Snare, [&](double x, double y) {  // open rim: a long bar
    cairo_rectangle(cr, x - 20, y - 3, 40, 6);
    cairo_fill(cr);
  });
  // Bass foot marks (44 × 46): a foot pointing at its pedal.
  const auto foot_mark = [&](int l, bool left) {
    const double cx = l + 22, cy = 633 + 23;
    cairo_arc(cr, cx, cy, 19, 0, 2 * kPi);
    fill_vertical(cr, cy - 19, cy + 19, lighter(kLaneColour[Bass], 0.3), kLaneColour[Bass], 1, 1, true);
    stroke_solid(cr, 3, darker(kLaneColour[left ? LeftFoot : Bass], 0.5));
    label(cr, left ? "L" : "R", 22, cx, cy, kInk, kInk, 0, 40, kInk);
  };
  foot_mark(423, true);
  foot_mark(467, false);
  save_picture(p, out / "play/drum_chip.png");

  std::string map = kHeader + "# 各 Name は 表示チップ種別 列挙子の名前であること。\nRectangleMap:\n";
  struct E {
    const char* name;
    int l, t, w, h;
    bool long_strip;
  };
  const std::vector<E> entries = {
      {"Unknown", 0, 0, 0, 0, false},
      {"LeftCymbal", 0, 955, 181, 69, false},
      {"RightCymbal", 191, 955, 181, 69, false},
      {"HiHat", 84, 0, 69, 738, true},
      {"HiHatOpen", 362, 886, 75, 69, false},
      {"HiHatHalfOpen", 437, 886, 75, 69, false},
      {"HiHatFoot", 362, 955, 75, 69, false},
      {"Snare", 150, 0, 70, 738, true},
      {"SnareOpenRim", 423, 679, 89, 69, false},
      {"SnareClosedRim", 362, 817, 75, 69, false},
      {"SnareGhost", 437, 817, 75, 69, false},
      {"Bass", 0, 0, 87, 738, true},
      {"LeftBass", 0, 0, 87, 738, true},
      {"Tom1", 217, 0, 70, 738, true},
      {"Tom1Rim", 362, 817, 75, 69, false},
      {"Tom2", 284, 0, 69, 738, true},
      {"Tom2Rim", 362, 817, 75, 69, false},
      {"Tom3", 350, 0, 70, 738, true},
      {"Tom3Rim", 362, 817, 75, 69, false},
      {"LeftRide", 0, 748, 181, 69, false},
      {"RightRide", 181, 748, 181, 69, false},
      {"LeftRideCup", 0, 748, 181, 69, false},
      {"RightRideCup", 181, 748, 181, 69, false},
      {"LeftChina", 0, 886, 181, 69, false},
      {"RightChina", 181, 886, 181, 69, false},
      {"LeftSplash", 0, 817, 181, 69, false},
      {"RightSplash", 181, 817, 181, 69, false},
      {"LeftCymbalMute", 362, 748, 75, 69, false},
      {"RightCymbalMute", 437, 748, 75, 69, false},
      {"Part", 0, 0, 0, 0, false},
      {"Beat", 0, 0, 0, 0, false},
  };
  for (const E& e : entries) {
    if (e.long_strip) map += "    # long: 49 frames 18 high, each 15 below the one before (3 rows shared)\n";
    map += entry(e.name, e.l, e.t, e.w, e.h);
  }
  map += "    # 以下は 表示チップ種別 にはない。\n";
  map += entry("LeftBassMark", 423, 633, 44, 46) + entry("RightBassMark", 467, 633, 44, 46);
  save_text(out / "play/drum_chip.yaml", map);
}

// ---- Gamers chips ----

struct Column {
  Lane lane;
  int x, w;
};
const std::array<Column, 9> kGamersChipColumns = {{{LeftCymbal, 0, 98},
                                                   {HiHat, 102, 71},
                                                   {LeftFoot, 176, 74},
                                                   {Snare, 255, 83},
                                                   {Bass, 346, 92},
                                                   {Tom1, 442, 72},
                                                   {Tom2, 517, 72},
                                                   {Tom3, 593, 72},
                                                   {RightCymbal, 669, 98}}};

void drum_chips_gamers(const fs::path& out) {
  Picture p(770, 302);
  cairo_t* cr = p.cr;
  for (const Column& c : kGamersChipColumns) {
    const Rgb colour = kLaneColour[c.lane];
    // Body: a bevelled tile with a band across its middle (the chip's time is its centre line).
    chip_body(cr, c.x + 2, 30, c.w - 4, 38, colour, 6);
    set(cr, kWhite, 0.9);
    cairo_rectangle(cr, c.x + 6, 47, c.w - 12, 4);
    cairo_fill(cr);
    // Back: a soft glow in the lane colour.
    soft_glow(cr, c.x + c.w / 2.0, 102 + 49, c.w * 0.5, 40, lighter(colour, 0.2), 0.85);
    // Another: a flat tile (not drawn at present).
    rounded_rect(cr, c.x + 4, 204 + 32, c.w - 8, 34, 4);
    fill_solid(cr, colour);
  }
  save_picture(p, out / "play/drum_chip_gamers.png");
  std::string map = kHeader + kLaneComment + "RectangleMap:\n" + entry("Unknown", 0, 0, 0, 0);
  for (const Column& c : kGamersChipColumns) map += entry(kLaneNames[c.lane], c.x, 0, c.w, 98);
  map += entry("Unknown_Back", 0, 0, 0, 0);
  for (const Column& c : kGamersChipColumns) map += entry(std::string(kLaneNames[c.lane]) + "_Back", c.x, 102, c.w, 98);
  map += "    # 今は使用しない。\n" + entry("Unknown_Another", 0, 0, 0, 0);
  for (const Column& c : kGamersChipColumns) {
    map += entry(std::string(kLaneNames[c.lane]) + "_Another", c.x, 204, c.w, 98);
  }
  save_text(out / "play/drum_chip_gamers.yaml", map);
}

// ---- lane frames ----

void lane_frame(const fs::path& out) {
  Picture p(33, 8);
  cairo_set_antialias(p.cr, CAIRO_ANTIALIAS_NONE);
  // Cells in the list's order: Unknown, LeftCymbal, HiHat, LeftFoot, Snare, Tom1, Bass, Tom2, Tom3, RightCymbal.
  const std::array<Lane, 10> order = {Unknown, LeftCymbal, HiHat, LeftFoot, Snare, Tom1, Bass, Tom2, Tom3, RightCymbal};
  std::string map = kHeader + kLaneComment + "RectangleMap:\n";
  for (std::size_t i = 0; i < order.size(); ++i) {
    cairo_rectangle(p.cr, 3.0 * i, 0, 3, 8);
    if (order[i] == Unknown) {
      set(p.cr, kBlack, 0);
    } else {
      set(p.cr, kLaneColour[order[i]]);
    }
    cairo_fill(p.cr);
    map += entry(kLaneNames[order[i]], static_cast<int>(3 * i), 0, 3, 8);
  }
  cairo_rectangle(p.cr, 30, 0, 3, 8);
  set(p.cr, kBlack);
  cairo_fill(p.cr);
  map += "    # 背景となる黒\n" + entry("Black", 30, 0, 3, 8);
  save_picture(p, out / "play/lane_frame.png");
  save_text(out / "play/lane_frame.yaml", map);
}

/// The Gamers columns of a layout, measured from the lane area's left edge.
std::array<Column, 9> gamers_columns(char layout) {
  Column foot{LeftFoot, 183, 74}, snare{Snare, 260, 83}, bass{Bass, 427, 92}, tom1{Tom1, 346, 72};
  if (layout == 'b') foot.x = 269, snare.x = 183, bass.x = 352, tom1.x = 447;
  if (layout == 'c') bass.x = 352, tom1.x = 447;
  if (layout == 'd') foot.x = 344, snare.x = 183, tom1.x = 269;
  return {{{LeftCymbal, 3, 98},
           {HiHat, 109, 71},
           foot,
           snare,
           bass,
           tom1,
           {Tom2, 522, 72},
           {Tom3, 597, 72},
           {RightCymbal, 677, 98}}};
}

void lane_gamers(const fs::path& out) {
  for (const char layout : {'a', 'b', 'c', 'd'}) {
    const auto columns = gamers_columns(layout);
    {
      Picture frame(778, 1080);
      cairo_t* cr = frame.cr;
      for (const Column& c : columns) {
        rounded_rect(cr, c.x + 0.5, -4, c.w - 1, 942.5, 3);
        stroke_solid(cr, 1.5, lighter(kLaneColour[c.lane], 0.5), 0.55);
      }
      // The pads' floor.
      fill_rect(cr, 0, 938, 778, 2, kCyan, 0.6);
      save_picture(frame, out / ("play/lane_gamers_frame_" + std::string(1, layout) + ".png"));
    }
    {
      Picture pattern(778, 1080);
      cairo_t* cr = pattern.cr;
      for (const Column& c : columns) {
        const Rgb colour = kLaneColour[c.lane];
        cairo_rectangle(cr, c.x, 0, c.w, 938);
        fill_vertical(cr, 0, 938, colour, colour, 0.02, 0.16);
        // Faint diagonal hatching: a texture that tells the columns apart without drawing the eye.
        cairo_save(cr);
        cairo_rectangle(cr, c.x, 0, c.w, 938);
        cairo_clip(cr);
        cairo_set_line_width(cr, 2);
        for (int y = -c.w; y < 938; y += 24) {
          cairo_move_to(cr, c.x, y + c.w);
          cairo_line_to(cr, c.x + c.w, y);
        }
        set(cr, colour, 0.05);
        cairo_stroke(cr);
        cairo_restore(cr);
      }
      save_picture(pattern, out / ("play/lane_gamers_pattern_" + std::string(1, layout) + ".png"));
    }
  }
}

// ---- bar numbers ----

void bar_digits(const fs::path& out) {
  Picture p(256, 256);
  std::string map = kHeader + "RectangleMap:\n";
  for (int d = 0; d < 10; ++d) {
    const int l = 48 * (d % 5), t = 64 * (d / 5);
    label(p.cr, std::to_string(d), 54, l + 24, t + 32, kWhite, hex(0xD8E4FF), 3, 44);
    map += entry(quoted_name(std::to_string(d)), l, t, 48, 64);
  }
  save_picture(p, out / "play/bar_digits.png");
  save_text(out / "play/bar_digits.yaml", map);
}

// ---- judgements ----

struct Word {
  const char* name;
  const char* text;
  Rgb top, bottom;
};
const std::array<Word, 5> kWords = {{{"Perfect", "PERFECT", hex(0xFFF27A), hex(0xFFB800)},
                                     {"Great", "GREAT", hex(0x9DFF8A), hex(0x22C43A)},
                                     {"Good", "GOOD", hex(0xB8ECFF), hex(0x33A8FF)},
                                     {"Ok", "OK", hex(0xE2B8FF), hex(0x9A4DFF)},
                                     {"Miss", "MISS", hex(0xFFC2DC), hex(0xFF4F98)}}};

void judge_words(const fs::path& out) {
  Picture p(168, 320);
  cairo_t* cr = p.cr;
  std::string map = kHeader + "# 各 Name は 判定種別 列挙子の名前であること。\nRectangleMap:\n";
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    const double top = 42.0 * i;
    label(cr, kWords[i].text, 31, 72, top + 21, kWords[i].top, kWords[i].bottom, 3.5, 134);
    map += entry(kWords[i].name, 0, static_cast<int>(top), 144, 42);
  }
  // The Perfect beam: a thin white-gold light, brightest along its axis. It spins about the word's centre and
  // lies nearly level over the word, so it is dark along its middle 157 px (wider than the word): two rays
  // leave the word's ends instead of a line striking through it.
  cairo_pattern_t* beam = cairo_pattern_create_linear(154, 0, 162, 0);
  cairo_pattern_add_color_stop_rgba(beam, 0, kGold.r, kGold.g, kGold.b, 0);
  cairo_pattern_add_color_stop_rgba(beam, 0.5, 1, 1, 0.9, 1);
  cairo_pattern_add_color_stop_rgba(beam, 1, kGold.r, kGold.g, kGold.b, 0);
  cairo_pattern_t* rays = cairo_pattern_create_linear(0, 0, 0, 315);
  for (const auto& [at, alpha] :
       {std::pair{0.0, 0.0}, std::pair{0.12, 1.0}, std::pair{0.22, 1.0}, std::pair{0.25, 0.0}, std::pair{0.75, 0.0},
        std::pair{0.78, 1.0}, std::pair{0.88, 1.0}, std::pair{1.0, 0.0}}) {
    cairo_pattern_add_color_stop_rgba(rays, at, 0, 0, 0, alpha);
  }
  cairo_save(cr);
  cairo_rectangle(cr, 154, 0, 8, 315);
  cairo_clip(cr);
  cairo_set_source(cr, beam);
  cairo_mask(cr, rays);
  cairo_restore(cr);
  cairo_pattern_destroy(rays);
  cairo_pattern_destroy(beam);
  map += "    # 以下は 判定種別 にはない。\n" + entry("PERFECT光", 154, 0, 8, 315);
  save_picture(p, out / "play/judge_words.png");
  save_text(out / "play/judge_words.yaml", map);
}

void judge_digits(const fs::path& out) {
  Picture p(128, 128);
  cairo_t* cr = p.cr;
  std::string map = kHeader + "RectangleMap:\n";
  label(cr, "FAST", 17, 22.5, 64 + 9.5, hex(0x9AD8FF), hex(0x3D8BFF), 2, 43);
  label(cr, "SLOW", 17, 22.5, 83 + 9.5, hex(0xFFB0A8), hex(0xFF4A3D), 2, 43);
  map += entry("Fast", 0, 64, 45, 19) + entry("Slow", 0, 83, 45, 19);
  const std::string glyphs = "0123456789?-";
  struct Colour {
    const char* name;
    int ox, oy;
    Rgb top, bottom;
  };
  for (const Colour& c :
       {Colour{"red", 0, 0, hex(0xFFB0A8), hex(0xFF4A3D)}, Colour{"yellow", 64, 0, hex(0xFFF6A0), hex(0xFFD000)},
        Colour{"blue", 64, 64, hex(0x9AD8FF), hex(0x3D8BFF)}}) {
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const int l = c.ox + 15 * static_cast<int>(i % 4), t = c.oy + 19 * static_cast<int>(i / 4);
      label(cr, std::string(1, glyphs[i]), 17, l + 7.5, t + 9.5, c.top, c.bottom, 1.6, 12);
      map += entry(quoted_name(std::string(1, glyphs[i]) + "_" + c.name), l, t, 15, 19);
    }
  }
  save_picture(p, out / "play/judge_digits.png");
  save_text(out / "play/judge_digits.yaml", map);
}

void judge_params_panel(const fs::path& out) {
  Picture p(248, 221);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 1, 1, 246, 219, 9);
  fill_vertical(cr, 0, 221, kNavyTop, kNavyBottom, 0.92, 0.92, true);
  stroke_solid(cr, 2, kWhite, 0.35);
  label(cr, "JUDGEMENT", 15, 124, 15, kGold, hex(0xE0A020), 1.5, 200);
  struct Row {
    const char* name;
    const char* text;
    int y;
    Rgb colour;
  };
  const std::array<Row, 6> rows = {{{"Perfect", "Perfect", 32, kWords[0].bottom},
                                    {"Great", "Great", 62, kWords[1].bottom},
                                    {"Good", "Good", 93, kWords[2].bottom},
                                    {"Ok", "Ok", 124, kWords[3].bottom},
                                    {"Miss", "Miss", 155, kWords[4].bottom},
                                    {"MaxCombo", "Max Combo", 186, kGold}}};
  std::string map = kHeader + "RectangleMap:\n";
  for (const Row& r : rows) {
    label(cr, r.text, 16, 60, r.y + 11.5, lighter(r.colour, 0.3), r.colour, 1.5, 104);
    for (const int x : {120, 192}) {
      rounded_rect(cr, x - 2, r.y - 1, 52, 25, 4);
      fill_solid(cr, kBlack, 0.7);
    }
    map += entry(std::string(r.name) + "Num", 120, r.y, 48, 23) + entry(std::string(r.name) + "Rate", 192, r.y, 48, 23);
  }
  save_picture(p, out / "play/judge_params_panel.png");
  save_text(out / "play/judge_params_panel.yaml", map);
}

// ---- hit bursts and lane lights ----

/// The 3 × 3 grid of the chip flash, by lane: (column, row).
const std::array<std::pair<Lane, std::pair<int, int>>, 9> kFlashGrid = {{{LeftCymbal, {0, 0}},
                                                                         {HiHat, {1, 0}},
                                                                         {LeftFoot, {2, 0}},
                                                                         {Snare, {0, 1}},
                                                                         {Bass, {1, 1}},
                                                                         {Tom1, {2, 1}},
                                                                         {Tom2, {0, 2}},
                                                                         {Tom3, {1, 2}},
                                                                         {RightCymbal, {2, 2}}}};

void chip_flash(const fs::path& out) {
  Picture p(1584, 1800);
  cairo_t* cr = p.cr;
  std::string map =
      kHeader + "# 各 Name は 表示レーン種別 列挙子の名前であること。\nRectangleMap:\n" + entry("Unknown", 0, 0, 0, 0);
  for (const auto& [lane, cell] : kFlashGrid) {
    const Rgb colour = kLaneColour[lane];
    const double x = 400.0 * cell.first, y = 300.0 * cell.second;
    // Flash: a bright radial light, white at the heart.
    soft_glow(cr, x + 200, y + 150, 195, 145, colour, 0.9);
    soft_glow(cr, x + 200, y + 150, 90, 60, lighter(colour, 0.7), 1.0);
    // Second picture: an eight-pointed star.
    cairo_save(cr);
    cairo_translate(cr, x + 200, y + 900 + 150);
    cairo_new_path(cr);
    for (int i = 0; i < 16; ++i) {
      const double a = i * kPi / 8;
      const double r = i % 2 == 0 ? 140 : 38;
      cairo_line_to(cr, r * std::cos(a), r * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* star = cairo_pattern_create_radial(0, 0, 0, 0, 0, 140);
    cairo_pattern_add_color_stop_rgba(star, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(star, 0.35, colour.r, colour.g, colour.b, 1);
    cairo_pattern_add_color_stop_rgba(star, 1, colour.r, colour.g, colour.b, 0.1);
    cairo_set_source(cr, star);
    cairo_fill(cr);
    cairo_pattern_destroy(star);
    cairo_restore(cr);
    map += entry(kLaneNames[lane], static_cast<int>(x), static_cast<int>(y), 400, 300);
  }
  // Wave: a thin ring; Cloud: a soft puff.
  cairo_save(cr);
  cairo_translate(cr, 1200 + 192, 1512 + 144);
  cairo_scale(cr, 1.0, 0.75);
  cairo_arc(cr, 0, 0, 180, 0, 2 * kPi);
  stroke_solid(cr, 9, lighter(kCyan, 0.5), 0.95);
  cairo_restore(cr);
  for (const auto& [dx, dy, r] :
       std::array<std::array<double, 3>, 5>{{{0, 0, 52}, {-45, 12, 38}, {45, 10, 40}, {-20, -22, 34}, {25, -20, 32}}}) {
    soft_glow(cr, 1285 + 96 + dx, 1310 + 72 + dy, r, r * 0.85, kWhite, 0.7);
  }
  map += entry("Wave", 1200, 1512, 384, 288) + entry("Cloud", 1285, 1310, 192, 144);
  save_picture(p, out / "play/chip_flash.png");
  save_text(out / "play/chip_flash.yaml", map);
}

void lane_flash(const fs::path& out) {
  Picture p(144, 64);
  cairo_t* cr = p.cr;
  const std::array<Lane, 9> order = {LeftCymbal, HiHat, LeftFoot, Snare, Tom1, Bass, Tom2, Tom3, RightCymbal};
  std::string map = "# 矩形リスト:\n# 4つの数値は、Left, Top, Width, Height の順。\n" + kLaneComment +
                    "RectangleMap:\n" + entry("Unknown", 0, 0, 0, 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Rgb colour = kLaneColour[order[i]];
    const double x = 16.0 * i;
    // Three thirds, faint to strong; each rises from its bottom (the hit line) and fades upwards.
    for (int third = 0; third < 3; ++third) {
      const double strength = 0.35 + 0.325 * third;
      const double y0 = third * 64.0 / 3.0;
      cairo_pattern_t* h = cairo_pattern_create_linear(x, 0, x + 16, 0);
      cairo_pattern_add_color_stop_rgba(h, 0, colour.r, colour.g, colour.b, 0);
      cairo_pattern_add_color_stop_rgba(h, 0.5, lighter(colour, 0.4).r, lighter(colour, 0.4).g, lighter(colour, 0.4).b,
                                        1);
      cairo_pattern_add_color_stop_rgba(h, 1, colour.r, colour.g, colour.b, 0);
      cairo_push_group(cr);
      cairo_rectangle(cr, x, y0, 16, 64.0 / 3.0);
      cairo_set_source(cr, h);
      cairo_fill(cr);
      cairo_pattern_destroy(h);
      cairo_pattern_t* v = cairo_pattern_create_linear(0, y0, 0, y0 + 64.0 / 3.0);
      cairo_pattern_add_color_stop_rgba(v, 0, 0, 0, 0, 0);
      cairo_pattern_add_color_stop_rgba(v, 1, 0, 0, 0, strength);
      cairo_pop_group_to_source(cr);
      cairo_mask(cr, v);
      cairo_pattern_destroy(v);
    }
    map += entry(kLaneNames[order[i]], static_cast<int>(x), 0, 16, 64);
  }
  save_picture(p, out / "play/lane_flash.png");
  save_text(out / "play/lane_flash.yaml", map);
}

const std::array<Column, 9> kPadColumns = {{{LeftCymbal, 0, 98},
                                            {HiHat, 105, 71},
                                            {LeftFoot, 180, 74},
                                            {Snare, 261, 83},
                                            {Bass, 350, 92},
                                            {Tom1, 447, 72},
                                            {Tom2, 522, 72},
                                            {Tom3, 597, 72},
                                            {RightCymbal, 677, 98}}};

void lane_flash_gamers(const fs::path& out) {
  Picture p(775, 196);
  cairo_t* cr = p.cr;
  std::string map = "# 矩形リスト:\n# 4つの数値は、Left, Top, Width, Height の順。\n" + kLaneComment +
                    "RectangleMap:\n" + entry("Unknown", 0, 0, 0, 0);
  for (const Column& c : kPadColumns) {
    const Rgb colour = lighter(kLaneColour[c.lane], 0.25);
    cairo_rectangle(cr, c.x, 0, c.w, 196);
    fill_vertical(cr, 0, 196, colour, colour, 0.0, 0.85);
    map += entry(kLaneNames[c.lane], c.x, 0, c.w, 196);
  }
  save_picture(p, out / "play/lane_flash_gamers.png");
  save_text(out / "play/lane_flash_gamers.yaml", map);
}

// ---- drum kit and pads ----

void drum_kit(const fs::path& out) {
  Picture p(1024, 1024);
  cairo_t* cr = p.cr;
  const Rgb metal = hex(0xC9D3E6);
  const Rgb stand = hex(0x8C97AD);
  // A cymbal seen from the player: a flat, slightly tilted ellipse with a bell.
  const auto cymbal = [&](double x, double y, double w, double h, Rgb tint) {
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2 - 3, h / 2 - 3);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    fill_vertical(cr, y, y + h, lighter(tint, 0.5), darker(mix(tint, metal, 0.5), 0.3), 1, 1, true);
    stroke_solid(cr, 3, darker(tint, 0.6));
  };
  const auto drum = [&](double x, double y, double w, double h, Rgb shell, double head_h) {
    // Shell below, head on top.
    rounded_rect(cr, x + 4, y + head_h / 2, w - 8, h - head_h / 2 - 4, 10);
    fill_vertical(cr, y, y + h, shell, darker(shell, 0.5), 1, 1, true);
    stroke_solid(cr, 3, darker(shell, 0.7));
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + head_h / 2 + 2);
    cairo_scale(cr, w / 2 - 4, head_h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    fill_vertical(cr, y, y + head_h, hex(0xFFFFF4), hex(0xD8DCE6), 1, 1, true);
    stroke_solid(cr, 2.5, hex(0x9098A8));
  };
  const auto stand_at = [&](double x, double y, double w, double h) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set(cr, stand);
    cairo_set_line_width(cr, 7);
    cairo_move_to(cr, x + w / 2, y + 10);
    cairo_line_to(cr, x + w / 2, y + h - 40);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 5);
    cairo_move_to(cr, x + w / 2, y + h - 40);
    cairo_line_to(cr, x + 20, y + h - 6);
    cairo_move_to(cr, x + w / 2, y + h - 40);
    cairo_line_to(cr, x + w - 20, y + h - 6);
    cairo_stroke(cr);
  };
  // The kit is drawn over the hit bar, whose light reaches down to y 887 on the screen: every part leaves
  // transparent the rows of its rectangle that land above y 872, so the bar and its line stay clear. The
  // cymbal tops, which the layout centres on the hit line itself, stay empty.
  const auto clear_rows = [](double centre_y, double h) { return std::max(0.0, 872.0 - (centre_y - h / 2)); };
  stand_at(0, 99, 270, 293);  // LeftCymbalStand
  {
    const double c = clear_rows(878.5, 101);  // LeftCymbal
    cymbal(366, 43 + c, 287, 101 - c, kLaneColour[LeftCymbal]);
  }
  stand_at(754, 99, 270, 293);  // RightCymbalStand
  {
    const double c = clear_rows(887.5, 101);  // RightCymbal
    cymbal(366, 164 + c, 287, 101 - c, kLaneColour[RightCymbal]);
  }
  stand_at(0, 500, 252, 236);  // HiHatBottom: the stand and the lower cymbal
  cymbal(20, 500, 212, 44, mix(kLaneColour[HiHat], metal, 0.6));
  cymbal(0, 403, 252, 97, kLaneColour[HiHat]);  // HiHatTop
  {                                             // Bass: a big round head seen from the front
    const double c = clear_rows(997, 436);
    const double cx = 687 + 168.5, cy = 471 + c + (436 - c) / 2;
    cairo_arc(cr, cx, cy, 160, 0, 2 * kPi);
    fill_vertical(cr, cy - 160, cy + 160, hex(0x3A4670), hex(0x141A30), 1, 1, true);
    stroke_solid(cr, 10, hex(0xC9D3E6));
    cairo_arc(cr, cx, cy, 118, 0, 2 * kPi);
    fill_solid(cr, kLaneColour[Bass], 0.25);
    // The mark stands in the part of the head the snare and the floor tom leave in view (132 px on the screen,
    // left of the head's centre), so that it reads whole.
    label(cr, "ZORVAN", 44, cx - 13.5, cy, kWhite, hex(0xC8D0F0), 3, 116);
  }
  drum(2, 745, 247, 165, hex(0xC83A4A), 70);  // Snare
  {
    const double c = clear_rows(913, 148);  // HighTom
    drum(263, 756 + c, 196, 148 - c, darker(kLaneColour[Tom1], 0.2), 52);
  }
  {
    const double c = clear_rows(913, 146);  // LowTom
    drum(477, 755 + c, 196, 146 - c, darker(kLaneColour[Tom2], 0.2), 52);
  }
  drum(307, 451, 304, 260, darker(kLaneColour[Tom3], 0.2), 96);  // FloorTom
  {                                                              // Bar: the hit bar, bright along the hit line
    const double y = 946, h = 78;
    soft_glow(cr, 404, y + h / 2, 404, h / 2, kCyan, 0.55);
    cairo_rectangle(cr, 4, y + h / 2 - 5, 800, 10);
    fill_vertical(cr, y + h / 2 - 5, y + h / 2 + 5, kWhite, lighter(kCyan, 0.3), 1, 1);
  }
  save_picture(p, out / "play/drumkit.png");
  struct Part {
    const char* name;
    int l, t, w, h;
    const char *x, *y;
  };
  const std::array<Part, 14> parts = {{{"LeftCymbalStand", 0, 99, 270, 293, "486", "1030.5"},
                                       {"LeftCymbal", 366, 43, 287, 101, "566.5", "878.5"},
                                       {"LeftCymbalTop", 198, 43, 40, 40, "578", "848"},
                                       {"RightCymbalStand", 754, 99, 270, 293, "1371", "1040.5"},
                                       {"RightCymbal", 366, 164, 287, 101, "1302.5", "887.5"},
                                       {"RightCymbalTop", 788, 40, 40, 40, "1290", "854"},
                                       {"HiHatBottom", 0, 500, 252, 236, "681", "1044"},
                                       {"HiHatTop", 0, 403, 252, 97, "681", "931.5"},
                                       {"Bass", 687, 471, 337, 436, "988.5", "997"},
                                       {"Snare", 2, 745, 247, 165, "785.5", "1023.5"},
                                       {"HighTom", 263, 756, 196, 148, "902", "913"},
                                       {"LowTom", 477, 755, 196, 146, "1078", "913"},
                                       {"FloorTom", 307, 451, 304, 260, "1193", "1055"},
                                       {"Bar", 0, 946, 808, 78, "939", "848"}}};
  std::string text = "# 矩形リスト\n# 画像上の矩形。順に、Left, Top, Width, Height。\nRectangleMap:\n";
  for (const Part& part : parts) text += entry(part.name, part.l, part.t, part.w, part.h);
  text += "\n# 中心位置\n# 各パーツの表示中央位置。\nCenterPosition:\n";
  for (const Part& part : parts) text += "    " + std::string(part.name) + ": [" + part.x + ", " + part.y + "]\n";
  save_text(out / "play/drumkit_layout.yaml", text);
}

void pads_gamers(const fs::path& out) {
  Picture p(780, 206);
  cairo_t* cr = p.cr;
  std::string normal = "    # 通常\n" + entry("Unknown", 0, 0, 0, 0);
  std::string flash = "    # フラッシュ中\n" + entry("Unknown_Flash", 0, 0, 0, 0);
  for (const Column& c : kPadColumns) {
    const Rgb colour = kLaneColour[c.lane];
    // A pad seen from above: a rounded block with a lit face.
    rounded_rect(cr, c.x + 3, 10 + 8, c.w - 6, 98 - 14, 10);
    fill_vertical(cr, 18, 102, darker(colour, 0.15), darker(colour, 0.6), 1, 1, true);
    stroke_solid(cr, 3, darker(colour, 0.75));
    rounded_rect(cr, c.x + 10, 24, c.w - 20, 30, 8);
    fill_solid(cr, lighter(colour, 0.2), 0.9);
    // Glowing copy.
    soft_glow(cr, c.x + c.w / 2.0, 108 + 49, c.w / 2.0, 49, lighter(colour, 0.6), 1.0);
    rounded_rect(cr, c.x + 3, 108 + 8, c.w - 6, 98 - 14, 10);
    fill_solid(cr, lighter(colour, 0.45), 0.85);
    normal += entry(kLaneNames[c.lane], c.x, 10, c.w, 98);
    flash += entry(std::string(kLaneNames[c.lane]) + "_Flash", c.x, 108, c.w, 98);
  }
  cairo_rectangle(cr, 0, 2, 780, 5);
  fill_vertical(cr, 2, 7, kWhite, lighter(kCyan, 0.3));
  soft_glow(cr, 390, 4.5, 390, 4.5, kCyan, 0.6);
  save_picture(p, out / "play/pads_gamers.png");
  save_text(out / "play/pads_gamers.yaml",
            kHeader + "# 各 Name は 表示レーン種別 列挙子の名前、Bar、または 列挙子の名前 + \"_Flash\" であること。\n" +
                "RectangleMap:\n" + normal + flash + entry("Bar", 0, 0, 780, 9));
}

// ---- foot markers and the fast-forward mark ----

void foot(const fs::path& out) {
  Picture p(158, 79);
  cairo_t* cr = p.cr;
  for (const int side : {0, 1}) {
    const double x = 79.0 * side;
    const Rgb colour = side == 0 ? kLaneColour[LeftFoot] : kGold;
    rounded_rect(cr, x + 3, 3, 73, 73, 10);
    fill_vertical(cr, 3, 76, kNavyTop, kNavyBottom, 0.9, 0.9, true);
    stroke_solid(cr, 2.5, colour, 0.9);
    // A footprint: sole and toes, mirrored for the left foot.
    cairo_save(cr);
    cairo_translate(cr, x + 39.5, 34);
    if (side == 0) cairo_scale(cr, -1, 1);
    cairo_save(cr);
    cairo_scale(cr, 9, 16);
    cairo_arc(cr, 0, 0.15, 1, 0, 2 * kPi);
    cairo_restore(cr);
    fill_solid(cr, colour);
    for (int t = 0; t < 4; ++t) {
      cairo_arc(cr, -6 + 4.2 * t, -19 + (t == 0 ? 0 : 1.3 * t), t == 0 ? 3.6 : 2.6, 0, 2 * kPi);
      cairo_fill(cr);
    }
    cairo_restore(cr);
    label(cr, "NEXT", 13, x + 39.5, 66, kWhite, hex(0xD0D8F0), 1.5, 66);
  }
  save_picture(p, out / "play/foot.png");
  save_text(out / "play/foot.yaml",
            kHeader + "RectangleMap:\n" + entry("'Left'", 0, 0, 79, 79) + entry("'Right'", 79, 0, 79, 79));
}

void fast_forward(const fs::path& out) {
  Picture p(128, 128);
  cairo_t* cr = p.cr;
  for (const double y : {30.0, 70.0}) {
    cairo_move_to(cr, 14, y + 34);
    cairo_line_to(cr, 64, y);
    cairo_line_to(cr, 114, y + 34);
    cairo_line_to(cr, 114, y + 50);
    cairo_line_to(cr, 64, y + 16);
    cairo_line_to(cr, 14, y + 50);
    cairo_close_path(cr);
  }
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 5);
  set(cr, kInk, 0.9);
  cairo_stroke_preserve(cr);
  fill_vertical(cr, 20, 120, hex(0xFFF3B0), kGold);
  save_picture(p, out / "play/fast_forward.png");
}

/// Every picture of this generator side by side on a dark ground, for looking at them together.
void contact_sheet(const fs::path& out) {
  const int columns = 6, cell = 300;
  const int rows = static_cast<int>((g_written.size() + columns - 1) / columns);
  Picture sheet(columns * cell, rows * cell);
  cairo_t* cr = sheet.cr;
  cairo_rectangle(cr, 0, 0, sheet.width, sheet.height);
  fill_vertical(cr, 0, sheet.height, kNavyTop, kNavyBottom);
  for (std::size_t i = 0; i < g_written.size(); ++i) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(g_written[i].c_str());
    const double w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const double scale = std::min((cell - 20) / std::max(1.0, w), (cell - 40) / std::max(1.0, h));
    paint_scaled(cr, s, (i % columns) * cell + 10, (i / columns) * cell + 10, scale);
    cairo_surface_destroy(s);
    label(cr, g_written[i].filename().string(), 12, (i % columns) * cell + cell / 2.0, (i / columns + 1) * cell - 14,
          kWhite, kWhite, 0, cell - 10);
  }
  cairo_surface_flush(sheet.surface);
  fs::create_directories(out / "contact");
  cairo_surface_write_to_png(sheet.surface, (out / "contact/play_lanes.png").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  drum_chips(out);
  drum_chips_gamers(out);
  lane_frame(out);
  lane_gamers(out);
  bar_digits(out);
  judge_words(out);
  judge_digits(out);
  judge_params_panel(out);
  chip_flash(out);
  lane_flash(out);
  lane_flash_gamers(out);
  drum_kit(out);
  pads_gamers(out);
  foot(out);
  fast_forward(out);
  contact_sheet(out);
  return g_ok ? 0 : 1;
}
