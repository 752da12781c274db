// Draws the pictures of the game's front door with Cairo and Pango: the setup screen's background, the title
// screen's characters, prompt and credit line, the mode select's panel, pictures, captions and cursor sheet
// (with its rectangle map), and the farewell screen.
// Usage: zorvan_front_pictures_gen <output folder>
//   → setup/*.png, title/*.png, mode/*.png, mode/cursor.yaml, exit/*.png;
//   → contact/front_pictures.png: all of them on one sheet, for looking at them (not built in).
//
// One look with the rest of the game: deep navy grounds, gold for highlights, cyan for selection, the pad
// colours of the drum kit, figures as flat silhouettes with a lit rim in the accent colours.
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
constexpr Rgb kWhite = {1, 1, 1};
constexpr Rgb kOrange = hex(0xFF9020);
constexpr Rgb kPurple = hex(0x5A2A8C);
constexpr Rgb kPink = hex(0xFF4FA0);
// Lane colours of the drum kit.
constexpr Rgb kLeftCymbal = hex(0xFF4FA0);
constexpr Rgb kHiHat = hex(0x00C8FF);
constexpr Rgb kLeftFoot = hex(0xB070FF);
constexpr Rgb kSnare = hex(0xFFD400);
constexpr Rgb kBass = hex(0xE8E8FF);
constexpr Rgb kTom1 = hex(0x30E060);
constexpr Rgb kTom2 = hex(0xFF5040);
constexpr Rgb kTom3 = hex(0xFF9020);
constexpr Rgb kRightCymbal = hex(0x40A0FF);

/// Pictures keep straight alpha (an opaque picture keeps its alpha channel).
void save_picture(Picture& p, const fs::path& path) { picture_gen::save_straight(p, path); }

/// Text placed by its ink: `anchor` 0 left edge at x, 0.5 centred on x, 1 right edge at x; vertically centred
/// on cy; squeezed to `max_width`; filled, with an outline of `outline` px.
void text_at(cairo_t* cr, const Text& t, const std::string& text, double x, double cy, double anchor, Rgb fill,
             double outline = 0, Rgb outline_colour = kInk, double max_width = 1e9, double alpha = 1.0) {
  picture_gen::text_at(cr, t, text, x, cy, anchor, {fill, outline, outline_colour, alpha}, max_width);
}

// ---- figures: flat silhouettes with a lit rim ----

struct Pt {
  double x, y;
};
Pt lerp(Pt a, Pt b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

/// A figure's joints in picture pixels; `size` scales every thickness (1.0 for a figure about 960 px tall).
struct Body {
  Pt head;
  double head_r;
  Pt shoulder_l, shoulder_r, elbow_l, elbow_r, hand_l, hand_r;
  Pt hip_l, hip_r, knee_l, knee_r, foot_l, foot_r;
  double size = 1.0;
  enum class Hair { Spiky, Cap, Long } hair = Hair::Spiky;
};

void limb(cairo_t* cr, Pt a, Pt b, double width) {
  cairo_new_path(cr);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void fill_path(cairo_t* cr) { cairo_fill(cr); }

/// A limb of two segments (thigh and shin, upper arm and forearm): from `root` through `joint` to `end`.
struct Jointed {
  Pt root, joint, end;
};

/// The left and the right limb, in that order, their upper segments `upper` wide and the lower ones `lower`.
void limb_pair(cairo_t* cr, const Jointed& left, const Jointed& right, double upper, double lower) {
  for (const Jointed* j : {&left, &right}) {
    limb(cr, j->root, j->joint, upper);
    limb(cr, j->joint, j->end, lower);
  }
}

/// The figure's silhouette, filled with the current source.
void body_shape(cairo_t* cr, const Body& b) {
  const double s = b.size;
  // Legs and shoes.
  limb_pair(cr, {b.hip_l, b.knee_l, b.foot_l}, {b.hip_r, b.knee_r, b.foot_r}, 82 * s, 66 * s);
  for (const Pt f : {b.foot_l, b.foot_r}) {
    rounded_rect(cr, f.x - 46 * s, f.y - 20 * s, 92 * s, 36 * s, 16 * s);
    fill_path(cr);
  }
  // Torso: broad shoulders, narrowing to the hips.
  const Pt sl = b.shoulder_l, sr = b.shoulder_r, hl = b.hip_l, hr = b.hip_r;
  cairo_new_path(cr);
  cairo_move_to(cr, sl.x - 18 * s, sl.y);
  cairo_curve_to(cr, sl.x - 24 * s, lerp(sl, hl, 0.4).y, hl.x - 10 * s, lerp(sl, hl, 0.7).y, hl.x - 22 * s,
                 hl.y + 20 * s);
  cairo_line_to(cr, hr.x + 22 * s, hr.y + 20 * s);
  cairo_curve_to(cr, hr.x + 10 * s, lerp(sr, hr, 0.7).y, sr.x + 24 * s, lerp(sr, hr, 0.4).y, sr.x + 18 * s, sr.y);
  cairo_curve_to(cr, lerp(sl, sr, 0.7).x, sr.y - 30 * s, lerp(sl, sr, 0.3).x, sl.y - 30 * s, sl.x - 18 * s, sl.y);
  cairo_close_path(cr);
  fill_path(cr);
  // Neck and head.
  const Pt neck = lerp(sl, sr, 0.5);
  limb(cr, {neck.x, neck.y - 10 * s}, {b.head.x, b.head.y + b.head_r * 0.6}, 44 * s);
  cairo_new_path(cr);
  cairo_arc(cr, b.head.x, b.head.y, b.head_r, 0, 2 * kPi);
  fill_path(cr);
  // Hair.
  const double r = b.head_r;
  cairo_new_path(cr);
  switch (b.hair) {
    case Body::Hair::Spiky:
      cairo_move_to(cr, b.head.x - r * 1.05, b.head.y + r * 0.1);
      for (int i = 0; i <= 6; ++i) {
        const double a = kPi * (1.0 + i / 6.0);
        const double tip = i % 2 == 0 ? 1.0 : 1.55;
        cairo_line_to(cr, b.head.x + std::cos(a) * r * tip, b.head.y - r * 0.1 + std::sin(a) * r * tip);
      }
      cairo_close_path(cr);
      break;
    case Body::Hair::Cap:
      cairo_arc(cr, b.head.x, b.head.y - r * 0.15, r * 1.08, kPi, 2 * kPi);
      cairo_line_to(cr, b.head.x + r * 1.9, b.head.y - r * 0.05);
      cairo_line_to(cr, b.head.x + r * 1.9, b.head.y + r * 0.12);
      cairo_line_to(cr, b.head.x - r * 1.08, b.head.y + r * 0.05);
      cairo_close_path(cr);
      break;
    case Body::Hair::Long:
      cairo_move_to(cr, b.head.x - r * 1.1, b.head.y + r * 2.0);
      cairo_curve_to(cr, b.head.x - r * 1.5, b.head.y - r * 0.6, b.head.x - r * 0.8, b.head.y - r * 1.35, b.head.x,
                     b.head.y - r * 1.25);
      cairo_curve_to(cr, b.head.x + r * 0.8, b.head.y - r * 1.35, b.head.x + r * 1.5, b.head.y - r * 0.6,
                     b.head.x + r * 1.1, b.head.y + r * 2.0);
      cairo_close_path(cr);
      break;
  }
  fill_path(cr);
}

/// Arms drawn over the instrument.
void arms_shape(cairo_t* cr, const Body& b) {
  const double s = b.size;
  limb_pair(cr, {b.shoulder_l, b.elbow_l, b.hand_l}, {b.shoulder_r, b.elbow_r, b.hand_r}, 54 * s, 44 * s);
  for (const Pt h : {b.hand_l, b.hand_r}) {
    cairo_new_path(cr);
    cairo_arc(cr, h.x, h.y, 28 * s, 0, 2 * kPi);
    fill_path(cr);
  }
}

/// Composes a silhouette drawn by `shape` (any opaque fill): an outer glow in `rim`, the rim itself offset
/// towards the light at the upper left, and the body in a navy gradient between `top` and `bottom`.
void silhouette(cairo_t* cr, const std::function<void(cairo_t*)>& shape, Rgb rim, double top, double bottom,
                double rim_width) {
  cairo_push_group(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  shape(cr);
  cairo_pattern_t* mask = cairo_pop_group(cr);
  // Glow: the shape spread out in fading rings.
  for (int i = 0; i < 12; ++i) {
    const double a = i * kPi / 6;
    cairo_save(cr);
    cairo_translate(cr, std::cos(a) * rim_width * 2.2, std::sin(a) * rim_width * 2.2);
    set(cr, rim, 0.05);
    cairo_mask(cr, mask);
    cairo_restore(cr);
  }
  // Rim: the shape a little up and to the left.
  for (int i = 0; i < 5; ++i) {
    const double a = kPi + kPi / 4 + (i - 2) * 0.35;
    cairo_save(cr);
    cairo_translate(cr, std::cos(a) * rim_width, std::sin(a) * rim_width);
    set(cr, rim, 0.9);
    cairo_mask(cr, mask);
    cairo_restore(cr);
  }
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, top, 0, bottom);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.17, 0.24, 0.44);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.05, 0.07, 0.17);
  cairo_set_source(cr, fill);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(fill);
  cairo_pattern_destroy(mask);
}

/// A guitar (or, longer, a bass) lying from the body's centre `body` towards the head stock along `angle`.
void guitar_shape(cairo_t* cr, Pt body, double angle, double size, double neck_length) {
  cairo_save(cr);
  cairo_translate(cr, body.x, body.y);
  cairo_rotate(cr, angle);
  // Body: two lobes and a waist, pointing along +x towards the neck.
  ellipse(cr, -40 * size, 0, 120 * size, 100 * size);
  cairo_fill(cr);
  ellipse(cr, 70 * size, 0, 88 * size, 78 * size);
  cairo_fill(cr);
  // Horn.
  cairo_new_path(cr);
  cairo_move_to(cr, 60 * size, -60 * size);
  cairo_curve_to(cr, 130 * size, -110 * size, 170 * size, -90 * size, 150 * size, -40 * size);
  cairo_line_to(cr, 90 * size, -20 * size);
  cairo_close_path(cr);
  cairo_fill(cr);
  // Neck and head stock.
  cairo_rectangle(cr, 100 * size, -15 * size, neck_length * size, 30 * size);
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, (100 + neck_length) * size, -20 * size);
  cairo_line_to(cr, (175 + neck_length) * size, -32 * size);
  cairo_line_to(cr, (175 + neck_length) * size, 26 * size);
  cairo_line_to(cr, (100 + neck_length) * size, 20 * size);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

/// The lit details of a guitar: strings, pickups, a glint on the body.
void guitar_details(cairo_t* cr, Pt body, double angle, double size, double neck_length, Rgb accent, int strings) {
  cairo_save(cr);
  cairo_translate(cr, body.x, body.y);
  cairo_rotate(cr, angle);
  for (double x : {-10.0, 40.0}) {
    rounded_rect(cr, (x - 12) * size, -34 * size, 24 * size, 68 * size, 6 * size);
    fill_solid(cr, accent, 0.85);
  }
  for (int i = 0; i < strings; ++i) {
    const double y = (-10.0 + 20.0 * i / (strings - 1)) * size;
    cairo_move_to(cr, -90 * size, y);
    cairo_line_to(cr, (170 + neck_length) * size, y * 0.7);
    cairo_set_line_width(cr, 1.6 * size);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    cairo_stroke(cr);
  }
  ellipse(cr, -80 * size, -45 * size, 42 * size, 14 * size, -0.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_fill(cr);
  cairo_restore(cr);
}

Body guitarist_body() {
  Body b;
  b.head = {640, 170};
  b.head_r = 64;
  b.shoulder_l = {540, 300};
  b.shoulder_r = {730, 300};
  b.hip_l = {570, 590};
  b.hip_r = {690, 590};
  b.knee_l = {470, 800};
  b.knee_r = {770, 800};
  b.foot_l = {400, 1010};
  b.foot_r = {830, 1010};
  b.elbow_l = {430, 430};  // reaching down the neck
  b.hand_l = {330, 420};
  b.elbow_r = {790, 470};  // strumming
  b.hand_r = {700, 560};
  b.hair = Body::Hair::Spiky;
  return b;
}

/// The guitarist: legs wide, guitar across the body, neck up to the left.
void guitarist(cairo_t* cr) {
  const Body b = guitarist_body();
  const Pt gbody{660, 590};
  const double angle = kPi + 0.42;  // neck towards the upper left
  glow(cr, 615, 1010, 420, 40, kCyan, 0.45);
  silhouette(
      cr, [&](cairo_t* c) { body_shape(c, b); }, kCyan, 100, 1050, 7);
  silhouette(
      cr, [&](cairo_t* c) { guitar_shape(c, gbody, angle, 1.0, 330); }, kGold, 300, 800, 6);
  guitar_details(cr, gbody, angle, 1.0, 330, kCyan, 6);
  silhouette(
      cr, [&](cairo_t* c) { arms_shape(c, b); }, kCyan, 300, 600, 7);
}

/// The bassist: a narrower stance, the long-necked bass held low, neck rising to the right.
void bassist(cairo_t* cr) {
  Body b;
  b.head = {330, 150};
  b.head_r = 60;
  b.shoulder_l = {240, 275};
  b.shoulder_r = {420, 275};
  b.hip_l = {275, 560};
  b.hip_r = {385, 560};
  b.knee_l = {220, 770};
  b.knee_r = {430, 770};
  b.foot_l = {190, 972};
  b.foot_r = {480, 972};
  b.elbow_l = {170, 440};  // plucking
  b.hand_l = {270, 560};
  b.elbow_r = {520, 400};  // fretting high on the neck
  b.hand_r = {560, 330};
  b.size = 0.95;
  b.hair = Body::Hair::Long;
  const Pt gbody{300, 580};
  const double angle = -0.62;
  glow(cr, 335, 972, 300, 34, kPink, 0.45);
  silhouette(
      cr, [&](cairo_t* c) { body_shape(c, b); }, kPink, 80, 1000, 7);
  silhouette(
      cr, [&](cairo_t* c) { guitar_shape(c, gbody, angle, 0.9, 380); }, kGold, 300, 800, 6);
  guitar_details(cr, gbody, angle, 0.9, 380, kPink, 4);
  silhouette(
      cr, [&](cairo_t* c) { arms_shape(c, b); }, kPink, 300, 600, 7);
}

/// A drum seen a little from above: shell and head, in silhouette with its own accent rim.
void drum_shape(cairo_t* cr, double cx, double cy, double rx, double ry, double depth) {
  cairo_rectangle(cr, cx - rx, cy, 2 * rx, depth);
  cairo_fill(cr);
  ellipse(cr, cx, cy + depth, rx, ry);
  cairo_fill(cr);
  ellipse(cr, cx, cy, rx, ry);
  cairo_fill(cr);
}

void cymbal_shape(cairo_t* cr, double cx, double cy, double rx, double ry, double angle) {
  ellipse(cr, cx, cy, rx, ry, angle);
  cairo_fill(cr);
}

/// The drummer: seated behind the kit, sticks raised; the kit in front, cymbals high on both sides.
void drummer(cairo_t* cr) {
  // The whole figure and kit stand 130 px in from the picture's left edge, so that the title's prompt band
  // (centred on (980, 914), reaching x 1372) ends in front of the kit instead of running under it.
  cairo_translate(cr, 130, 0);
  Body b;
  b.head = {380, 250};
  b.head_r = 62;
  b.shoulder_l = {285, 380};
  b.shoulder_r = {475, 380};
  b.hip_l = {320, 650};
  b.hip_r = {440, 650};
  b.knee_l = {250, 720};
  b.knee_r = {520, 720};
  b.foot_l = {230, 930};
  b.foot_r = {540, 930};
  b.elbow_l = {170, 330};
  b.hand_l = {140, 180};  // stick up
  b.elbow_r = {580, 500};
  b.hand_r = {470, 560};  // on the snare
  b.hair = Body::Hair::Cap;
  glow(cr, 380, 1040, 380, 40, kGold, 0.4);
  silhouette(
      cr, [&](cairo_t* c) { body_shape(c, b); }, kGold, 150, 1000, 7);
  // Sticks.
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  set(cr, hex(0xF5EAD2));
  limb(cr, b.hand_l, {90, 20}, 12);
  limb(cr, b.hand_r, {330, 620}, 12);
  cairo_restore(cr);
  silhouette(
      cr, [&](cairo_t* c) { arms_shape(c, b); }, kGold, 150, 600, 7);
  // The kit: stands, cymbals, toms, snare, bass drum with its front head.
  auto kit = [](cairo_t* c) {
    for (const auto& st : {std::pair{70.0, 360.0}, std::pair{660.0, 290.0}}) {
      limb(c, {st.first, st.second}, {st.first + 10, 1060}, 10);
    }
    cymbal_shape(c, 70, 360, 130, 26, 0.18);
    cymbal_shape(c, 660, 290, 150, 30, -0.15);
    cymbal_shape(c, 110, 560, 95, 18, 0.0);  // hi-hat
    drum_shape(c, 290, 660, 90, 34, 70);     // tom 1
    drum_shape(c, 480, 650, 96, 36, 76);     // tom 2
    drum_shape(c, 170, 790, 100, 34, 60);    // snare
    drum_shape(c, 650, 800, 120, 42, 170);   // floor tom
    ellipse(c, 390, 900, 190, 175);          // bass drum front
    cairo_fill(c);
  };
  silhouette(cr, kit, kCyan, 300, 1080, 6);
  // Lit details: cymbal rings, the bass drum's emblem ring and the tom heads.
  cairo_set_line_width(cr, 4);
  for (const auto& cy : {std::array<double, 5>{70, 360, 130, 26, 0.18}, std::array<double, 5>{660, 290, 150, 30, -0.15},
                         std::array<double, 5>{110, 560, 95, 18, 0.0}}) {
    ellipse(cr, cy[0], cy[1], cy[2] * 0.9, cy[3] * 0.7, cy[4]);
    set(cr, kGold, 0.8);
    cairo_stroke(cr);
  }
  for (const auto& d : {std::array<double, 4>{290, 660, 90, 34}, std::array<double, 4>{480, 650, 96, 36},
                        std::array<double, 4>{170, 790, 100, 34}, std::array<double, 4>{650, 800, 120, 42}}) {
    ellipse(cr, d[0], d[1], d[2] * 0.92, d[3] * 0.85);
    cairo_set_source_rgba(cr, 0.85, 0.92, 1.0, 0.35);
    cairo_fill(cr);
  }
  ellipse(cr, 390, 900, 150, 138);
  stroke_solid(cr, 8, kGold, 0.9);
  ellipse(cr, 390, 900, 104, 96);
  stroke_solid(cr, 5, kCyan, 0.7);
  text_at(cr, Text{kLatinBold, 64}, "Z", 390, 900, 0.5, kWhite, 5, kInk);
}

void title_characters(const fs::path& out) {
  {
    Picture p(1232, 1053);
    guitarist(p.cr);
    save_picture(p, out / "title/guitarist.png");
  }
  {
    Picture p(1004, 1080);
    drummer(p.cr);
    save_picture(p, out / "title/drummer.png");
  }
  {
    Picture p(690, 1010);
    bassist(p.cr);
    save_picture(p, out / "title/bassist.png");
  }
}

// ---- setup ----

/// Navy ground with faint diagonal light bands and a few soft spots of the accent colours.
void night_ground(cairo_t* cr, int w, int h, double band_alpha) {
  cairo_rectangle(cr, 0, 0, w, h);
  fill_with(cr, vertical(0, h, kNavyTop, kNavyBottom));
  cairo_save(cr);
  cairo_rotate(cr, -0.35);
  for (int i = 0; i < 9; ++i) {
    const double x = -400 + i * 320.0, width = 60 + (i % 3) * 50;
    cairo_rectangle(cr, x, -600, width, h + 1400);
    cairo_set_source_rgba(cr, 1, 1, 1, band_alpha * (0.6 + 0.4 * ((i * 7) % 3) / 2.0));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void setup_background(const fs::path& out) {
  Picture p(1920, 1080);
  cairo_t* cr = p.cr;
  night_ground(cr, 1920, 1080, 0.018);
  glow(cr, 1500, 760, 700, 420, kCyan, 0.10);
  glow(cr, 300, 1000, 600, 260, kPurple, 0.25);
  // A large faint drum-head ring at the lower right, behind the logo.
  for (int i = 0; i < 3; ++i) {
    cairo_new_path(cr);
    cairo_arc(cr, 1560, 700, 300 + i * 60, 0, 2 * kPi);
    stroke_solid(cr, 3, i == 1 ? kGold : kCyan, 0.07);
  }
  // A thin line under the console area.
  fill_rect(cr, 0, 1040, 1920, 2, kCyan, 0.15);
  save_picture(p, out / "setup/background.png");
}

// ---- title prompt and credit line ----

/// A black band whose ends fade out.
void band(cairo_t* cr, double w, double h, double alpha) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, 0);
  cairo_pattern_add_color_stop_rgba(g, 0.0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(g, 0.18, 0, 0, 0, alpha);
  cairo_pattern_add_color_stop_rgba(g, 0.82, 0, 0, 0, alpha);
  cairo_pattern_add_color_stop_rgba(g, 1.0, 0, 0, 0, 0);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Thin gold edges, fading the same way.
  for (double y : {3.0, h - 5.0}) {
    cairo_pattern_t* e = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(e, 0.1, kGold.r, kGold.g, kGold.b, 0);
    cairo_pattern_add_color_stop_rgba(e, 0.5, kGold.r, kGold.g, kGold.b, 0.7);
    cairo_pattern_add_color_stop_rgba(e, 0.9, kGold.r, kGold.g, kGold.b, 0);
    cairo_rectangle(cr, 0, y, w, 2);
    cairo_set_source(cr, e);
    cairo_fill(cr);
    cairo_pattern_destroy(e);
  }
}

void title_prompt(const fs::path& out) {
  {
    Picture p(785, 80);
    band(p.cr, 785, 80, 0.72);
    save_picture(p, out / "title/hit_cymbal_band.png");
  }
  {
    Picture p(785, 80);
    text_at(p.cr, Text{kJapanese, 38}, "シンバルか Enter キーを叩いてね！", 392.5, 40, 0.5, kWhite, 3, kInk, 740);
    save_picture(p, out / "title/hit_cymbal_ja.png");
  }
  {
    Picture p(785, 80);
    text_at(p.cr, Text{kLatinBold, 38}, "HIT ANY CYMBAL OR THE ENTER KEY", 392.5, 40, 0.5, kWhite, 3, kInk, 740);
    save_picture(p, out / "title/hit_cymbal_en.png");
  }
  {
    Picture p(389, 37);
    text_at(p.cr, Text{kLatinBold, 20, false}, "Zorvan  -  music, pictures and sounds made for this game", 194.5, 18.5,
            0.5, hex(0xE8EEF8), 2.5, kInk, 380);
    save_picture(p, out / "title/credit_line.png");
  }
}

// ---- mode select ----

void mode_panel(const fs::path& out) {
  Picture p(784, 943);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 2, 2, 780, 939, 34);
  fill_with(cr, vertical(0, 943, hex(0x0A0C14), hex(0x000000), 0.92, 0.92));
  rounded_rect(cr, 3.5, 3.5, 777, 936, 32.5);
  cairo_set_line_width(cr, 2);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_stroke(cr);
  // The badge: TIME over an infinity sign, no time limit.
  const double bx = 640, by = 18, bw = 120, bh = 92;
  rounded_rect(cr, bx, by, bw, bh, 14);
  fill_with(cr, vertical(by, by + bh, hex(0x1B2E5C), kNavyTop));
  rounded_rect(cr, bx + 1, by + 1, bw - 2, bh - 2, 13);
  stroke_solid(cr, 2, kGold, 0.8);
  text_at(cr, Text{kLatinBold, 24}, "TIME", bx + bw / 2, by + 24, 0.5, kGold);
  cairo_save(cr);
  cairo_translate(cr, bx + bw / 2, by + 62);
  cairo_new_path(cr);
  for (int i = 0; i <= 120; ++i) {
    const double t = 2 * kPi * i / 120;
    const double d = 1 + std::sin(t) * std::sin(t);
    const double x = 34 * std::cos(t) / d, y = 34 * std::sin(t) * std::cos(t) / d;
    i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  stroke_solid(cr, 7, kWhite);
  cairo_restore(cr);
  save_picture(p, out / "mode/panel.png");
}

/// A round pad seen from above with an arrow or a star mark, and its caption below.
void guide_pad(cairo_t* cr, double cx, double cy, Rgb colour, int mark) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, 30, 0, 2 * kPi);
  fill_with(cr, vertical(cy - 30, cy + 30, colour, {colour.r * 0.55, colour.g * 0.55, colour.b * 0.55}), true);
  stroke_solid(cr, 3, kWhite, 0.9);
  cairo_new_path(cr);
  if (mark == 0 || mark == 1) {
    const double d = mark == 0 ? -1 : 1;
    cairo_move_to(cr, cx, cy + d * 15);
    cairo_line_to(cr, cx - 14, cy - d * 3);
    cairo_line_to(cr, cx - 5, cy - d * 3);
    cairo_line_to(cr, cx - 5, cy - d * 15);
    cairo_line_to(cr, cx + 5, cy - d * 15);
    cairo_line_to(cr, cx + 5, cy - d * 3);
    cairo_line_to(cr, cx + 14, cy - d * 3);
    cairo_close_path(cr);
  } else {
    for (int i = 0; i < 10; ++i) {
      const double a = -kPi / 2 + i * kPi / 5, r = i % 2 == 0 ? 17 : 7;
      i == 0 ? cairo_move_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r)
             : cairo_line_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r);
    }
    cairo_close_path(cr);
  }
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 5);
  set(cr, kInk);
  cairo_stroke_preserve(cr);
  fill_solid(cr, kWhite);
}

void mode_guide(const fs::path& out, bool japanese) {
  Picture p(452, 117);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 1, 1, 450, 115, 16);
  fill_with(cr, vertical(0, 117, hex(0x16264A), kNavyBottom, 0.9, 0.9));
  rounded_rect(cr, 2, 2, 448, 113, 15);
  cairo_set_line_width(cr, 1.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
  cairo_stroke(cr);
  const Text label{japanese ? kJapanese : kLatinBold, 22};
  const char* labels[3] = {japanese ? "上へ" : "UP", japanese ? "下へ" : "DOWN", japanese ? "決定" : "START"};
  const Rgb colours[3] = {kTom1, kTom2, kSnare};
  for (int i = 0; i < 3; ++i) {
    const double cx = 80 + i * 146;
    guide_pad(cr, cx, 45, colours[i], i);
    text_at(cr, label, labels[i], cx, 95, 0.5, kWhite, 2, kInk, 130);
  }
  // Separators.
  for (int i = 1; i < 3; ++i) {
    cairo_rectangle(cr, 7 + i * 146, 20, 1.5, 77);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_fill(cr);
  }
  save_picture(p, out / (japanese ? "mode/guide_ja.png" : "mode/guide_en.png"));
}

/// A miniature play screen: the lane area with chips falling to the hit line; `drum_kit` adds the drum-kit
/// display at the bottom (Drummers), else wide coloured lanes (Gamers). The bottom 54 px stay dark for the
/// caption drawn over them.
void mode_picture(const fs::path& path, int w, int h, bool drum_kit, const std::string& title, Rgb accent) {
  Picture p(w, h);
  cairo_t* cr = p.cr;
  rounded_rect(cr, 0, 0, w, h, 18);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  fill_with(cr, vertical(0, h, hex(0x101C3A), hex(0x04060C)));
  glow(cr, w * 0.5, h * 0.35, w * 0.6, h * 0.5, accent, 0.18);
  const Rgb lanes[9] = {kLeftCymbal, kHiHat, kLeftFoot, kSnare, kTom1, kBass, kTom2, kTom3, kRightCymbal};
  const double hit_y = drum_kit ? 176 : 214;
  const double x0 = drum_kit ? 255 : 220, lane_w = drum_kit ? 30 : 40;
  // Lanes.
  for (int i = 0; i < 9; ++i) {
    const double x = x0 + i * lane_w;
    cairo_rectangle(cr, x, 0, lane_w - 2, hit_y + 6);
    if (drum_kit) {
      cairo_set_source_rgba(cr, 1, 1, 1, 0.04 + 0.03 * (i % 2));
    } else {
      set(cr, lanes[i], 0.16);
    }
    cairo_fill(cr);
  }
  // Chips: bars on the Drummers lanes, bevelled tiles on the Gamers lanes.
  const int pattern[9][3] = {{30, -1, -1},   {40, 95, 150}, {-1, 120, -1}, {70, 150, -1}, {15, -1, -1},
                             {100, 160, -1}, {55, -1, -1},  {130, -1, -1}, {80, -1, -1}};
  for (int i = 0; i < 9; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int y = pattern[i][k];
      if (y < 0) continue;
      const double x = x0 + i * lane_w;
      if (drum_kit) {
        rounded_rect(cr, x + 1, y, lane_w - 4, 8, 3);
        fill_solid(cr, lanes[i]);
      } else {
        rounded_rect(cr, x + 2, y + 30, lane_w - 6, 18, 4);
        fill_with(cr, vertical(y + 30, y + 48, kWhite, lanes[i]), true);
        stroke_solid(cr, 1.5, lanes[i]);
      }
    }
  }
  // Hit line.
  fill_rect(cr, x0 - 6, hit_y, 9 * lane_w + 10, 4, kGold, 0.95);
  if (drum_kit) {
    // The drum-kit display under the lanes: pads in their lane colours.
    const struct {
      double x, y, r;
      Rgb c;
    } pads[] = {{250, 214, 20, kLeftCymbal},  {300, 232, 16, kHiHat}, {350, 250, 17, kSnare},
                {400, 210, 16, kTom1},        {450, 210, 16, kTom2},  {500, 250, 20, kTom3},
                {550, 214, 22, kRightCymbal}, {425, 258, 22, kBass}};
    for (const auto& pad : pads) {
      ellipse(cr, pad.x, pad.y, pad.r * 1.3, pad.r * 0.8);
      fill_with(cr, vertical(pad.y - pad.r, pad.y + pad.r, kWhite, pad.c, 0.95, 0.95), true);
      stroke_solid(cr, 2, kInk);
    }
  }
  // Score frame at the left, gauge at the right.
  rounded_rect(cr, 20, 70, 150, 60, 8);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
  cairo_fill(cr);
  text_at(cr, Text{kLatinBold, 13}, "SCORE", 34, 84, 0.0, kGold, 0, kInk, 120);
  text_at(cr, Text{kLatinBold, 24}, drum_kit ? "986,420" : "754,310", 158, 110, 1.0, kWhite, 2, kInk, 130);
  rounded_rect(cr, w - 60, 40, 18, 190, 6);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
  cairo_fill(cr);
  rounded_rect(cr, w - 60, 110, 18, 120, 6);
  fill_solid(cr, accent, 0.85);
  // Title at the upper left, narrowed to end before the first lane.
  text_at(cr, Text{kLatinBold, 50}, title, 22, 38, 0.0, kWhite, 5, kInk, x0 - 22 - 12);
  fill_rect(cr, 24, 66, 190, 4, accent);
  // The dark band under the caption.
  cairo_rectangle(cr, 0, h - 54, w, 54);
  fill_with(cr, vertical(h - 54, h, hex(0x000000), hex(0x000000), 0.55, 0.8));
  save_picture(p, path);
}

void mode_caption(const fs::path& path, const std::string& text, bool japanese) {
  Picture p(734, 54);
  text_at(p.cr, Text{japanese ? kJapanese : kLatinBold, 26, !japanese}, text, 367, 27, 0.5, kWhite, 2, kInk, 700);
  save_picture(p, path);
}

void mode_cursor(const fs::path& out) {
  Picture p(791, 758);
  cairo_t* cr = p.cr;
  // Inside: a rounded white frame around the picture and its caption.
  rounded_rect(cr, 16, 12, 759, 355, 26);
  stroke_solid(cr, 8, kWhite);
  rounded_rect(cr, 24, 20, 743, 339, 20);
  stroke_solid(cr, 2, kWhite, 0.5);
  // Outside: a filled soft glow, strongest at the frame and fading outwards.
  cairo_save(cr);
  cairo_translate(cr, 0, 379);
  for (int i = 14; i >= 0; --i) {
    rounded_rect(cr, 16 - i, 12 - i, 759 + 2 * i, 355 + 2 * i, 26 + i);
    fill_solid(cr, kWhite, 0.06);
  }
  cairo_restore(cr);
  save_picture(p, out / "mode/cursor.png");
  save_text(out / "mode/cursor.yaml",
            "# 矩形リスト\n# 4つの数値は、Left, Top, Width, Height の順。\nRectangleMap:\n"
            "    Inside: [0, 0, 791, 379]\n    Outside: [0, 379, 791, 379]\n");
}

void mode_pictures(const fs::path& out) {
  mode_panel(out);
  mode_guide(out, true);
  mode_guide(out, false);
  mode_picture(out / "mode/drummers.png", 734, 323, true, "Drummers", kGold);
  mode_picture(out / "mode/gamers.png", 734, 324, false, "Gamers", kCyan);
  mode_caption(out / "mode/drummers_caption_ja.png", "電子ドラムの音で演奏するモード", true);
  mode_caption(out / "mode/drummers_caption_en.png", "Play with the sound of your electronic drum kit", false);
  mode_caption(out / "mode/gamers_caption_ja.png", "キーボードやパッドで気軽に遊ぶモード", true);
  mode_caption(out / "mode/gamers_caption_en.png", "Casual play on a keyboard or a joypad", false);
  mode_cursor(out);
}

// ---- exit ----

void exit_pictures(const fs::path& out) {
  {
    Picture p(1920, 1080);
    cairo_t* cr = p.cr;
    // A concert stage at night: navy to purple, light beams, the three figures together.
    cairo_rectangle(cr, 0, 0, 1920, 1080);
    fill_with(cr, vertical(0, 1080, hex(0x0B1A3C), hex(0x2A1450)));
    const struct {
      double x, spread;
      Rgb c;
    } beams[] = {
        {300, 260, kCyan}, {960, 320, kGold}, {1620, 260, kPink}, {640, 200, kRightCymbal}, {1280, 200, kTom1}};
    for (const auto& beam : beams) {
      cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 1080);
      cairo_pattern_add_color_stop_rgba(g, 0, beam.c.r, beam.c.g, beam.c.b, 0.28);
      cairo_pattern_add_color_stop_rgba(g, 1, beam.c.r, beam.c.g, beam.c.b, 0.0);
      cairo_move_to(cr, beam.x - 20, 0);
      cairo_line_to(cr, beam.x + 20, 0);
      cairo_line_to(cr, beam.x + beam.spread, 1080);
      cairo_line_to(cr, beam.x - beam.spread, 1080);
      cairo_close_path(cr);
      cairo_set_source(cr, g);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    }
    // Stage floor.
    cairo_rectangle(cr, 0, 900, 1920, 180);
    fill_with(cr, vertical(900, 1080, hex(0x1A1030), hex(0x05070F)));
    fill_rect(cr, 0, 898, 1920, 4, kGold, 0.5);
    // The band: drummer at the back in the middle, guitarist to the left, bassist to the right.
    cairo_save(cr);
    cairo_translate(cr, 760, 260);
    cairo_scale(cr, 0.62, 0.62);
    drummer(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 180, 230);
    cairo_scale(cr, 0.7, 0.7);
    guitarist(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 1320, 250);
    cairo_scale(cr, 0.72, 0.72);
    bassist(cr);
    cairo_restore(cr);
    // Sparkles in the air.
    for (int i = 0; i < 40; ++i) {
      const double x = std::fmod(i * 487.0, 1920.0), y = std::fmod(i * 211.0, 700.0) + 20;
      glow(cr, x, y, 10 + i % 4 * 3, 10 + i % 4 * 3, i % 3 == 0 ? kGold : kWhite, 0.5);
    }
    save_picture(p, out / "exit/illustration.png");
  }
  {
    Picture p(1920, 1080);
    cairo_set_source_rgba(p.cr, 0, 0, 0, 128 / 255.0);
    cairo_paint(p.cr);
    save_picture(p, out / "exit/dimmer.png");
  }
  {
    Picture p(1920, 151);
    cairo_t* cr = p.cr;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 1920, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.05, 0.10, 0.30);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.20, 0.10, 0.42);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.10, 0.30);
    cairo_rectangle(cr, 0, 0, 1920, 151);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    for (double y : {0.0, 147.0}) {
      fill_rect(cr, 0, y, 1920, 4, kOrange, 0.9);
    }
    text_at(cr, Text{kLatinBold, 96}, "THANK YOU FOR PLAYING!", 960, 78, 0.5, kWhite, 7, kOrange, 1700);
    save_picture(p, out / "exit/banner.png");
  }
}

// ---- contact sheet ----

void contact_sheet(const fs::path& folder) {
  const char* const names[] = {"setup/background.png",
                               "title/guitarist.png",
                               "title/drummer.png",
                               "title/bassist.png",
                               "title/hit_cymbal_band.png",
                               "title/hit_cymbal_ja.png",
                               "title/hit_cymbal_en.png",
                               "title/credit_line.png",
                               "mode/panel.png",
                               "mode/guide_ja.png",
                               "mode/guide_en.png",
                               "mode/drummers.png",
                               "mode/gamers.png",
                               "mode/drummers_caption_ja.png",
                               "mode/gamers_caption_en.png",
                               "mode/cursor.png",
                               "exit/illustration.png",
                               "exit/banner.png"};
  picture_gen::contact_sheet(folder, names, 6, 320, folder / "contact/front_pictures.png", save_picture);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  setup_background(out);
  title_characters(out);
  title_prompt(out);
  mode_pictures(out);
  exit_pictures(out);
  contact_sheet(out);
  if (!g_ok) std::fprintf(stderr, "front picture generation failed\n");
  return g_ok ? 0 : 1;
}
