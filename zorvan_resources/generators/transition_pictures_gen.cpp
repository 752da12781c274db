// Draws the pictures of the screen transitions with Cairo and Pango.
// Usage: zorvan_transition_pictures_gen <output folder>
//   → common/title_logo.png (1251 × 675): the title lettering with its emblem, on a transparent ground;
//   → transition/curtain_background.png (1920 × 1080, opaque): flowing blue bands behind the curtains;
//   → contact/transition_pictures.png: both on one sheet, for looking at them side by side (not built in).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cairo_picture.hpp"
#include "game_mark.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

// The game's palette: navy ground, warm gold highlights, cyan accents.
constexpr Rgb kNavy{0x0B / 255.0, 0x1A / 255.0, 0x3C / 255.0};
constexpr Rgb kNight{0x05 / 255.0, 0x07 / 255.0, 0x0F / 255.0};
constexpr Rgb kGold{0xFF / 255.0, 0xC8 / 255.0, 0x3D / 255.0};
constexpr Rgb kCyan{0x36 / 255.0, 0xD6 / 255.0, 0xFF / 255.0};
// The curtain background's bands: blues a little lighter than the ground, so that the white logo stays clear.
constexpr Rgb kBandBlue{0x1C / 255.0, 0x3E / 255.0, 0x86 / 255.0};
constexpr Rgb kBandDeep{0x10 / 255.0, 0x26 / 255.0, 0x5A / 255.0};
constexpr Rgb kBandTeal{0x12 / 255.0, 0x5A / 255.0, 0x7E / 255.0};

void source(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

bool save(cairo_surface_t* s, const fs::path& path) {
  fs::create_directories(path.parent_path());
  return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

/// A soft shadow: the current path filled several times, each a little larger and fainter.
void soft_shadow(cairo_t* cr, double dx, double dy, double spread, double alpha) {
  cairo_save(cr);
  cairo_translate(cr, dx, dy);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (int i = 6; i >= 1; --i) {
    cairo_set_source_rgba(cr, kNight.r, kNight.g, kNight.b, alpha / 6.0);
    cairo_set_line_width(cr, spread * i / 3.0);
    cairo_stroke_preserve(cr);
  }
  cairo_set_source_rgba(cr, kNight.r, kNight.g, kNight.b, alpha);
  cairo_fill(cr);
  cairo_restore(cr);
}

/// `text` as a path, scaled into the box (x, y, w, h) and centred in it; returns the scale used.
double text_path(cairo_t* cr, const char* text, const char* font, double x, double y, double w, double h) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text, -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  const double scale = std::min(w / ink.width, h / ink.height);
  cairo_save(cr);
  cairo_translate(cr, x + (w - ink.width * scale) / 2 - ink.x * scale,
                  y + (h - ink.height * scale) / 2 - ink.y * scale);
  cairo_scale(cr, scale, scale);
  cairo_new_path(cr);
  pango_cairo_layout_path(cr, layout);
  cairo_restore(cr);
  pango_font_description_free(desc);
  g_object_unref(layout);
  return scale;
}

// The title lettering: the emblem above the name, white letters with a navy outline and a gold underline.
bool title_logo(const fs::path& out) {
  const int w = 1251, h = 675;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);

  game_mark::draw(cr, w / 2.0, 165, 140);

  // Name: shadow, navy outline (about 1/8 of the cap height), white fill with a faint cool gradient.
  const double top = 318, height = 250;
  text_path(cr, "ZORVAN", "URW Gothic Bold 200px", 40, top, w - 80, height);
  cairo_path_t* name = cairo_copy_path(cr);
  soft_shadow(cr, 6, 10, 10, 0.45);
  cairo_append_path(cr, name);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, height / 8.0);
  source(cr, kNavy);
  cairo_stroke_preserve(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, top, 0, top + height);
  cairo_pattern_add_color_stop_rgb(fill, 0, 1, 1, 1);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.84, 0.92, 1.0);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
  cairo_path_destroy(name);

  // Gold underline with a cyan spark at each end.
  const double y = 612, x0 = 250, x1 = w - 250;
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y);
  cairo_line_to(cr, x1, y);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 26);
  source(cr, kNavy);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 14);
  source(cr, kGold);
  cairo_stroke(cr);
  for (double x : {x0 - 40.0, x1 + 40.0}) {
    cairo_new_path(cr);
    cairo_move_to(cr, x, y - 22);
    cairo_line_to(cr, x + 8, y - 8);
    cairo_line_to(cr, x + 22, y);
    cairo_line_to(cr, x + 8, y + 8);
    cairo_line_to(cr, x, y + 22);
    cairo_line_to(cr, x - 8, y + 8);
    cairo_line_to(cr, x - 22, y);
    cairo_line_to(cr, x - 8, y - 8);
    cairo_close_path(cr);
    source(cr, kNavy);
    cairo_set_line_width(cr, 6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
    source(cr, kCyan);
    cairo_fill(cr);
  }

  cairo_destroy(cr);
  const bool ok = save(s, out);
  cairo_surface_destroy(s);
  return ok;
}

/// One flowing band: the area between two smooth waves across the picture.
void band(cairo_t* cr, double w, double y, double thickness, double amplitude, double phase, double tilt) {
  const int steps = 64;
  auto wave = [&](double x, double offset) {
    return y + offset + tilt * (x - w / 2) + amplitude * std::sin(x / w * 2 * kPi * 0.9 + phase) +
           amplitude * 0.35 * std::sin(x / w * 2 * kPi * 1.7 + phase * 1.3);
  };
  cairo_new_path(cr);
  for (int i = 0; i <= steps; ++i) {
    const double x = -40 + (w + 80) * i / steps;
    if (i == 0) {
      cairo_move_to(cr, x, wave(x, -thickness / 2));
    } else {
      cairo_line_to(cr, x, wave(x, -thickness / 2));
    }
  }
  for (int i = steps; i >= 0; --i) {
    const double x = -40 + (w + 80) * i / steps;
    // The lower edge breathes a little so that the band narrows and widens along its length.
    cairo_line_to(cr, x, wave(x, thickness / 2 * (0.75 + 0.25 * std::cos(x / w * 2 * kPi + phase))));
  }
  cairo_close_path(cr);
}

void gradient_fill(cairo_t* cr, double y0, double y1, Rgb a, Rgb b, double alpha) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, alpha);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Flowing bands of blue over the navy ground, rising gently to the right, with thin cyan and gold threads.
bool curtain_background(const fs::path& out) {
  const int w = 1920, h = 1080;
  // The ground makes every pixel opaque (the PNG is then written without an alpha channel).
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);

  cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(ground, 0, kNavy.r, kNavy.g, kNavy.b);
  cairo_pattern_add_color_stop_rgb(ground, 1, kNight.r, kNight.g, kNight.b);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, ground);
  cairo_fill(cr);
  cairo_pattern_destroy(ground);

  struct Band {
    double y, thickness, amplitude, phase;
    Rgb top, bottom;
    double alpha;
  };
  const double tilt = -0.18;  // rising to the right
  const Band bands[] = {
      {120, 260, 70, 0.3, kBandBlue, kBandDeep, 0.75}, {330, 200, 90, 1.9, kBandTeal, kBandDeep, 0.55},
      {470, 120, 60, 3.1, kBandBlue, kBandBlue, 0.45}, {640, 300, 80, 4.4, kBandDeep, kBandBlue, 0.65},
      {860, 240, 100, 5.6, kBandTeal, kBandDeep, 0.6}, {1010, 140, 50, 0.9, kBandBlue, kBandDeep, 0.55},
  };
  for (const auto& b : bands) {
    // A soft edge: the band drawn wider and faint first, then itself.
    band(cr, w, b.y, b.thickness * 1.18, b.amplitude, b.phase, tilt);
    gradient_fill(cr, b.y - b.thickness, b.y + b.thickness, b.top, b.bottom, b.alpha * 0.25);
    band(cr, w, b.y, b.thickness, b.amplitude, b.phase, tilt);
    gradient_fill(cr, b.y - b.thickness, b.y + b.thickness, b.top, b.bottom, b.alpha);
  }
  // Thin cyan ribbons and one gold thread over the bands.
  for (int i = 0; i < 5; ++i) {
    band(cr, w, 200 + i * 190, 4 + 2 * (i % 2), 80 + 10 * i, 0.7 * i + 0.4, tilt);
    source(cr, kCyan, 0.35);
    cairo_fill(cr);
  }
  band(cr, w, 560, 4, 95, 2.2, tilt);
  source(cr, kGold, 0.7);
  cairo_fill(cr);

  cairo_destroy(cr);
  const bool ok = save(s, out);
  cairo_surface_destroy(s);
  return ok;
}

// Both pictures on one sheet, the logo over a navy panel so that its white lettering shows.
bool contact_sheet(const fs::path& folder) {
  cairo_surface_t* logo = cairo_image_surface_create_from_png((folder / "common/title_logo.png").c_str());
  cairo_surface_t* back = cairo_image_surface_create_from_png((folder / "transition/curtain_background.png").c_str());
  const bool loaded =
      cairo_surface_status(logo) == CAIRO_STATUS_SUCCESS && cairo_surface_status(back) == CAIRO_STATUS_SUCCESS;
  bool ok = false;
  if (loaded) {
    const int w = 1920 / 2 + 1251 / 2 + 60, h = 1080 / 2 + 40;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    source(cr, {0.5, 0.5, 0.52});
    cairo_paint(cr);
    picture_gen::paint_scaled(cr, back, 20, 20, 0.5);
    const double lx = 40 + 1920 / 2, ly = 20;
    cairo_rectangle(cr, lx, ly, 1251 / 2.0, 675 / 2.0);
    gradient_fill(cr, ly, ly + 675 / 2.0, kNavy, kNight, 1.0);
    picture_gen::paint_scaled(cr, logo, lx, ly, 0.5);
    cairo_destroy(cr);
    ok = save(s, folder / "contact/transition_pictures.png");
    cairo_surface_destroy(s);
  }
  cairo_surface_destroy(logo);
  cairo_surface_destroy(back);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  const bool ok = title_logo(out / "common/title_logo.png") &&
                  curtain_background(out / "transition/curtain_background.png") && contact_sheet(out);
  if (!ok) std::fprintf(stderr, "transition picture generation failed\n");
  return ok ? 0 : 1;
}
