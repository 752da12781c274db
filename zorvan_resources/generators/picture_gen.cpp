// Draws the program's pictures with Cairo and Pango: the window icon and the logo.
// Usage: zorvan_picture_gen <output folder>   → app/icon.png (256), app/icon48.png, app/icon32.png, core/logo.png
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Renders one vector drum icon at three pixel sizes and a lettered logo, each on its own
// transparent image surface, and writes them as PNGs. The entry point turns the output folder into
// full file paths and runs the pictures in a chain that ends at the first failure. Each picture
// function creates its surface, draws, saves, then releases it, and passes the result of the write
// back up to become the exit code.
constexpr double kPi = 3.14159265358979323846;

// Existing folders are accepted. A folder that can't be created raises an exception, so false
// means only that the PNG write failed.
bool save(cairo_surface_t* s, const fs::path& path) {
  fs::create_directories(path.parent_path());
  return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// A drum head seen from above with two crossed sticks: readable down to 32 px.
void draw_icon(cairo_t* cr, double size) {
  // Every length below is a fraction of `size`, so one drawing serves all icons: at 256 the head
  // radius is 92.16, at 32 it is 11.52.
  const double c = size / 2, r = size * 0.36;
  cairo_save(cr);
  // Shell rim.
  cairo_arc(cr, c, c + size * 0.03, r * 1.08, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 0.75, 0.1, 0.15);
  cairo_fill(cr);
  // Head with a soft radial shade.
  cairo_pattern_t* head = cairo_pattern_create_radial(c - r * 0.3, c - r * 0.3, r * 0.1, c, c, r);
  cairo_pattern_add_color_stop_rgb(head, 0, 1.0, 1.0, 0.97);
  cairo_pattern_add_color_stop_rgb(head, 1, 0.82, 0.82, 0.78);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  cairo_set_source(cr, head);
  // Keeps the circle as the current path so that the outline below can stroke it.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(head);
  cairo_set_line_width(cr, size * 0.035);
  cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
  cairo_stroke(cr);
  // Two sticks crossing over the head.
  for (int i = 0; i < 2; ++i) {
    cairo_save(cr);
    cairo_translate(cr, c, c);
    // With y pointing down, the negative turn leans the first stick's tip to the upper left, the
    // positive one to the upper right.
    cairo_rotate(cr, (i == 0 ? -1 : 1) * kPi / 4);
    const double len = size * 0.46, w = size * 0.045;
    cairo_rectangle(cr, -w / 2, -len, w, len * 2);
    cairo_set_source_rgb(cr, 0.93, 0.75, 0.45);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, size * 0.012);
    cairo_set_source_rgb(cr, 0.45, 0.3, 0.15);
    cairo_stroke(cr);
    cairo_arc(cr, 0, -len, w * 0.75, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.93, 0.75, 0.45);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

bool icon(const fs::path& out, int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  draw_icon(cr, size);
  cairo_destroy(cr);
  bool ok = save(s, out);
  cairo_surface_destroy(s);
  return ok;
}

// The game's name in white italic lettering on a transparent ground, 582 × 91.
bool logo(const fs::path& out) {
  const int w = 582, h = 91;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("URW Gothic Bold Oblique 60px");
  pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "ZORVAN", -1);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  // Only ever shrinks, leaving a margin of 4 px at the sides and 2 px above and below. A 700 × 75
  // layout gives min(1, 0.82, 1.16) = 0.82.
  const double scale = std::min(1.0, std::min((w - 8.0) / tw, (h - 4.0) / th));
  // Must come before the scaling, since these offsets are in unscaled picture pixels.
  cairo_translate(cr, (w - tw * scale) / 2, (h - th * scale) / 2);
  cairo_scale(cr, scale, scale);
  pango_cairo_layout_path(cr, layout);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_fill_preserve(cr);
  // Measured in scaled units, so the outline thins along with shrunken text.
  cairo_set_line_width(cr, 1.5);
  cairo_set_source_rgba(cr, 0.85, 0.85, 0.9, 1);
  cairo_stroke(cr);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  bool ok = save(s, out);
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  // Short-circuits: after a failure the later pictures are not attempted, while files already
  // written stay.
  bool ok = icon(out / "app/icon.png", 256) && icon(out / "app/icon48.png", 48) && icon(out / "app/icon32.png", 32) &&
            logo(out / "core/logo.png");
  if (!ok) std::fprintf(stderr, "picture generation failed\n");
  return ok ? 0 : 1;
}
