#include "eye_catch/song_start_shapes.hpp"

#include <cmath>
#include <numbers>
#include <span>

namespace zorvan_core::eye_catch::song_start {
namespace {

using vxk::graphics::Factory2D;
using vxk::graphics::FigureBegin;
using vxk::graphics::FigureEnd;
using vxk::graphics::FillMode;
using vxk::graphics::GeometrySink;
using vxk::graphics::Matrix3x2F;

constexpr float kRadiansToDegrees = 57.29578f;
/// Cubic segments per circle: eight keep the drawn circle within a few millionths of its radius.
constexpr int kArcSegments = 8;

/// A whole circle as one closed figure of Bézier arcs, from (r, 0), clockwise on screen or against it.
void add_circle(GeometrySink& sink, float radius, bool clockwise) {
  const double step = (clockwise ? 2.0 : -2.0) * std::numbers::pi / kArcSegments;
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  const auto at = [&](double a, double along) {
    return Point2F{static_cast<float>(radius * (std::cos(a) - along * std::sin(a))),
                   static_cast<float>(radius * (std::sin(a) + along * std::cos(a)))};
  };
  sink.begin_figure(at(0.0, 0.0), FigureBegin::Filled);
  for (int i = 0; i < kArcSegments; ++i) {
    const double a0 = step * i;
    const double a1 = step * (i + 1);
    sink.add_bezier(at(a0, k), at(a1, -k), at(a1, 0.0));
  }
  sink.end_figure(FigureEnd::Closed);
}

/// An annulus between `inner` and `outer` as one path: the inner circle runs against the outer one.
vxk::Result<std::shared_ptr<vxk::graphics::PathGeometry>> annulus(const Factory2D& factory, float outer, float inner) {
  auto path = factory.create_path_geometry();
  if (!path) return path;
  auto sink = (*path)->open();
  if (!sink) return vxk::fail(std::move(sink.error()));
  sink->set_fill_mode(FillMode::Winding);
  add_circle(*sink, outer, true);
  add_circle(*sink, inner, false);
  if (auto closed = sink->close(); !closed) return vxk::fail(std::move(closed.error()));
  return path;
}

vxk::Result<GeometryPtr> polygon(const Factory2D& factory, std::span<const Point2F> vertices) {
  auto path = factory.create_path_geometry();
  if (!path) return vxk::fail(std::move(path.error()));
  auto sink = (*path)->open();
  if (!sink) return vxk::fail(std::move(sink.error()));
  sink->set_fill_mode(FillMode::Winding);
  sink->begin_figure(vertices.front(), FigureBegin::Filled);
  sink->add_lines(vertices.subspan(1));
  sink->end_figure(FigureEnd::Closed);
  if (auto closed = sink->close(); !closed) return vxk::fail(std::move(closed.error()));
  return GeometryPtr(*path);
}

constexpr Point2F kLargeStar[] = {{274, -274}, {90, -6},   {193, 185},   {6, 80},
                                  {-267, 265}, {-85, 3},   {-183, -193}, {-9, -87}};
constexpr Point2F kMediumStar[] = {{244, -242}, {80, -4},  {170, 164},   {6, 71},
                                   {-236, 236}, {-75, 4},  {-162, -169}, {-8, -75}};
constexpr Point2F kSmallStar[] = {{81, -83}, {26, -3}, {57, 53}, {2, 22}, {-78, 77}, {-25, -1}, {-55, -58}, {-3, -27}};

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

}  // namespace

Point2F bead_centre(const Bead& bead) {
  // The length along the circle as a 32-bit product, then the angle it reaches.
  const float length = 2.0f * std::numbers::pi_v<float> * 98.0f;
  const float along = bead.fraction * length;
  const double angle = static_cast<double>(along) / 98.0;
  return {static_cast<float>(98.0 * std::cos(angle)), static_cast<float>(98.0 * std::sin(angle))};
}

vxk::Result<GeometryPtr> ring_geometry(const Factory2D& factory) {
  auto ring = annulus(factory, 100.0f, 85.0f);
  if (!ring) return vxk::fail(std::move(ring.error()));
  return GeometryPtr(*ring);
}

vxk::Result<GeometryPtr> beaded_ring_geometry(const Factory2D& factory) {
  auto ring = annulus(factory, 100.0f, 98.0f);
  if (!ring) return vxk::fail(std::move(ring.error()));
  std::vector<GeometryPtr> members{*ring};
  for (const Bead& bead : kBeads) {
    // Ellipses run clockwise on screen, as the ring's outer circle does.
    auto circle = factory.create_ellipse_geometry({bead_centre(bead), bead.radius, bead.radius});
    if (!circle) return circle;
    members.push_back(*circle);
  }
  return factory.create_geometry_group(FillMode::Winding, std::move(members));
}

vxk::Result<GeometryPtr> large_star_geometry(const Factory2D& factory) { return polygon(factory, kLargeStar); }
vxk::Result<GeometryPtr> medium_star_geometry(const Factory2D& factory) { return polygon(factory, kMediumStar); }
vxk::Result<GeometryPtr> small_star_geometry(const Factory2D& factory) { return polygon(factory, kSmallStar); }

Matrix3x2F shape_transform(const Point2F& position, float scale, float rotation) {
  Matrix3x2F m = Matrix3x2F::scale(scale, scale);
  if (rotation != 0.0f) m = Matrix3x2F::rotation(rotation * kRadiansToDegrees) * m;
  return m * Matrix3x2F::translation(position.x, position.y);
}

std::vector<vxk::graphics::GradientStop> linear_light_stops(const ColorF& inner, const ColorF& outer) {
  constexpr int kSteps = 8;
  std::vector<vxk::graphics::GradientStop> stops;
  for (int i = 0; i <= kSteps; ++i) {
    const float t = static_cast<float>(i) / kSteps;
    const auto mix = [t](float a, float b) {
      return linear_to_srgb(srgb_to_linear(a) + (srgb_to_linear(b) - srgb_to_linear(a)) * t);
    };
    stops.push_back({t, {mix(inner.r, outer.r), mix(inner.g, outer.g), mix(inner.b, outer.b),
                         inner.a + (outer.a - inner.a) * t}});
  }
  return stops;
}

bool fill_shapes(vxk::graphics::Canvas& canvas, const Factory2D& factory, const SongStartSet& set) {
  bool drawn = false;
  for (const Shape* shape : {&set.large_star, &set.medium_star, &set.small_star, &set.ring, &set.beaded_ring}) {
    const auto opacity = static_cast<float>(shape->opacity->get_value());
    const auto scale = static_cast<float>(shape->scale->get_value());
    const float rotation = shape->rotation ? static_cast<float>(shape->rotation->get_value()) : 0.0f;
    if (opacity == 0.0f || scale == 0.0f || !shape->geometry) continue;
    auto placed = factory.create_transformed_geometry(shape->geometry, shape_transform(shape->position, scale, rotation));
    if (!placed) continue;
    vxk::graphics::Brush brush;
    brush.opacity = opacity;
    if (shape->outer_color) {
      // The gradient spans the shape as drawn: centred on its position, reaching its scaled bounds.
      const RectF bounds = shape->geometry->bounds();
      auto gradient = canvas.create_radial_gradient_brush(shape->position, {}, scale * bounds.width() / 2.0f,
                                                          scale * bounds.height() / 2.0f,
                                                          linear_light_stops(shape->color, *shape->outer_color));
      if (!gradient) continue;
      brush = **gradient;
      brush.opacity = opacity;
    } else {
      brush.color = shape->color;
    }
    canvas.fill_geometry(**placed, brush);
    drawn = true;
  }
  return drawn;
}

}  // namespace zorvan_core::eye_catch::song_start
