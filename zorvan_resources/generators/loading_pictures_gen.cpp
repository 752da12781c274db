// Draws the loading screen's pictures with Cairo and Pango: the backdrop, the safety caution in Japanese and
// in English, the difficulty plates and the large level digits, with the two sheets' rectangle maps.
// Usage: zorvan_loading_pictures_gen <output folder>
//   → loading/background.png, loading/caution_{ja,en}.png, common/difficulty_plates.{png,yaml},
//     common/digits51_white.{png,yaml}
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

using picture_gen::Rgb;
using picture_gen::Picture;
using picture_gen::save;
using picture_gen::save_text;
using picture_gen::g_ok;

constexpr double kPi = 3.14159265358979323846;

constexpr Rgb hex(std::uint32_t v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

constexpr Rgb kNavyTop = hex(0x10265A);
constexpr Rgb kNavyBottom = hex(0x040814);
constexpr Rgb kInk = hex(0x0A1024);
constexpr Rgb kWhite = hex(0xFFFFFF);
constexpr Rgb kGreyZero = hex(0x8A90A0);

const char* const kLatinBold = "URW Gothic Demi";
const char* const kJapanese = "Noto Sans CJK JP";

void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

PangoLayout* layout_of(cairo_t* cr, const char* family, double size, bool bold, const std::string& text,
                       bool markup = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (markup) {
    pango_layout_set_markup(layout, text.c_str(), -1);
  } else {
    pango_layout_set_text(layout, text.c_str(), -1);
  }
  return layout;
}

/// Fills `text` centred on (cx, cy), squeezed to `max_width`, with an optional dark outline.
void centred_text(cairo_t* cr, const char* family, double size, bool bold, const std::string& text, double cx,
                  double cy, double max_width, Rgb fill, double outline) {
  PangoLayout* layout = layout_of(cr, family, size, bold, text);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  const double scale = std::min(1.0, max_width / std::max(1, logical.width));
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, scale, 1.0);
  cairo_translate(cr, -logical.width / 2.0, -logical.height / 2.0);
  pango_cairo_layout_path(cr, layout);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (outline > 0.0) {
    cairo_set_line_width(cr, outline);
    set(cr, kInk, 0.9);
    cairo_stroke_preserve(cr);
  }
  set(cr, fill);
  cairo_fill(cr);
  cairo_restore(cr);
  g_object_unref(layout);
}

const std::string kHeader = "# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\nRectangleMap:\n";

std::string entry(const std::string& name, int l, int t, int w, int h) {
  return "    " + name + ": [" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(w) + ", " +
         std::to_string(h) + "]\n";
}

// ---- the backdrop: a calm dark-blue gradient crossed by faint diagonal bands of light ----

void background(const fs::path& out) {
  Picture p(1920, 1080);
  cairo_t* cr = p.cr;
  cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, 1080);
  cairo_pattern_add_color_stop_rgb(ground, 0.0, kNavyTop.r, kNavyTop.g, kNavyTop.b);
  cairo_pattern_add_color_stop_rgb(ground, 1.0, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b);
  cairo_set_source(cr, ground);
  cairo_paint(cr);
  cairo_pattern_destroy(ground);
  for (int i = 0; i < 7; ++i) {
    const double x = -400.0 + i * 380.0;
    const double w = 60.0 + 40.0 * (i % 3);
    cairo_move_to(cr, x, 1080);
    cairo_line_to(cr, x + w, 1080);
    cairo_line_to(cr, x + w + 700, 0);
    cairo_line_to(cr, x + 700, 0);
    cairo_close_path(cr);
    set(cr, hex(0x6FA8FF), 0.035 + 0.015 * (i % 2));
    cairo_fill(cr);
  }
  // The panel the chart's information sits on: a translucent band behind the preview and the names.
  cairo_rectangle(cr, 350, 180, 1250, 500);
  set(cr, hex(0x000000), 0.25);
  cairo_fill(cr);
  save(p, out / "loading/background.png");
}

// ---- the caution: white text on transparent ----

void caution(const fs::path& out, bool japanese) {
  Picture p(1212, 202);
  cairo_t* cr = p.cr;
  if (japanese) {
    // Reading aids above the kanji, as rubies drawn in a second, smaller line.
    centred_text(cr, kJapanese, 22, false,
                 "       きけん        ふ     まわ          えんそう          しゅうい    ひと    けが", 606, 30, 1150,
                 kWhite, 0);
    centred_text(cr, kJapanese, 52, true, "危険！スティックを大きく振り回しての演奏は、", 606, 84, 1190, kWhite, 0);
    centred_text(cr, kJapanese, 52, true, "周囲の人に怪我をさせるおそれがあります。", 606, 158, 1190, kWhite, 0);
  } else {
    centred_text(cr, kLatinBold, 46, true, "CAUTION! PLAYING WHILE SWINGING THE STICKS WIDELY", 606, 62, 1190, kWhite,
                 0);
    centred_text(cr, kLatinBold, 46, true, "IS DANGEROUS AND MAY HURT PEOPLE AROUND YOU.", 606, 140, 1190, kWhite, 0);
  }
  save(p, out / (japanese ? "loading/caution_ja.png" : "loading/caution_en.png"));
}

// ---- the difficulty plates ----

void difficulty_plates(const fs::path& out) {
  Picture p(836, 798);
  cairo_t* cr = p.cr;
  struct Plate {
    const char* name;
    int l, t;
    Rgb top, bottom;
  };
  const Plate plates[] = {
      {"Ultimate", 0, 0, hex(0xB040FF), hex(0x30C0FF)},  // rainbow-like: violet to cyan
      {"Master", 0, 266, hex(0xFF40C0), hex(0x801060)},
      {"Extreme", 0, 532, hex(0xFF4040), hex(0x801010)},
      {"Advanced", 418, 0, hex(0xD8C060), hex(0x807030)},
      {"Basic", 418, 266, hex(0x40A0FF), hex(0x103080)},
  };
  for (const Plate& plate : plates) {
    const double x = plate.l + 6, y = plate.t + 6, w = 406, h = 254, r = 18;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(ground, 0.0, plate.top.r, plate.top.g, plate.top.b);
    cairo_pattern_add_color_stop_rgb(ground, 1.0, plate.bottom.r, plate.bottom.g, plate.bottom.b);
    cairo_set_source(cr, ground);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(ground);
    cairo_set_line_width(cr, 4);
    set(cr, kWhite, 0.85);
    cairo_stroke(cr);
    // The label band: the top 66 px read by themselves.
    cairo_rectangle(cr, x + 8, y + 6, w - 16, 50);
    set(cr, hex(0x000000), 0.3);
    cairo_fill(cr);
    std::string upper = plate.name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    centred_text(cr, kLatinBold, 40, true, upper, x + w / 2, y + 31, w - 30, kWhite, 3.0);
    centred_text(cr, kLatinBold, 64, true, "LEVEL", x + w / 2, y + 160, w - 60, kWhite, 0.0);
  }
  save(p, out / "common/difficulty_plates.png");
  std::string map = kHeader;
  for (const Plate& plate : plates) map += entry(plate.name, plate.l, plate.t, 418, 266);
  save_text(out / "common/difficulty_plates.yaml", map);
}

// ---- the large digits (51 × 96 cells) ----

void digits51(const fs::path& out) {
  Picture p(306, 384);
  cairo_t* cr = p.cr;
  struct Glyph {
    std::string text;
    int l, t, w;
    Rgb colour;
  };
  std::vector<Glyph> glyphs;
  for (int k = 0; k < 6; ++k) glyphs.push_back({std::to_string(k), 51 * k, 0, 51, kWhite});
  for (int k = 0; k < 4; ++k) glyphs.push_back({std::to_string(k + 6), 51 * k, 96, 51, kWhite});
  glyphs.push_back({"0", 204, 96, 51, kGreyZero});
  glyphs.push_back({".", 255, 96, 27, kWhite});
  const std::string symbols = "%~+-: ";
  for (int k = 0; k < 6; ++k) glyphs.push_back({std::string(1, symbols[static_cast<std::size_t>(k)]), 51 * k, 192, 51, kWhite});
  for (const Glyph& g : glyphs) {
    if (g.text == " ") continue;
    cairo_save(cr);
    cairo_rectangle(cr, g.l, g.t, g.w, 96);
    cairo_clip(cr);
    centred_text(cr, kLatinBold, 84, true, g.text, g.l + g.w / 2.0, g.t + 48.0, g.w - 4.0, g.colour, 5.0);
    cairo_restore(cr);
  }
  save(p, out / "common/digits51_white.png");
  std::string map = kHeader;
  for (int k = 0; k < 6; ++k) map += entry("'" + std::to_string(k) + "'", 51 * k, 0, 51, 96);
  for (int k = 0; k < 4; ++k) map += entry("'" + std::to_string(k + 6) + "'", 51 * k, 96, 51, 96);
  map += "    # 'o' はグレーのゼロ。\n";
  map += entry("'o'", 204, 96, 51, 96) + entry("'.'", 255, 96, 27, 96);
  for (int k = 0; k < 6; ++k) map += entry("'" + std::string(1, symbols[static_cast<std::size_t>(k)]) + "'", 51 * k, 192, 51, 96);
  save_text(out / "common/digits51_white.yaml", map);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  background(out);
  caution(out, true);
  caution(out, false);
  difficulty_plates(out);
  digits51(out);
  return g_ok ? 0 : 1;
}
