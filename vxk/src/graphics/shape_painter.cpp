#include "graphics/shape_painter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "graphics/gl_device.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/render_target_texture2d.hpp"

namespace vxk::graphics {
namespace {

// One quad over the area a shape may cover, in target pixels; framebuffers keep the top row in row 0, so clip
// y grows downwards with the target's y.
constexpr const char* kShapeVS = R"(#version 330 core
uniform vec2 target_size;
uniform vec4 area;
void main() {
  vec2 corner = vec2((gl_VertexID & 1) != 0 ? area.z : area.x, (gl_VertexID & 2) != 0 ? area.w : area.y);
  gl_Position = vec4(corner / target_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The pixel centre taken back into the shape's coordinates, its signed distance to the union of the rings and
// the polygon (as `ShapeOutline::distance` computes it), coverage from that distance in pixels, and the fill,
// premultiplied for the over blend.
constexpr const char* kShapePS = R"(#version 330 core
uniform vec3 to_local_x;
uniform vec3 to_local_y;
uniform float pixels_per_unit;
uniform int ring_count;
uniform vec4 rings[8];
uniform int vertex_count;
uniform vec2 vertices[16];
uniform int radial;
uniform vec4 color;
uniform vec4 outer_color;
uniform vec2 gradient_centre;
uniform vec2 gradient_radii;
uniform float opacity;
out vec4 result;

vec3 to_linear(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c)); }
vec3 to_encoded(vec3 c) {
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

float polygon_distance(vec2 p) {
  float d = dot(p - vertices[0], p - vertices[0]);
  float s = 1.0;
  for (int i = 0, j = vertex_count - 1; i < vertex_count; j = i, ++i) {
    vec2 e = vertices[j] - vertices[i];
    vec2 w = p - vertices[i];
    vec2 b = w - e * clamp(dot(w, e) / dot(e, e), 0.0, 1.0);
    d = min(d, dot(b, b));
    bvec3 c = bvec3(p.y >= vertices[i].y, p.y < vertices[j].y, e.x * w.y > e.y * w.x);
    if (all(c) || all(not(c))) s = -s;
  }
  return s * sqrt(d);
}

void main() {
  vec3 p = vec3(gl_FragCoord.xy, 1.0);
  vec2 q = vec2(dot(to_local_x, p), dot(to_local_y, p));
  float d = 3.4e38;
  for (int i = 0; i < ring_count; ++i) {
    float r = length(q - rings[i].xy);
    float ring = r - rings[i].w;
    if (rings[i].z > 0.0) ring = max(ring, rings[i].z - r);
    d = min(d, ring);
  }
  if (vertex_count >= 3) d = min(d, polygon_distance(q));
  float coverage = clamp(0.5 - d * pixels_per_unit, 0.0, 1.0);
  if (coverage <= 0.0) discard;
  vec4 c = color;
  if (radial != 0) {
    float t = clamp(length((p.xy - gradient_centre) / gradient_radii), 0.0, 1.0);
    c = vec4(to_encoded(mix(to_linear(color.rgb), to_linear(outer_color.rgb), t)), mix(color.a, outer_color.a, t));
  }
  float a = c.a * opacity * coverage;
  result = vec4(c.rgb * a, a);
}
)";

float length_of(Point2F p) { return std::sqrt(p.x * p.x + p.y * p.y); }

/// The distance to a closed polygon, negative inside (crossings counted along the horizontal through `p`).
float polygon_distance(const std::vector<Point2F>& v, Point2F p) {
  const auto sq = [](float x, float y) { return x * x + y * y; };
  float d = sq(p.x - v[0].x, p.y - v[0].y);
  float s = 1.0f;
  for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    const Point2F e{v[j].x - v[i].x, v[j].y - v[i].y};
    const Point2F w{p.x - v[i].x, p.y - v[i].y};
    const float along = std::clamp((w.x * e.x + w.y * e.y) / (e.x * e.x + e.y * e.y), 0.0f, 1.0f);
    d = std::min(d, sq(w.x - e.x * along, w.y - e.y * along));
    const bool c1 = p.y >= v[i].y;
    const bool c2 = p.y < v[j].y;
    const bool c3 = e.x * w.y > e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}

}  // namespace

float ShapeOutline::distance(Point2F p) const {
  float d = std::numeric_limits<float>::max();
  for (const Ring& ring : rings) {
    const float r = length_of({p.x - ring.centre.x, p.y - ring.centre.y});
    float to_ring = r - ring.outer;
    if (ring.inner > 0.0f) to_ring = std::max(to_ring, ring.inner - r);
    d = std::min(d, to_ring);
  }
  if (polygon.size() >= 3) d = std::min(d, polygon_distance(polygon, p));
  return d;
}

RectF ShapeOutline::bounds() const {
  RectF out{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()};
  const auto add = [&](float l, float t, float r, float b) {
    out = {std::min(out.left, l), std::min(out.top, t), std::max(out.right, r), std::max(out.bottom, b)};
  };
  for (const Ring& ring : rings) {
    add(ring.centre.x - ring.outer, ring.centre.y - ring.outer, ring.centre.x + ring.outer, ring.centre.y + ring.outer);
  }
  if (polygon.size() >= 3) {
    for (const Point2F& v : polygon) add(v.x, v.y, v.x, v.y);
  }
  return out.left <= out.right ? out : RectF{};
}

struct ShapePainter::Program {
  std::shared_ptr<GlDevice> gl;
  GLuint program = 0;
  GLuint vao = 0;
  bool failed = false;
  GLint target_size = -1, area = -1, to_local_x = -1, to_local_y = -1, pixels_per_unit = -1, ring_count = -1,
        rings = -1, vertex_count = -1, vertices = -1, radial = -1, color = -1, outer_color = -1, gradient_centre = -1,
        gradient_radii = -1, opacity = -1;

  ~Program() {
    if (program != 0) gl->release(GlDevice::Kind::Program, program);
    if (vao != 0) gl->release(GlDevice::Kind::VertexArray, vao);
  }

  Result<void> ensure() {
    if (program != 0) return {};
    if (failed) return fail(hresult::E_FAIL, "図形の描画プログラムを生成できませんでした。");
    auto linked = link_program(kShapeVS, kShapePS);
    if (!linked) {
      failed = true;
      return fail(std::move(linked.error()));
    }
    program = *linked;
    // The quad's corners come from the vertex index: the vertex array only has to exist.
    glGenVertexArrays(1, &vao);
    const auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
    target_size = at("target_size");
    area = at("area");
    to_local_x = at("to_local_x");
    to_local_y = at("to_local_y");
    pixels_per_unit = at("pixels_per_unit");
    ring_count = at("ring_count");
    rings = at("rings");
    vertex_count = at("vertex_count");
    vertices = at("vertices");
    radial = at("radial");
    color = at("color");
    outer_color = at("outer_color");
    gradient_centre = at("gradient_centre");
    gradient_radii = at("gradient_radii");
    opacity = at("opacity");
    return {};
  }

  /// Sets the values of one shape and draws its quad; false when it covers nothing of the target.
  bool draw(const ShapeFill& shape, float width, float height) {
    const ShapeOutline& outline = *shape.outline;
    const Matrix3x2F& m = shape.transform;
    const float det = m.m11 * m.m22 - m.m12 * m.m21;
    if (!(std::abs(det) > 0.0f) || !std::isfinite(det)) return false;
    // The outline's bounds on the target, a pixel wider for the antialiased edge, within the target.
    const RectF b = outline.bounds();
    RectF a{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()};
    for (const Point2F& c :
         {Point2F{b.left, b.top}, Point2F{b.right, b.top}, Point2F{b.left, b.bottom}, Point2F{b.right, b.bottom}}) {
      const Point2F t = m.transform_point(c);
      a = {std::min(a.left, t.x), std::min(a.top, t.y), std::max(a.right, t.x), std::max(a.bottom, t.y)};
    }
    a = {std::max(0.0f, std::floor(a.left) - 1.0f), std::max(0.0f, std::floor(a.top) - 1.0f),
         std::min(width, std::ceil(a.right) + 1.0f), std::min(height, std::ceil(a.bottom) + 1.0f)};
    if (a.right <= a.left || a.bottom <= a.top) return false;

    glUniform4f(area, a.left, a.top, a.right, a.bottom);
    glUniform3f(to_local_x, m.m22 / det, -m.m21 / det, (m.m21 * m.dy - m.m22 * m.dx) / det);
    glUniform3f(to_local_y, -m.m12 / det, m.m11 / det, (m.m12 * m.dx - m.m11 * m.dy) / det);
    glUniform1f(pixels_per_unit, std::sqrt(std::abs(det)));
    std::array<float, ShapeOutline::kMaxRings * 4> ring_values{};
    const std::size_t ring_total = std::min(outline.rings.size(), ShapeOutline::kMaxRings);
    for (std::size_t i = 0; i < ring_total; ++i) {
      const Ring& r = outline.rings[i];
      ring_values[i * 4 + 0] = r.centre.x;
      ring_values[i * 4 + 1] = r.centre.y;
      ring_values[i * 4 + 2] = r.inner;
      ring_values[i * 4 + 3] = r.outer;
    }
    glUniform1i(ring_count, static_cast<GLint>(ring_total));
    if (ring_total > 0) glUniform4fv(rings, static_cast<GLsizei>(ring_total), ring_values.data());
    std::array<float, ShapeOutline::kMaxVertices * 2> vertex_values{};
    const std::size_t vertex_total = std::min(outline.polygon.size(), ShapeOutline::kMaxVertices);
    for (std::size_t i = 0; i < vertex_total; ++i) {
      vertex_values[i * 2 + 0] = outline.polygon[i].x;
      vertex_values[i * 2 + 1] = outline.polygon[i].y;
    }
    glUniform1i(vertex_count, static_cast<GLint>(vertex_total));
    if (vertex_total > 0) glUniform2fv(vertices, static_cast<GLsizei>(vertex_total), vertex_values.data());
    const ColorF& inner = shape.gradient ? shape.gradient->inner : shape.color;
    glUniform4f(color, inner.r, inner.g, inner.b, inner.a);
    glUniform1i(radial, shape.gradient ? 1 : 0);
    if (shape.gradient) {
      const RadialFill& g = *shape.gradient;
      glUniform4f(outer_color, g.outer.r, g.outer.g, g.outer.b, g.outer.a);
      glUniform2f(gradient_centre, g.centre.x, g.centre.y);
      glUniform2f(gradient_radii, std::max(g.radius_x, 1e-6f), std::max(g.radius_y, 1e-6f));
    }
    glUniform1f(opacity, std::clamp(shape.opacity, 0.0f, 1.0f));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
  }
};

ShapePainter::ShapePainter(const GraphicsSystem& graphics) : program_(std::make_unique<Program>()) {
  program_->gl = graphics.gl();
}

ShapePainter::~ShapePainter() = default;

Result<void> ShapePainter::fill(const GraphicsSystem& graphics, const RenderTargetTexture2D& target,
                                std::span<const ShapeFill> shapes) {
  if (shapes.empty()) return {};
  return graphics.with_multithread_lock([&](ImmediateContext& context) -> Result<void> {
    GlDevice& gl = context.gl();
    if (!gl.on_gl_thread()) return fail(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは描画できません。");
    if (auto ready = program_->ensure(); !ready) return ready;
    if (!target.render_target || !target.render_target->bind(false)) {
      return fail(hresult::E_FAIL, "描画先のフレームバッファを生成できません。");
    }
    target.render_target->color()->forget_contents();
    const auto width = static_cast<float>(target.render_target->width());
    const auto height = static_cast<float>(target.render_target->height());
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glUseProgram(program_->program);
    glBindVertexArray(program_->vao);
    glUniform2f(program_->target_size, width, height);
    for (const ShapeFill& shape : shapes) {
      if (shape.outline != nullptr && program_->draw(shape, width, height)) gl.count_draw();
    }
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (auto e = take_gl_error(); !e.empty()) return fail(hresult::E_FAIL, "図形の描画: " + e);
    return {};
  });
}

}  // namespace vxk::graphics
