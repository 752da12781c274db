#pragma once
// What the picture generators share: a colour, a Cairo ARGB picture, writing PNG and text files, and the
// drawing helpers of the game's one look (rounded panels, gradients, glows, stars, text placed by its ink,
// rectangle maps). A failed write is reported on stderr and remembered in `g_ok`, which the generator's exit
// status follows.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace picture_gen {

namespace fs = std::filesystem;

struct Rgb {
  double r, g, b;
};

constexpr double kPi = 3.14159265358979323846;

constexpr Rgb hex(std::uint32_t v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

/// The dark outline colour of lettering.
constexpr Rgb kInk = hex(0x0A1024);

// The palette the generated pictures share: the navy of panels (top and bottom of their gradient), gold and
// cyan accents, white.
constexpr Rgb kNavyTop = hex(0x0B1A3C);
constexpr Rgb kNavyBottom = hex(0x05070F);
constexpr Rgb kGold = hex(0xFFC83D);
constexpr Rgb kCyan = hex(0x36D6FF);
constexpr Rgb kWhite = hex(0xFFFFFF);
// The pad arrows' colours: up green, down red, left orange, right magenta.
constexpr Rgb kPadGreen = hex(0x30E060);
constexpr Rgb kPadRed = hex(0xFF5040);
constexpr Rgb kPadOrange = hex(0xFF9020);
constexpr Rgb kPadMagenta = hex(0xE040D0);

// The family only: the bold weight picks its "Demi" face (a family named "URW Gothic Demi" does not exist and
// would fall back to another face).
inline const char* const kLatinBold = "URW Gothic";
inline const char* const kJapanese = "Noto Sans CJK JP";

struct Picture {
  Picture(int w, int h) : width(w), height(h) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
  }
  ~Picture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  int width, height;
  cairo_surface_t* surface;
  cairo_t* cr;
};

inline bool g_ok = true;

inline void save(Picture& p, const fs::path& path) {
  cairo_surface_flush(p.surface);
  fs::create_directories(path.parent_path());
  if (cairo_surface_write_to_png(p.surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_ok = false;
  }
}

inline void save_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_ok = false;
  }
}

// ---- shapes and fills ----

inline void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

/// Fills the current path with one colour.
inline void fill_solid(cairo_t* cr, Rgb c, double a = 1.0) {
  set(cr, c, a);
  cairo_fill(cr);
}

/// Strokes the current path `width` wide in one colour.
inline void stroke_solid(cairo_t* cr, double width, Rgb c, double a = 1.0) {
  cairo_set_line_width(cr, width);
  set(cr, c, a);
  cairo_stroke(cr);
}

/// Fills a rectangle with one colour.
inline void fill_rect(cairo_t* cr, double x, double y, double w, double h, Rgb c, double a = 1.0) {
  cairo_rectangle(cr, x, y, w, h);
  fill_solid(cr, c, a);
}

/// A rectangle with round corners of radius `r` (at most half the shorter side) as a new sub-path.
inline void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

/// A top-to-bottom gradient from y0 to y1 (the caller owns the pattern).
inline cairo_pattern_t* vertical(double y0, double y1, Rgb top, Rgb bottom, double a0 = 1.0, double a1 = 1.0) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, a0);
  cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, a1);
  return p;
}

/// Fills the current path with `p` and destroys the pattern.
inline void fill_with(cairo_t* cr, cairo_pattern_t* p, bool preserve = false) {
  cairo_set_source(cr, p);
  preserve ? cairo_fill_preserve(cr) : cairo_fill(cr);
  cairo_pattern_destroy(p);
}

/// Fills the current path with a top-to-bottom gradient.
inline void fill_vertical(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, double a0 = 1.0, double a1 = 1.0,
                          bool preserve = false) {
  fill_with(cr, vertical(y0, y1, top, bottom, a0, a1), preserve);
}

/// A rectangle map's name in single quotes ("'7'"). Built by appending: GCC 12's optimiser warns falsely
/// (-Wrestrict) on a string literal added in front of a temporary string.
inline std::string quoted_name(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '\'';
  quoted += name;
  quoted += '\'';
  return quoted;
}

/// The game's panel: a vertical gradient, rounded corners and a thin light rim `inset` inside the edge.
inline void panel(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top, Rgb bottom,
                  double alpha = 1.0, double rim_alpha = 0.38, double inset = 1.5) {
  rounded_rect(cr, x, y, w, h, r);
  fill_vertical(cr, y, y + h, top, bottom, alpha, alpha);
  rounded_rect(cr, x + inset, y + inset, w - 2 * inset, h - 2 * inset, std::max(0.0, r - inset));
  cairo_set_line_width(cr, 2.0);
  cairo_set_source_rgba(cr, 1, 1, 1, rim_alpha);
  cairo_stroke(cr);
}

/// An ellipse turned by `angle` as a new sub-path.
inline void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry, double angle = 0) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

/// A soft radial glow of `c` around (cx, cy), `alpha` in the middle fading to nothing at the rim.
inline void glow(cairo_t* cr, double cx, double cy, double rx, double ry, Rgb c, double alpha) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(g, 0, c.r, c.g, c.b, alpha);
  cairo_pattern_add_color_stop_rgba(g, 1, c.r, c.g, c.b, 0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

/// A star of `points` points centred on (cx, cy), the first point at angle `turn`, as a new sub-path.
inline void star(cairo_t* cr, double cx, double cy, double r_out, double r_in, int points = 5, double turn = -kPi / 2) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points * 2; ++i) {
    const double r = i % 2 == 0 ? r_out : r_in;
    const double a = turn + i * kPi / points;
    i == 0 ? cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a))
           : cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
}

/// Paints `s` scaled by `scale` with its top-left corner at (x, y).
inline void paint_scaled(cairo_t* cr, cairo_surface_t* s, double x, double y, double scale) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- pad arrows ----

/// A double chevron pointing up, centred on the origin, `size` across; rotate the context for the others.
inline void double_chevron(cairo_t* cr, double size, Rgb colour, double outline) {
  const double w = size * 0.42, h = size * 0.2, t = size * 0.13;
  for (int i = 0; i < 2; ++i) {
    const double y = (i == 0 ? -size * 0.17 : size * 0.1);
    cairo_move_to(cr, -w, y + h);
    cairo_line_to(cr, 0, y - h + t * 0.2);
    cairo_line_to(cr, w, y + h);
    cairo_line_to(cr, w, y + h + t);
    cairo_line_to(cr, 0, y - h + t * 1.2);
    cairo_line_to(cr, -w, y + h + t);
    cairo_close_path(cr);
  }
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, outline);
  set(cr, kInk);
  cairo_stroke_preserve(cr);
  fill_solid(cr, colour);
}

/// A light pad tile `cell` px square with its top-left corner at (x, y): a dark rim, a small top highlight and
/// a double chevron in `colour` turned by `angle` (0 points up).
inline void arrow_tile(cairo_t* cr, double x, double y, double cell, double angle, Rgb colour) {
  rounded_rect(cr, x + 1, y + 1, cell - 2, cell - 2, 9);
  fill_with(cr, vertical(y, y + cell, hex(0xF4F7FC), hex(0xC9D2E2)), true);
  stroke_solid(cr, 2.0, hex(0x1A2238));
  // A small top highlight.
  rounded_rect(cr, x + 5, y + 4, cell - 10, 7, 3.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, x + cell / 2, y + cell / 2);
  cairo_rotate(cr, angle);
  double_chevron(cr, cell - 11, colour, 2.2);
  cairo_restore(cr);
}

// ---- text ----

struct Font {
  const char* family = kLatinBold;
  double size = 40;
  bool bold = true;
  bool italic = false;
};

/// A layout of `text` in the font; the caller unrefs it.
inline PangoLayout* layout_of(cairo_t* cr, const Font& f, const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, f.family);
  pango_font_description_set_absolute_size(font, f.size * PANGO_SCALE);
  pango_font_description_set_weight(font, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  return layout;
}

/// How lettering is painted: the fill (or a top-to-bottom gradient over the ink from `fill` to `fill_bottom`
/// when `shaded`), and an outline of `outline` px around the glyphs.
struct Look {
  Rgb fill{1, 1, 1};
  double outline = 0;
  Rgb edge = kInk;
  double alpha = 1.0;
  bool shaded = false;
  Rgb fill_bottom{1, 1, 1};
  double edge_alpha = -1;  // the outline's opacity; below 0: `alpha`
};

/// Outlines and fills the text path that is current, `ink` being its ink box in user space.
inline void paint_text(cairo_t* cr, const Look& look, const PangoRectangle& ink) {
  if (look.outline > 0) {
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, look.outline * 2);
    set(cr, look.edge, look.edge_alpha < 0 ? look.alpha : look.edge_alpha);
    cairo_stroke_preserve(cr);
  }
  if (look.shaded) {
    fill_vertical(cr, ink.y, ink.y + ink.height, look.fill, look.fill_bottom, look.alpha, look.alpha);
  } else {
    fill_solid(cr, look.fill, look.alpha);
  }
}

/// Text squeezed to `max_width` and turned by `angle` about (x, cy), vertically centred on cy. By its ink box
/// (`anchor` 0 puts the left edge at x, 0.5 the middle, 1 the right edge), or, `by_advance`, centred on x by
/// its logical box (advance and line height), so that the glyphs of one font share a baseline.
inline void place_text(cairo_t* cr, const Font& f, const std::string& text, double x, double cy, double anchor,
                       const Look& look, double max_width, double angle, bool by_advance) {
  PangoLayout* layout = layout_of(cr, f, text);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  const double scale = std::min(1.0, max_width / std::max(1, by_advance ? logical.width : ink.width));
  cairo_save(cr);
  cairo_translate(cr, x, cy);
  if (angle != 0) cairo_rotate(cr, angle);
  cairo_scale(cr, scale, 1.0);
  if (by_advance) {
    cairo_translate(cr, -logical.width * anchor, -logical.height / 2.0);
  } else {
    cairo_translate(cr, -(ink.x + ink.width * anchor), -(ink.y + ink.height / 2.0));
  }
  cairo_new_path(cr);
  pango_cairo_layout_path(cr, layout);
  paint_text(cr, look, ink);
  cairo_restore(cr);
  g_object_unref(layout);
}

/// Text placed by its ink box (see `place_text`).
inline void text_at(cairo_t* cr, const Font& f, const std::string& text, double x, double cy, double anchor,
                    const Look& look, double max_width = 1e9, double angle = 0) {
  place_text(cr, f, text, x, cy, anchor, look, max_width, angle, false);
}

/// Text centred on (cx, cy) by its logical box (see `place_text`).
inline void text_by_advance(cairo_t* cr, const Font& f, const std::string& text, double cx, double cy, double max_width,
                            const Look& look) {
  place_text(cr, f, text, cx, cy, 0.5, look, max_width, 0, true);
}

// ---- rectangle maps ----

/// The head of a rectangle map (some maps write their title with a colon).
inline std::string map_header(bool colon = false) {
  return std::string(colon ? "# 矩形リスト:\n" : "# 矩形リスト\n") +
         "# 4つの数値は、Left, Top, Width, Height の順。\nRectangleMap:\n";
}
inline const std::string kMapHeader = map_header();

inline std::string entry(const std::string& name, int l, int t, int w, int h) {
  return "    " + name + ": [" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(w) + ", " +
         std::to_string(h) + "]\n";
}

/// A digit sheet's cells, `w` × `h` each: "012345" on the first row; "6789", a grey zero 'o' and the '.'
/// (`dot_width` wide) on the second; the symbols "%~+-: " on the third; '/' on a fourth when `slash`.
struct DigitCell {
  std::string text;  // what is drawn; the grey zero is drawn as "0"
  std::string key;   // its name in the map
  int l, t, w;
  bool grey;
};

inline std::vector<DigitCell> digit_cells(int w, int h, int dot_width, bool slash = false) {
  std::vector<DigitCell> cells;
  for (int k = 0; k < 6; ++k) cells.push_back({std::to_string(k), std::to_string(k), w * k, 0, w, false});
  for (int k = 0; k < 4; ++k) cells.push_back({std::to_string(k + 6), std::to_string(k + 6), w * k, h, w, false});
  cells.push_back({"0", "o", w * 4, h, w, true});
  cells.push_back({".", ".", w * 5, h, dot_width, false});
  const std::string symbols = "%~+-: ";
  for (int k = 0; k < 6; ++k) {
    const std::string s(1, symbols[static_cast<std::size_t>(k)]);
    cells.push_back({s, s, w * k, 2 * h, w, false});
  }
  if (slash) cells.push_back({"/", "/", 0, 3 * h, w, false});
  return cells;
}

/// The digit sheet's rectangle map; `grey_note` is written before the grey zero's line.
inline std::string digit_map(int w, int h, int dot_width, bool slash = false, const std::string& grey_note = "") {
  std::string map = kMapHeader;
  for (const DigitCell& c : digit_cells(w, h, dot_width, slash)) {
    if (c.grey) map += grey_note;
    map += entry("'" + c.key + "'", c.l, c.t, c.w, h);
  }
  return map;
}

/// What the maps of the digit sheets say of the grey zero.
inline const std::string kGreyZeroNote = "    # 'o' はグレーのゼロ。\n";

// ---- contact sheets ----

/// Draws the pictures `names` (relative to `folder`) on one grey sheet, `cols` to a row in square cells of
/// `cell` px, each scaled to fit its cell less 20 px, and writes it with `save_sheet` to `path`. A picture that
/// does not read fails the generator.
template <class Save>
void contact_sheet(const fs::path& folder, std::span<const char* const> names, int cols, int cell, const fs::path& path,
                   Save save_sheet) {
  const int rows = (static_cast<int>(names.size()) + cols - 1) / cols;
  Picture p(cols * cell, rows * cell);
  cairo_t* cr = p.cr;
  set(cr, {0.45, 0.45, 0.48});
  cairo_paint(cr);
  for (std::size_t i = 0; i < names.size(); ++i) {
    cairo_surface_t* s = cairo_image_surface_create_from_png((folder / names[i]).c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      const double w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
      const double scale = std::min((cell - 20) / w, (cell - 20) / h);
      const double x = (i % cols) * cell + (cell - w * scale) / 2, y = (i / cols) * cell + (cell - h * scale) / 2;
      paint_scaled(cr, s, x, y, scale);
    } else {
      g_ok = false;
    }
    cairo_surface_destroy(s);
  }
  save_sheet(p, path);
}

}  // namespace picture_gen
