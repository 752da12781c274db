// Draws the settings screen's pictures into the folder given as the only argument:
//   settings/panel_frame.png   (759 × 102) + .yaml: the gold focus line and the dark band behind the focused row
//   settings/panel_arrows.png  (732 × 244) + .yaml: the value frame and the four pad arrows
//   settings/panel_atlas.png   (640 × 748) + .yaml: one strip per panel colour and the beige-rimmed "System" strip
//   settings/initializing_{ja,en}.png, settings/reboot_{ja,en}.png (784 × 203): the two notices
//   → contact/settings_pictures.png: all of them on one sheet, for looking at them (not built in).
// The screen's background is the revolving curtain's picture (transition/curtain_background.png).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cairo_picture.hpp"

namespace fs = std::filesystem;

namespace {

using namespace picture_gen;

const char* const kRounded = "MotoyaLMaru";

// ---- the focus line and band (image 1) ----

void panel_frame(const fs::path& out) {
  Picture p(759, 102);
  cairo_t* cr = p.cr;
  // "Frame": a gold line 14 px wide in the middle of a 42 px strip. It is stretched over the screen's height,
  // so every row is the same: a soft glow on both sides, a brighter core.
  for (int i = 6; i >= 1; --i) {
    fill_rect(cr, 21 - 7 - i * 1.5, 0, 14 + i * 3, 102, kGold, 0.05);
  }
  cairo_pattern_t* g = cairo_pattern_create_linear(14, 0, 28, 0);
  cairo_pattern_add_color_stop_rgb(g, 0.0, 0.85, 0.62, 0.12);
  cairo_pattern_add_color_stop_rgb(g, 0.5, 1.0, 0.90, 0.55);
  cairo_pattern_add_color_stop_rgb(g, 1.0, 0.85, 0.62, 0.12);
  cairo_rectangle(cr, 14, 0, 14, 102);
  fill_with(cr, g);
  // "FocusPanel": black at 72 % behind the focused row.
  cairo_rectangle(cr, 42, 0, 717, 102);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.72);
  cairo_fill(cr);
  save(p, out / "settings/panel_frame.png");
  save_text(out / "settings/panel_frame.yaml",
            kMapHeader + entry("Frame", 0, 0, 42, 102) + entry("FocusPanel", 42, 0, 717, 102));
}

// ---- the value frame and the arrows (image 2) ----

constexpr Rgb kFrameOrange = hex(0xFFA630);

void panel_arrows(const fs::path& out) {
  Picture p(732, 244);
  cairo_t* cr = p.cr;
  // "Frame" (732 × 176): drawn at (585, 257) around the focused row (637, 295)–(1277, 389); the value box
  // (322..622 of the row) sits at 374..674 × 38..132 of the frame.
  const auto outline = [&](double x, double y, double w, double h, double r, double width) {
    for (int i = 5; i >= 1; --i) {
      rounded_rect(cr, x - i, y - i, w + 2 * i, h + 2 * i, r + i);
      stroke_solid(cr, width, kFrameOrange, 0.06);
    }
    rounded_rect(cr, x, y, w, h, r);
    cairo_set_line_width(cr, width + 2);
    set(cr, kInk, 0.8);
    cairo_stroke_preserve(cr);
    stroke_solid(cr, width, kFrameOrange);
  };
  // Just around the focused row's plate, inside the gaps to its neighbours (the rows are 99 apart).
  outline(44, 35, 656, 100, 14, 4);
  outline(374, 38, 300, 94, 10, 3);
  // The arrows: light pad tiles in cells of 67 × 68. Up and down (42 px) sit in the frame's left corners; left
  // and right (34 px) on the value box's edges, kept to the cells' outer sides so that a long value stays clear.
  struct Arrow {
    double cell_x, tile_x, size, angle;
    Rgb colour;
  };
  for (const Arrow& a : {Arrow{0, 12.5, 42, 0, kPadGreen}, Arrow{67, 12.5, 42, kPi, kPadRed},
                         Arrow{134, 0, 34, -kPi / 2, kPadOrange}, Arrow{201, 33, 34, kPi / 2, kPadMagenta}}) {
    arrow_tile(cr, a.cell_x + a.tile_x, 176 + (68 - a.size) / 2, a.size, a.angle, a.colour);
  }
  save(p, out / "settings/panel_arrows.png");
  save_text(out / "settings/panel_arrows.yaml",
            kMapHeader + entry("Frame", 0, 0, 732, 176) + entry("UpArrow", 0, 176, 67, 68) +
                entry("DownArrow", 67, 176, 67, 68) + entry("LeftArrow", 134, 176, 67, 68) +
                entry("RightArrow", 201, 176, 67, 68));
}

// ---- the panel strips (image 3) ----

struct Strip {
  const char* name;
  Rgb colour;
};
constexpr std::array<Strip, 7> kStrips = {{{"Red", hex(0xFF4A5A)},
                                           {"Orange", hex(0xFF9020)},
                                           {"Yellow", hex(0xFFD83A)},
                                           {"Green", hex(0x30E060)},
                                           {"Blue", hex(0x40A0FF)},
                                           {"Indigo", hex(0x6E78FF)},
                                           {"Violet", hex(0xB868FF)}}};

/// One coloured strip at y: a dark slate plate with a rim in its colour, a black title box (18, 15, 279, 66)
/// and a faint well where the value is written (322..622).
void colour_strip(cairo_t* cr, double y, Rgb colour) {
  rounded_rect(cr, 2, y + 2, 636, 90, 10);
  fill_vertical(cr, y + 2, y + 92, hex(0x2B3246), hex(0x141826));
  // The colour glows in from the rim.
  for (int i = 1; i <= 5; ++i) {
    rounded_rect(cr, 2 + i * 1.6, y + 2 + i * 1.6, 636 - i * 3.2, 90 - i * 3.2, std::max(2.0, 10 - i * 1.6));
    stroke_solid(cr, 1.6, colour, 0.10 - i * 0.015);
  }
  rounded_rect(cr, 3, y + 3, 634, 88, 9);
  stroke_solid(cr, 3, colour);
  rounded_rect(cr, 18, y + 15, 279, 66, 8);
  fill_vertical(cr, y + 15, y + 81, hex(0x05070F), hex(0x000000));
  rounded_rect(cr, 18.5, y + 15.5, 278, 65, 8);
  stroke_solid(cr, 1, colour, 0.45);
  rounded_rect(cr, 322, y + 15, 300, 66, 8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.28);
  cairo_fill(cr);
}

/// The "System" strip (back and exit items): a dark plate like the others', with a light beige rim and a navy
/// title box (9, 11, 291, 69) for the white title. Gold is the focus line's colour: a gold rim here read as a
/// second selection.
constexpr Rgb kBeige = hex(0xD9CCB0);

void system_strip(cairo_t* cr, double y) {
  rounded_rect(cr, 2, y + 2, 636, 90, 12);
  fill_vertical(cr, y + 2, y + 92, hex(0x2B3246), hex(0x141826));
  rounded_rect(cr, 3, y + 3, 634, 88, 11);
  stroke_solid(cr, 2.5, kBeige);
  rounded_rect(cr, 9, y + 11, 291, 69, 9);
  fill_vertical(cr, y + 11, y + 80, kNavyTop, kNavyBottom);
  rounded_rect(cr, 9.5, y + 11.5, 290, 68, 9);
  stroke_solid(cr, 1.5, kBeige, 0.7);
  // A small beige chevron pointing right on the plate: the item leads somewhere else.
  cairo_save(cr);
  cairo_translate(cr, 600, y + 47);
  cairo_rotate(cr, kPi / 2);
  double_chevron(cr, 34, kBeige, 2.0);
  cairo_restore(cr);
}

void panel_atlas(const fs::path& out) {
  Picture p(640, 748);
  std::string map = kMapHeader;
  for (std::size_t i = 0; i < kStrips.size(); ++i) {
    const int y = static_cast<int>(94 * i);
    colour_strip(p.cr, y, kStrips[i].colour);
    map += entry(kStrips[i].name, 0, y, 640, 94);
  }
  system_strip(p.cr, 658);
  map += entry("System", 0, 658, 640, 94);
  save(p, out / "settings/panel_atlas.png");
  save_text(out / "settings/panel_atlas.yaml", map);
}

// ---- the notices ----

/// A near-black panel (1, 3, 2) at alpha 237 with a white rim 2 px wide and round corners, the text centred
/// in white.
void notice(const fs::path& path, const std::string& text, const char* family) {
  Picture p(784, 203);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 1, 1, 782, 201, 26);
  cairo_set_source_rgba(cr, 1 / 255.0, 3 / 255.0, 2 / 255.0, 237 / 255.0);
  cairo_fill_preserve(cr);
  stroke_solid(cr, 2, kWhite);
  // A thin cyan line under the text, the colour of progress.
  fill_rect(cr, 292, 150, 200, 3, kCyan, 0.85);
  text_at(cr, Font{family, 64, true}, text, 392, 96, 0.5, Look{kWhite, 3, kInk}, 700);
  save(p, path);
}

// ---- contact sheet ----

void contact_sheet(const fs::path& folder) {
  const char* const names[] = {"settings/panel_frame.png",     "settings/panel_arrows.png",
                               "settings/panel_atlas.png",     "settings/initializing_ja.png",
                               "settings/initializing_en.png", "settings/reboot_ja.png",
                               "settings/reboot_en.png"};
  picture_gen::contact_sheet(folder, names, 4, 420, folder / "contact/settings_pictures.png",
                             [](Picture& p, const fs::path& path) { save(p, path); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  panel_frame(out);
  panel_arrows(out);
  panel_atlas(out);
  notice(out / "settings/initializing_ja.png", "初期化中です...", kRounded);
  notice(out / "settings/initializing_en.png", "Initializing....", kLatinBold);
  notice(out / "settings/reboot_ja.png", "再起動します...", kRounded);
  notice(out / "settings/reboot_en.png", "Reboot....", kLatinBold);
  contact_sheet(out);
  if (!g_ok) std::fprintf(stderr, "settings picture generation failed\n");
  return g_ok ? 0 : 1;
}
