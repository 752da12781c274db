/*
 * Builds a point list from a rectangle's edges and transforms it in place, so successive
 * transforms accumulate.
 */
#include "math/affine_2d.hpp"

namespace vxk::math {

Affine2D Affine2D::from_rect(float left, float top, float right, float bottom) {
  return Affine2D({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
}

void Affine2D::transform(const Matrix3x3& matrix) {
  const auto& c = matrix.c;
  for (auto& p : points_) {
    // Both coordinates are computed from the old x and y before p is overwritten.
    p = {p.x * c[0][0] + p.y * c[1][0] + c[2][0], p.x * c[0][1] + p.y * c[1][1] + c[2][1]};
  }
}

}  // namespace vxk::math
