#pragma once
// The filled shapes of the song-start transition, and what the pass between the two atlas batches fills.
//
// Every shape is built in its own coordinates, in pixels, centred on its origin, y down, and filled on the GPU
// as one union: the rings with their holes open, the beaded ring's overlaps between ring and beads filled once
// (no double blending below full opacity).
#include <array>
#include <vector>

#include <vxk/src/graphics/shape_painter.hpp>
#include <zorvan_core/src/eye_catch/song_start_set.hpp>

namespace zorvan_core::eye_catch::song_start {

using vxk::graphics::ShapeFill;
using vxk::graphics::ShapeOutline;

/// A bead of the beaded ring: where it sits, as a fraction of the length of the radius-98 circle from its
/// start (the point (98, 0), running clockwise on screen), and its radius.
struct Bead {
  float fraction;
  float radius;
};
inline constexpr std::array<Bead, 6> kBeads{
    {{0.25f, 10.0f}, {0.33f, 5.0f}, {0.5f, 7.0f}, {0.75f, 10.0f}, {0.87f, 3.0f}, {0.0f, 5.0f}}};

/// The centre of `bead` on the radius-98 circle.
Point2F bead_centre(const Bead& bead);

/// The annulus between the radii 85 and 100.
ShapeOutline ring_outline();
/// The annulus between 98 and 100 with the six beads on its inner circle.
ShapeOutline beaded_ring_outline();
/// The three four-pointed stars: closed eight-vertex polygons, points and waist alternating.
ShapeOutline large_star_outline();
ShapeOutline medium_star_outline();
ShapeOutline small_star_outline();

/// The shape's placement for the current values: turned clockwise by `rotation` radians (as degrees with the
/// factor 57.29578), scaled by `scale`, then moved to `position`.
vxk::graphics::Matrix3x2F shape_transform(const Point2F& position, float scale, float rotation);

/// What the shape pass fills for the variables' current values, in the order large star, medium star, small
/// star, ring, beaded ring: the shapes whose opacity and scale are both other than 0 (the others cost their
/// variable reads only). A gradient spans the shape as drawn: centred on its position, reaching its scaled
/// bounds.
std::vector<ShapeFill> shape_fills(const SongStartSet& set);

}  // namespace zorvan_core::eye_catch::song_start
