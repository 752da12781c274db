#pragma once
// The filled shapes of the song-start transition, and the pass that fills them between the two atlas batches.
//
// Every shape is built in its own coordinates, in pixels, centred on its origin, y down. The rings are single
// paths whose inner circle runs against the outer one, so that one winding fill leaves the hole open; the
// beaded ring is one winding fill of its ring and six beads, so that where a bead overlaps the ring the overlap
// is filled once (no double blending below full opacity).
#include <array>

#include <vxk/graphics/canvas.hpp>
#include <zorvan_core/eye_catch/song_start_set.hpp>

namespace zorvan_core::eye_catch::song_start {

/// A bead of the beaded ring: where it sits, as a fraction of the length of the radius-98 circle from its
/// start (the point (98, 0), running clockwise on screen), and its radius.
struct Bead {
  float fraction;
  float radius;
};
inline constexpr std::array<Bead, 6> kBeads{{{0.25f, 10.0f}, {0.33f, 5.0f}, {0.5f, 7.0f}, {0.75f, 10.0f},
                                             {0.87f, 3.0f}, {0.0f, 5.0f}}};

/// The centre of bead `bead` on the radius-98 circle.
Point2F bead_centre(const Bead& bead);

/// The annulus between the radii 85 and 100.
vxk::Result<GeometryPtr> ring_geometry(const vxk::graphics::Factory2D& factory);
/// The annulus between 98 and 100 with the six beads on its inner circle, as one winding fill.
vxk::Result<GeometryPtr> beaded_ring_geometry(const vxk::graphics::Factory2D& factory);
/// The three four-pointed stars: closed eight-vertex polygons, points and waist alternating.
vxk::Result<GeometryPtr> large_star_geometry(const vxk::graphics::Factory2D& factory);
vxk::Result<GeometryPtr> medium_star_geometry(const vxk::graphics::Factory2D& factory);
vxk::Result<GeometryPtr> small_star_geometry(const vxk::graphics::Factory2D& factory);

/// The shape's placement for the current values: turned clockwise by `rotation` radians (as degrees with the
/// factor 57.29578), scaled by `scale`, then moved to `position`.
vxk::graphics::Matrix3x2F shape_transform(const Point2F& position, float scale, float rotation);

/// The stops of a gradient from `inner` to `outer`, close enough together that Cairo's interpolation of the
/// stored values follows the interpolation in linear light that the colours are given for.
std::vector<vxk::graphics::GradientStop> linear_light_stops(const ColorF& inner, const ColorF& outer);

/// Fills the visible shapes of `set` into the canvas's current pass, in the order large star, medium star,
/// small star, ring, beaded ring. A shape whose opacity or scale is 0 costs its variable reads only. True when
/// anything was filled.
bool fill_shapes(vxk::graphics::Canvas& canvas, const vxk::graphics::Factory2D& factory, const SongStartSet& set);

}  // namespace zorvan_core::eye_catch::song_start
