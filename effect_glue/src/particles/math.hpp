#pragma once
// The particle runtime's vectors and matrices. Matrices are in the row-vector layout: a point p becomes
// p × M, the translation sits in the fourth row, and `values[row][column]`.
#include <array>
#include <cmath>

namespace effect_glue::particles {

struct Vector3D {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend constexpr bool operator==(const Vector3D&, const Vector3D&) = default;
  friend constexpr Vector3D operator+(const Vector3D& a, const Vector3D& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
  }
  friend constexpr Vector3D operator-(const Vector3D& a, const Vector3D& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
  }
  friend constexpr Vector3D operator*(const Vector3D& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
};

struct Matrix44 {
  float values[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  /// a × b: a applied first.
  friend Matrix44 operator*(const Matrix44& a, const Matrix44& b) {
    Matrix44 m;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += a.values[r][k] * b.values[k][c];
        m.values[r][c] = sum;
      }
    }
    return m;
  }

  /// The point (x, y, z, 1) × M as four components (not divided by w).
  std::array<float, 4> transform(const Vector3D& p) const {
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
      out[static_cast<std::size_t>(c)] = p.x * values[0][c] + p.y * values[1][c] + p.z * values[2][c] + values[3][c];
    }
    return out;
  }
};

}  // namespace effect_glue::particles
