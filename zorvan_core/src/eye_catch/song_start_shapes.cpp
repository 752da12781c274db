/*
 * Builds the outlines of two rings and three stars around their own origins, and turns the values
 * a set's shapes hold at the moment of the call into a list of fills. Outlines stay fixed while
 * scale, rotation and position go into a matrix for each fill. The fills point at the outlines
 * inside the set, so the set must outlive the list and stay where it is.
 */
#include "eye_catch/song_start_shapes.hpp"

#include <cmath>
#include <numbers>

namespace zorvan_core::eye_catch::song_start {
namespace {

using vxk::graphics::Matrix3x2F;
using vxk::graphics::Ring;

constexpr float kRadiansToDegrees = 57.29578f;

ShapeOutline polygon(std::initializer_list<Point2F> vertices) {
  ShapeOutline outline;
  outline.polygon = vertices;
  return outline;
}

}  // namespace

// A fraction of 0.25 gives an angle of about 1.571 and so a centre near (0, 98), the bottom of the
// circle with y down.
Point2F bead_centre(const Bead& bead) {
  // The length along the circle as a 32-bit product, then the angle it reaches.
  const float length = 2.0f * std::numbers::pi_v<float> * 98.0f;
  const float along = bead.fraction * length;
  const double angle = static_cast<double>(along) / 98.0;
  return {static_cast<float>(98.0 * std::cos(angle)), static_cast<float>(98.0 * std::sin(angle))};
}

ShapeOutline ring_outline() {
  ShapeOutline outline;
  outline.rings.push_back({{0.0f, 0.0f}, 85.0f, 100.0f});
  return outline;
}

ShapeOutline beaded_ring_outline() {
  ShapeOutline outline;
  outline.rings.push_back({{0.0f, 0.0f}, 98.0f, 100.0f});
  // An inner radius of 0 makes each bead a solid disc; the one of radius 10 at 0.25 spans 88 to
  // 108 from the origin, past the ring's outer edge.
  for (const Bead& bead : kBeads) outline.rings.push_back({bead_centre(bead), 0.0f, bead.radius});
  return outline;
}

ShapeOutline large_star_outline() {
  return polygon({{274, -274}, {90, -6}, {193, 185}, {6, 80}, {-267, 265}, {-85, 3}, {-183, -193}, {-9, -87}});
}

ShapeOutline medium_star_outline() {
  return polygon({{244, -242}, {80, -4}, {170, 164}, {6, 71}, {-236, 236}, {-75, 4}, {-162, -169}, {-8, -75}});
}

ShapeOutline small_star_outline() {
  return polygon({{81, -83}, {26, -3}, {57, 53}, {2, 22}, {-78, 77}, {-25, -1}, {-55, -58}, {-3, -27}});
}

Matrix3x2F shape_transform(const Point2F& position, float scale, float rotation) {
  Matrix3x2F m = Matrix3x2F::scale(scale, scale);
  if (rotation != 0.0f) m = Matrix3x2F::rotation(rotation * kRadiansToDegrees) * m;
  // The translation comes last so that neither scale nor rotation moves the position.
  return m * Matrix3x2F::translation(position.x, position.y);
}

std::vector<ShapeFill> shape_fills(const SongStartSet& set) {
  std::vector<ShapeFill> fills;
  for (const Shape* shape : {&set.large_star, &set.medium_star, &set.small_star, &set.ring, &set.beaded_ring}) {
    const auto opacity = static_cast<float>(shape->opacity->get_value());
    const auto scale = static_cast<float>(shape->scale->get_value());
    // Rotation is optional, and a shape without one counts as unturned.
    const float rotation = shape->rotation ? static_cast<float>(shape->rotation->get_value()) : 0.0f;
    if (opacity == 0.0f || scale == 0.0f) continue;
    ShapeFill fill;
    fill.outline = &shape->outline;
    fill.transform = shape_transform(shape->position, scale, rotation);
    fill.color = shape->color;
    fill.opacity = opacity;
    if (shape->outer_color) {
      const vxk::graphics::RectF bounds = shape->outline.bounds();
      fill.gradient = vxk::graphics::RadialFill{shape->position, scale * bounds.width() / 2.0f,
                                                scale * bounds.height() / 2.0f, shape->color, *shape->outer_color};
    }
    fills.push_back(fill);
  }
  return fills;
}

}  // namespace zorvan_core::eye_catch::song_start
