/*
 * Derives the eye distance and depth range from a design height and field of view, then builds the
 * matrices from whatever the public fields hold when called.
 */
#include "math/camera.hpp"

#include <cmath>

namespace vxk::math {

Camera::Camera(float width, float height, float field_of_view_degrees)
    : target{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f}, field_of_view(field_of_view_degrees), aspect(width / height) {
  const float t = std::tan(0.5f * field_of_view_degrees * 0.017453292f);
  const float f = height / (4.0f * t);
  eye = {0.0f, 0.0f, -2.0f * f};
  near = -f;
  far = f;
}

Matrix4x4 Camera::view_matrix() const {
  // The eye must differ from the target and the view must not run parallel to up, or normalize
  // divides by zero.
  const Vector3 z = normalize(target - eye);
  const Vector3 x = normalize(cross(up, z));
  const Vector3 y = cross(z, x);
  return {{
      x.x,
      y.x,
      z.x,
      0.0f,  //
      x.y,
      y.y,
      z.y,
      0.0f,  //
      x.z,
      y.z,
      z.z,
      0.0f,  //
      -dot(x, eye),
      -dot(y, eye),
      -dot(z, eye),
      1.0f,
  }};
}

Matrix4x4 Camera::projection_matrix() const {
  const float f = field_of_view * 0.017453292f * 0.5f;
  const float ys = std::cos(f) / std::sin(f);
  const float xs = ys / aspect;
  // For f = 270 in the constructor, q = 270 / 540 = 0.5 and -q * near = 135, so the plane z = 0,
  // at distance 540, gets depth 0.5 + 135 / 540 = 0.75.
  const float q = far / (far - near);
  return {{
      xs,
      0.0f,
      0.0f,
      0.0f,  //
      0.0f,
      ys,
      0.0f,
      0.0f,  //
      0.0f,
      0.0f,
      q,
      1.0f,  //
      0.0f,
      0.0f,
      -q * near,
      0.0f,
  }};
}

}  // namespace vxk::math
