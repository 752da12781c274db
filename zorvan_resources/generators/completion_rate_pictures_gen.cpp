// Draws the lettering of the result screen's completion-rate displays with Cairo and Pango: the italic digit
// sheet with its rectangle map and the MAX picture (their plates, gauge, star and label cards are drawn with
// the result screens' pictures).
// Usage: zorvan_completion_rate_pictures_gen <output folder>
//   → result/digits51_italic.png + .yaml, result/max.png
//
// The game's one look: white lettering with a dark outline, a grey zero for padding.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb hex(std::uint32_t v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

// The palette (shared with the other pictures of the game).
constexpr Rgb kInk = hex(0x0A1024);
constexpr Rgb kWhite = hex(0xFFFFFF);
constexpr Rgb kGreyZero = hex(0x8A90A0);
const char* const kLatinBold = "URW Gothic Demi";

bool g_ok = true;

void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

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

void save(Picture& p, const fs::path& path) {
  cairo_surface_flush(p.surface);
  fs::create_directories(path.parent_path());
  if (cairo_surface_write_to_png(p.surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_ok = false;
  }
}

void save_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_ok = false;
  }
}

PangoLayout* layout_of(cairo_t* cr, const char* family, double size, bool italic, const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_font_description_set_style(font, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  return layout;
}

/// White (or `fill`) text centred on (cx, cy) by its ink, squeezed to `max_width`, with a dark outline.
void lettering(cairo_t* cr, const char* family, double size, bool italic, const std::string& text, double cx,
               double cy, double max_width, Rgb fill = kWhite, double outline = 0.0) {
  PangoLayout* layout = layout_of(cr, family, size, italic, text);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  const double scale = std::min(1.0, max_width / std::max(1, ink.width));
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, scale, 1.0);
  cairo_translate(cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
  pango_cairo_layout_path(cr, layout);
  if (outline > 0.0) {
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, outline * 2.0);
    set(cr, kInk, 0.9);
    cairo_stroke_preserve(cr);
  }
  set(cr, fill);
  cairo_fill(cr);
  cairo_restore(cr);
  g_object_unref(layout);
}

std::string entry(const std::string& name, int l, int t, int w, int h) {
  return "    " + name + ": [" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(w) + ", " +
         std::to_string(h) + "]\n";
}

// ---- the italic digits, 51 × 96 cells ----

void italic_digits(const fs::path& out) {
  Picture p(306, 384);
  struct Glyph {
    std::string key;
    std::string text;
    int l, t, w;
    Rgb colour;
  };
  std::vector<Glyph> glyphs;
  for (int k = 0; k < 6; ++k) glyphs.push_back({std::to_string(k), std::to_string(k), 51 * k, 0, 51, kWhite});
  for (int k = 0; k < 4; ++k) glyphs.push_back({std::to_string(k + 6), std::to_string(k + 6), 51 * k, 96, 51, kWhite});
  glyphs.push_back({"o", "0", 204, 96, 51, kGreyZero});
  glyphs.push_back({".", ".", 255, 96, 27, kWhite});
  const std::string symbols = "%~+-: ";
  for (int k = 0; k < 6; ++k) {
    const std::string s(1, symbols[static_cast<std::size_t>(k)]);
    glyphs.push_back({s, s, 51 * k, 192, 51, kWhite});
  }
  for (const Glyph& g : glyphs) {
    if (g.text == " ") continue;
    PangoLayout* layout = layout_of(p.cr, kLatinBold, 84, true, g.text);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    cairo_save(p.cr);
    cairo_rectangle(p.cr, g.l, g.t, g.w, 96);
    cairo_clip(p.cr);
    // Centred in the cell by the advance, on a common baseline, squeezed to the cell's width.
    const double scale = std::min(1.0, (g.w - 4.0) / std::max(1, logical.width));
    cairo_translate(p.cr, g.l + g.w / 2.0, g.t + 48.0);
    cairo_scale(p.cr, scale, 1.0);
    cairo_translate(p.cr, -logical.width / 2.0, -logical.height / 2.0);
    pango_cairo_layout_path(p.cr, layout);
    cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(p.cr, 6.0);
    set(p.cr, kInk, 0.85);
    cairo_stroke_preserve(p.cr);
    set(p.cr, g.colour);
    cairo_fill(p.cr);
    cairo_restore(p.cr);
    g_object_unref(layout);
  }
  save(p, out / "result/digits51_italic.png");
  std::string map = "# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\nRectangleMap:\n";
  for (int k = 0; k < 6; ++k) map += entry("'" + std::to_string(k) + "'", 51 * k, 0, 51, 96);
  for (int k = 0; k < 4; ++k) map += entry("'" + std::to_string(k + 6) + "'", 51 * k, 96, 51, 96);
  map += "    # 'o' はグレーのゼロ。\n";
  map += entry("'o'", 204, 96, 51, 96) + entry("'.'", 255, 96, 27, 96);
  for (int k = 0; k < 6; ++k) map += entry("'" + std::string(1, symbols[static_cast<std::size_t>(k)]) + "'", 51 * k, 192, 51, 96);
  save_text(out / "result/digits51_italic.yaml", map);
}

// ---- MAX ----

void max_picture(const fs::path& out) {
  Picture p(191, 63);
  lettering(p.cr, kLatinBold, 56, true, "MAX", 95.5, 31.5, 183, kWhite, 3.0);
  save(p, out / "result/max.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  italic_digits(out);
  max_picture(out);
  return g_ok ? 0 : 1;
}
