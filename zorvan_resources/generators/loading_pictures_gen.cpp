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

using namespace picture_gen;

constexpr Rgb kNavyTop = hex(0x10265A);
constexpr Rgb kNavyBottom = hex(0x040814);
constexpr Rgb kGreyZero = hex(0x8A90A0);

/// Fills `text` centred on (cx, cy) by its logical box, squeezed to `max_width`, with an optional dark outline
/// `outline` px wide.
void centred_text(cairo_t* cr, const char* family, double size, bool bold, const std::string& text, double cx,
                  double cy, double max_width, Rgb fill, double outline) {
  picture_gen::text_by_advance(cr, {family, size, bold}, text, cx, cy, max_width,
                               {fill, outline / 2, kInk, 1.0, false, {}, 0.9});
}

const std::string& kHeader = picture_gen::kMapHeader;

// ---- the backdrop: a calm dark-blue gradient crossed by faint diagonal bands of light ----

void background(const fs::path& out) {
  Picture p(1920, 1080);
  cairo_t* cr = p.cr;
  cairo_pattern_t* ground = picture_gen::vertical(0, 1080, kNavyTop, kNavyBottom);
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
    fill_solid(cr, hex(0x6FA8FF), 0.035 + 0.015 * (i % 2));
  }
  // The panel the chart's information sits on: a translucent band behind the preview and the names.
  fill_rect(cr, 350, 180, 1250, 500, hex(0x000000), 0.25);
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
    int pips;  // the difficulty's rank, 1 (Basic) to 5 (Ultimate)
  };
  const Plate plates[] = {
      {"Ultimate", 0, 0, hex(0xB040FF), hex(0x30C0FF), 5},  // rainbow-like: violet to cyan
      {"Master", 0, 266, hex(0xFF40C0), hex(0x801060), 4},   {"Extreme", 0, 532, hex(0xFF4040), hex(0x801010), 3},
      {"Advanced", 418, 0, hex(0xD8C060), hex(0x807030), 2}, {"Basic", 418, 266, hex(0x40A0FF), hex(0x103080), 1},
  };
  // No lettering: the loading screen and the result card write the chart's label over the right part of the
  // top band and the level over the body, so the plate carries only its colour and, at the band's left end
  // (clear of both texts), one pip per difficulty step.
  for (const Plate& plate : plates) {
    const double x = plate.l + 6, y = plate.t + 6, w = 406, h = 254, r = 18;
    picture_gen::rounded_rect(cr, x, y, w, h, r);
    picture_gen::fill_vertical(cr, y, y + h, kNavyTop, kNavyBottom);
    // The label band: the top 66 px read by themselves (the result card shows only that strip).
    cairo_save(cr);
    picture_gen::rounded_rect(cr, x, y, w, h, r);
    cairo_clip(cr);
    cairo_rectangle(cr, x, y, w, 54);
    picture_gen::fill_vertical(cr, y, y + 54, plate.top, plate.bottom);
    fill_rect(cr, x, y, w, 20, kWhite, 0.18);
    // A soft glow of the difficulty's colour rising from the bottom of the body.
    picture_gen::glow(cr, x + w / 2, y + h, w * 0.7, 110, plate.top, 0.35);
    cairo_restore(cr);
    picture_gen::rounded_rect(cr, x, y, w, h, r);
    stroke_solid(cr, 4, plate.top, 0.95);
    for (int i = 0; i < plate.pips; ++i) {
      picture_gen::star(cr, x + 22 + 24.0 * i, y + 27, 10, 4.2, 4);
      set(cr, kWhite, 0.95);
      cairo_fill_preserve(cr);
      stroke_solid(cr, 1.5, kInk, 0.6);
    }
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
  for (const DigitCell& c : picture_gen::digit_cells(51, 96, 27)) {
    if (c.text == " ") continue;
    cairo_save(cr);
    cairo_rectangle(cr, c.l, c.t, c.w, 96);
    cairo_clip(cr);
    centred_text(cr, kLatinBold, 84, true, c.text, c.l + c.w / 2.0, c.t + 48.0, c.w - 4.0, c.grey ? kGreyZero : kWhite,
                 5.0);
    cairo_restore(cr);
  }
  save(p, out / "common/digits51_white.png");
  save_text(out / "common/digits51_white.yaml", picture_gen::digit_map(51, 96, 27, false, picture_gen::kGreyZeroNote));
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
