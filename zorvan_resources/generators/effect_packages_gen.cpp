// The seven rank effects of the result screen, SS to E: their textures (drawn here with Cairo), effect files
// in the particle runtime's container with their emitters, and the effect packages (ZIP archives with the
// manifest "metafile.json"). Every texture is white or near-white where the emitters tint it, except the rank
// letters and the flames. Higher ranks get the grander effects. A contact sheet of the textures goes beside.
//
// Each effect is placed by the result screen at (−4, 0, 0) with a camera 10 units away (a unit is about
// 148 pixels there), in the middle of the screen's left panel: the letter is about two units across, and the
// particles stay within about two units of it, fading before they could reach the panels beside.
#include <glib.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "cairo_picture.hpp"
#include "effect_file_writer.hpp"
#include "zip_writer.hpp"

namespace {

using namespace picture_gen;
using Json = nlohmann::json;

// ---- textures ----

std::vector<std::uint8_t> png_of(Picture& p) {
  // Flushing finishes pending drawing before the surface's pixels are read.
  cairo_surface_flush(p.surface);
  std::vector<std::uint8_t> out;
  // Cairo delivers the PNG in pieces, and the callback appends each piece to `out`, which it
  // reaches through the closure pointer. The lambda captures nothing because Cairo takes a plain C
  // function pointer.
  cairo_surface_write_to_png_stream(
      p.surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

/// A round spot: alpha 1 at the centre falling to 0 at the rim as (1 − r)^`falloff`.
void spot(Picture& p, double falloff, Rgb c = kWhite) {
  // Half the width serves as centre and as radius in both directions, so the picture has to be
  // square.
  const double r = p.width / 2.0;
  cairo_pattern_t* g = cairo_pattern_create_radial(r, r, 0, r, r, r);
  // Cairo blends linearly between stops, so 17 of them approximate the power curve. Halfway out, a
  // falloff of 2.2 leaves an alpha of about 0.22, while 0.6 leaves about 0.66 and so a
  // harder-looking disc.
  for (int i = 0; i <= 16; ++i) {
    const double t = i / 16.0;
    cairo_pattern_add_color_stop_rgba(g, t, c.r, c.g, c.b, std::pow(1.0 - t, falloff));
  }
  cairo_arc(p.cr, r, r, r, 0, 2 * kPi);
  fill_with(p.cr, g);
}

/// A four-pointed sparkle: two thin tapering rays crossed, over a small glow.
void sparkle(Picture& p, double ray_width, double turn) {
  cairo_t* cr = p.cr;
  const double c = p.width / 2.0;
  glow(cr, c, c, c * 0.45, c * 0.45, kWhite, 0.8);
  cairo_save(cr);
  // With the origin at the centre, the rotations below turn the rays about the middle of the
  // picture. A `turn` of a quarter pi makes the sparkle diagonal.
  cairo_translate(cr, c, c);
  cairo_rotate(cr, turn);
  // The same horizontal diamond is drawn twice, with a quarter turn after each pass, which makes
  // the second one the crossing ray. `ray_width` is half the thickness at the centre: 2.4 gives a
  // ray 4.8 pixels thick there.
  for (int k = 0; k < 2; ++k) {
    cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, c);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
    cairo_move_to(cr, -c, 0);
    cairo_line_to(cr, 0, -ray_width);
    cairo_line_to(cr, c, 0);
    cairo_line_to(cr, 0, ray_width);
    cairo_close_path(cr);
    fill_with(cr, g);
    cairo_rotate(cr, kPi / 2);
  }
  cairo_restore(cr);
}

/// A streak: bright along the middle row, tapering to both ends, soft across.
void streak(Picture& p, double core, double head) {
  cairo_t* cr = p.cr;
  const double w = p.width, h = p.height;
  // Two gradients are multiplied: this one shapes the brightness over the height, the next one the
  // fade over the length. `core` must stay below 0.5 to keep the stops in order; 0.08 puts the two
  // shoulders at 0.42 and 0.58 of the height.
  cairo_pattern_t* across = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgba(across, 0, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(across, 0.5 - core, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(across, 0.5, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(across, 0.5 + core, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(across, 1, 1, 1, 1, 0);
  // This pattern serves as a mask, where alpha alone counts, so its black colour never shows.
  // `head` is where full strength begins and has to stay below 0.92: at 0.35 a streak of 256
  // pixels is at full strength from about pixel 90 to pixel 235.
  cairo_pattern_t* along = cairo_pattern_create_linear(0, 0, w, 0);
  cairo_pattern_add_color_stop_rgba(along, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(along, head, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(along, 0.92, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(along, 1, 0, 0, 0, 0);
  // The group collects the cross gradient in a temporary surface, which then becomes the source
  // that the lengthwise mask is applied to. Painting both gradients straight onto the picture
  // would lay one over the other instead of multiplying them.
  cairo_push_group(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, across);
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_mask(cr, along);
  cairo_pattern_destroy(across);
  cairo_pattern_destroy(along);
}

/// A ring of radius `radius` (fraction of the half side) and `width`; `edge` sharpens its outer side.
void ring(Picture& p, double radius, double width, double edge) {
  const double c = p.width / 2.0;
  cairo_pattern_t* g = cairo_pattern_create_radial(c, c, 0, c, c, c);
  // The clamps keep the stops inside the gradient's range. Radius 0.8, width 0.35 and edge 0.5
  // give a ring that starts at 0.45, peaks at 0.8 and is gone at 0.975, so a smaller `edge` means
  // a steeper outer side.
  const double lo = std::max(0.0, radius - width), hi = std::min(1.0, radius + width * edge);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(g, lo, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(g, radius - width * 0.25, 1, 1, 1, 0.5);
  cairo_pattern_add_color_stop_rgba(g, radius, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(g, hi, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
  cairo_arc(p.cr, c, c, c, 0, 2 * kPi);
  fill_with(p.cr, g);
}

/// Ripples: rings one inside the other, fading outwards (the heat shimmer of the high ranks).
void ripples(Picture& p, int count) {
  const double c = p.width / 2.0;
  cairo_t* cr = p.cr;
  cairo_set_line_width(cr, c * 0.05);
  for (int i = 0; i < count; ++i) {
    // The last ring always has radius 0.95 of the half side, whatever the count, and half its line
    // adds 0.025, so no ring is cut off at the border. With five ripples the radii run from 0.43
    // to 0.95 and the alphas from 0.8 down to 0.416.
    const double r = c * (0.3 + 0.65 * (i + 1) / count);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8 * (1.0 - 0.6 * i / count));
    cairo_arc(cr, c, c, r, 0, 2 * kPi);
    cairo_stroke(cr);
  }
  // Soften: the rings under a glow of their own.
  glow(cr, c, c, c * 0.9, c * 0.9, kWhite, 0.15);
}

/// A swirl: spiral arms of falling brightness.
void swirl(Picture& p, int arms) {
  const double c = p.width / 2.0;
  cairo_t* cr = p.cr;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int a = 0; a < arms; ++a) {
    // A Cairo stroke has one width and one colour, so an arm that thins and fades is built from 48
    // short strokes. The round caps close the gaps at the joints.
    for (int k = 0; k < 48; ++k) {
      const double t0 = k / 48.0, t1 = (k + 1) / 48.0;
      const auto at = [&](double t) {
        // Arms start at equal angles, 120 degrees apart for three, and make 1.1 turns while the
        // radius grows from 0.15 to 0.95 of the half side.
        const double angle = 2 * kPi * a / arms + t * 2.2 * kPi;
        const double r = c * (0.15 + 0.8 * t);
        return std::pair{c + r * std::cos(angle), c + r * std::sin(angle)};
      };
      const auto [x0, y0] = at(t0);
      const auto [x1, y1] = at(t1);
      cairo_set_line_width(cr, c * (0.12 - 0.08 * t0));
      // The sine makes an arm invisible at its inner end, strongest halfway along and faint again
      // at the tip.
      cairo_set_source_rgba(cr, 1, 1, 1, 0.85 * std::sin(kPi * t0));
      cairo_move_to(cr, x0, y0);
      cairo_line_to(cr, x1, y1);
      cairo_stroke(cr);
    }
  }
}

/// Smoke: a few layers of soft noise blobs inside a round falloff; `seed` varies the shape.
void smoke(Picture& p, unsigned seed, double density) {
  // A fixed seed repeats the same puff on each run with the same standard library. The draws come
  // from one sequence, so an extra draw inside the loop changes every blob after it.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double c = p.width / 2.0;
  for (int i = 0; i < 70; ++i) {
    const double a = u(random) * 2 * kPi;
    // An exponent below 1 pushes the distances outwards, since evenly drawn ones would crowd the
    // blobs at the centre. A draw of 0.25 becomes about 0.38 before scaling, and no blob's centre
    // lies beyond 0.55 of the half side.
    const double d = std::pow(u(random), 0.7) * c * 0.55;
    const double r = c * (0.18 + 0.3 * u(random));
    const double shade = 0.85 + 0.15 * u(random);
    glow(p.cr, c + d * std::cos(a), c + d * std::sin(a), r, r * (0.8 + 0.4 * u(random)), {shade, shade, shade},
         density * (0.3 + 0.5 * u(random)));
  }
}

/// A lightning bolt from top to bottom: a jagged line with a glow, `width` its core.
void bolt(Picture& p, unsigned seed, double width, int forks) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  cairo_t* cr = p.cr;
  const double w = p.width, h = p.height;
  std::vector<std::pair<double, double>> points;
  double x = w / 2;
  // Fifteen points go down from 0.04 to 0.96 of the height. Each sideways step is at most 0.16 of
  // the width, and the clamp keeps the line in the middle half, which leaves room at the sides for
  // the glow and the forks.
  for (int i = 0; i <= 14; ++i) {
    points.emplace_back(x, h * (0.04 + 0.92 * i / 14.0));
    x = std::clamp(x + u(random) * w * 0.16, w * 0.25, w * 0.75);
  }
  const auto path = [&](const std::vector<std::pair<double, double>>& line) {
    cairo_move_to(cr, line[0].first, line[0].second);
    for (const auto& [px, py] : line) cairo_line_to(cr, px, py);
  };
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The widest and faintest stroke comes first and the solid core last, so the core stays on top
  // of its glow. The points are fixed before this loop, so the three passes follow one line. A
  // width of 3.5 gives strokes of 17.5, 8.75 and 3.5.
  for (const auto& [lw, a] : {std::pair{width * 5, 0.12}, std::pair{width * 2.5, 0.3}, std::pair{width, 1.0}}) {
    cairo_set_line_width(cr, lw);
    cairo_set_source_rgba(cr, 1, 1, 1, a);
    path(points);
    cairo_stroke(cr);
    for (int f = 0; f < forks; ++f) {
      // Forks leave from points 4, 8 and 12, so `forks` may be at most 3: a fourth would ask for
      // point 16 of a list that ends at 14. Even forks lean left and odd ones right.
      const auto& [fx, fy] = points[static_cast<std::size_t>(4 + f * 4)];
      cairo_set_line_width(cr, lw * 0.6);
      cairo_move_to(cr, fx, fy);
      cairo_rel_line_to(cr, w * 0.18 * (f % 2 ? 1 : -1), h * 0.08);
      cairo_rel_line_to(cr, w * 0.06 * (f % 2 ? 1 : -1), h * 0.1);
      cairo_stroke(cr);
    }
  }
}

/// A glass shard: an uneven sliver with a bright edge.
void shard(Picture& p) {
  cairo_t* cr = p.cr;
  const double s = p.width;
  cairo_move_to(cr, s * 0.5, s * 0.04);
  cairo_line_to(cr, s * 0.78, s * 0.42);
  cairo_line_to(cr, s * 0.56, s * 0.96);
  cairo_line_to(cr, s * 0.24, s * 0.5);
  cairo_close_path(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(s * 0.2, 0, s * 0.8, s);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.95);
  cairo_pattern_add_color_stop_rgba(g, 0.5, 0.85, 0.92, 1, 0.45);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0.8);
  cairo_set_source(cr, g);
  // Preserving the path lets the stroke below follow the same outline. The bright edge is drawn
  // second so that the half-transparent body does not cover its inner half.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, s * 0.04);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_stroke(cr);
}

/// A burst: rays of varying length from the centre.
void burst(Picture& p, int rays) {
  cairo_t* cr = p.cr;
  const double c = p.width / 2.0;
  // The seed is fixed, so the rays have the same uneven lengths on each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < rays; ++i) {
    // The jitter is at most 0.1 radian. With 28 rays the spacing is about 0.22, so neighbours
    // shift but cannot change places.
    const double a = 2 * kPi * i / rays + u(random) * 0.1;
    const double length = c * (0.55 + 0.45 * u(random));
    const double half = 0.025 + 0.03 * u(random);
    // The gradient ends at this ray's own length, so short and long rays alike fade to nothing at
    // their tips and show no cut edge.
    cairo_pattern_t* g = cairo_pattern_create_radial(c, c, 0, c, c, length);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
    cairo_move_to(cr, c, c);
    cairo_line_to(cr, c + length * std::cos(a - half), c + length * std::sin(a - half));
    cairo_line_to(cr, c + length * std::cos(a + half), c + length * std::sin(a + half));
    cairo_close_path(cr);
    fill_with(cr, g);
  }
  glow(cr, c, c, c * 0.3, c * 0.3, kWhite, 1.0);
}

/// A flame: a teardrop from a white core through yellow to orange, pointing up.
void flame(Picture& p, Rgb outer, Rgb middle) {
  cairo_t* cr = p.cr;
  const double s = p.width;
  // The outline starts at the tip, goes down the right side, across the base and back up the left
  // side. The control points mirror each other about the middle, so a change to one side needs its
  // counterpart on the other.
  cairo_move_to(cr, s * 0.5, s * 0.04);
  cairo_curve_to(cr, s * 0.62, s * 0.3, s * 0.9, s * 0.55, s * 0.78, s * 0.78);
  cairo_curve_to(cr, s * 0.7, s * 0.95, s * 0.3, s * 0.95, s * 0.22, s * 0.78);
  cairo_curve_to(cr, s * 0.1, s * 0.55, s * 0.38, s * 0.3, s * 0.5, s * 0.04);
  cairo_close_path(cr);
  // The inner circle sits lower than the outer one, which puts the white core near the base and
  // stretches the colours upwards. The tip lies just past the last stop, so the flame fades out
  // before its point.
  cairo_pattern_t* g = cairo_pattern_create_radial(s * 0.5, s * 0.72, 0, s * 0.5, s * 0.6, s * 0.5);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 0.95, 1);
  cairo_pattern_add_color_stop_rgba(g, 0.3, middle.r, middle.g, middle.b, 0.95);
  cairo_pattern_add_color_stop_rgba(g, 0.75, outer.r, outer.g, outer.b, 0.6);
  cairo_pattern_add_color_stop_rgba(g, 1, outer.r, outer.g, outer.b, 0);
  fill_with(cr, g);
}

/// A rank letter, as the result screen's rank marks draw it but larger: italic capitals with a dark rim, a
/// top-to-bottom gradient in the rank's colours and a gloss over their upper half (the effect's halo glows
/// behind them).
void letters(Picture& p, const std::string& text, Rgb top, Rgb bottom) {
  cairo_t* cr = p.cr;
  const double s = p.width;
  const bool two = text.size() == 2;
  // Two letters start from a smaller font than one, which leaves less for the fitting below to
  // shrink.
  PangoLayout* layout = layout_of(cr, Font{kLatinBold, two ? 172.0 : 206.0, true, true}, text);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Fitting only shrinks: in a picture of 256 pixels, ink wider than 228 is scaled down and
  // narrower text keeps its size. The lower bound of 1 avoids dividing by zero when the text has
  // no ink.
  const double scale = std::min(1.0, (s - 28) / std::max(1, ink.width));
  cairo_save(cr);
  cairo_translate(cr, s / 2, s / 2);
  cairo_scale(cr, scale, scale);
  // Cairo applies these transforms to the path in reverse order: the ink's centre moves to the
  // origin, is scaled there, and then goes to the middle of the picture. Using the ink box and not
  // the logical one centres what is visible, without the font's spacing.
  cairo_translate(cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
  pango_cairo_layout_path(cr, layout);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 14.0);
  set(cr, kInk);
  // The rim is stroked before the fill, which then covers the inner half of it: of the 14 units, 7
  // remain outside the letter. The path is kept for the fill and, after that, for the clip.
  cairo_stroke_preserve(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, ink.y, 0, ink.y + ink.height);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  // The gloss: white over the upper part of the letters only.
  cairo_clip(cr);
  // The clip has used up the letter path, so the gloss gets a rectangle of its own, and the clip
  // cuts it to the letters. Gradient and rectangle both end at 0.55 of the ink height, where alpha
  // is 0, so no line shows across the letter.
  cairo_pattern_t* gloss = cairo_pattern_create_linear(0, ink.y, 0, ink.y + ink.height * 0.55);
  cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.75);
  cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0.0);
  cairo_rectangle(cr, ink.x - 20, ink.y - 20, ink.width + 40, ink.height * 0.55 + 20);
  fill_with(cr, gloss);
  // Restoring also lifts the clip, not just the transform.
  cairo_restore(cr);
  g_object_unref(layout);
}

// An encoded image with its pixel size kept beside it, so that the contact sheet can lay out its
// cells before decoding anything.
struct Texture {
  std::vector<std::uint8_t> png;
  int width, height;
};

/// Every texture by its name in the packages.
std::map<std::string, Texture> draw_textures() {
  std::map<std::string, Texture> out;
  // Draws on a fresh picture and encodes it before the picture goes out of scope. The parameter is
  // `auto` because each lambda has its own type. A name used twice would replace the earlier
  // texture.
  const auto make = [&](const std::string& name, int w, int h, auto draw) {
    Picture p(w, h);
    draw(p);
    out[name] = {png_of(p), w, h};
  };
  make("Particle01", 64, 64, [](Picture& p) { spot(p, 2.2); });
  make("Particle02", 64, 64, [](Picture& p) { sparkle(p, 2.4, 0); });
  make("Particle_Soft", 64, 64, [](Picture& p) { spot(p, 3.0); });
  make("Particle_Hard", 32, 32, [](Picture& p) { spot(p, 0.6); });
  make("particle", 64, 64, [](Picture& p) { spot(p, 1.6); });
  make("particle3", 64, 64, [](Picture& p) { sparkle(p, 3.0, kPi / 4); });
  make("ExperimentalBlur", 64, 64, [](Picture& p) { spot(p, 1.3); });
  make("Line01", 256, 32, [](Picture& p) { streak(p, 0.08, 0.55); });
  make("Line2", 256, 32, [](Picture& p) { streak(p, 0.05, 0.8); });
  make("Line5", 256, 48, [](Picture& p) { streak(p, 0.12, 0.35); });
  make("Line6", 256, 64, [](Picture& p) { streak(p, 0.2, 0.6); });
  make("ShockWave1", 128, 128, [](Picture& p) { ring(p, 0.8, 0.35, 0.5); });
  make("ShockWave5", 256, 256, [](Picture& p) { ring(p, 0.9, 0.08, 0.8); });
  make("Distortion", 128, 128, [](Picture& p) { swirl(p, 3); });
  make("Distortion6", 128, 128, [](Picture& p) { ripples(p, 5); });
  make("smoke_01", 64, 64, [](Picture& p) { smoke(p, 1, 0.35); });
  make("Smoke", 64, 64, [](Picture& p) { smoke(p, 2, 0.3); });
  make("Cloud01", 64, 64, [](Picture& p) { smoke(p, 3, 0.45); });
  make("Thunder_Bold", 64, 128, [](Picture& p) { bolt(p, 11, 3.5, 2); });
  make("Thunder_Thin", 32, 128, [](Picture& p) { bolt(p, 12, 1.6, 1); });
  make("Glass", 64, 64, [](Picture& p) { shard(p); });
  make("Burst_2", 128, 128, [](Picture& p) { burst(p, 28); });
  make("Fire", 64, 64, [](Picture& p) { flame(p, hex(0xE04010), hex(0xFFB030)); });
  make("Fire2", 64, 64, [](Picture& p) { flame(p, hex(0xE02060), hex(0xFF8A80)); });
  struct Rank {
    const char* name;
    const char* text;
    std::uint32_t top, bottom;
  };
  // The rank colours of the result screen's rank marks.
  for (const Rank r : {Rank{"RankSS", "SS", 0xFFE680, 0xF0A000}, Rank{"RankS", "S", 0xFFF0A0, 0xE8B020},
                       Rank{"RankA", "A", 0xFF9AB0, 0xE03060}, Rank{"RankB", "B", 0x9AD8FF, 0x2A7AE0},
                       Rank{"RankC", "C", 0xA8F0A8, 0x28A848}, Rank{"RankD", "D", 0xD8B8FF, 0x8050D0},
                       Rank{"RankE", "E", 0xD0D4DC, 0x707888}}) {
    // Capturing `r` by reference works because `make` runs the lambda before the loop moves on.
    make(r.name, 256, 256, [&](Picture& p) { letters(p, r.text, hex(r.top), hex(r.bottom)); });
  }
  return out;
}

// ---- emitters ----

/// An RGBA colour of a hex RGB and an alpha.
Json rgba(std::uint32_t v, double a) {
  const Rgb c = hex(v);
  return Json::array({c.r, c.g, c.b, a});
}

/// The emitters of one effect, naming their textures by name; `index` maps a name to the effect's image.
class Emitters {
 public:
  // The order of this list is part of the result: emitters refer to textures by position, and the
  // effect file must list its images in the same order.
  explicit Emitters(std::vector<std::string> textures) : textures_(std::move(textures)) {}

  /// Appends an emitter drawing `texture` with the given members.
  void add(const std::string& texture, Json members) {
    // The name becomes its position in the list. In rank C's list of Particle01, Particle02,
    // Line01 and RankC, the name RankC is stored as 3.
    const auto it = std::find(textures_.begin(), textures_.end(), texture);
    if (it == textures_.end()) {
      std::fprintf(stderr, "no texture %s in the effect\n", texture.c_str());
      // A misspelt texture drops this emitter but does not stop the run: the packages are still
      // written, and the cleared flag turns the exit code into 1.
      g_ok = false;
      return;
    }
    members["texture"] = it - textures_.begin();
    list_.push_back(std::move(members));
  }
  std::string text() const { return Json{{"emitters", list_}}.dump(); }

 private:
  std::vector<std::string> textures_;
  Json list_ = Json::array();
};

/// What every rank shares: the white flash at the start and the letter that slams in and stays (for ten
/// minutes; the instance then ends), drawn last so that nothing covers it.
void flash(Emitters& e, const std::string& texture, double size, std::uint32_t tint) {
  // The flash opens from 0.3 of its size while its colour goes from white to a fully transparent
  // tint, so the tint shows only on the way out.
  e.add(texture, {{"blend", "add"},
                  {"life", 18},
                  {"size", {size * 0.3, size}},
                  {"ease", "out"},
                  {"color", {rgba(0xFFFFFF, 0.9), rgba(tint, 0.0)}}});
}
void letter(Emitters& e, const std::string& texture, const std::string& halo, double size, std::uint32_t glow_colour) {
  // A halo behind the letter, growing in with it.
  e.add(halo, {{"blend", "add"},
               {"spawn", {6, 0}},
               {"life", 36000},
               {"size", {size * 0.5, size * 1.7}},
               {"size_frames", 24},
               {"ease", "out"},
               {"color", {rgba(glow_colour, 0.0), rgba(glow_colour, 0.45)}},
               {"color_frames", 30},
               {"fade_out", 60}});
  // Added after the halo so that the letter lies over it. It starts at 2.6 times its size and
  // shrinks: a size of 2.3 begins at 5.98 and settles within 16 frames. Those frames are set apart
  // from the life, which at 60 frames a second is the ten minutes of 36000.
  e.add(texture, {{"spawn", {6, 0}},
                  {"life", 36000},
                  {"size", {size * 2.6, size}},
                  {"size_frames", 16},
                  {"ease", "back"},
                  {"fade_in", 6},
                  {"fade_out", 60}});
}

/// A shock wave: a ring that grows from nothing and fades.
void shock_wave(Emitters& e, const std::string& texture, double frame, double size, std::uint32_t tint, double life) {
  // The shape comes from the texture. Ranks SS, B and C pass the round spot Particle01 and get a
  // spreading disc of light, while rank A passes the two ring textures.
  e.add(texture, {{"blend", "add"},
                  {"spawn", {frame, 0}},
                  {"life", life},
                  {"size", {0.2, size}},
                  {"ease", "out"},
                  {"color", {rgba(tint, 1.0), rgba(tint, 0.0)}},
                  {"billboard", false}});
}

/// Sparks thrown outwards, slowing under a slight pull downwards.
void sparks(Emitters& e, const std::string& texture, int count, double frame, double span, double speed, double size,
            std::uint32_t tint, double life) {
  // Lower bounds derive from the upper ones, so one call gives a mixed spray: a speed of 0.045 and
  // a life of 60 yield speeds from 0.018 and lives from 36.
  e.add(texture, {{"blend", "add"},
                  {"count", count},
                  {"spawn", {frame, span}},
                  {"life", {life * 0.6, life}},
                  {"radial", {speed * 0.4, speed}},
                  {"gravity", {0, -0.0012, 0}},
                  {"size", {size, size * 0.3}},
                  {"size_random", {0.6, 1.3}},
                  {"color", {rgba(0xFFFFFF, 1.0), rgba(tint, 0.0)}},
                  {"rotation", {0, 360}},
                  {"spin", {-4, 4}}});
}

/// Speed lines: streaks flying outwards along their direction.
void lines(Emitters& e, const std::string& texture, int count, double frame, double speed, double length,
           std::uint32_t tint) {
  // The sizes are pairs of length and thickness. A streak stretches to 1.6 times its length while
  // its thickness halves: a length of 1.2 goes from 1.2 by 0.096 to 1.92 by 0.048.
  e.add(texture, {{"blend", "add"},
                  {"count", count},
                  {"spawn", {frame, 4}},
                  {"life", {12, 20}},
                  {"offset", {0, 0, 0}},
                  {"radial", {speed * 0.7, speed}},
                  {"align", true},
                  {"size", {Json::array({length, length * 0.08}), Json::array({length * 1.6, length * 0.04})}},
                  {"color", {rgba(tint, 1.0), rgba(tint, 0.0)}}});
}

/// Smoke drifting up behind the letter.
void smoke_puffs(Emitters& e, const std::string& texture, int count, double frame, double size, double alpha) {
  // No blend member is set here, unlike in the glowing emitters, because added light could not
  // look like grey smoke. Callers add the puffs right after the flash, so that the rays, sparks
  // and letter that follow are drawn over them.
  e.add(texture, {{"count", count},
                  {"spawn", {frame, 20}},
                  {"life", {80, 120}},
                  {"spread", {0.6, 0.3, 0}},
                  {"radial", {0.004, 0.012}},
                  {"velocity", {Json::array({0, 0.004, 0}), Json::array({0, 0.01, 0})}},
                  {"size", {size * 0.5, size}},
                  {"ease", "out"},
                  {"color", {rgba(0xC8CCD8, alpha), rgba(0x9098A8, 0.0)}},
                  {"fade_in", 12},
                  {"rotation", {0, 360}},
                  {"spin", {-0.6, 0.6}}});
}

/// Glitter around the letter while the screen shows: a few small sparkles at a time for `seconds`.
void glitter(Emitters& e, const std::string& texture, double seconds, std::uint32_t tint) {
  // Six sparkles per second spread over 60 frames per second means one about every 10 frames. As
  // each lives 30 to 50 frames, three to five show at a time. For 30 seconds that is 180 sparkles
  // over 1800 frames, starting at frame 40, when the letter has already settled.
  const int count = static_cast<int>(seconds * 6);
  e.add(texture, {{"blend", "add"},
                  {"count", count},
                  {"spawn", {40, seconds * 60}},
                  {"life", {30, 50}},
                  {"spread", {1.3, 1.1, 0}},
                  {"size", {0.0, 0.4}},
                  {"size_frames", 15},
                  {"ease", "out"},
                  {"size_random", {0.6, 1.2}},
                  {"color", {rgba(0xFFFFFF, 1.0), rgba(tint, 0.0)}},
                  {"rotation", {0, 90}},
                  {"fade_in", 4}});
}

// One package before it is assembled. `emitters` holds positions in `textures`, so the two belong
// together: reordering the list afterwards would give emitters the wrong images.
struct RankEffect {
  std::string archive;  // effects/rank_ss.zip
  std::string effect;   // rankSS.efkefc
  std::vector<std::string> textures;
  std::string emitters;
};

// Each block passes the same list `t` to its `Emitters` and to its result, which keeps the
// positions in the JSON in step with the images packed later. Emitters are added from back to
// front, with the rank letter last.
std::vector<RankEffect> rank_effects() {
  std::vector<RankEffect> out;
  {
    const std::vector<std::string> t = {"Line01", "Particle02", "Particle01", "Line6",
                                        "RankSS", "smoke_01",   "Distortion6"};
    Emitters e(t);
    flash(e, "Particle01", 5.5, 0xFFD040);
    smoke_puffs(e, "smoke_01", 10, 4, 2.4, 0.35);
    // The ripples are laid flat white in their texture, so the gold comes from this tint as they
    // spread and turn.
    e.add("Distortion6", {{"blend", "add"},
                          {"spawn", {4, 0}},
                          {"life", 50},
                          {"size", {1.0, 4.2}},
                          {"ease", "out"},
                          {"color", {rgba(0xFFE080, 0.7), rgba(0xFFA000, 0.0)}},
                          {"spin", 1.5},
                          {"billboard", false}});
    shock_wave(e, "Particle01", 2, 4.4, 0xFFE070, 26);
    lines(e, "Line6", 16, 3, 0.09, 1.2, 0xFFE890);
    lines(e, "Line01", 28, 6, 0.08, 0.9, 0xFFFFFF);
    sparks(e, "Particle02", 110, 4, 10, 0.045, 0.5, 0xFFB020, 60);
    glitter(e, "Particle02", 30, 0xFFD060);
    letter(e, "RankSS", "Particle01", 2.3, 0xFFC030);
    out.push_back({"effects/rank_ss.zip", "rankSS.efkefc", t, e.text()});
  }
  {
    const std::vector<std::string> t = {"Thunder_Bold", "Particle_Soft",   "Particle_Hard", "Thunder_Thin",
                                        "Glass",        "Burst_2",         "Smoke",         "Fire",
                                        "RankS",        "ExperimentalBlur"};
    Emitters e(t);
    flash(e, "ExperimentalBlur", 5.5, 0xFFE080);
    smoke_puffs(e, "Smoke", 10, 6, 2.2, 0.3);
    // The burst has uneven rays, so a random starting angle and a slow spin keep it from looking
    // the same each time.
    e.add("Burst_2", {{"blend", "add"},
                      {"spawn", {3, 0}},
                      {"life", 28},
                      {"size", {1.0, 4.0}},
                      {"ease", "out"},
                      {"color", {rgba(0xFFF0B0, 0.9), rgba(0xFFB020, 0.0)}},
                      {"rotation", {0, 360}},
                      {"spin", 0.8}});
    // The flame texture has its own colours, so the tint starts at white to leave them unchanged
    // and moves to orange only as the flames fade.
    e.add("Fire", {{"blend", "add"},
                   {"count", 14},
                   {"spawn", {4, 6}},
                   {"life", {22, 34}},
                   {"radial", {0.03, 0.06}},
                   {"velocity", {Json::array({0, 0.01, 0}), Json::array({0, 0.03, 0})}},
                   {"size", {0.9, 0.2}},
                   {"color", {rgba(0xFFFFFF, 1.0), rgba(0xFF8020, 0.0)}}});
    // Start and end size are equal, so a bolt does not grow but only fades during its 9 frames.
    // The spawn window is as long as one life, which makes the strikes follow one another instead
    // of flashing together.
    e.add("Thunder_Bold", {{"blend", "add"},
                           {"count", 4},
                           {"spawn", {2, 9}},
                           {"life", 9},
                           {"rotation", {-35, 35}},
                           {"offset", {0, 0.6, 0}},
                           {"spread", {1.4, 0.2, 0}},
                           {"size", {Json::array({1.1, 2.6}), Json::array({1.1, 2.6})}},
                           {"color", {rgba(0xFFF6C0, 1.0), rgba(0xFFD040, 0.0)}}});
    // The thin bolts end at an alpha of 0.2 and not 0, so they cut out abruptly as a flicker
    // would.
    e.add("Thunder_Thin", {{"blend", "add"},
                           {"count", 6},
                           {"spawn", {5, 14}},
                           {"life", 7},
                           {"rotation", {-60, 60}},
                           {"spread", {1.6, 0.8, 0}},
                           {"size", {Json::array({0.5, 1.8}), Json::array({0.5, 1.8})}},
                           {"color", {rgba(0xFFFFFF, 1.0), rgba(0xFFE070, 0.2)}}});
    // The shards use twice the downward pull of the sparks and more, 0.0025 against 0.0012, and
    // start with an upward velocity, so they rise first and then drop.
    e.add("Glass", {{"count", 26},
                    {"spawn", {5, 3}},
                    {"life", {50, 80}},
                    {"radial", {0.03, 0.08}},
                    {"velocity", {Json::array({0, 0.02, 0}), Json::array({0, 0.05, 0})}},
                    {"gravity", {0, -0.0025, 0}},
                    {"size", {0.32, 0.22}},
                    {"size_random", {0.6, 1.2}},
                    {"rotation", {0, 360}},
                    {"spin", {-9, 9}},
                    {"color", {rgba(0xFFF8E0, 0.95), rgba(0xFFD060, 0.0)}}});
    sparks(e, "Particle_Hard", 90, 4, 10, 0.045, 0.22, 0xFFC040, 55);
    glitter(e, "Particle_Soft", 24, 0xFFE090);
    letter(e, "RankS", "Particle_Soft", 2.2, 0xF0B020);
    out.push_back({"effects/rank_s.zip", "rankS.efkefc", t, e.text()});
  }
  {
    const std::vector<std::string> t = {"ShockWave5", "Line5",      "Line2",    "particle3",
                                        "Fire2",      "ShockWave1", "particle", "RankA"};
    Emitters e(t);
    flash(e, "particle", 5.0, 0xFF8AA8);
    shock_wave(e, "ShockWave1", 2, 4.2, 0xFF7090, 24);
    // The second ring starts 4 frames after the first and stays smaller, so it follows inside it.
    // They end close together, at frames 28 and 26.
    shock_wave(e, "ShockWave5", 6, 3.6, 0xFFFFFF, 22);
    e.add("Fire2", {{"blend", "add"},
                    {"count", 10},
                    {"spawn", {4, 6}},
                    {"life", {20, 30}},
                    {"radial", {0.02, 0.05}},
                    {"velocity", {Json::array({0, 0.01, 0}), Json::array({0, 0.025, 0})}},
                    {"size", {0.8, 0.2}},
                    {"color", {rgba(0xFFFFFF, 0.9), rgba(0xFF4070, 0.0)}}});
    lines(e, "Line5", 14, 3, 0.085, 1.1, 0xFFB0C4);
    lines(e, "Line2", 20, 6, 0.075, 0.8, 0xFFFFFF);
    sparks(e, "particle3", 70, 4, 8, 0.04, 0.4, 0xFF6088, 55);
    glitter(e, "particle3", 12, 0xFF90B0);
    letter(e, "RankA", "particle", 2.1, 0xE03060);
    out.push_back({"effects/rank_a.zip", "rankA.efkefc", t, e.text()});
  }
  {
    const std::vector<std::string> t = {"Particle01", "Particle02", "RankB", "Distortion"};
    Emitters e(t);
    flash(e, "Particle01", 5.0, 0x60B0FF);
    e.add("Distortion", {{"blend", "add"},
                         {"spawn", {3, 0}},
                         {"life", 44},
                         {"size", {0.8, 3.6}},
                         {"ease", "out"},
                         {"color", {rgba(0xA0D8FF, 0.75), rgba(0x2A7AE0, 0.0)}},
                         {"spin", -3},
                         {"billboard", false}});
    shock_wave(e, "Particle01", 3, 4.4, 0x80C8FF, 22);
    sparks(e, "Particle02", 55, 4, 8, 0.038, 0.42, 0x3A8AF0, 55);
    // A second, slower and paler spray of round spots fills the space inside the faster sparkles.
    sparks(e, "Particle01", 30, 6, 10, 0.03, 0.35, 0x9AD8FF, 45);
    letter(e, "RankB", "Particle01", 2.0, 0x2A7AE0);
    out.push_back({"effects/rank_b.zip", "rankB.efkefc", t, e.text()});
  }
  {
    const std::vector<std::string> t = {"Particle01", "Particle02", "Line01", "RankC"};
    Emitters e(t);
    flash(e, "Particle01", 4.6, 0x70E080);
    shock_wave(e, "Particle01", 3, 4.0, 0x90F0A0, 20);
    lines(e, "Line01", 12, 4, 0.07, 0.8, 0xC8FFD0);
    sparks(e, "Particle02", 40, 4, 8, 0.035, 0.38, 0x30B050, 50);
    letter(e, "RankC", "Particle01", 2.0, 0x28A848);
    out.push_back({"effects/rank_c.zip", "rankC.efkefc", t, e.text()});
  }
  {
    const std::vector<std::string> t = {"Particle01", "Particle02", "RankD", "Distortion", "Distortion6"};
    Emitters e(t);
    flash(e, "Particle01", 4.2, 0xA070E0);
    e.add("Distortion6", {{"blend", "add"},
                          {"spawn", {4, 0}},
                          {"life", 40},
                          {"size", {1.0, 3.8}},
                          {"ease", "out"},
                          {"color", {rgba(0xD0B0FF, 0.6), rgba(0x8050D0, 0.0)}},
                          {"billboard", false}});
    // This swirl runs the other way round: it shrinks from 2.8 to 1.2 and its colour goes from
    // transparent to visible within 12 frames. As the colour does not end at 0, the separate fade
    // over 14 frames is needed to take it away.
    e.add("Distortion", {{"blend", "add"},
                         {"spawn", {8, 0}},
                         {"life", 36},
                         {"size", {2.8, 1.2}},
                         {"ease", "in"},
                         {"color", {rgba(0x9060E0, 0.0), rgba(0xD8B8FF, 0.5)}},
                         {"color_frames", 12},
                         {"fade_out", 14},
                         {"spin", 4},
                         {"billboard", false}});
    sparks(e, "Particle02", 30, 5, 8, 0.032, 0.34, 0x8050D0, 45);
    letter(e, "RankD", "Particle01", 2.0, 0x8050D0);
    out.push_back({"effects/rank_d.zip", "rankD.efkefc", t, e.text()});
  }
  {
    const std::vector<std::string> t = {"Cloud01", "RankE"};
    Emitters e(t);
    // The plainest: a puff of dust as the letter lands.
    e.add("Cloud01", {{"count", 8},
                      {"spawn", {10, 4}},
                      {"life", {50, 70}},
                      {"offset", {0, -0.7, 0}},
                      {"spread", {0.5, 0.1, 0}},
                      {"radial", {0.015, 0.03}},
                      {"size", {0.6, 1.6}},
                      {"ease", "out"},
                      {"color", {rgba(0xD0D4DC, 0.6), rgba(0x707888, 0.0)}},
                      {"rotation", {0, 360}},
                      {"spin", {-1, 1}}});
    // Rank E sets up its own letter: there is no halo, and it grows from 1.2 to 2.0 instead of
    // slamming down from a larger size. It appears at frame 4 and is full size at frame 14, while
    // the dust, spawned from 10 to 14, rises behind it.
    e.add("RankE", {{"spawn", {4, 0}},
                    {"life", 36000},
                    {"velocity", {Json::array({0, 0, 0}), Json::array({0, 0, 0})}},
                    {"size", {1.2, 2.0}},
                    {"size_frames", 10},
                    {"ease", "out"},
                    {"fade_in", 8},
                    {"fade_out", 60}});
    out.push_back({"effects/rank_e.zip", "rankE.efkefc", t, e.text()});
  }
  return out;
}

// ---- packages ----

/// The key of a file: MD5 of its bytes as 32 upper-case hex digits, "-", its size as 8.
std::string key_of(const std::vector<std::uint8_t>& bytes) {
  // GLib returns a newly allocated string in lower-case hex, so it is copied, freed and then
  // converted to upper case.
  gchar* md5 = g_compute_checksum_for_data(G_CHECKSUM_MD5, bytes.data(), bytes.size());
  std::string key = md5;
  g_free(md5);
  // The cast to unsigned char is required, as `toupper` is undefined for negative values.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char size[16];
  // Sizes are padded to at least 8 hex digits: 4660 bytes become 00001234, which makes the whole
  // key 41 characters long.
  std::snprintf(size, sizeof(size), "%08zX", bytes.size());
  return key + "-" + size;
}

// Files are stored under keys made from their content, and the manifest maps those keys back to
// readable paths. The steps depend on one another: texture keys first, then the effect file that
// contains them, then the effect's own key, and last the manifest that lists them all.
std::vector<std::uint8_t> package(const RankEffect& r, const std::map<std::string, Texture>& textures) {
  std::vector<std::string> keys;
  std::vector<zip_file::Entry> entries;
  Json files = Json::object();
  for (const std::string& name : r.textures) {
    // `at` throws for a name that was never drawn, so a package cannot be built with a texture
    // left out.
    const auto& png = textures.at(name).png;
    const std::string key = key_of(png);
    keys.push_back(key);
    files[key] = {{"type", "Texture"}, {"relative_path", "Texture/" + name + ".png"}, {"dependencies", nullptr}};
    entries.push_back({key, png, 8, 0, {}});
  }
  effect_file::Contents contents;
  // The keys keep the order of `r.textures`, which is what the emitters' texture numbers count on.
  // The other path lists stay empty and are written as zero counts.
  contents.color_images = keys;
  contents.emitters = r.emitters;
  const auto effect = effect_file::write(contents);
  // The key covers the finished bytes, so it changes whenever a texture or an emitter of this
  // effect does.
  const std::string effect_key = key_of(effect);
  files[effect_key] = {{"type", "Effect"}, {"relative_path", r.effect}, {"dependencies", keys}};
  // The effect is put in front of its textures although it could only be made after them.
  entries.insert(entries.begin(), {effect_key, effect, 8, 0, {}});
  // The manifest comes last and starts with a UTF-8 byte-order mark.
  const std::string manifest = "\xEF\xBB\xBF" + Json{{"version", "1.70b"}, {"files", files}}.dump(2) + "\n";
  entries.push_back({"metafile.json", {manifest.begin(), manifest.end()}, 8, 0, {}});
  return zip_file::write(entries);
}

void save_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // Building the string from a range keeps the zero bytes; from a bare pointer it would stop at
  // the first one.
  save_text(path, std::string(bytes.begin(), bytes.end()));
}

/// Every texture on the navy ground, for looking at them.
void contact_sheet(const fs::path& path, const std::map<std::string, Texture>& textures) {
  Picture sheet(1600, 1100);
  cairo_t* cr = sheet.cr;
  cairo_rectangle(cr, 0, 0, sheet.width, sheet.height);
  fill_vertical(cr, 0, sheet.height, kNavyTop, kNavyBottom);
  // `x` and `y` mark the next cell and `row` the tallest texture in the current row. The map sorts
  // by name with capitals first, so particle and smoke_01 come after Thunder_Thin.
  int x = 16, y = 16, row = 0;
  for (const auto& [name, t] : textures) {
    // A cell is at least 96 pixels wide to give the caption room, and it wraps when it would pass
    // the right margin at 1584. A texture of 256 pixels still fits at x = 1328. The 28 pixels
    // added below a row hold its captions. Nothing limits `y`: the present set ends at 996 of
    // 1100, so more rows need a taller sheet.
    if (x + std::max(t.width, 96) > sheet.width - 16) {
      x = 16;
      y += row + 28;
      row = 0;
    }
    // The pair holds the bytes and the position reached so far. Decoding the packaged PNG again,
    // and not keeping the drawn surface, means the sheet shows what the packages contain.
    std::pair<const std::vector<std::uint8_t>*, std::size_t> reading{&t.png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* at = static_cast<std::pair<const std::vector<std::uint8_t>*, std::size_t>*>(closure);
          // A request past the end of the data is answered with an error before the copy, so a
          // truncated PNG cannot cause a read beyond the vector.
          if (at->second + length > at->first->size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, at->first->data() + at->second, length);
          at->second += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reading);
    paint_scaled(cr, s, x, y, 1.0);
    cairo_surface_destroy(s);
    text_at(cr, Font{kLatinBold, 13, false}, name, x, y + t.height + 10, 0.0, Look{});
    x += std::max(t.width, 96) + 16;
    // Only the texture height counts here, as the space for captions is added when the row wraps.
    row = std::max(row, t.height);
  }
  save(sheet, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  // The textures are drawn once and shared: Particle01, for instance, goes into the packages of
  // SS, B, C and D with identical bytes and so with the same key.
  const auto textures = draw_textures();
  for (const RankEffect& r : rank_effects()) save_bytes(out / r.archive, package(r, textures));
  contact_sheet(out / "contact/effect_textures.png", textures);
  // Exit codes are 0 for success, 1 when a step cleared the shared flag although the run went to
  // its end, and 2 for wrong arguments.
  return g_ok ? 0 : 1;
}
