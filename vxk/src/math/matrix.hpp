#pragma once
// Small vector and matrix values of 32-bit floats. Matrices use the row-vector convention: a point p is
// transformed as p × M, and the translation sits in the fourth row.
#include <array>
#include <cmath>
#include <cstddef>

namespace vxk::math {

struct Point2F {
  float x = 0.0f;
  float y = 0.0f;

  friend constexpr bool operator==(const Point2F&, const Point2F&) = default;
};

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
  friend constexpr Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
};

constexpr float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vector3 normalize(const Vector3& v) {
  const float length = std::sqrt(dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

/// A 4×4 matrix stored rows first (m[4 × row + column], as the shaders' constant buffers take it).
/// Building blocks follow the left-handed, row-vector convention: a · b applies a first, then b.
struct Matrix4x4 {
  std::array<float, 16> m{};

  constexpr float& at(int row, int column) { return m[static_cast<std::size_t>(4 * row + column)]; }
  constexpr float at(int row, int column) const { return m[static_cast<std::size_t>(4 * row + column)]; }

  static constexpr Matrix4x4 identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
  static constexpr Matrix4x4 translation(float x, float y, float z) {
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}};
  }
  static constexpr Matrix4x4 scaling(float x, float y, float z) {
    return {{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}};
  }
  /// Rotations by an angle in radians, clockwise when looking along the axis towards the origin.
  static Matrix4x4 rotation_x(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}};
  }
  static Matrix4x4 rotation_y(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}};
  }
  static Matrix4x4 rotation_z(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  }

  constexpr Matrix4x4 transposed() const {
    Matrix4x4 t;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) t.at(c, r) = at(r, c);
    }
    return t;
  }

  /// The point (x, y, z, 1) · M, divided by its w.
  constexpr Vector3 transform_point(const Vector3& p) const {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p.x * at(0, c) + p.y * at(1, c) + p.z * at(2, c) + at(3, c);
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
  }

  friend constexpr Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += a.at(i, k) * b.at(k, j);
        r.at(i, j) = sum;
      }
    }
    return r;
  }

  friend constexpr bool operator==(const Matrix4x4&, const Matrix4x4&) = default;
};

/// A 3×3 matrix of three columns: column 0 is the image of the x unit vector, column 1 that of the y unit
/// vector, column 2 the translation. c[column][row].
struct Matrix3x3 {
  std::array<std::array<float, 3>, 3> c{};
};

}  // namespace vxk::math
