#include "particles/graphics.hpp"

#include <algorithm>
#include <cmath>

namespace effect_glue::particles {
namespace {

std::uint8_t color_byte(float v) {
  // NaN and out-of-range values clamp (a NaN compares false both ways and becomes 0).
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

}  // namespace

void build_quads(std::span<const Sprite> sprites, const Matrix44& camera, std::size_t max_quads,
                 std::vector<QuadVertex>& vertices, std::vector<QuadRun>& runs) {
  // The camera's right and up axes in world space: the first two columns of its rotation (row vectors).
  const Vector3D camera_right{camera.values[0][0], camera.values[1][0], camera.values[2][0]};
  const Vector3D camera_up{camera.values[0][1], camera.values[1][1], camera.values[2][1]};
  std::size_t quads = 0;
  for (const Sprite& s : sprites) {
    if (quads >= max_quads) break;
    if (!s.texture) continue;
    const std::uint8_t rgba[4] = {color_byte(s.color[0]), color_byte(s.color[1]), color_byte(s.color[2]),
                                  color_byte(s.color[3])};
    // Colour is scaled by alpha before either blend, so a sprite at zero alpha (faded out) leaves the target
    // as it is: the renderer is spared its pixels.
    if (rgba[3] == 0 || !(std::fabs(s.width) > 0.0f && std::fabs(s.height) > 0.0f)) continue;
    const Vector3D right = s.billboard ? camera_right : Vector3D{1.0f, 0.0f, 0.0f};
    const Vector3D up = s.billboard ? camera_up : Vector3D{0.0f, 1.0f, 0.0f};
    const float c = std::cos(s.rotation);
    const float n = std::sin(s.rotation);
    const Vector3D x_axis = (right * c + up * n) * (s.width * 0.5f);
    const Vector3D y_axis = (up * c - right * n) * (s.height * 0.5f);
    const Vector3D corners[4] = {s.position - x_axis + y_axis, s.position + x_axis + y_axis,
                                 s.position - x_axis - y_axis, s.position + x_axis - y_axis};
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int k = 0; k < 4; ++k) {
      QuadVertex v{};
      v.position[0] = corners[k].x;
      v.position[1] = corners[k].y;
      v.position[2] = corners[k].z;
      v.texcoord[0] = uv[k][0];
      v.texcoord[1] = uv[k][1];
      std::copy(std::begin(rgba), std::end(rgba), v.color);
      vertices.push_back(v);
    }
    if (!runs.empty() && runs.back().texture == s.texture && runs.back().blend == s.blend) {
      runs.back().quad_count++;
    } else {
      runs.push_back({s.texture, s.blend, static_cast<std::uint32_t>(quads), 1});
    }
    ++quads;
  }
}

void Renderer::draw_sprites(std::span<const Sprite> sprites, const DrawParameter& parameter) {
  vertices_.clear();
  runs_.clear();
  build_quads(sprites, camera_, max_quads_, vertices_, runs_);
  if (!runs_.empty()) draw_quads(vertices_, runs_, parameter);
}

}  // namespace effect_glue::particles
