#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "math/affine_2d.hpp"
#include "math/camera.hpp"

namespace {

using namespace vxk::math;

TEST(Affine2D, FromRectAndTransform) {
  Affine2D a = Affine2D::from_rect(10, 20, 110, 70);
  EXPECT_EQ(a.points(), (std::vector<Point2F>{{10, 20}, {110, 20}, {110, 70}, {10, 70}}));

  Matrix3x3 rotate_90;
  rotate_90.c = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  a.transform(rotate_90);
  EXPECT_EQ(a.points(), (std::vector<Point2F>{{-20, 10}, {-20, 110}, {-70, 110}, {-70, 10}}));

  // Translation comes from the third column; the third row is not used.
  Matrix3x3 shift;
  shift.c = {{{2, 0, 99}, {0, 3, 99}, {5, -7, 99}}};
  Affine2D b({{1, 1}});
  b.transform(shift);
  EXPECT_EQ(b.points(), (std::vector<Point2F>{{7, -4}}));
}

TEST(Camera, DesignSizeCamera) {
  const Camera c(1920, 1080, 45);
  EXPECT_NEAR(c.eye.z, -1303.7f, 0.05f);
  EXPECT_EQ(c.eye.x, 0.0f);
  EXPECT_EQ(c.target, (Vector3{0, 0, 0}));
  EXPECT_EQ(c.up, (Vector3{0, 1, 0}));
  EXPECT_NEAR(c.near, -651.8f, 0.05f);
  EXPECT_NEAR(c.far, 651.8f, 0.05f);
  EXPECT_NEAR(c.aspect, 1.7778f, 1e-4f);
  EXPECT_EQ(c.field_of_view, 45.0f);

  // The view is the identity moved by 2f along z.
  Matrix4x4 expected = Matrix4x4::identity();
  expected.at(3, 2) = 2.0f * c.far;
  const Matrix4x4 view = c.view_matrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(view.m[i], expected.m[i], 1e-3f) << i;

  // One unit of the plane z = 0 is one pixel: the top edge of the design size lands on the top of the view.
  const Matrix4x4 clip = view * c.projection_matrix();
  EXPECT_NEAR(clip.transform_point({960, 540, 0}).x, 1.0f, 1e-4f);
  EXPECT_NEAR(clip.transform_point({960, 540, 0}).y, 1.0f, 1e-4f);
  EXPECT_NEAR(clip.transform_point({-480, 0, 0}).x, -0.5f, 1e-4f);
}

TEST(Camera, ViewMatrixLooksFromEyeToTarget) {
  Camera c;
  c.eye = {3, 0, 0};
  c.target = {0, 0, 0};
  c.up = {0, 1, 0};
  const Matrix4x4 view = c.view_matrix();
  // The target lies straight ahead at the eye's distance; up stays up.
  const Vector3 t = view.transform_point(c.target);
  EXPECT_NEAR(t.x, 0, 1e-6f);
  EXPECT_NEAR(t.y, 0, 1e-6f);
  EXPECT_NEAR(t.z, 3, 1e-6f);
  EXPECT_NEAR(view.transform_point({0, 1, 0}).y, 1, 1e-6f);
}

TEST(Matrix4x4, RowVectorComposition) {
  // Scale, then rotate a quarter turn, then move: p · S · R · T.
  const Matrix4x4 m = Matrix4x4::scaling(2, 2, 1) * Matrix4x4::rotation_z(std::numbers::pi_v<float> / 2) *
                      Matrix4x4::translation(10, 0, 0);
  const Vector3 p = m.transform_point({1, 0, 0});
  EXPECT_NEAR(p.x, 10, 1e-5f);
  EXPECT_NEAR(p.y, 2, 1e-5f);
  EXPECT_EQ(Matrix4x4::translation(1, 2, 3).transposed().at(0, 3), 1.0f);
  EXPECT_EQ(Matrix4x4::identity() * Matrix4x4::translation(1, 2, 3), Matrix4x4::translation(1, 2, 3));
}

}  // namespace
