#pragma once
// Camera: a perspective camera placed so that the plane z = 0 shows the design size at 1:1 (one unit is
// one pixel, origin at the centre, y upwards).
#include <vxk/src/math/matrix.hpp>

namespace vxk::math {

struct Camera {
  Vector3 eye;
  Vector3 target;
  Vector3 up;
  /// Vertical, in degrees.
  float field_of_view = 0.0f;
  /// Width ÷ height.
  float aspect = 0.0f;
  /// Negative (−f): it goes unchanged into the projection.
  float near = 0.0f;
  float far = 0.0f;

  Camera() = default;
  /// With t = tan(field_of_view / 2) and f = height / (4t): eye (0, 0, −2f), target the origin, up +y,
  /// near −f, far f. At the distance 2f the visible height of z = 0 is `height`.
  Camera(float width, float height, float field_of_view_degrees);

  /// The left-handed look-at matrix from eye to target.
  Matrix4x4 view_matrix() const;

  /// The left-handed perspective projection of the field of view, aspect, near and far values.
  Matrix4x4 projection_matrix() const;
};

}  // namespace vxk::math
