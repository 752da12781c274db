#pragma once
// Affine2D: a list of 2D points (a quadrilateral, as a rule) moved by 2D affine matrices; the screen
// transitions draw their rotating and sliding panels with it.
#include <vector>

#include <vxk/src/math/matrix.hpp>

namespace vxk::math {

class Affine2D {
 public:
  Affine2D() = default;
  explicit Affine2D(std::vector<Point2F> points) : points_(std::move(points)) {}

  /// (left, top), (right, top), (right, bottom), (left, bottom).
  static Affine2D from_rect(float left, float top, float right, float bottom);

  /// Replaces every point (x, y) by (x·c00 + y·c10 + c20, x·c01 + y·c11 + c21).
  void transform(const Matrix3x3& matrix);

  const std::vector<Point2F>& points() const noexcept { return points_; }
  std::vector<Point2F>& points() noexcept { return points_; }

 private:
  std::vector<Point2F> points_;
};

}  // namespace vxk::math
