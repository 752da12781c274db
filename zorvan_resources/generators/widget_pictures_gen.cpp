// Draws the pictures of the shared stage widgets with Cairo and Pango, and writes their rectangle maps.
// Usage: zorvan_widget_pictures_gen <output folder>   → common/*.png and common/*.yaml
//
// One look across the game: deep navy grounds, a thin light rim on panels, gold for highlights, cyan for
// selection, the pad colours of the drum kit for anything tied to a pad.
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
#include <string>
#include <vector>

#include "cairo_picture.hpp"
#include "png_rgba.hpp"

namespace fs = std::filesystem;

namespace {

using namespace picture_gen;
using Text = Font;

// The palette.
constexpr Rgb kCymbalPink = hex(0xFF4FA0);
constexpr Rgb kShellRed = {0.75, 0.1, 0.15};  // the icon's drum shell
constexpr Rgb kHead = {1.0, 1.0, 0.97};       // the icon's drum head

// The face of the Japanese captions; previews picks it for the _ja pictures and kLatinBold for the
// _en ones.
const char* const kRounded = "MotoyaLMaru";

/// A soft shadow: the shape filled several times, growing and fading.
void soft_shadow(cairo_t* cr, const std::function<void(double grow)>& shape, double alpha, int steps = 8) {
  // `shape` must only build a path, because the colour and the fill are applied here. The largest
  // layer comes first and each one adds alpha / steps, so the shadow is faint at the rim and
  // darkest where all layers overlap. With alpha 0.5 and 8 steps the path grows by 12 px down to
  // 1.5 px, and the middle reaches 1 − (1 − 0.0625)^8, about 0.40, not the full 0.5.
  for (int i = steps; i >= 1; --i) {
    shape(i * 1.5);
    cairo_set_source_rgba(cr, 0, 0, 0, alpha / steps);
    cairo_fill(cr);
  }
}

/// Text centred on (cx, cy) by its ink, squeezed to `max_width`; filled, with an outline of `outline` px.
void centered_text(cairo_t* cr, const Text& t, const std::string& text, double cx, double cy, Rgb fill,
                   double outline = 0, Rgb outline_colour = kInk, double max_width = 1e9, double alpha = 1.0) {
  picture_gen::text_at(cr, t, text, cx, cy, 0.5, {fill, outline, outline_colour, alpha}, max_width);
}

const std::string& kHeader = picture_gen::kMapHeader;

// ---- the colour atlas: exact flat colours ----

void color_atlas(const fs::path& out) {
  // A 3 × 3 grid of 8 px cells. The cell at (16, 8) is neither painted nor named in the map.
  Picture p(24, 24);
  // Without smoothing a pixel belongs wholly to one cell, so no blended colour appears along a
  // border.
  cairo_set_antialias(p.cr, CAIRO_ANTIALIAS_NONE);
  struct Cell {
    int x, y, r, g, b;
  };
  for (const Cell& c :
       {Cell{0, 0, 0, 0, 0}, Cell{8, 0, 255, 255, 255}, Cell{16, 0, 47, 0, 110}, Cell{0, 8, 0, 66, 255},
        Cell{8, 8, 255, 0, 12}, Cell{0, 16, 78, 135, 251}, Cell{8, 16, 247, 148, 29}, Cell{16, 16, 245, 247, 29}}) {
    cairo_rectangle(p.cr, c.x, c.y, 8, 8);
    cairo_set_source_rgb(p.cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_fill(p.cr);
  }
  save(p, out / "common/color_atlas.png");
  // The map repeats the positions of the cell list by hand, so a cell that moves there must move
  // here too; NavyBlue at (16, 0), for example, is the third cell painted above.
  save_text(out / "common/color_atlas.yaml", kHeader + entry("Black", 0, 0, 8, 8) + entry("White", 8, 0, 8, 8) +
                                                 entry("Blue", 0, 8, 8, 8) + entry("Red", 8, 8, 8, 8) +
                                                 entry("NavyBlue", 16, 0, 8, 8) + entry("SkyBlue", 0, 16, 8, 8) +
                                                 entry("Orange", 8, 16, 8, 8) + entry("Yellow", 16, 16, 8, 8) + "    ");
}

// ---- pad arrows ----

void pad_arrows(const fs::path& out) {
  // Four tiles of 41 px at a pitch of 42 px, which leaves one empty pixel between neighbours so
  // that they do not touch.
  Picture p(84, 84);
  struct Tile {
    int x, y;
    double angle;
    Rgb colour;
  };
  // Cairo's y axis points down, so a positive angle turns clockwise: from Up at 0, π/2 gives Right
  // and −π/2 gives Left. The tile positions must agree with the map entries written below.
  for (const Tile& t : {Tile{0, 0, 0, kPadGreen}, Tile{42, 0, kPi, kPadRed}, Tile{0, 42, -kPi / 2, kPadOrange},
                        Tile{42, 42, kPi / 2, kPadMagenta}}) {
    arrow_tile(p.cr, t.x, t.y, 41, t.angle, t.colour);
  }
  save(p, out / "common/pad_arrows.png");
  save_text(out / "common/pad_arrows.yaml", kHeader + entry("Up", 0, 0, 41, 41) + entry("Down", 42, 0, 41, 41) +
                                                entry("Left", 0, 42, 41, 41) + entry("Right", 42, 42, 41, 41));
}

// ---- the console's bitmap font ----

/// The keys of the 12 × 8 grid, row by row (the backslash cell's key has two characters).
std::vector<std::string> console_keys() {
  std::vector<std::string> keys;
  for (char c = ' '; c <= '~'; ++c) {
    if (c == '\\' || c == '[' || c == ']' || c == '{' || c == '}' || c == '|') continue;
    keys.emplace_back(1, c);
  }
  // Code order with the brackets and the backslash moved to the cells they occupy.
  std::vector<std::string> grid;
  // A key's place in the list is its cell number (row × 12 + column), so both the order and the
  // total of 96 entries matter. Up to 'Z' a cell number is the character code less 32. The
  // brackets then trade places: '{' sits at 59, where code order would put '[' (91 − 32), and '['
  // sits at 91; '}' and ']' trade 61 and 93 in the same way.
  const std::string order =
      " !\"#$%&'()*+,-./01234567"  // rows 0-1
      "89:;<=>?@ABC"               // row 2
      "DEFGHIJKLMNO"               // row 3
      "PQRSTUVWXYZ{";              // row 4
  for (char c : order) grid.emplace_back(1, c);
  // Cell 60. The key holds two backslash characters, and yaml_key copies both as they are, since a
  // backslash has no special meaning between single quotes in YAML.
  grid.emplace_back("\\\\");
  for (char c : std::string("}^_`abcdefg")) grid.emplace_back(1, c);
  for (char c : std::string("hijklmnopqrs")) grid.emplace_back(1, c);
  for (char c : std::string("tuvwxyz[|]~")) grid.emplace_back(1, c);
  // The 96th entry fills up the last row. console_font draws nothing for an empty key but still
  // writes a map entry for its cell.
  grid.emplace_back("");
  return grid;
}

std::string yaml_key(const std::string& key) {
  // An empty key gets double quotes. For the others single quotes suffice, as the apostrophe is
  // the one character that needs escaping there, by doubling it: the key ' is written as ''''.
  // Characters such as '#' and ':' can then stand unescaped.
  if (key.empty()) return "\"\"";
  std::string quoted = "'";
  for (char c : key) quoted += (c == '\'' ? std::string("''") : std::string(1, c));
  return quoted + "'";
}

// Works in three passes: each glyph is drawn small and reduced to on/off pixels in `big`, the
// whole sheet is then coloured from that mask, and last the map is written from the same cell
// numbers. The sheet is 12 × 20 px wide and 8 × 32 px high, so a grid of more than 96 keys would
// index past the end of `big`.
void console_font(const fs::path& out) {
  const auto grid = console_keys();
  // Each glyph is drawn at half size without smoothing, then doubled: a crisp pixel face, with a soft
  // one-step corner trim and a dark outline around it.
  Picture p(240, 256);
  // One byte for each pixel of the full sheet: 1 where a glyph is lit, 0 elsewhere.
  std::vector<std::uint8_t> big(240 * 256, 0);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const std::string& key = grid[i];
    if (key.empty()) continue;
    // The cell keyed by the backslash shows a yen sign. That sign takes more than one byte in
    // UTF-8, which is why the glyph is a string and not a char.
    const std::string glyph = key == "\\\\" ? "¥" : key;
    Picture small(10, 16);
    cairo_set_antialias(small.cr, CAIRO_ANTIALIAS_NONE);
    // cairo_set_antialias affects shapes but not text, so smoothing has to be turned off a second
    // time through the font options.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    PangoLayout* layout = layout_of(small.cr, Text{"DejaVu Sans Mono", 12.5, true, false}, glyph);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    // The layout was created before its context got the new font options. This call makes Pango
    // discard what it worked out with the old ones.
    pango_layout_context_changed(layout);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Centres by the logical box and not by the ink, so that letters with and without descenders
    // share a baseline. Rounding keeps the glyph on whole pixels, which unsmoothed text needs to
    // come out even.
    cairo_move_to(small.cr, std::round((10 - logical.width) / 2.0), std::round((16 - logical.height) / 2.0));
    cairo_set_source_rgb(small.cr, 1, 1, 1);
    pango_cairo_show_layout(small.cr, layout);
    g_object_unref(layout);
    cairo_font_options_destroy(options);
    // Cairo may still hold back drawing, so the surface is flushed before its bytes are read
    // directly.
    cairo_surface_flush(small.surface);
    const unsigned char* data = cairo_image_surface_get_data(small.surface);
    const int stride = cairo_image_surface_get_stride(small.surface);
    // The top left corner of the cell on the full sheet. 'A' is entry 33, so column 9 and row 2
    // give (180, 64).
    const int cx = static_cast<int>(i % 12) * 20, cy = static_cast<int>(i / 12) * 32;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 10; ++x) {
        // Byte 3 of a pixel is its alpha in Cairo's ARGB32 layout on a little-endian machine.
        // Anything under half opacity counts as unlit.
        if (data[y * stride + x * 4 + 3] < 128) continue;
        // Each small pixel becomes a 2 × 2 block. In the cell of 'A', the small pixel (3, 5) fills
        // columns 186 and 187 in rows 74 and 75.
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) big[static_cast<std::size_t>((cy + 2 * y + dy) * 240 + cx + 2 * x + dx)] = 1;
      }
    }
  }
  // From here the sheet's pixels are written straight into memory and not through Cairo calls, so
  // the byte order and the premultiplied alpha have to be handled by hand.
  unsigned char* data = cairo_image_surface_get_data(p.surface);
  const int stride = cairo_image_surface_get_stride(p.surface);
  const auto lit = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < 240 && y < 256 && big[static_cast<std::size_t>(y * 240 + x)] != 0;
  };
  const Rgb top = hex(0xFFFFFF), bottom = hex(0xBFEFFF), edge = hex(0x0A1024);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 240; ++x) {
      // Outline and fill stay inside their own cell.
      const int cell_x = x / 20 * 20, cell_y = y / 32 * 32;
      // Looks for lit pixels in the current cell alone. Without this limit a glyph that reaches
      // the edge of its cell would cast its outline into the neighbouring one, and a dark fringe
      // would show up when that cell is cut out.
      const auto lit_in_cell = [&](int px, int py) {
        return px >= cell_x && px < cell_x + 20 && py >= cell_y && py < cell_y + 32 && lit(px, py);
      };
      unsigned char* px = data + y * stride + x * 4;
      if (lit(x, y)) {
        // The gradient runs from row 4 to row 28 of the cell: row 4 gives 0, row 16 gives 0.5 and
        // row 28 gives 1. Rows outside that range are clamped to the end colours, so the colour
        // never leaves the range between the two.
        const double f = ((y - cell_y) - 4) / 24.0;
        const double t = std::clamp(f, 0.0, 1.0);
        const Rgb c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t};
        // The bytes go blue, green, red, alpha. At full opacity the premultiplied colour equals
        // the plain one, so no scaling is needed here.
        px[0] = static_cast<unsigned char>(c.b * 255);
        px[1] = static_cast<unsigned char>(c.g * 255);
        px[2] = static_cast<unsigned char>(c.r * 255);
        px[3] = 255;
        continue;
      }
      // Counts the lit pixels in a 5 × 5 square without its four corners, since an offset of (2,
      // 2) sums to 4. Take a lone 2 × 2 block: a pixel two to the right of its lower right pixel
      // sees two lit pixels and gets the full outline, one two right and one down sees a single
      // lit pixel and gets the softer value, and one two right and two down sees none and stays
      // transparent.
      int near = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (std::abs(dx) + std::abs(dy) <= 3 && lit_in_cell(x + dx, y + dy)) ++near;
      if (near > 0) {
        // Soft corners: the outline is a little lighter where it only touches a glyph corner.
        const double a = near >= 2 ? 1.0 : 0.6;
        // ARGB32 stores colours already multiplied by alpha, hence the factor `a` on the three
        // colour bytes. The softer value of 0.6 gives an alpha byte of 153.
        px[0] = static_cast<unsigned char>(edge.b * 255 * a);
        px[1] = static_cast<unsigned char>(edge.g * 255 * a);
        px[2] = static_cast<unsigned char>(edge.r * 255 * a);
        px[3] = static_cast<unsigned char>(255 * a);
      }
    }
  }
  // Tells Cairo that the pixels changed behind its back; otherwise it could go on using an earlier
  // state of the surface when the picture is saved.
  cairo_surface_mark_dirty(p.surface);
  save(p, out / "common/console_font.png");

  // The digits first, then every other cell row by row.
  std::string map = kHeader;
  // Only the order of the map's lines changes, not the cells: the rectangle always comes from the
  // grid position. '0' is entry 16, so it gets column 4 and row 1, which is [80, 32, 20, 32].
  const auto cell_entry = [&](std::size_t i) {
    map += "    " + yaml_key(grid[i]) + ": [" + std::to_string(i % 12 * 20) + ", " + std::to_string(i / 12 * 32) +
           ", 20, 32]\n";
  };
  for (std::size_t i = 0; i < grid.size(); ++i)
    if (grid[i].size() == 1 && grid[i][0] >= '0' && grid[i][0] <= '9') cell_entry(i);
  // The exact opposite of the test in the loop before, so each cell gets one line in the map and
  // none is dropped. The empty last key is written by this loop.
  for (std::size_t i = 0; i < grid.size(); ++i)
    if (!(grid[i].size() == 1 && grid[i][0] >= '0' && grid[i][0] <= '9')) cell_entry(i);
  save_text(out / "common/console_font.yaml", map);
}

// ---- drums ----

/// A drum seen from above and a little in front: shell ring, head, rim line.
void drum(cairo_t* cr, double cx, double cy, double rx, double ry, Rgb shell) {
  // Unit circles are drawn under a scale to get ellipses. The scale is undone before the outline
  // is stroked, as the pen would otherwise be stretched along with the shape; the path itself
  // survives cairo_restore.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // The shell is the head's ellipse moved down by 0.18 × ry, and the head then covers all but a
  // crescent at the front. For the bass drum with ry 40 that crescent is about 7 px high.
  cairo_arc(cr, 0, 0.18, 1.0, 0, 2 * kPi);
  fill_solid(cr, shell);
  cairo_arc(cr, 0, 0, 1.0, 0, 2 * kPi);
  cairo_restore(cr);
  // The inner circle lies up and to the left of the centre, so the head looks lit from the upper
  // left.
  cairo_pattern_t* head = cairo_pattern_create_radial(cx - rx * 0.3, cy - ry * 0.35, rx * 0.1, cx, cy, rx);
  cairo_pattern_add_color_stop_rgb(head, 0, kHead.r, kHead.g, kHead.b);
  cairo_pattern_add_color_stop_rgb(head, 1, 0.80, 0.81, 0.80);
  cairo_set_source(cr, head);
  // The path is kept, because the rim line below strokes the same ellipse.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(head);
  stroke_solid(cr, 2.5, hex(0x3A4258));
}

void cymbal(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1.0, 0, 2 * kPi);
  cairo_restore(cr);
  cairo_pattern_t* g = cairo_pattern_create_radial(cx - rx * 0.2, cy - ry * 0.3, 1, cx, cy, rx);
  cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.93, 0.62);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.78, 0.58, 0.18);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  stroke_solid(cr, 2, hex(0x5A4010));
  // The bell in the middle stays a true circle. Its radius follows the smaller half-axis, so it
  // fits inside a flat cymbal: about 2 px for the hi-hat at 48 × 13.
  cairo_arc(cr, cx, cy, std::min(rx, ry) * 0.16, 0, 2 * kPi);
  fill_solid(cr, hex(0xE8C060));
}

void stand(cairo_t* cr, double x, double y0, double y1) {
  cairo_move_to(cr, x, y0);
  cairo_line_to(cr, x, y1);
  stroke_solid(cr, 3, hex(0x8A93A8));
}

// Nothing here sorts by depth: a later call covers an earlier one, so the order of the calls
// decides what stands in front.
void drum_guide(const fs::path& out) {
  Picture p(600, 253);
  cairo_t* cr = p.cr;
  panel(cr, 1, 1, 598, 251, 12, kNavyTop, kNavyBottom, 0.94);
  // Floor line.
  cairo_move_to(cr, 30, 232);
  cairo_line_to(cr, 570, 232);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_stroke(cr);
  // Stands first, then cymbals, then drums from back to front.
  stand(cr, 62, 70, 228);
  // The stands repeat the x of the cymbals they carry (62, 150 and 452), so a cymbal that moves
  // sideways needs its stand moved with it. They end at 228, just above the floor line at 232.
  stand(cr, 150, 50, 228);
  stand(cr, 452, 50, 228);
  cymbal(cr, 62, 70, 48, 13);  // hi-hat
  cymbal(cr, 62, 80, 48, 11);
  cymbal(cr, 150, 44, 62, 17);                // left crash
  cymbal(cr, 452, 44, 66, 18);                // right cymbal
  drum(cr, 300, 200, 74, 40, kShellRed);      // bass, front face seen as a big round
  drum(cr, 252, 96, 42, 24, kShellRed);       // left small tom
  drum(cr, 350, 96, 42, 24, kShellRed);       // right small tom
  drum(cr, 168, 150, 50, 26, hex(0x9AA4B8));  // snare (metal shell)
  drum(cr, 440, 158, 58, 30, kShellRed);      // floor tom
  // The pad arrows on their drums.
  struct Mark {
    double x, y, angle;
    Rgb colour;
  };
  // Each mark lies 2 px above the centre of its drum and uses the angle and colour of the matching
  // tile in pad_arrows. The bass drum carries no mark.
  for (const Mark& m : {Mark{252, 94, 0, kPadGreen}, Mark{350, 94, kPi, kPadRed}, Mark{168, 148, -kPi / 2, kPadOrange},
                        Mark{440, 156, kPi / 2, kPadMagenta}}) {
    cairo_save(cr);
    // Moving first and rotating second turns the chevron about the mark's own point and not about
    // the corner of the picture.
    cairo_translate(cr, m.x, m.y);
    cairo_rotate(cr, m.angle);
    double_chevron(cr, 40, m.colour, 3.0);
    cairo_restore(cr);
  }
  save(p, out / "common/drum_guide.png");
}

// ---- characters: stylised drummer figures in silhouette with a lit rim ----

struct Pose {
  // At 0 the arm hangs down, at π/2 it is level, and beyond that it is raised; 2.5 is about 143
  // degrees.
  double arm_left;  // angle of the upper arms, radians from straight down, outwards positive
  double arm_right;
  // Added to the upper arm's angle. In character_1 the left arm has 0.45 − 1.95 = −1.5, so the
  // forearm points inwards and is almost level.
  double fore_left;  // forearm angle relative to the upper arm
  double fore_right;
  // Positive values tilt the figure clockwise on screen.
  double lean;  // body lean, radians
};

// The width and the round cap stay set in the context after the call. figure_path strokes its
// closed shapes without setting a width of its own, so the limb drawn last before a shape decides
// how thick that stroke is.
void limb(cairo_t* cr, double x0, double y0, double x1, double y1, double width) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

/// The figure in a box 1000 wide and 1060 high, feet at y 1000; `grow` widens every stroke (for the rim).
void figure_path(cairo_t* cr, const Pose& pose, bool stroke_mode, double grow) {
  // Paints the figure at once with the source the caller has set, despite handing nothing back.
  // Limbs are stroked in both modes; `stroke_mode` only decides whether the feet, torso, head and
  // hands are stroked or filled, so a full figure takes one call of each kind.
  const double g = grow;
  cairo_save(cr);
  cairo_translate(cr, 500, 560);
  // The origin is now at the hips, and the lean turns the whole figure about that point, legs
  // included.
  cairo_rotate(cr, pose.lean);
  // Legs: hips at y 60, knees slightly out, feet on the floor at y 440.
  limb(cr, -55, 60, -120, 250, 84 + g);
  limb(cr, -120, 250, -135, 420, 74 + g);
  limb(cr, 55, 60, 120, 250, 84 + g);
  limb(cr, 120, 250, 135, 420, 74 + g);
  // The step of 2 gives just −1 and +1, left and right. The two x terms put the middle of each
  // foot at ±150, a little outside the ankles at ±135, so the feet point outwards.
  for (int side = -1; side <= 1; side += 2) {
    rounded_rect(cr, side * 140 - 42 - g / 2 + side * 10, 404 - g / 2, 84 + g, 34 + g, 15);
    stroke_mode ? cairo_stroke(cr) : cairo_fill(cr);
  }
  // Torso: shoulders at y −300, narrowing to the waist.
  cairo_move_to(cr, -112 - g / 2, -300 - g / 2);
  // The torso's outer points move out by g / 2 on each side, which matches a limb whose total
  // width grows by g.
  cairo_curve_to(cr, -128 - g / 2, -180, -92 - g / 2, -20, -80 - g / 2, 80 + g / 2);
  cairo_line_to(cr, 80 + g / 2, 80 + g / 2);
  cairo_curve_to(cr, 92 + g / 2, -20, 128 + g / 2, -180, 112 + g / 2, -300 - g / 2);
  cairo_curve_to(cr, 60, -330 - g / 2, -60, -330 - g / 2, -112 - g / 2, -300 - g / 2);
  cairo_close_path(cr);
  stroke_mode ? cairo_stroke(cr) : cairo_fill(cr);
  // Neck and head.
  limb(cr, 0, -320, 0, -360, 46 + g);
  cairo_arc(cr, 0, -425, 66 + g / 2, 0, 2 * kPi);
  stroke_mode ? cairo_stroke(cr) : cairo_fill(cr);
  // Arms with sticks; angles from straight down, outwards positive.
  for (int side = -1; side <= 1; side += 2) {
    // Multiplying the sine by `side` mirrors the arms, so the same positive angle means outwards
    // for both. With arm_left at 2.5 the elbow ends up about 96 units outside the shoulder and 128
    // above it, because a negative cosine points up.
    const double a = side < 0 ? pose.arm_left : pose.arm_right;
    const double f = side < 0 ? pose.fore_left : pose.fore_right;
    const double sx = side * 100, sy = -285;
    const double ex = sx + side * std::sin(a) * 160, ey = sy + std::cos(a) * 160;
    const double fa = a + f;
    const double hx = ex + side * std::sin(fa) * 140, hy = ey + std::cos(fa) * 140;
    limb(cr, sx, sy, ex, ey, 56 + g);
    limb(cr, ex, ey, hx, hy, 48 + g);
    cairo_arc(cr, hx, hy, 30 + g / 2, 0, 2 * kPi);
    stroke_mode ? cairo_stroke(cr) : cairo_fill(cr);
    // The stick continues the forearm.
    const double kx = hx + side * std::sin(fa) * 200, ky = hy + std::cos(fa) * 200;
    // The stick has no angle of its own: it runs 200 units beyond the hand along the forearm, so
    // changing a forearm in the pose also aims the stick.
    limb(cr, hx, hy, kx, ky, 14 + g);
  }
  cairo_restore(cr);
}

void character(const fs::path& path, int w, int h, const Pose& pose, Rgb rim, Rgb accent) {
  Picture p(w, h);
  cairo_t* cr = p.cr;
  // Fits the 1000 × 1060 box into the picture without distorting it; the next line centres it
  // sideways and rests it on the bottom edge. For 818 × 1017 the width decides: the scale is 0.818
  // and about 150 px stay free at the top, which leaves room for raised sticks.
  const double s = std::min(w / 1000.0, h / 1060.0);
  cairo_translate(cr, (w - 1000 * s) / 2, h - 1060 * s);
  cairo_scale(cr, s, s);
  // Floor glow.
  cairo_save(cr);
  cairo_translate(cr, 500, 1000);
  cairo_scale(cr, 380, 40);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
  // The gradient is a full circle of radius 380 while the path is a flat ellipse, so the glow
  // fades mainly towards its left and right ends.
  cairo_pattern_t* glow = cairo_pattern_create_radial(500, 1000, 10, 500, 1000, 380);
  cairo_pattern_add_color_stop_rgba(glow, 0, accent.r, accent.g, accent.b, 0.45);
  cairo_pattern_add_color_stop_rgba(glow, 1, accent.r, accent.g, accent.b, 0.0);
  cairo_set_source(cr, glow);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);
  // Lit rim: the silhouette grown, in the rim colour, offset to the light.
  cairo_save(cr);
  // The edge of an upright limb grows by 7 units on each side and then moves 8 to the left, so
  // about 15 units show on the left and nothing on the right. That is what makes the light seem to
  // come from the upper left.
  cairo_translate(cr, -8, -8);
  set(cr, rim);
  // Both modes are needed, as the stroke pass leaves the inside of a large shape such as the torso
  // to the fill pass.
  figure_path(cr, pose, true, 14);
  figure_path(cr, pose, false, 14);
  cairo_restore(cr);
  // Silhouette.
  cairo_pattern_t* body = cairo_pattern_create_linear(0, 200, 0, 1000);
  cairo_pattern_add_color_stop_rgb(body, 0, 0.16, 0.22, 0.40);
  cairo_pattern_add_color_stop_rgb(body, 1, 0.05, 0.07, 0.16);
  // Cairo ties a pattern to the coordinates in force when it is set as the source. The gradient
  // therefore runs from y 200 to 1000 of the box, even though figure_path moves and turns the axes
  // afterwards.
  cairo_set_source(cr, body);
  figure_path(cr, pose, true, 0);
  cairo_set_source(cr, body);
  figure_path(cr, pose, false, 0);
  cairo_pattern_destroy(body);
  // Headphones in the accent colour: the mark of every figure.
  cairo_save(cr);
  // Repeats the move and the lean of figure_path so that the headphones stay on the head at (0,
  // −425). If either changes there, it must change here as well.
  cairo_translate(cr, 500, 560);
  cairo_rotate(cr, pose.lean);
  // With y pointing down, the angles from 1.05π to 1.95π pass over the top of the head. The radius
  // of 82 clears the head's 66.
  cairo_arc(cr, 0, -425, 82, kPi * 1.05, kPi * 1.95);
  stroke_solid(cr, 18, accent);
  for (int side = -1; side <= 1; side += 2) {
    rounded_rect(cr, side * 80 - 18, -455, 36, 58, 14);
    fill_solid(cr, accent);
  }
  cairo_restore(cr);
  save(p, path);
}

void characters(const fs::path& out) {
  // Sticks raised in a V; playing with the sticks crossed in front; one stick up, one on the beat.
  character(out / "common/character_0.png", 818, 1017, Pose{2.5, 2.6, 0.35, 0.3, -0.03}, kCyan, kCyan);
  character(out / "common/character_1.png", 644, 985, Pose{0.45, 0.6, -1.95, -2.05, 0.02}, kGold, kGold);
  character(out / "common/character_2.png", 1158, 1378, Pose{2.7, 0.5, 0.15, -1.85, 0.0}, kCymbalPink, kPadMagenta);
}

// ---- stage timer panel ----

void stage_timer_panel(const fs::path& out) {
  // The number itself is not part of the picture; the band at the top is left empty for it.
  Picture p(208, 130);
  cairo_t* cr = p.cr;
  panel(cr, 1, 1, 206, 128, 10, kNavyTop, kNavyBottom, 0.92);
  // The number's band at the top (the console line is 32 px high from y 4).
  rounded_rect(cr, 8, 4, 192, 34, 8);
  fill_with(cr, vertical(4, 38, hex(0x1D3470), hex(0x0F1C44)));
  cairo_move_to(cr, 16, 44);
  cairo_line_to(cr, 192, 44);
  stroke_solid(cr, 2, kGold, 0.9);
  // A stopwatch.
  const double cx = 52, cy = 88, r = 28;
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  set(cr, hex(0x14224C));
  cairo_fill_preserve(cr);
  stroke_solid(cr, 4, kCyan);
  rounded_rect(cr, cx - 6, cy - r - 10, 12, 8, 2);
  fill_solid(cr, kCyan);
  // The twelve ticks are collected as separate pieces of one path and stroked together after the
  // loop. An angle of 0 is at the top and grows clockwise, so i = 3 is the tick on the right.
  for (int i = 0; i < 12; ++i) {
    const double a = i * kPi / 6;
    cairo_move_to(cr, cx + std::sin(a) * r * 0.72, cy - std::cos(a) * r * 0.72);
    cairo_line_to(cr, cx + std::sin(a) * r * 0.86, cy - std::cos(a) * r * 0.86);
  }
  cairo_set_line_width(cr, 2);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
  cairo_stroke(cr);
  cairo_move_to(cr, cx, cy);
  cairo_line_to(cr, cx + r * 0.55, cy - r * 0.35);
  stroke_solid(cr, 3, kGold);
  // Stage pips.
  for (int i = 0; i < 5; ++i) {
    // The pips are painted into the picture, with the first three always gold, so they do not show
    // any live count.
    cairo_arc(cr, 110 + i * 18, 88, 6, 0, 2 * kPi);
    fill_solid(cr, i < 3 ? kGold : hex(0x2A3A66));
  }
  save(p, out / "common/stage_timer_panel.png");
}

// ---- clear meter cells ----

void clear_meter_cells(const fs::path& out) {
  // Three of the four 8 px cells are used, and the one at (8, 8) stays unpainted. The map has a
  // heading of its own instead of kHeader, and that heading asks for entry names that match the
  // names of an enumeration, so they cannot be changed freely.
  Picture p(16, 16);
  cairo_set_antialias(p.cr, CAIRO_ANTIALIAS_NONE);
  struct Cell {
    int x, y;
    Rgb c;
  };
  for (const Cell& c : {Cell{0, 0, hex(0x2F7BFF)}, Cell{8, 0, kGold}, Cell{0, 8, kPadGreen}}) {
    cairo_rectangle(p.cr, c.x, c.y, 8, 8);
    set(p.cr, c.c);
    cairo_fill(p.cr);
  }
  save(p, out / "common/clear_meter_cells.png");
  save_text(out / "common/clear_meter_cells.yaml",
            "# 矩形リスト:\n# 4つの数値は、Left, Top, Width, Height の順。\n# 各 Name は 表示レーン種別 列挙子の名前 "
            "であること。\n"
            "RectangleMap:\n" +
                entry("Blue", 0, 0, 8, 8) + entry("Yellow", 8, 0, 8, 8) + entry("Green", 0, 8, 8, 8));
}

// ---- loading spinner: nine dots of falling brightness, one every 40 degrees ----

void spinner(const fs::path& out) {
  Picture p(256, 256);
  cairo_t* cr = p.cr;
  for (int i = 0; i < 9; ++i) {
    // Brightest at the top, fading anticlockwise, so that a clockwise turn leaves a trail.
    const double a = -i * 2 * kPi / 9;
    const double x = 128 + std::sin(a) * 92, y = 128 - std::cos(a) * 92;
    const double f = 1.0 - i / 9.0;
    // The radius falls from 20 px for the first dot to 12 px for the last. The largest halo
    // reaches 92 + 26 = 118 px from the centre, inside the 128 px available.
    const double r = 11 + 9 * f;
    cairo_arc(cr, x, y, r + 6, 0, 2 * kPi);
    cairo_set_source_rgba(cr, kCyan.r, kCyan.g, kCyan.b, 0.25 * f);
    cairo_fill(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    // The brighter the dot, the further its colour is moved from cyan towards white, by at most 60
    // percent.
    cairo_set_source_rgba(cr, kCyan.r + (1 - kCyan.r) * f * 0.6, kCyan.g + (1 - kCyan.g) * f * 0.6, 1.0,
                          0.25 + 0.75 * f);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, kInk.r, kInk.g, kInk.b, 0.6 * (0.25 + 0.75 * f));
    cairo_stroke(cr);
  }
  save(p, out / "common/spinner.png");
}

// ---- quick configuration menu ----

void quick_config(const fs::path& out) {
  {
    Picture p(784, 943);
    cairo_t* cr = p.cr;
    // Opaque: the song list's texts behind the menu must not show through its entries.
    panel(cr, 1, 1, 782, 941, 28, hex(0x000000), hex(0x05070F), 1.0, 0.4);
    centered_text(cr, Text{kLatinBold, 54, true, true}, "QUICK CONFIG", 392, 52, hex(0xFFFFFF), 0, kInk, 700);
    cairo_move_to(cr, 60, 92);
    cairo_line_to(cr, 724, 92);
    stroke_solid(cr, 2, kGold, 0.85);
    save(p, out / "common/quick_config_panel.png");
  }
  std::vector<std::uint8_t> highlight;
  // Four bytes for each of the 64 pixels, 256 in all; the last of the four is the alpha, so the
  // tile is opaque.
  for (int i = 0; i < 8 * 8; ++i) highlight.insert(highlight.end(), {153, 153, 255, 255});
  save_rgba(out / "common/quick_config_highlight.png", 8, 8, highlight);
}

// ---- play-time digits (17 × 32 cells, the '.' 11 wide) ----

void digits17(const fs::path& out) {
  // Six columns of 17 px and four rows of 32 px. The glyph list here and the map at the end are
  // built by separate loops from the same numbers, so a cell has to be changed in both.
  Picture p(102, 128);
  cairo_t* cr = p.cr;
  struct Glyph {
    std::string text;
    int l, t, w;
    Rgb colour;
  };
  std::vector<Glyph> glyphs;
  for (int k = 0; k < 6; ++k) glyphs.push_back({std::to_string(k), 17 * k, 0, 17, hex(0xFFFFFF)});
  for (int k = 0; k < 4; ++k) glyphs.push_back({std::to_string(k + 6), 17 * k, 32, 17, hex(0xFFFFFF)});
  // A second, grey zero next to the white digits. The map calls it 'o' because '0' is already
  // taken by the white one.
  glyphs.push_back({"0", 68, 32, 17, hex(0x8A90A0)});
  glyphs.push_back({".", 85, 32, 11, hex(0xFFFFFF)});
  // Six characters, one for each column of the third row. The last is the space: its cell stays
  // empty but is still listed in the map.
  const std::string symbols = "%~+-: ";
  for (int k = 0; k < 6; ++k)
    glyphs.push_back({std::string(1, symbols[static_cast<std::size_t>(k)]), 17 * k, 64, 17, hex(0xFFFFFF)});
  glyphs.push_back({"/", 0, 96, 17, hex(0xFFFFFF)});
  for (const Glyph& g : glyphs) {
    if (g.text == " ") continue;
    PangoLayout* layout = layout_of(cr, Text{kLatinBold, 27, true, false}, g.text);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    cairo_save(cr);
    cairo_rectangle(cr, g.l, g.t, g.w, 32);
    // Keeps the outline of a wide glyph from spilling into the next cell.
    cairo_clip(cr);
    // Centred on the cell by the advance, on a common baseline, squeezed into the cell.
    const double scale = std::min(1.0, (g.w - 2.0) / std::max(1, logical.width));
    // Read from the last transform to the first: the glyph is shifted so that its logical box is
    // centred on the origin, squeezed sideways, then moved to the middle of the cell. The logical
    // height is used and not the ink, so '-' and '.' keep their usual height on the line.
    cairo_translate(cr, g.l + g.w / 2.0, g.t + 16.0);
    cairo_scale(cr, scale, 1.0);
    cairo_translate(cr, -logical.width / 2.0, -logical.height / 2.0);
    pango_cairo_layout_path(cr, layout);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The outline goes down first and the fill covers its inner half, so about 1.2 px of it
    // remains visible around the glyph.
    cairo_set_line_width(cr, 2.4);
    set(cr, kInk, 0.9);
    cairo_stroke_preserve(cr);
    fill_solid(cr, g.colour);
    cairo_restore(cr);
    g_object_unref(layout);
  }
  save(p, out / "common/digits17_white.png");
  std::string map = kHeader;
  for (int k = 0; k < 6; ++k) map += entry(quoted_name(std::to_string(k)), 17 * k, 0, 17, 32);
  for (int k = 0; k < 4; ++k) map += entry(quoted_name(std::to_string(k + 6)), 17 * k, 32, 17, 32);
  map += "    # 'o' はグレーのゼロ。\n";
  map += entry("'o'", 68, 32, 17, 32) + entry("'.'", 85, 32, 11, 32);
  for (int k = 0; k < 6; ++k)
    map += entry(quoted_name(std::string(1, symbols[static_cast<std::size_t>(k)])), 17 * k, 64, 17, 32);
  map += entry("'/'", 0, 96, 17, 32);
  save_text(out / "common/digits17_white.yaml", map);
}

// ---- preview pictures ----

/// A captioned square picture: ground, an emblem drawn by `emblem`, the caption near the bottom.
void preview_square(const fs::path& path, int size, Rgb top, Rgb bottom,
                    const std::function<void(cairo_t*, double)>& emblem, const std::string& caption,
                    const std::string& family, Rgb caption_colour, Rgb caption_outline = kInk) {
  Picture p(size, size);
  cairo_t* cr = p.cr;
  const double s = size;
  rounded_rect(cr, 0, 0, s, s, s * 0.04);
  fill_with(cr, vertical(0, s, top, bottom));
  // A faint diagonal sheen.
  cairo_move_to(cr, 0, s * 0.35);
  cairo_line_to(cr, s * 0.35, 0);
  cairo_line_to(cr, s * 0.6, 0);
  cairo_line_to(cr, 0, s * 0.6);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
  cairo_fill(cr);
  rounded_rect(cr, 2, 2, s - 4, s - 4, s * 0.04);
  cairo_set_line_width(cr, 3);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_stroke(cr);
  // The emblem draws in the same context without a save around it. It must leave the coordinates
  // as it found them, or the caption that follows would land elsewhere.
  emblem(cr, s);
  // Sizes follow the edge of the picture: at 444 px the text is about 42 px high, centred at y
  // 364, and squeezed if it is wider than about 382 px.
  centered_text(cr, Text{family.c_str(), s * 0.095, true, false}, caption, s / 2, s * 0.82, caption_colour, s * 0.012,
                caption_outline, s * 0.86);
  save(p, path);
}

void previews(const fs::path& out) {
  const auto note = [](cairo_t* cr, double s) {
    // A musical note in a ring: "there is a song, but no picture".
    cairo_arc(cr, s / 2, s * 0.4, s * 0.22, 0, 2 * kPi);
    cairo_set_line_width(cr, s * 0.02);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, s / 2, s * 0.4);
    cairo_arc(cr, -s * 0.05, s * 0.08, s * 0.055, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_fill(cr);
    cairo_rectangle(cr, -s * 0.0, -s * 0.12, s * 0.018, s * 0.2);
    cairo_fill(cr);
    cairo_move_to(cr, s * 0.018, -s * 0.12);
    cairo_curve_to(cr, s * 0.06, -s * 0.08, s * 0.1, -s * 0.06, s * 0.08, s * 0.0);
    cairo_set_line_width(cr, s * 0.018);
    cairo_stroke(cr);
    cairo_restore(cr);
  };
  // The same nine fading dots as in the spinner, but sized from the picture's edge and without
  // halo or outline.
  const auto loading = [](cairo_t* cr, double s) {
    for (int i = 0; i < 9; ++i) {
      const double a = -i * 2 * kPi / 9;
      const double f = 1.0 - i / 9.0;
      cairo_arc(cr, s / 2 + std::sin(a) * s * 0.16, s * 0.4 - std::cos(a) * s * 0.16, s * (0.018 + 0.018 * f), 0,
                2 * kPi);
      cairo_set_source_rgba(cr, kCyan.r, kCyan.g, kCyan.b, 0.3 + 0.7 * f);
      cairo_fill(cr);
    }
  };
  preview_square(out / "common/no_image.png", 444, hex(0x1A2238), hex(0x05070F), note, "No Image", kLatinBold,
                 hex(0xC8D0E0));
  preview_square(out / "common/now_loading.png", 444, hex(0x6A7184), hex(0x3A4052), loading, "Now Loading", kLatinBold,
                 hex(0xFFFFFF));

  const auto dice = [](cairo_t* cr, double s) {
    // A circular emblem: a gold ring with two dice.
    const double cx = s / 2, cy = s * 0.4;
    cairo_arc(cr, cx, cy, s * 0.27, 0, 2 * kPi);
    cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy - s * 0.1, s * 0.02, cx, cy, s * 0.27);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.25, 0.18, 0.55);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.10, 0.06, 0.28);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    stroke_solid(cr, s * 0.025, kGold);
    for (int d = 0; d < 2; ++d) {
      cairo_save(cr);
      cairo_translate(cr, cx + (d == 0 ? -s * 0.09 : s * 0.09), cy + (d == 0 ? -s * 0.03 : s * 0.05));
      cairo_rotate(cr, d == 0 ? -0.3 : 0.25);
      // Half the edge of a die. The corner radius, the pip size and the pip spacing all derive
      // from it, so one value resizes the whole die.
      const double h = s * 0.08;
      rounded_rect(cr, -h, -h, 2 * h, 2 * h, h * 0.3);
      set(cr, hex(0xFFFFFF));
      cairo_fill_preserve(cr);
      stroke_solid(cr, s * 0.006, kInk);
      const int pips = d == 0 ? 5 : 3;
      const double q = h * 0.5;
      std::vector<std::pair<double, double>> at;
      if (pips == 5)
        at = {{-q, -q}, {q, -q}, {0, 0}, {-q, q}, {q, q}};
      else
        at = {{-q, -q}, {0, 0}, {q, q}};
      for (auto [x, y] : at) {
        cairo_arc(cr, x, y, h * 0.16, 0, 2 * kPi);
        fill_solid(cr, d == 0 ? kPadRed : kInk);
      }
      cairo_restore(cr);
    }
  };
  const auto back_arrow = [](cairo_t* cr, double s) {
    // A gold turn-back arrow inside a cyan ring.
    cairo_arc(cr, s / 2, s * 0.4, s * 0.27, 0, 2 * kPi);
    stroke_solid(cr, s * 0.014, kCyan, 0.7);
    cairo_save(cr);
    cairo_translate(cr, s / 2, s * 0.4);
    set(cr, kGold);
    cairo_move_to(cr, s * 0.16, s * 0.12);
    cairo_line_to(cr, s * 0.16, -s * 0.02);
    cairo_curve_to(cr, s * 0.16, -s * 0.1, s * 0.1, -s * 0.12, s * 0.02, -s * 0.12);
    cairo_line_to(cr, -s * 0.08, -s * 0.12);
    cairo_set_line_width(cr, s * 0.06);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    // The head's tip points left and its back edge is at −0.06, while the shaft ends at −0.08. The
    // overlap of 0.02 hides the joint.
    cairo_move_to(cr, -s * 0.2, -s * 0.12);
    cairo_line_to(cr, -s * 0.06, -s * 0.24);
    cairo_line_to(cr, -s * 0.06, s * 0.0);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  };
  const auto loupe = [](cairo_t* cr, double s) {
    cairo_arc(cr, s * 0.46, s * 0.36, s * 0.13, 0, 2 * kPi);
    stroke_solid(cr, s * 0.045, kInk);
    // The handle starts about 0.134 × s from the lens centre, right on the ring of radius 0.13,
    // and runs down to the right.
    cairo_move_to(cr, s * 0.555, s * 0.455);
    cairo_line_to(cr, s * 0.66, s * 0.56);
    cairo_set_line_width(cr, s * 0.065);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    // From π to 1.5π is the upper left quarter of the circle, where a reflection sits on the
    // glass.
    cairo_arc(cr, s * 0.43, s * 0.33, s * 0.05, kPi, kPi * 1.5);
    cairo_set_line_width(cr, s * 0.018);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_stroke(cr);
  };
  const auto box = [](cairo_t* cr, double s) {
    cairo_save(cr);
    cairo_translate(cr, s / 2, s * 0.4);
    // A folder-like box with a lid.
    rounded_rect(cr, -s * 0.22, -s * 0.1, s * 0.44, s * 0.26, s * 0.02);
    fill_with(cr, vertical(-s * 0.1, s * 0.16, hex(0xB9C0CC), hex(0x7C8494)), true);
    stroke_solid(cr, s * 0.008, kInk);
    // The lid's lower edge reaches ±0.25 against ±0.22 for the body, so it overhangs by 0.03 on
    // both sides and rests exactly on the body's top edge.
    cairo_move_to(cr, -s * 0.25, -s * 0.1);
    cairo_line_to(cr, -s * 0.19, -s * 0.2);
    cairo_line_to(cr, s * 0.19, -s * 0.2);
    cairo_line_to(cr, s * 0.25, -s * 0.1);
    cairo_close_path(cr);
    set(cr, hex(0xD8DDE6));
    cairo_fill_preserve(cr);
    set(cr, kInk);
    cairo_stroke(cr);
    cairo_restore(cr);
  };
  // Captions are part of the pixels, so these three pictures are written once for each language;
  // the other previews have a single version.
  for (const bool ja : {true, false}) {
    const std::string suffix = ja ? "_ja.png" : "_en.png";
    const std::string family = ja ? kRounded : kLatinBold;
    preview_square(out / ("common/random_select" + suffix), 486, hex(0x2A1A5E), hex(0x0B0A24), dice,
                   ja ? "ランダムセレクト" : "RANDOM SELECT", family, kGold);
    preview_square(out / ("common/back" + suffix), 486, kNavyTop, kNavyBottom, back_arrow,
                   ja ? "親のボックスへ戻る" : "BACK TO PARENT", family, hex(0xFFFFFF));
    // Dark letters on a yellow ground, so a pale outline is passed in place of the default kInk,
    // which would merge with them.
    preview_square(out / ("common/find_songs" + suffix), 486, hex(0xFFD84A), hex(0xE0A010), loupe,
                   ja ? "曲をさがす" : "FIND SONGS", family, kInk, hex(0xFFF4C8));
  }
  preview_square(out / "common/box.png", 486, hex(0x70788A), hex(0x3A4052), box, "BOX", kLatinBold, hex(0xFFFFFF));

  // The frame sheet: three 516 × 520 frames around a 486-pixel picture whose centre is one pixel above the
  // sprite's centre.
  Picture f(1032, 1040);
  cairo_t* cr = f.cr;
  struct Frame {
    double ox, oy;
    int kind;  // 0 plain rim, 1 flash, 2 pulse
  };
  // The lower left quarter of the sheet, at (0, 520), holds no frame and has no map entry.
  for (const Frame& fr : {Frame{0, 0, 0}, Frame{516, 0, 1}, Frame{516, 520, 2}}) {
    // Margins of 15 px left and right, 16 above and 18 below put the picture's centre at y 259,
    // while the frame's own centre is at 260.
    const double x = fr.ox + 15, y = fr.oy + 16, s = 486;
    cairo_save(cr);
    // The pulse glow reaches 4 + 14 × 1.1 = 19.4 px beyond the picture, more than the margins
    // allow. The clip cuts it off before it runs into the flash frame above.
    cairo_rectangle(cr, fr.ox, fr.oy, 516, 520);
    cairo_clip(cr);
    if (fr.kind == 0) {
      soft_shadow(
          cr, [&](double g) { rounded_rect(cr, x - 6 - g + 4, y - 6 - g + 6, s + 12 + 2 * g, s + 12 + 2 * g, 14 + g); },
          0.5);
      rounded_rect(cr, x - 10, y - 10, s + 20, s + 20, 16);
      cairo_pattern_t* g = cairo_pattern_create_linear(x - 10, y - 10, x + s + 10, y + s + 10);
      cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.88, 0.48);
      cairo_pattern_add_color_stop_rgb(g, 0.5, 0.78, 0.55, 0.12);
      cairo_pattern_add_color_stop_rgb(g, 1, 1.0, 0.82, 0.35);
      cairo_set_source(cr, g);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
      // The gold plate extends 10 px beyond the picture and this dark one 2 px, which leaves a
      // gold rim of 8 px. The middle is filled here, unlike in the glowing frames, so the picture
      // has to be drawn over this frame to be seen.
      rounded_rect(cr, x - 2, y - 2, s + 4, s + 4, 8);
      fill_solid(cr, kInk);
    } else {
      const Rgb glow = fr.kind == 1 ? hex(0xFFF2C0) : kCyan;
      const int rings = fr.kind == 1 ? 10 : 14;
      // The fills overlap and add up towards the picture. Ten layers at 0.16 and fourteen at 0.12
      // both come to about 0.83 at the inner edge, so the two glows are equally strong there and
      // differ in width and colour.
      for (int i = rings; i >= 1; --i) {
        rounded_rect(cr, x - 4 - i * 1.1, y - 4 - i * 1.1, s + 8 + i * 2.2, s + 8 + i * 2.2, 12 + i);
        fill_solid(cr, glow, (fr.kind == 1 ? 0.16 : 0.12));
      }
      rounded_rect(cr, x - 8, y - 8, s + 16, s + 16, 14);
      stroke_solid(cr, 5, fr.kind == 1 ? hex(0xFFFFFF) : hex(0xB8F2FF));
      // Keep the picture's own square clear of glow.
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      // CLEAR makes the pixels inside this path transparent again, 2 px wider than the picture on
      // each side. The bright rim begins more than 5 px out and is not touched.
      rounded_rect(cr, x - 2, y - 2, s + 4, s + 4, 8);
      cairo_fill(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_restore(cr);
  }
  save(f, out / "common/preview_frame.png");
  save_text(out / "common/preview_frame.yaml", kHeader + entry("Normal", 0, 0, 516, 520) +
                                                   entry("Flash1", 516, 0, 516, 520) +
                                                   entry("Flash2", 516, 520, 516, 520));
}

// ---- confirmation dialog ----

void confirm_dialog(const fs::path& out) {
  {
    Picture p(784, 223);
    // Opaque: the menu behind must not show through the question.
    panel(p.cr, 1, 1, 782, 221, 22, hex(0x000000), hex(0x05070F), 1.0, 0.4);
    save(p, out / "common/confirm_panel.png");
  }
  {
    Picture p(132, 84);
    cairo_t* cr = p.cr;
    // The plates are stacked at a pitch of 42 px, the same as the two map entries. Each is inset
    // by 2 px, so its outline stays inside its own half.
    for (int i = 0; i < 2; ++i) {
      const double y = i * 42;
      rounded_rect(cr, 2, y + 2, 128, 38, 10);
      fill_with(cr,
                i == 0 ? vertical(y, y + 42, hex(0x3A3F4C), hex(0x262A34))
                       : vertical(y, y + 42, hex(0x8D94A6), hex(0x646B7C)),
                true);
      cairo_set_line_width(cr, 1.5);
      cairo_set_source_rgba(cr, 1, 1, 1, i == 0 ? 0.25 : 0.5);
      cairo_stroke(cr);
    }
    save(p, out / "common/confirm_plates.png");
    save_text(out / "common/confirm_plates.yaml",
              kHeader + entry("Normal", 0, 0, 132, 42) + entry("Hover", 0, 42, 132, 42));
  }
  {
    // Centred on the selected plate (132 × 42): a violet glow and a brighter violet frame just around it.
    Picture p(210, 90);
    cairo_t* cr = p.cr;
    const Rgb violet = hex(0xA060FF);
    // The frame of 144 × 46 leaves 6 px beside and 2 px above and below a plate centred in this
    // picture. The outermost glow layer starts about 2 px from the picture's edge, so it is not
    // cut off; a larger step or more layers would need a bigger picture.
    for (int i = 14; i >= 1; --i) {
      rounded_rect(cr, 33 - i * 2.2, 22 - i * 1.4, 144 + i * 4.4, 46 + i * 2.8, 12 + i);
      fill_solid(cr, violet, 0.045);
    }
    rounded_rect(cr, 33, 22, 144, 46, 12);
    stroke_solid(cr, 4, hex(0xD2B0FF));
    save(p, out / "common/confirm_cursor.png");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong call returns 2 and a failed generation 1, so a build script can tell them apart.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  // The generators return nothing and do not depend on each other's output. One that fails does
  // not stop the rest; the outcome is read from g_ok once all have run.
  color_atlas(out);
  pad_arrows(out);
  console_font(out);
  drum_guide(out);
  characters(out);
  stage_timer_panel(out);
  clear_meter_cells(out);
  spinner(out);
  quick_config(out);
  digits17(out);
  previews(out);
  confirm_dialog(out);
  if (!g_ok) std::fprintf(stderr, "widget picture generation failed\n");
  return g_ok ? 0 : 1;
}
