// Draws the result screens' pictures with Cairo and Pango, and writes their rectangle maps.
// Usage: zorvan_result_pictures_gen <output folder>   → result/*.png and result/*.yaml
//
// The game's look: deep navy grounds with a thin light rim, gold highlights, cyan accents; the judgement
// colours of the play screen (Perfect yellow, Great green, Good light blue, Ok purple, Miss pink).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "cairo_picture.hpp"

namespace fs = std::filesystem;

namespace {

using namespace picture_gen;

constexpr Rgb kOrange = hex(0xFF9020);

const char* const kLatin = picture_gen::kLatinBold;

/// Text placed by its ink: `align` 0 left edge at x, 0.5 centred on x; vertically centred on y; squeezed to
/// `max_width`; with an outline of `outline` pixels when given.
void text(cairo_t* cr, const Font& f, const std::string& s, double x, double y, Rgb fill, double align = 0.5,
          double outline = 0, Rgb outline_colour = kInk, double max_width = 1e9) {
  picture_gen::text_at(cr, f, s, x, y, align, {fill, outline, outline_colour}, max_width);
}

const std::string& kHeader = picture_gen::kMapHeader;

// ---- the stage's ground ----

void background(const fs::path& out) {
  Picture p(1920, 1080);
  cairo_t* cr = p.cr;
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 1920, 1080);
  cairo_pattern_add_color_stop_rgb(g, 0, 0x14 / 255.0, 0x2C / 255.0, 0x62 / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 0.55, kNavyTop.r, kNavyTop.g, kNavyTop.b);
  cairo_pattern_add_color_stop_rgb(g, 1, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  // Soft bokeh in the accent colours: overlapping light discs, fixed so that every build draws the same.
  unsigned seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xffff) / 65535.0;
  };
  for (int i = 0; i < 60; ++i) {
    const double x = next() * 1920, y = next() * 1080, r = 20 + next() * 110;
    const Rgb c = i % 3 == 0 ? kGold : kCyan;
    cairo_pattern_t* disc = cairo_pattern_create_radial(x, y, 0, x, y, r);
    cairo_pattern_add_color_stop_rgba(disc, 0, c.r, c.g, c.b, 0.05 + next() * 0.08);
    cairo_pattern_add_color_stop_rgba(disc, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, disc);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(disc);
  }
  save(p, out / "result/background.png");
}

/// The rank's side of the screen: the rank effect bursts in at the middle of the panel's height, about 366 px
/// from the left edge (its position in the effect's camera), so the panel gives it a lit stage there.
void side_panel(const fs::path& out) {
  Picture p(653, 1080);
  cairo_t* cr = p.cr;
  panel(cr, 0, 0, 653, 1080, 60, hex(0x12285A), hex(0x070E24), 0.78, 0.3);
  constexpr double cx = 366, cy = 540;
  glow(cr, cx, cy, 300, 300, kCyan, 0.22);
  glow(cr, cx, cy, 170, 170, kGold, 0.18);
  for (const auto& [r, c, a, w] :
       {std::tuple{250.0, kCyan, 0.45, 3.0}, std::tuple{222.0, kGold, 0.7, 5.0}, std::tuple{196.0, kCyan, 0.25, 2.0}}) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    stroke_solid(cr, w, c, a);
  }
  // Tick marks round the gold ring, like a dial.
  for (int i = 0; i < 48; ++i) {
    const double t = i * kPi / 24, r0 = i % 4 == 0 ? 232 : 238, r1 = 246;
    cairo_move_to(cr, cx + r0 * std::cos(t), cy + r0 * std::sin(t));
    cairo_line_to(cr, cx + r1 * std::cos(t), cy + r1 * std::sin(t));
  }
  stroke_solid(cr, 2, kGold, 0.55);
  text(cr, Font{kLatin, 30, true, false}, "RANK", cx, cy - 300, kGold, 0.5, 3.0);
  fill_rect(cr, cx - 120, cy - 272, 240, 2, kCyan, 0.6);
  text(cr, Font{kLatin, 76, true, true}, "RESULT", 40, 86, kWhite, 0.0, 7.0);
  fill_rect(cr, 40, 140, 420, 4, kGold);
  save(p, out / "result/side_panel.png");
}

// ---- result parameters ----

void params_panel(const fs::path& out) {
  Picture p(444, 773);
  cairo_t* cr = p.cr;
  // The plate: white at 75 % with soft edges.
  for (int i = 0; i < 8; ++i) {
    rounded_rect(cr, 8 - i, 8 - i, 428 + 2 * i, 384 + 2 * i, 24 + i);
    cairo_set_source_rgba(cr, 1, 1, 1, i == 0 ? 0.75 : 0.04);
    cairo_fill(cr);
  }
  struct Row {
    const char* name;
    const char* label;
    unsigned colour;
    bool plate;
  };
  const Row rows[] = {{"Perfect", "Perfect", 0xF5C518, true}, {"Great", "Great", 0x3DC95A, true},
                      {"Good", "Good", 0x4FB8F0, true},       {"Ok", "Ok", 0xA070E0, true},
                      {"Miss", "Miss", 0xF0609A, true},       {"MaxCombo", "Max combo", 0x303848, false},
                      {"Score", "Score", 0x303848, false}};
  std::string map = kHeader + entry("Panel", 0, 0, 444, 400);
  for (int i = 0; i < 7; ++i) {
    const int y = 400 + 34 * i;
    const Row& r = rows[i];
    if (r.plate) {
      rounded_rect(cr, 2, y + 3, 150, 28, 14);
      fill_solid(cr, hex(r.colour));
      text(cr, Font{kLatin, 20, true, true}, r.label, 76, y + 17, kWhite, 0.5, 1.6, kInk, 136);
    } else {
      text(cr, Font{kLatin, 20, true, true}, r.label, 10, y + 17, hex(r.colour), 0.0, 0, kInk, 140);
    }
    const std::string n = r.name;
    map += entry(n + "Panel", 0, y, 353, 34);
    if (n == "Score") {
      map += entry("ScoreNum", 199, 604, 134, 34);
    } else {
      map += entry(n + "Num", 161, y, 77, 34) + entry(n + "Rate", 274, y, 77, 34);
    }
  }
  // The fast/slow box: dark blue with two empty grey slots.
  panel(cr, 0, 638, 363, 75, 12, hex(0x17306A), hex(0x0B1A3C), 0.95);
  text(cr, Font{kLatin, 18, true, true}, "Fast", 14, 638 + 21, kCyan, 0.0);
  text(cr, Font{kLatin, 18, true, true}, "Slow", 14, 638 + 53, kOrange, 0.0);
  for (int k = 0; k < 2; ++k) {
    rounded_rect(cr, 165, 638 + 10 + 27 * k, 189, 24, 6);
    fill_solid(cr, hex(0x5A6070), 0.8);
  }
  // The bars.
  const auto bar = [&](int y, Rgb a, Rgb b) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + 30);
    cairo_pattern_add_color_stop_rgb(g, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(g, 1, b.r, b.g, b.b);
    cairo_rectangle(cr, 0, y + 3, 189, 24);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  };
  bar(713, hex(0x5AC8FF), hex(0x1C6AE0));
  bar(743, hex(0xFFC070), hex(0xF07810));
  map += entry("FastSlowPanel", 0, 638, 363, 75) + entry("FastGauge", 0, 713, 189, 30) +
         entry("SlowGauge", 0, 743, 189, 30) + entry("FastNum", 85, 645, 77, 28) + entry("SlowNum", 85, 677, 77, 28);
  save(p, out / "result/params_panel.png");
  save_text(out / "result/params_panel.yaml", map);
}

/// A digit sheet: 6 cells a row (cell w × h, '.' narrower), rows "012345", "6789o.", "%~+-: " and, when
/// `slash`, a fourth row with '/'. `o` is a zero in `grey`.
void digit_sheet(const fs::path& png, const fs::path& yaml, int w, int h, int dot_w, int sheet_w, int sheet_h,
                 Rgb colour, Rgb grey, bool italic, double outline, Rgb outline_colour, bool fourth_row) {
  Picture p(sheet_w, sheet_h);
  cairo_t* cr = p.cr;
  for (const DigitCell& c : picture_gen::digit_cells(w, h, dot_w, fourth_row)) {
    if (c.text == " ") continue;
    cairo_save(cr);
    cairo_rectangle(cr, c.l, c.t, c.w, h);
    cairo_clip(cr);
    picture_gen::text_by_advance(cr, Font{kLatin, h * 0.84, true, italic}, c.text, c.l + c.w / 2.0, c.t + h / 2.0,
                                 c.w - 2.0, {c.grey ? grey : colour, outline / 2, outline_colour, 1.0, false, {}, 0.9});
    cairo_restore(cr);
  }
  save(p, png);
  save_text(yaml, picture_gen::digit_map(w, h, dot_w, fourth_row, picture_gen::kGreyZeroNote));
}

// ---- ranks ----

void ranks(const fs::path& out) {
  struct Rank {
    const char* name;
    const char* letters;
    unsigned top, bottom;
  };
  const Rank ranks[] = {{"ss", "SS", 0xFFE680, 0xF0A000}, {"s", "S", 0xFFF0A0, 0xE8B020},
                        {"a", "A", 0xFF9AB0, 0xE03060},   {"b", "B", 0x9AD8FF, 0x2A7AE0},
                        {"c", "C", 0xA8F0A8, 0x28A848},   {"d", "D", 0xD8B8FF, 0x8050D0},
                        {"e", "E", 0xD0D4DC, 0x707888}};
  for (const Rank& r : ranks) {
    for (int flash = 0; flash < 2; ++flash) {
      Picture p(128, 128);
      cairo_t* cr = p.cr;
      const bool two = std::string(r.letters).size() == 2;
      PangoLayout* layout = layout_of(cr, Font{kLatin, two ? 92.0 : 110.0, true, true}, r.letters);
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(layout, &ink, &logical);
      const double scale = std::min(1.0, 116.0 / std::max(1, ink.width));
      cairo_translate(cr, 64, 64);
      cairo_scale(cr, scale, scale);
      cairo_translate(cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
      pango_cairo_layout_path(cr, layout);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_line_width(cr, 6.0);
      if (flash) {
        // The silhouette: the letters with their outline, in plain white.
        set(cr, kWhite);
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
      } else {
        set(cr, kInk);
        cairo_stroke_preserve(cr);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, ink.y, 0, ink.y + ink.height);
        const Rgb a = hex(r.top), b = hex(r.bottom);
        cairo_pattern_add_color_stop_rgb(g, 0, a.r, a.g, a.b);
        cairo_pattern_add_color_stop_rgb(g, 1, b.r, b.g, b.b);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
      }
      g_object_unref(layout);
      save(p, out / (std::string("result/rank_") + r.name + (flash ? "_flash.png" : ".png")));
    }
  }
}

// ---- player plate, score card, clear-meter frame ----

void player_plate(const fs::path& out) {
  Picture p(376, 117);
  cairo_t* cr = p.cr;
  panel(cr, 2, 8, 372, 104, 18, hex(0x1B3A7A), hex(0x0B1A3C), 0.92);
  fill_rect(cr, 14, 30, 348, 3, kGold);
  text(cr, Font{kLatin, 15, true, true}, "PLAYER", 18, 20, kGold, 0.0);
  fill_rect(cr, 14, 78, 348, 2, kCyan, 0.7);
  save(p, out / "result/player_plate.png");
}

void score_info_card(const fs::path& out) {
  Picture p(618, 845);
  cairo_t* cr = p.cr;
  panel(cr, 0, 0, 618, 845, 28, hex(0x1B3A7A), hex(0x070E24), 0.93);
  // The jacket area where the preview image sits ((675, 194) on screen: (24, 25) here, 573 square).
  rounded_rect(cr, 20, 21, 581, 581, 10);
  fill_solid(cr, hex(0x05070F), 0.9);
  rounded_rect(cr, 20, 21, 581, 581, 10);
  stroke_solid(cr, 3, kGold, 0.9);
  // Rules between title, artist and the plate row.
  fill_rect(cr, 27, 700, 564, 2, kCyan, 0.6);
  fill_rect(cr, 27, 770, 564, 2, kGold, 0.6);
  text(cr, Font{kLatin, 22, true, true}, "LEVEL", 180, 798, kGold, 0.5);
  save(p, out / "result/score_info_card.png");
}

void clear_meter_bg(const fs::path& out) {
  Picture p(76, 336);
  cairo_t* cr = p.cr;
  panel(cr, 0, 0, 76, 336, 8, hex(0x1B3A7A), hex(0x0B1A3C), 0.92);
  for (const auto& [l, r] : {std::pair{8, 32}, std::pair{35, 50}, std::pair{53, 68}}) {
    fill_rect(cr, l, 8, r - l, 320, kNavyBottom, 0.95);
  }
  save(p, out / "result/clear_meter_bg.png");
}

// ---- level and skill ----

/// White band over rows 4–132 at alpha 191 for x 84–517, fading linearly to both ends.
void level_skill_plate(const fs::path& out) {
  Picture p(600, 150);
  cairo_surface_flush(p.surface);
  unsigned char* data = cairo_image_surface_get_data(p.surface);
  const int stride = cairo_image_surface_get_stride(p.surface);
  for (int y = 4; y <= 132; ++y) {
    for (int x = 0; x < 600; ++x) {
      double a = 191.0;
      if (x < 84) a = 191.0 * x / 84.0;
      if (x > 517) a = 191.0 * (599 - x) / (599.0 - 517.0);
      const auto v = static_cast<unsigned char>(std::lround(std::clamp(a, 0.0, 191.0)));
      unsigned char* px = data + y * stride + x * 4;
      px[0] = px[1] = px[2] = px[3] = v;  // premultiplied white
    }
  }
  cairo_surface_mark_dirty(p.surface);
  save(p, out / "result/level_skill_plate.png");
}

void lightning(cairo_t* cr, double x, double y, double s) {
  cairo_move_to(cr, x + 22 * s, y);
  cairo_line_to(cr, x + 4 * s, y + 30 * s);
  cairo_line_to(cr, x + 16 * s, y + 30 * s);
  cairo_line_to(cr, x + 8 * s, y + 54 * s);
  cairo_line_to(cr, x + 30 * s, y + 20 * s);
  cairo_line_to(cr, x + 18 * s, y + 20 * s);
  cairo_close_path(cr);
  set(cr, kOrange);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2, kInk);
}

void icons(const fs::path& out) {
  {
    Picture p(137, 62);
    lightning(p.cr, 4, 4, 1.0);
    text(p.cr, Font{kLatin, 30, true, true}, "LEVEL", 40, 33, kInk, 0.0, 0, kInk, 94);
    save(p, out / "result/icon_level.png");
  }
  for (const bool ja : {true, false}) {
    Picture p(235, 62);
    lightning(p.cr, 4, 4, 1.0);
    if (ja) {
      text(p.cr, Font{kJapanese, 30, true, false}, "曲別Skill", 40, 31, kInk, 0.0, 0, kInk, 190);
    } else {
      text(p.cr, Font{kLatin, 26, true, true}, "Skills by Songs", 40, 33, kInk, 0.0, 0, kInk, 190);
    }
    save(p, out / (ja ? "result/icon_skill_ja.png" : "result/icon_skill_en.png"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  background(out);
  side_panel(out);
  params_panel(out);
  digit_sheet(out / "result/digits17_dark.png", out / "result/digits17_dark.yaml", 17, 32, 11, 102, 128, hex(0x1A2238),
              hex(0x9AA0B0), false, 0, kInk, false);
  ranks(out);
  player_plate(out);
  score_info_card(out);
  clear_meter_bg(out);
  level_skill_plate(out);
  digit_sheet(out / "result/digits51_black.png", out / "result/digits51_black.yaml", 51, 96, 27, 306, 384,
              hex(0x101010), kWhite, false, 3.0, hex(0x101010), false);
  icons(out);
  return g_ok ? 0 : 1;
}
