// The pure parts of the graphics core: matrices and the default camera, quad vertex generation, the
// present-latency map, size conversions, bitmap placement, and the canvas on a CPU image.
#include <gtest/gtest.h>

#include <cstring>

#include "support/log_capture.hpp"

#include <cmath>
#include <cstring>

#include "core/aspect_fit.hpp"
#include "core/window.hpp"
#include "graphics/bitmap.hpp"
#include "graphics/canvas.hpp"
#include "graphics/default_texture2d_resources.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/pixel_contents.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/swap_chain.hpp"
#include "graphics/texture2d.hpp"
#include "math/affine_2d.hpp"
#include "math/camera.hpp"

namespace {

using namespace vxk;
using namespace vxk::graphics;
using math::Matrix4x4;

/// Where a quad-space point lands on a W × H target: (pixel x, pixel y from the top).
std::array<float, 2> project(const math::Camera& cam, float x, float y, float z, float w, float h) {
  const auto p = (cam.view_matrix() * cam.projection_matrix()).transform_point({x, y, z});
  const float nx = p.x;
  const float ny = p.y;
  return {(nx + 1.0f) * 0.5f * w, (1.0f - ny) * 0.5f * h};
}

TEST(Camera, CreateAndViewMatrix) {
  const math::Camera c = math::Camera(1920.0f, 1080.0f, 45.0f);
  EXPECT_NEAR(c.far, 651.8f, 0.05f);
  EXPECT_NEAR(c.near, -651.8f, 0.05f);
  EXPECT_NEAR(c.eye.z, -1303.7f, 0.1f);
  EXPECT_NEAR(c.aspect, 1.7778f, 1e-4f);
  const Matrix4x4 v = c.view_matrix();
  Matrix4x4 expected = Matrix4x4::translation(0.0f, 0.0f, -c.eye.z);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(v.m[i], expected.m[i], 1e-3f) << i;
}

TEST(Camera, DefaultCameraMapsDesignPixels) {
  const auto cam = make_default_camera(1920.0f, 1080.0f);
  EXPECT_NEAR(cam.far, 741.8f, 0.1f);
  EXPECT_NEAR(cam.eye.z, -1483.6f, 0.2f);
  struct Case {
    float x, y, px, py;
  };
  const Case cases[] = {
      {0, 0, 960, 540},
      {960, 540, 1920, 0},
      {-960, -540, 0, 1080},
      {100, 50, 1060, 490},
  };
  for (const auto& c : cases) {
    const auto p = project(cam, c.x, c.y, 0.0f, 1920.0f, 1080.0f);
    EXPECT_NEAR(p[0], c.px, 0.05f) << c.x << "," << c.y;
    EXPECT_NEAR(p[1], c.py, 0.05f) << c.x << "," << c.y;
  }
  // Projection rows: (xs,0,0,0), (0,ys,0,0), (0,0,Q,1), (0,0,-Q*near,0) with Q = 0.5 for near = -far.
  const Matrix4x4 proj = cam.projection_matrix();
  EXPECT_FLOAT_EQ(proj.at(2, 2), 0.5f);
  EXPECT_FLOAT_EQ(proj.at(2, 3), 1.0f);
  EXPECT_NEAR(proj.at(3, 2), 0.5f * cam.far, 1e-3f);
  EXPECT_NEAR(proj.at(0, 0) * cam.aspect, proj.at(1, 1), 1e-5f);
}

TEST(QuadVertices, SourceRectangleAndTexcoords) {
  std::vector<VS_INPUT> v;
  append_quad_vertices(v, Matrix4x4::identity(), {10, 20, 30, 60}, {100, 100}, 0.75f);
  ASSERT_EQ(v.size(), 6u);
  // Top-left, top-right, bottom-left, bottom-left, top-right, bottom-right.
  const float expected[6][4] = {{-10, 20, 0.1f, 0.2f},  {10, 20, 0.3f, 0.2f}, {-10, -20, 0.1f, 0.6f},
                                {-10, -20, 0.1f, 0.6f}, {10, 20, 0.3f, 0.2f}, {10, -20, 0.3f, 0.6f}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].Position[0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].Position[1], expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v[i].Position[2], 0.0f);
    EXPECT_FLOAT_EQ(v[i].Position[3], 1.0f);
    EXPECT_FLOAT_EQ(v[i].Texcoord[0], expected[i][2]) << i;
    EXPECT_FLOAT_EQ(v[i].Texcoord[1], expected[i][3]) << i;
    EXPECT_FLOAT_EQ(v[i].TexAlpha, 0.75f);
    EXPECT_FLOAT_EQ(v[i].Packing, 0.0f);
  }
}

TEST(QuadVertices, WorldMatrixMirroredSourceAndFourthColumn) {
  std::vector<VS_INPUT> v;
  Matrix4x4 m = Matrix4x4::translation(5.0f, 7.0f, 3.0f);
  m.at(0, 3) = 2.0f;  // a fourth column other than (0,0,0,1) still yields w = 1
  m.at(3, 3) = 9.0f;
  append_quad_vertices(v, m, {30, 0, 10, 10}, {100, 10}, 1.0f);
  // Right < left: width −20, so the quad's left corner sits at +10 (mirrored).
  EXPECT_FLOAT_EQ(v[0].Position[0], 5.0f + 10.0f);
  EXPECT_FLOAT_EQ(v[0].Position[1], 7.0f + 5.0f);
  EXPECT_FLOAT_EQ(v[0].Position[2], 3.0f);
  EXPECT_FLOAT_EQ(v[0].Position[3], 1.0f);
  EXPECT_FLOAT_EQ(v[0].Texcoord[0], 0.3f);
}

TEST(QuadVertices, BatchOpacityRulesAndCapacity) {
  Texture2D t;
  t.size = {8, 8};
  t.opacity = 0.5f;
  const TextureDrawParam params[] = {
      {std::nullopt, 1.5f, std::nullopt},          // clamped to 1
      {std::nullopt, -0.25f, std::nullopt},        // skipped
      {std::nullopt, 0.0f, std::nullopt},          // skipped
      {std::nullopt, std::nullopt, std::nullopt},  // the texture's 0.5
  };
  EXPECT_EQ(t.build_vertices(params), 0u);
  ASSERT_EQ(t.vertices.size(), 12u);
  EXPECT_FLOAT_EQ(t.vertices[0].TexAlpha, 1.0f);
  EXPECT_FLOAT_EQ(t.vertices[6].TexAlpha, 0.5f);

  std::vector<TextureDrawParam> many(1000);
  EXPECT_EQ(t.build_vertices(many), 0u);
  EXPECT_EQ(t.vertices.size(), 6000u);
  many.resize(1001);
  EXPECT_EQ(t.build_vertices(many), 1u);
  EXPECT_EQ(t.vertices.size(), 6000u);
  {
    // A batch far over the limit warns once, not once per quad.
    const vxk::test::LogCapture log;
    many.resize(3000);
    EXPECT_EQ(t.build_vertices(many), 2000u);
    const std::string text = log.text();
    const std::string_view warning = kVertexBufferFullMessage;
    EXPECT_NE(text.find(warning), std::string::npos);
    EXPECT_EQ(text.find(warning), text.rfind(warning));
  }
  // Zero-opacity entries take no room.
  many.assign(1500, TextureDrawParam{std::nullopt, 0.0f, std::nullopt});
  many.push_back({});
  EXPECT_EQ(t.build_vertices(many), 0u);
  EXPECT_EQ(t.vertices.size(), 6u);
}

TEST(QuadVertices, WhereSamplesStayInsideAndWhereTexelsSitOnPixels) {
  const auto cam = make_default_camera(1920.0f, 1080.0f);
  const Matrix4x4 view_projection = cam.view_matrix() * cam.projection_matrix();
  const Viewport screen{0.0f, 0.0f, 1920.0f, 1080.0f};
  struct Case {
    const char* what;
    SizeF texture;
    RectF source;
    Matrix4x4 world;
    bool inside;     // no sample takes in the border
    bool on_pixels;  // each texel centre on a pixel centre
  };
  const Case cases[] = {
      {"pixel-aligned at its size", {64, 32}, {0, 0, 64, 32}, Matrix4x4::identity(), true, true},
      {"the whole screen", {1920, 1080}, {0, 0, 1920, 1080}, Matrix4x4::identity(), true, true},
      {"a sheet's cell next to others", {128, 32}, {64, 0, 128, 32}, Matrix4x4::identity(), true, true},
      {"moved by whole pixels", {64, 32}, {0, 0, 64, 32}, Matrix4x4::translation(-200.0f, 117.0f, 0.0f), true, true},
      {"odd size: centred between pixels", {63, 31}, {0, 0, 63, 31}, Matrix4x4::identity(), false, false},
      {"odd size moved half a pixel", {63, 31}, {0, 0, 63, 31}, Matrix4x4::translation(0.5f, 0.5f, 0.0f), true, true},
      {"a third of a pixel off", {64, 32}, {0, 0, 64, 32}, Matrix4x4::translation(0.3f, 0.0f, 0.0f), false, false},
      {"enlarged: edge samples fall outside",
       {64, 32},
       {0, 0, 64, 32},
       Matrix4x4::scaling(2.0f, 2.0f, 1.0f),
       false,
       false},
      {"mirrored", {64, 32}, {0, 0, 64, 32}, Matrix4x4::scaling(-1.0f, 1.0f, 1.0f), true, false},
      {"clipped by the screen's edge",
       {64, 32},
       {0, 0, 64, 32},
       Matrix4x4::translation(-960.0f, 0.0f, 0.0f),
       true,
       true},
      {"turned on screen", {64, 64}, {0, 0, 64, 64}, Matrix4x4::rotation_z(0.3f), false, false},
      {"tilted in depth", {64, 64}, {0, 0, 64, 64}, Matrix4x4::rotation_y(0.2f), false, false},
  };
  for (const auto& c : cases) {
    std::vector<VS_INPUT> v;
    append_quad_vertices(v, Matrix4x4::identity(), c.source, c.texture, 1.0f);
    EXPECT_EQ(samples_stay_inside(v, c.world * view_projection, screen, c.texture), c.inside) << c.what;
    EXPECT_EQ(texels_on_pixels(v, c.world * view_projection, screen, c.texture), c.on_pixels) << c.what;
  }
  // A batch passes only when every quad does.
  std::vector<VS_INPUT> batch;
  append_quad_vertices(batch, Matrix4x4::identity(), {0, 0, 64, 32}, {64, 32}, 1.0f);
  append_quad_vertices(batch, Matrix4x4::translation(0.5f, 0.0f, 0.0f), {0, 0, 64, 32}, {64, 32}, 1.0f);
  EXPECT_FALSE(samples_stay_inside(batch, view_projection, screen, {64, 32}));
  EXPECT_FALSE(texels_on_pixels(batch, view_projection, screen, {64, 32}));
  batch.resize(6);
  EXPECT_TRUE(samples_stay_inside(batch, view_projection, screen, {64, 32}));
  EXPECT_TRUE(texels_on_pixels(batch, view_projection, screen, {64, 32}));
}

TEST(QuadVertices, QuadsWhollyOffTheViewportAreDropped) {
  const auto cam = make_default_camera(1920.0f, 1080.0f);
  const Matrix4x4 view_projection = cam.view_matrix() * cam.projection_matrix();
  const Viewport screen{0.0f, 0.0f, 1920.0f, 1080.0f};
  // A 64 x 32 quad centred on the screen's centre, moved by (dx, dy) design pixels (y up).
  struct Case {
    const char* what;
    float dx, dy;
    bool kept;
  };
  const Case cases[] = {
      {"in the middle", 0.0f, 0.0f, true},
      {"across the left edge", -960.0f, 0.0f, true},
      {"its right edge on the left border", -992.0f, 0.0f, false},
      {"a pixel past the right border", 993.0f, 0.0f, false},
      {"above the top", 0.0f, 560.0f, false},
      {"its top a pixel inside the bottom", 0.0f, -555.0f, true},
      {"below the bottom", 0.0f, -700.0f, false},
  };
  std::vector<VS_INPUT> batch;
  std::vector<float> expected_left;
  for (const auto& c : cases) {
    std::vector<VS_INPUT> v;
    append_quad_vertices(v, Matrix4x4::translation(c.dx, c.dy, 0.0f), {0, 0, 64, 32}, {64, 32}, 1.0f);
    batch.insert(batch.end(), v.begin(), v.end());
    if (c.kept) expected_left.push_back(v[0].Position[0]);
    drop_quads_off_viewport(v, view_projection, screen);
    EXPECT_EQ(v.size(), c.kept ? 6u : 0u) << c.what;
  }
  // In one batch the quads that stay keep their order and their corners.
  drop_quads_off_viewport(batch, view_projection, screen);
  ASSERT_EQ(batch.size(), expected_left.size() * 6);
  for (std::size_t i = 0; i < expected_left.size(); ++i) EXPECT_EQ(batch[i * 6].Position[0], expected_left[i]);
  // With w = x every corner projects onto the right border; a quad with corners at or behind the eye (x <= 0)
  // is left to the renderer's clipping, one wholly in front is dropped.
  Matrix4x4 w_is_x = Matrix4x4::identity();
  w_is_x.at(0, 3) = 1.0f;
  w_is_x.at(3, 3) = 0.0f;
  for (const auto& [dx, kept] : {std::pair{0.0f, true}, std::pair{100.0f, false}}) {
    std::vector<VS_INPUT> v;
    append_quad_vertices(v, Matrix4x4::translation(dx, 0.0f, 0.0f), {0, 0, 64, 32}, {64, 32}, 1.0f);
    drop_quads_off_viewport(v, w_is_x, screen);
    EXPECT_EQ(v.size(), kept ? 6u : 0u) << dx;
  }
}

TEST(QuadVertices, QuadsShrinkToTheTexelsThatShow) {
  const SizeF texture{64, 32};
  const auto quad = [&](const RectF& source, const Matrix4x4& world) {
    std::vector<VS_INPUT> v;
    append_quad_vertices(v, world, source, texture, 0.5f);
    return v;
  };
  // Content in texels x 10..19, y 4..11: the quad keeps one texel more on each side.
  {
    auto v = quad({0, 0, 64, 32}, Matrix4x4::identity());
    clip_quads_to_content(v, {10, 4, 20, 12}, texture);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].Texcoord[0] * 64.0f, 9.0f);
    EXPECT_FLOAT_EQ(v[0].Texcoord[1] * 32.0f, 3.0f);
    EXPECT_FLOAT_EQ(v[5].Texcoord[0] * 64.0f, 21.0f);
    EXPECT_FLOAT_EQ(v[5].Texcoord[1] * 32.0f, 13.0f);
    // Positions move with the texcoords: the quad spans -32..32 and +16..-16 (y up).
    EXPECT_FLOAT_EQ(v[0].Position[0], -32.0f + 9.0f);
    EXPECT_FLOAT_EQ(v[0].Position[1], 16.0f - 3.0f);
    EXPECT_FLOAT_EQ(v[5].Position[0], -32.0f + 21.0f);
    EXPECT_FLOAT_EQ(v[5].Position[1], 16.0f - 13.0f);
    EXPECT_FLOAT_EQ(v[5].TexAlpha, 0.5f);
    // The two triangles still share their diagonal.
    EXPECT_EQ(std::memcmp(&v[1], &v[4], sizeof(VS_INPUT)), 0);
    EXPECT_EQ(std::memcmp(&v[2], &v[3], sizeof(VS_INPUT)), 0);
  }
  // Under any placement the shrunk quad lies where those texels were.
  {
    const Matrix4x4 world = Matrix4x4::scaling(3.0f, 2.0f, 1.0f) * Matrix4x4::rotation_z(0.4f) *
                            Matrix4x4::translation(100.0f, -50.0f, 0.0f);
    const auto whole = quad({0, 0, 64, 32}, world);
    auto v = whole;
    clip_quads_to_content(v, {10, 4, 20, 12}, texture);
    ASSERT_EQ(v.size(), 6u);
    const auto at = [&](float u, float t, int c) {  // the whole quad's position at texel (u, t)
      return whole[0].Position[c] + (whole[1].Position[c] - whole[0].Position[c]) * u / 64.0f +
             (whole[2].Position[c] - whole[0].Position[c]) * t / 32.0f;
    };
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(v[0].Position[c], at(9, 3, c), 1e-3f);
      EXPECT_NEAR(v[5].Position[c], at(21, 13, c), 1e-3f);
    }
  }
  // Content over every texel, or reaching past the source: nothing changes, to the bit.
  for (const RectI content : {RectI{0, 0, 64, 32}, RectI{1, 1, 63, 31}}) {
    const auto whole = quad({0, 0, 64, 32}, Matrix4x4::translation(0.25f, 0.0f, 0.0f));
    auto v = whole;
    clip_quads_to_content(v, content, texture);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(std::memcmp(v.data(), whole.data(), sizeof(VS_INPUT) * 6), 0);
  }
  // A cell away from the content, or a texture with none, draws nothing; other quads of the batch stay.
  {
    auto v = quad({40, 0, 64, 32}, Matrix4x4::identity());
    const auto kept = quad({8, 2, 24, 16}, Matrix4x4::translation(5.0f, 5.0f, 0.0f));
    v.insert(v.end(), kept.begin(), kept.end());
    clip_quads_to_content(v, {10, 4, 20, 12}, texture);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].Texcoord[0] * 64.0f, 9.0f);
    clip_quads_to_content(v, {}, texture);
    EXPECT_TRUE(v.empty());
  }
}

TEST(ContentPieces, SquaresWithinATexelOfContentJoinIntoRectangles) {
  // 100 × 70 texels in squares of 32: columns 0..31, 32..63, 64..95, 96..99; rows 0..31, 32..63, 64..69.
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> texels;
    std::vector<RectI> pieces;
  };
  const Case cases[] = {
      {"inside one square", {{40, 5}}, {{32, 0, 64, 32}}},
      {"beside the next square", {{31, 5}}, {{0, 0, 64, 32}}},
      {"at a corner", {{63, 63}}, {{32, 32, 96, 70}}},
      {"a column down two rows", {{40, 5}, {40, 40}}, {{32, 0, 64, 64}}},
      {"two apart in a row", {{5, 5}, {99, 5}}, {{0, 0, 32, 32}, {96, 0, 100, 32}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bgra(100 * 70 * 4, 0);
    for (const auto& [x, y] : c.texels) bgra[(std::size_t{y} * 100 + x) * 4 + 1] = 1;  // one non-zero byte
    EXPECT_EQ(find_content_pieces(bgra.data(), 100, 70, 400, 32), c.pieces) << c.what;
  }
  // A picture within one square is not worth cutting.
  const std::vector<std::uint8_t> small(32 * 20 * 4, 0xFF);
  EXPECT_TRUE(find_content_pieces(small.data(), 32, 20, 128, 32).empty());
}

TEST(ContentCells, SquaresHoldingContentBoundWhatAnAreaReaches) {
  // 20 × 12 texels in squares of 8: columns 0..7, 8..15, 16..19; rows 0..7, 8..11.
  std::vector<std::uint8_t> bgra(20 * 12 * 4, 0);
  for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{9, 2}, {18, 10}}) bgra[(y * 20 + x) * 4 + 2] = 1;
  const ContentCells cells = find_content_cells(bgra.data(), 20, 12, 80);
  ASSERT_TRUE(cells.known());
  EXPECT_EQ(cells.columns, 3u);
  EXPECT_EQ(cells.rows, 2u);
  struct Case {
    const char* what;
    RectI area;
    RectI bounds;
  };
  const Case cases[] = {
      {"the whole picture", {0, 0, 20, 12}, {8, 0, 20, 12}},
      {"one square", {8, 0, 16, 8}, {8, 0, 16, 8}},
      {"part of a square counts the whole square", {10, 4, 11, 5}, {8, 0, 16, 8}},
      {"reaching past the picture", {-5, 6, 40, 40}, {8, 0, 20, 12}},
      {"squares without content", {0, 0, 8, 12}, {}},
      {"outside the picture", {20, 0, 30, 12}, {}},
      {"an empty area", {9, 2, 9, 2}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cells.bounds_within(c.area), c.bounds) << c.what;
  EXPECT_FALSE(ContentCells{}.known());
  EXPECT_EQ(ContentCells{}.bounds_within({0, 0, 8, 8}), RectI{});
  // Wider than a word of squares: 70 squares in a row, content in the 66th only.
  std::vector<std::uint8_t> wide(560 * 8 * 4, 0);
  wide[(3 * 560 + 525) * 4 + 3] = 9;
  const ContentCells far = find_content_cells(wide.data(), 560, 8, 560 * 4);
  EXPECT_EQ(far.bounds_within({0, 0, 560, 8}), (RectI{520, 0, 528, 8}));
  EXPECT_EQ(far.bounds_within({100, 0, 520, 8}), RectI{});
}

TEST(QuadVertices, SpritesOfASheetShrinkToTheSquaresOfTheirOwnContent) {
  // A 64 × 32 sheet of two 32 × 32 sprites: content in texels 40..43 × 20..21 (the second sprite) and 0..23 ×
  // 0..1 (along the first sprite's top edge); bounds of the whole picture 0..44 × 0..22.
  const SizeF texture{64, 32};
  std::vector<std::uint8_t> bgra(64 * 32 * 4, 0);
  for (std::uint32_t x = 40; x < 44; ++x) bgra[(std::size_t{20} * 64 + x) * 4 + 3] = bgra[(21 * 64 + x) * 4 + 3] = 1;
  for (std::uint32_t x = 0; x < 24; ++x) bgra[x * 4 + 3] = bgra[(64 + x) * 4 + 3] = 1;
  const ContentCells cells = find_content_cells(bgra.data(), 64, 32, 256);
  const RectI bounds{0, 0, 44, 22};
  const auto quad = [&](const RectF& source) {
    std::vector<VS_INPUT> v;
    append_quad_vertices(v, Matrix4x4::scaling(2.0f, 2.0f, 1.0f), source, texture, 1.0f);
    return v;
  };
  const auto texel = [](const VS_INPUT& v, int c) { return v.Texcoord[c] * (c == 0 ? 64.0f : 32.0f); };
  // The second sprite: its squares (40..48 × 16..24) and a texel around them, not the picture's bounds.
  {
    auto v = quad({32, 0, 64, 32});
    clip_quads_to_content(v, bounds, texture, {}, 0, &cells);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(texel(v[0], 0), 39.0f);
    EXPECT_FLOAT_EQ(texel(v[0], 1), 15.0f);
    EXPECT_FLOAT_EQ(texel(v[5], 0), 45.0f);  // the picture's bounds end sooner
    EXPECT_FLOAT_EQ(texel(v[5], 1), 23.0f);
  }
  // The first sprite: its own squares along the top, one texel below them.
  {
    auto v = quad({0, 0, 32, 32});
    clip_quads_to_content(v, bounds, texture, {}, 0, &cells);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(texel(v[5], 1), 9.0f);
  }
  // A sprite's cell without content of its own within a texel draws nothing; a source over the whole picture
  // or reaching past it keeps to the picture's bounds, to the bit.
  {
    auto v = quad({0, 16, 32, 32});
    clip_quads_to_content(v, bounds, texture, {}, 0, &cells);
    EXPECT_TRUE(v.empty());
  }
  for (const RectF source : {RectF{0, 0, 64, 32}, RectF{30, -4, 64, 32}}) {
    auto with = quad(source);
    auto without = with;
    clip_quads_to_content(with, bounds, texture, {}, 0, &cells);
    clip_quads_to_content(without, bounds, texture);
    ASSERT_EQ(with.size(), without.size());
    EXPECT_EQ(std::memcmp(with.data(), without.data(), sizeof(VS_INPUT) * with.size()), 0);
  }
}

TEST(QuadVertices, UprightQuadsAreCutIntoThePartsThatShow) {
  // Content near both ends of a 128 × 64 picture, known as two pieces; nothing shows between them.
  const SizeF texture{128, 64};
  const RectI bounds{2, 0, 126, 64};
  const std::vector<RectI> pieces{{0, 0, 32, 64}, {96, 0, 128, 64}};
  const auto quad = [&](const Matrix4x4& world) {
    std::vector<VS_INPUT> v;
    append_quad_vertices(v, world, {0, 0, 128, 64}, texture, 1.0f);
    return v;
  };
  const auto texel_u = [](const VS_INPUT& v) { return v.Texcoord[0] * 128.0f; };
  {
    auto v = quad(Matrix4x4::translation(0.5f, 0.0f, 0.0f));
    clip_quads_to_content(v, bounds, texture, pieces, 600);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(texel_u(v[0]), 1.0f);  // the bounds' texel of margin still applies
    EXPECT_FLOAT_EQ(texel_u(v[5]), 32.0f);
    EXPECT_FLOAT_EQ(texel_u(v[6]), 96.0f);
    EXPECT_FLOAT_EQ(texel_u(v[11]), 127.0f);
    EXPECT_FLOAT_EQ(v[5].Position[0], -64.0f + 0.5f + 32.0f);
    EXPECT_FLOAT_EQ(v[6].Position[0], -64.0f + 0.5f + 96.0f);
  }
  // At twice the size the cut leaves out four times the area: still two pieces.
  {
    auto v = quad(Matrix4x4::scaling(2.0f, 2.0f, 1.0f));
    clip_quads_to_content(v, bounds, texture, pieces, 600);
    EXPECT_EQ(v.size(), 12u);
  }
  // A turned quad, a batch without room for more quads, a cut that would leave out less than a 64 × 64 square
  // for its second piece, and pieces that fill the picture keep one quad each.
  struct Case {
    const char* what;
    Matrix4x4 world;
    std::size_t max_vertices;
    std::vector<RectI> pieces;
  };
  const std::vector<RectI> filling{{0, 0, 64, 64}, {64, 0, 128, 64}};
  for (const Case& c :
       {Case{"turned", Matrix4x4::rotation_z(0.3f), 600, pieces}, Case{"no room", Matrix4x4::identity(), 6, pieces},
        Case{"half size", Matrix4x4::scaling(0.5f, 0.5f, 1.0f), 600, pieces},
        Case{"pieces fill it", Matrix4x4::identity(), 600, filling}}) {
    auto v = quad(c.world);
    clip_quads_to_content(v, bounds, texture, c.pieces, c.max_vertices);
    ASSERT_EQ(v.size(), 6u) << c.what;
    EXPECT_FLOAT_EQ(texel_u(v[0]), 1.0f) << c.what;
    EXPECT_FLOAT_EQ(texel_u(v[5]), 127.0f) << c.what;
  }
  // A source between the pieces draws nothing.
  {
    std::vector<VS_INPUT> v;
    append_quad_vertices(v, Matrix4x4::identity(), {40, 0, 90, 64}, texture, 1.0f);
    clip_quads_to_content(v, bounds, texture, pieces, 600);
    EXPECT_TRUE(v.empty());
  }
}

TEST(PresentLatency, WorkedExampleAndEdgeCases) {
  PresentLatencyMap map;
  // Right after present 10 the statistics report refresh 100: 10 → 99 recorded.
  EXPECT_EQ(map.measure(10, {5, 100, 100}, 60), Duration{});
  EXPECT_TRUE(map.contains(10));
  // A second measurement with the same last present keeps the first record.
  EXPECT_EQ(map.measure(10, {6, 150, 150}, 60), Duration{});
  // Present 10 displayed at refresh 101: (101 − 99) / 60 s.
  const Duration d = map.measure(11, {10, 101, 101}, 60);
  EXPECT_EQ(d.secs, 0u);
  EXPECT_NEAR(d.nanos, 33'333'333u, 1);
  EXPECT_FALSE(map.contains(10));
  EXPECT_TRUE(map.contains(11));

  // Refresh count 0: zero, map untouched.
  const std::size_t before = map.size();
  EXPECT_EQ(map.measure(12, {11, 0, 0}, 60), Duration{});
  EXPECT_EQ(map.size(), before);
  // No record for the displayed present: zero, and everything up to it is forgotten.
  EXPECT_EQ(map.measure(13, {12, 200, 200}, 60), Duration{});
  EXPECT_FALSE(map.contains(11));
  EXPECT_TRUE(map.contains(13));

  // Wrap-around: recorded 4294967295 − 1 … displayed at 5 → 7 refreshes.
  PresentLatencyMap wrap;
  wrap.measure(1, {0, 0xFFFF'FFFFu, 0}, 60);
  const Duration w = wrap.measure(2, {1, 5, 5}, 60);
  EXPECT_NEAR(w.as_secs_f64(), 7.0 / 60.0, 1e-9);
  // A recorded value larger than the current count: about 2^32 refreshes.
  PresentLatencyMap big;
  big.measure(1, {0, 101, 0}, 60);
  EXPECT_NEAR(big.measure(2, {1, 50, 50}, 60).as_secs_f64(), (4294967296.0 - 50.0) / 60.0, 1e-3);
  // A display without a frequency gives zero.
  PresentLatencyMap none;
  none.measure(1, {0, 10, 10}, 0);
  EXPECT_EQ(none.measure(2, {1, 12, 12}, 0), Duration{});
}

TEST(SwapChainSizes, FloatToUnsigned) {
  EXPECT_EQ(size_to_u32(1920.7f), 1920u);
  EXPECT_EQ(size_to_u32(-5.0f), 0u);
  EXPECT_EQ(size_to_u32(std::nanf("")), 0u);
  EXPECT_EQ(size_to_u32(1e20f), 4294967295u);
  EXPECT_EQ(to_rect_i({1.9f, -1.9f, std::nanf(""), 1e20f}), (RectI{1, -1, 0, 2147483647}));
}

TEST(BitmapPlacement, DestinationRectangle) {
  Bitmap b;
  b.size = {100, 100};
  b.position = {100, 50};
  b.scale = {2, 2};
  b.source = RectF{10, 10, 60, 40};
  EXPECT_EQ(b.destination(), (RectF{100, 50, 200, 110}));
  b.round_to_pixels = true;
  b.position = {0.5f, -0.5f};
  b.source.reset();
  b.scale = {1, 1};
  EXPECT_EQ(b.destination(), (RectF{1, -1, 101, 100}));
}

TEST(WindowState, SizeMessagesTable) {
  using core::WindowState;
  namespace wm = core::wm;
  struct Case {
    WindowState before;
    std::uint64_t wparam;
    bool border;
    WindowState after;
  };
  const Case cases[] = {
      {WindowState::Maximized, wm::SIZE_RESTORED, true, WindowState::Window},
      {WindowState::Fullscreen, wm::SIZE_RESTORED, false, WindowState::Window},
      {WindowState::Minimized, wm::SIZE_RESTORED, true, WindowState::Minimized},
      {WindowState::Window, wm::SIZE_RESTORED, true, WindowState::Window},
      {WindowState::Fullscreen, wm::SIZE_MINIMIZED, false, WindowState::Minimized},
      {WindowState::Minimized, wm::SIZE_MAXIMIZED, false, WindowState::Fullscreen},
      {WindowState::Window, wm::SIZE_MAXIMIZED, true, WindowState::Maximized},
      {WindowState::Maximized, 3, true, WindowState::Maximized},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::state_after_size(c.before, c.wparam, c.border), c.after)
        << core::window_state_name(c.before) << " " << c.wparam;
  }
}

TEST(WindowFitTest, TheLargestRectOfTheShapeCentredInTheArea) {
  struct Case {
    std::int32_t width, height;
    core::PixelRect fit;
  };
  const Case cases[] = {
      {1920, 1080, {0, 0, 1920, 1080}},
      // A work area short of a panel: the largest 16:9 below it.
      {1920, 1040, {36, 0, 1848, 1040}},
      {2560, 1600, {0, 80, 2560, 1440}},
      {1366, 768, {0, 0, 1365, 768}},
      {0, 1080, {}},
      {-5, -5, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::fit_aspect(c.width, c.height, 16, 9), c.fit) << c.width << "x" << c.height;
  }
}

TEST(WindowMessages, PostingToNoWindowFails) {
  const auto r = core::post_window_message(core::WindowHandle{12345}, core::wm::WM_APP_TO_FULLSCREEN_MODE);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), hresult::from_win32(1400));
  EXPECT_FALSE(core::post_window_message(core::WindowHandle{1}, 0x1234));
}

// --- the canvas on a CPU image ---------------------------------------------------------------------------

struct Pixel {
  std::uint8_t b, g, r, a;
};

Pixel at(const CanvasBitmap& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = image.pixels().data() + (std::size_t{y} * image.pixel_width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(CanvasImage, ShapesBrushesAndTransform) {
  auto image = CanvasBitmap::create_image(100, 100);
  Canvas canvas;
  canvas.set_target(image);
  canvas.begin_draw();
  Brush red;
  red.color = {1, 0, 0, 1};
  canvas.fill_rectangle({10, 10, 30, 30}, red);
  Brush half_green;
  half_green.color = {0, 1, 0, 0.5f};
  canvas.set_transform(Matrix3x2F::translation(50, 50));
  canvas.fill_ellipse({{10, 10}, 5, 5}, half_green);
  ASSERT_TRUE(canvas.end_draw());

  const Pixel inside = at(*image, 20, 20);
  EXPECT_EQ(inside.r, 255);
  EXPECT_EQ(inside.a, 255);
  EXPECT_EQ(at(*image, 5, 5).a, 0);
  // Premultiplied: half-transparent green is stored as (0, 128, 0, 128).
  const Pixel green = at(*image, 60, 60);
  EXPECT_NEAR(green.g, 128, 1);
  EXPECT_NEAR(green.a, 128, 1);
  EXPECT_EQ(at(*image, 40, 40).a, 0);
  // Drawing outside begin/end does nothing; end without begin reports the wrong state.
  canvas.fill_rectangle({0, 0, 100, 100}, red);
  EXPECT_EQ(at(*image, 5, 5).a, 0);
  EXPECT_FALSE(canvas.end_draw());
}

TEST(CanvasImage, ExcludedRingGroupsAndLayerMask) {
  Factory2D factory;
  auto outer = *factory.create_ellipse_geometry({{50, 50}, 40, 40});
  auto inner = *factory.create_ellipse_geometry({{50, 50}, 20, 20});
  auto ring = *factory.combine(outer, inner, CombineMode::Exclude);

  auto path = *factory.create_path_geometry();
  auto sink = *path->open();
  sink.set_fill_mode(FillMode::Winding);
  sink.begin_figure({0, 0}, FigureBegin::Filled);
  const Point2F pts[] = {{10, 0}, {10, 10}, {0, 10}};
  sink.add_lines(pts);
  sink.end_figure(FigureEnd::Closed);
  ASSERT_TRUE(sink.close());
  EXPECT_FALSE(path->open());  // a path geometry is written once

  auto image = CanvasBitmap::create_image(100, 100);
  Canvas canvas;
  canvas.set_target(image);
  canvas.begin_draw();
  Brush white;
  canvas.fill_geometry(*ring, white);
  canvas.fill_geometry(*path, white);
  ASSERT_TRUE(canvas.end_draw());
  EXPECT_EQ(at(*image, 50, 50).a, 0);    // the hole
  EXPECT_EQ(at(*image, 50, 15).a, 255);  // the ring
  EXPECT_EQ(at(*image, 95, 95).a, 0);    // outside
  EXPECT_EQ(at(*image, 5, 5).a, 255);    // the path square

  // A layer masked to the left half, at half opacity.
  auto layered = CanvasBitmap::create_image(100, 100);
  canvas.set_target(layered);
  canvas.begin_draw();
  LayerParameters layer;
  layer.geometric_mask = *factory.create_rectangle_geometry({0, 0, 50, 100});
  layer.opacity = 0.5f;
  canvas.push_layer(layer);
  canvas.fill_rectangle({0, 0, 100, 100}, white);
  canvas.pop_layer();
  ASSERT_TRUE(canvas.end_draw());
  EXPECT_NEAR(at(*layered, 25, 50).a, 128, 1);
  EXPECT_EQ(at(*layered, 75, 50).a, 0);
}

TEST(CanvasImage, AffinePanelAsPathGeometry) {
  Factory2D factory;
  auto quad = math::Affine2D::from_rect(10, 20, 60, 70);
  auto geometry = to_path_geometry(quad, &factory);
  ASSERT_TRUE(geometry);
  EXPECT_EQ((*geometry)->fill_mode, FillMode::Winding);
  EXPECT_EQ((*geometry)->bounds(), (RectF{10, 20, 60, 70}));
  EXPECT_DEATH(static_cast<void>(to_path_geometry(math::Affine2D({{0, 0}, {1, 1}}), &factory)), "Affine2D");
}

TEST(CanvasImage, RadialGradientClearAndBitmap) {
  auto image = CanvasBitmap::create_image(100, 100);
  Canvas canvas;
  canvas.set_target(image);
  canvas.begin_draw();
  canvas.clear(ColorF{0, 0, 1, 1});
  auto gradient =
      *canvas.create_radial_gradient_brush({50, 50}, {0, 0}, 50, 50, {{0.0f, {1, 1, 1, 1}}, {1.0f, {1, 1, 1, 0}}});
  canvas.fill_rectangle({0, 0, 100, 100}, *gradient);
  ASSERT_TRUE(canvas.end_draw());
  EXPECT_GE(at(*image, 50, 50).r, 250);  // white at the centre
  EXPECT_LE(at(*image, 2, 2).r, 5);      // blue beyond the radius
  EXPECT_EQ(at(*image, 2, 2).b, 255);

  // A 2 × 1 image drawn scaled into a 20 × 10 rectangle with nearest-neighbour sampling.
  auto source = CanvasBitmap::from_pixels(2, 1, {0, 0, 255, 255, 0, 255, 0, 255}, false, {96, 96});
  auto dest = CanvasBitmap::create_image(40, 20);
  canvas.set_target(dest);
  canvas.begin_draw();
  canvas.draw_bitmap(*source, RectF{10, 5, 30, 15}, 1.0f, InterpolationMode::NearestNeighbor);
  ASSERT_TRUE(canvas.end_draw());
  EXPECT_EQ(at(*dest, 12, 8).r, 255);
  EXPECT_EQ(at(*dest, 27, 8).g, 255);
  EXPECT_EQ(at(*dest, 5, 8).a, 0);
}

TEST(CanvasImage, BitmapThroughAPerspectiveTransform) {
  // A 100 × 100 picture in four colours (blue, cyan / red, white by quadrant), drawn at (0, 0, 100, 100)
  // through w = 1 + x / 100: the point (x, y) lands at (x, y) / w, so the right edge shrinks to x = 50 and
  // the picture becomes a trapezoid with its left edge whole and its right edge from y = 0 to 50.
  std::vector<std::uint8_t> quadrants(100 * 100 * 4);
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      auto* p = quadrants.data() + (std::size_t{y} * 100 + x) * 4;
      const bool right = x >= 50;
      const bool bottom = y >= 50;
      p[0] = !bottom || right ? 255 : 0;
      p[1] = right ? 255 : 0;
      p[2] = bottom ? 255 : 0;
      p[3] = 255;
    }
  }
  auto source = CanvasBitmap::from_pixels(100, 100, std::move(quadrants), false, {96, 96});
  std::array<float, 16> perspective{1, 0, 0, 0.01f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto dest = CanvasBitmap::create_image(100, 100);
  Canvas canvas;
  canvas.set_target(dest);
  canvas.begin_draw();
  canvas.draw_bitmap(*source, RectF{0, 0, 100, 100}, 1.0f, InterpolationMode::NearestNeighbor, std::nullopt,
                     &perspective);
  ASSERT_TRUE(canvas.end_draw());

  // Where a target pixel comes from: x = X / (1 − X / 100), y = Y · (1 + x / 100).
  struct Case {
    std::uint32_t x, y;
    std::array<std::uint8_t, 4> bgra;
  };
  const Case cases[] = {
      {10, 10, {255, 0, 0, 255}},      // from (11.1, 11.1): top left, blue
      {10, 80, {0, 0, 255, 255}},      // from (11.1, 88.9): bottom left, red
      {40, 10, {255, 255, 0, 255}},    // from (66.7, 16.7): top right, cyan
      {40, 45, {255, 255, 255, 255}},  // from (66.7, 75): bottom right, white
      {30, 45, {0, 0, 255, 255}},      // from (42.9, 64.3): bottom left, red
      {45, 80, {0, 0, 0, 0}},          // from (81.8, 145.5): below the picture, untouched
      {60, 10, {0, 0, 0, 0}},          // beyond the right edge's image at x = 50
  };
  for (const auto& c : cases) {
    const Pixel p = at(*dest, c.x, c.y);
    EXPECT_EQ((std::array<std::uint8_t, 4>{p.b, p.g, p.r, p.a}), c.bgra) << c.x << ", " << c.y;
  }

  // An affine matrix keeps taking the plain path: a translation by (20, 30).
  std::array<float, 16> moved{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 30, 0, 1};
  auto shifted = CanvasBitmap::create_image(100, 100);
  canvas.set_target(shifted);
  canvas.begin_draw();
  canvas.draw_bitmap(*source, RectF{0, 0, 50, 50}, 1.0f, InterpolationMode::NearestNeighbor, RectF{0, 0, 50, 50},
                     &moved);
  ASSERT_TRUE(canvas.end_draw());
  EXPECT_EQ(at(*shifted, 19, 29).a, 0);
  EXPECT_EQ(at(*shifted, 20, 30).b, 255);
  EXPECT_EQ(at(*shifted, 69, 79).b, 255);
  EXPECT_EQ(at(*shifted, 70, 80).a, 0);
}

}  // namespace
