#pragma once
// vxk-private: a canvas bitmap drawn through a projective transform, which Cairo's matrices cannot express:
// each device pixel it may cover is mapped back into the picture and sampled there.
#include <cairo.h>

#include <array>
#include <cmath>
#include <optional>

#include <vxk/src/graphics/canvas_bitmap.hpp>

namespace vxk::graphics {

/// The plane part of a 4×4 row-vector matrix for points with z = 0: [x y w] = [u v 1] · m (rows 1, 2 and 4,
/// columns 1, 2 and 4; the z row meets z = 0 and the z column is dropped by the projection).
struct Homography {
  double m[3][3];

  static Homography of(const std::array<float, 16>& p) {
    return {{{p[0], p[1], p[3]}, {p[4], p[5], p[7]}, {p[12], p[13], p[15]}}};
  }
  bool is_affine() const { return m[0][2] == 0.0 && m[1][2] == 0.0 && m[2][2] == 1.0; }
  /// [x y w] of the point (u, v).
  std::array<double, 3> apply(double u, double v) const {
    return {u * m[0][0] + v * m[1][0] + m[2][0], u * m[0][1] + v * m[1][1] + m[2][1],
            u * m[0][2] + v * m[1][2] + m[2][2]};
  }
  /// The inverse, or none for a matrix that flattens the plane.
  std::optional<Homography> inverse() const {
    const auto& a = m;
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Homography r{};
    r.m[0][0] = c00 / det;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r.m[1][0] = c01 / det;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.m[2][0] = c02 / det;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return r;
  }
};

/// Draws the `src` part of `bitmap` (texel units: `src` × `scale`) into `dst` seen through the projective
/// transform `h`, under the context's current matrix, clip and operator, which Cairo's own matrices cannot
/// express: every device pixel the picture may cover is mapped back into the source and sampled there.
/// Returns the device rectangle it painted, or none.
std::optional<RectF> draw_projected(cairo_t* cr, cairo_surface_t* target, const CanvasBitmap& bitmap, const RectF& dst,
                                    const RectF& src, std::array<double, 2> scale, const Homography& h, float opacity,
                                    InterpolationMode mode);

}  // namespace vxk::graphics
