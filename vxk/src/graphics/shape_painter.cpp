#include "graphics/shape_painter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "graphics/gl_device.hpp"
#include "graphics/gl_program.hpp"
#include "graphics/gpu_render_target.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/render_target_texture2d.hpp"

namespace vxk::graphics {
namespace {

// Boxes of the area a shape may cover, two triangles each, in target pixels; framebuffers keep the top row in
// row 0, so clip y grows downwards with the target's y. The gradient's two colours are taken into linear light
// here, once per corner rather than once per pixel.
constexpr const char* kShapeVS = R"(#version 330 core
uniform vec2 target_size;
uniform vec4 color;
uniform vec4 outer_color;
layout(location = 0) in vec2 corner;
flat out vec3 inner_linear;
flat out vec3 outer_linear;
vec3 to_linear(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c)); }
void main() {
  gl_Position = vec4(corner / target_size * 2.0 - 1.0, 0.0, 1.0);
  inner_linear = to_linear(color.rgb);
  outer_linear = to_linear(outer_color.rgb);
}
)";

// The fill, premultiplied for the over blend: the shape's colour, or the gradient, whose two colours come from the
// vertex stage already in linear light. Both programs below take it from here, so that a pixel comes out the same
// from either.
constexpr const char* kFillColor = R"(#version 330 core
uniform int radial;
uniform vec4 color;
uniform vec4 outer_color;
uniform vec2 gradient_centre;
uniform vec2 gradient_radii;
uniform float opacity;
flat in vec3 inner_linear;
flat in vec3 outer_linear;
out vec4 result;

vec3 to_encoded(vec3 c) {
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

vec4 fill_color(vec2 p, float coverage) {
  vec4 c = color;
  if (radial != 0) {
    float t = clamp(length((p - gradient_centre) / gradient_radii), 0.0, 1.0);
    c = vec4(to_encoded(mix(inner_linear, outer_linear, t)), mix(color.a, outer_color.a, t));
  }
  float a = c.a * opacity * coverage;
  return vec4(c.rgb * a, a);
}
)";

// The boxes the outline crosses: the pixel centre taken back into the shape's coordinates, its signed distance
// to the union of the rings and the polygon (as `ShapeOutline::distance` computes it), and coverage from that
// distance in pixels.
constexpr const char* kEdgePS = R"(
uniform vec3 to_local_x;
uniform vec3 to_local_y;
uniform float pixels_per_unit;
uniform int ring_count;
uniform vec4 rings[8];
uniform int vertex_count;
uniform vec2 vertices[16];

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
  result = fill_color(gl_FragCoord.xy, coverage);
}
)";

// The boxes wholly inside the outline, where coverage is 1 everywhere: no distance.
constexpr const char* kInsidePS = R"(
void main() { result = fill_color(gl_FragCoord.xy, 1.0); }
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

namespace {

/// Where a box of target pixels lies against a shape's outline.
enum class Side : std::uint8_t { Outside, Inside, Edge };

/// A rectangle of target pixels.
struct Box {
  int left, top, right, bottom;
};

/// The boxes of a shape's area that need drawing.
struct Boxes {
  std::vector<Box> inside;
  std::vector<Box> edge;
};

/// Appends the boxes as two triangles each (x, y per corner, target pixels).
void emit_boxes(const std::vector<Box>& boxes, std::vector<float>& out) {
  out.reserve(out.size() + boxes.size() * 12);
  for (const Box& box : boxes) {
    const auto l = static_cast<float>(box.left);
    const auto t = static_cast<float>(box.top);
    const auto r = static_cast<float>(box.right);
    const auto b = static_cast<float>(box.bottom);
    out.insert(out.end(), {l, t, r, t, l, b, l, b, r, t, r, b});
  }
}

/// Sorts a shape's area into boxes wholly inside its outline, boxes its edge crosses, and (left out) the rest, a
/// band of rows at a time. In each band, every part of the outline (a ring, the polygon) marks the columns where
/// its boundary comes within reach of a pixel centre; between those marks a part lies wholly on one side, which
/// one distance tells. A box inside any part is inside the union, a box outside every part is outside it, and the
/// rest is edge. "Within reach" is where the GPU's distance could be under half a pixel plus `kMargin`, so the GPU's
/// own rounding of the same distance stays on the same side. Runs that repeat in the next band grow into one box.
class BandSorter {
 public:
  static constexpr int kBand = 16;

  BandSorter(const ShapeOutline& outline, const Matrix3x2F& m, const std::array<float, 6>& to_local,
             float pixels_per_unit, float lipschitz)
      : outline_(outline), to_local_(to_local) {
    // Where the distance in pixels is within kReach of 0: on a ring, within kReach / pixels_per_unit of one of its
    // circles (in the shape's units); for the polygon, within kReach * lipschitz target pixels of its edges.
    ring_reach_ = kReach / pixels_per_unit;
    polygon_reach_ = kReach * lipschitz;
    // The circles in target pixels are ellipses: |B (p - centre)| = radius, B the linear part of `to_local`.
    a_ = to_local[0] * to_local[0] + to_local[3] * to_local[3];
    b_ = to_local[0] * to_local[1] + to_local[3] * to_local[4];
    c_ = to_local[1] * to_local[1] + to_local[4] * to_local[4];
    const float det = to_local[0] * to_local[4] - to_local[1] * to_local[3];
    d_ = det * det;
    usable_ = outline.rings.size() <= ShapeOutline::kMaxRings && outline.polygon.size() <= ShapeOutline::kMaxVertices &&
              std::isfinite(a_ * c_) && d_ > 0.0f && std::isfinite(ring_reach_) && std::isfinite(polygon_reach_);
    for (const Ring& ring : outline.rings) {
      const Point2F centre = m.transform_point(ring.centre);
      centres_.push_back(centre);
      usable_ = usable_ && std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(ring.outer);
    }
    if (outline.polygon.size() >= 3) {
      for (const Point2F& v : outline.polygon) {
        const Point2F p = m.transform_point(v);
        vertices_.push_back(p);
        usable_ = usable_ && std::isfinite(p.x) && std::isfinite(p.y);
      }
    }
  }

  void sort(int left, int top, int right, int bottom, Boxes& out) {
    left_ = left;
    right_ = right;
    if (!usable_) {
      // Too many parts for the GPU's distance, or sizes out of range: the GPU sorts every pixel itself.
      out.edge.push_back({left, top, right, bottom});
      return;
    }
    open_.clear();
    for (int y = top; y < bottom; y += kBand) {
      const int band_bottom = std::min(y + kBand, bottom);
      runs_.clear();
      sort_band(y, band_bottom);
      carry(y, band_bottom, out);
    }
    for (const Open& o : open_) (o.side == Side::Inside ? out.inside : out.edge).push_back(o.box);
  }

 private:
  static constexpr float kMargin = 1.0f;
  /// Half a pixel of coverage, the margin, and a little for the rounding of these bounds.
  static constexpr float kReach = 0.5f + kMargin + 0.05f;

  /// Columns [left, right).
  struct Span {
    int left, right;
  };
  struct Open {
    Box box;
    Side side;
  };
  struct Run {
    int left, right;
    Side side;
  };

  /// The columns whose pixel centres may lie in [from, to] (target x); every column when a bound is out of range.
  Span columns(float from, float to) const {
    const float l = std::floor(from - 0.5f);
    const float r = std::ceil(to - 0.5f) + 1.0f;
    if (std::isnan(l) || std::isnan(r)) return {left_, right_};
    return {static_cast<int>(std::clamp(l, static_cast<float>(left_), static_cast<float>(right_))),
            static_cast<int>(std::clamp(r, static_cast<float>(left_), static_cast<float>(right_)))};
  }

  void add_near(std::vector<Span>& near, float from, float to) const {
    const Span s = columns(from, to);
    if (s.left < s.right) near.push_back(s);
  }

  /// Where the ellipse of `radius` about `centre` (as `ring_near` describes) lies for rows y - centre.y in
  /// [y0, y1]: the right-hand boundary's x, and the left-hand one's.
  float right_x(float radius, float y) const {
    return (-b_ * y + std::sqrt(std::max(0.0f, a_ * radius * radius - d_ * y * y))) / a_;
  }
  float left_x(float radius, float y) const {
    return (-b_ * y - std::sqrt(std::max(0.0f, a_ * radius * radius - d_ * y * y))) / a_;
  }
  /// Half the ellipse's height.
  float half_height(float radius) const { return radius * std::sqrt(a_ / d_); }

  /// The columns of rows [y0, y1] (relative to `centre`) whose pixel centres may lie within `ring_reach_` of the
  /// circle of `radius`: inside the ellipse of radius + reach, and not inside the one of radius - reach.
  void circle_near(Point2F centre, float radius, float y0, float y1, std::vector<Span>& near) const {
    const float outer = radius + ring_reach_;
    const float h = half_height(outer);
    const float lo = std::max(y0, -h);
    const float hi = std::min(y1, h);
    if (!(lo <= hi)) return;
    // The right-hand boundary is concave in y, the left-hand one convex: their extremes sit where the slope is 0,
    // or at an end.
    const float turn = outer * b_ / std::sqrt(d_ * c_);
    const float from = centre.x + left_x(outer, std::clamp(turn, lo, hi));
    const float to = centre.x + right_x(outer, std::clamp(-turn, lo, hi));
    const float inner = radius - ring_reach_;
    if (inner > 0.0f) {
      const float hole_h = half_height(inner);
      if (-hole_h < y0 && y1 < hole_h) {
        const float hole_from = centre.x + std::max(left_x(inner, y0), left_x(inner, y1));
        const float hole_to = centre.x + std::min(right_x(inner, y0), right_x(inner, y1));
        if (hole_from < hole_to) {
          add_near(near, from, hole_from);
          add_near(near, hole_to, to);
          return;
        }
      }
    }
    add_near(near, from, to);
  }

  /// The same for the polygon's edges, within `polygon_reach_` target pixels of rows [y0, y1].
  void polygon_near(float y0, float y1, std::vector<Span>& near) const {
    const float lo = y0 - polygon_reach_;
    const float hi = y1 + polygon_reach_;
    for (std::size_t i = 0, j = vertices_.size() - 1; i < vertices_.size(); j = i, ++i) {
      const Point2F p = vertices_[j];
      const Point2F q = vertices_[i];
      const float top = std::max(std::min(p.y, q.y), lo);
      const float bottom = std::min(std::max(p.y, q.y), hi);
      if (!(top <= bottom)) continue;
      float x0 = p.x;
      float x1 = q.x;
      if (p.y != q.y) {
        const auto x_at = [&](float y) { return p.x + std::clamp((y - p.y) / (q.y - p.y), 0.0f, 1.0f) * (q.x - p.x); };
        x0 = x_at(top);
        x1 = x_at(bottom);
      }
      add_near(near, std::min(x0, x1) - polygon_reach_, std::max(x0, x1) + polygon_reach_);
    }
  }

  /// Whether the pixel centre (x, y) is inside part `part` (the rings, then the polygon).
  bool inside(std::size_t part, float x, float y) {
    const Point2F p{to_local_[0] * x + to_local_[1] * y + to_local_[2],
                    to_local_[3] * x + to_local_[4] * y + to_local_[5]};
    if (part < outline_.rings.size()) {
      const Ring& ring = outline_.rings[part];
      const float r = length_of({p.x - ring.centre.x, p.y - ring.centre.y});
      float d = r - ring.outer;
      if (ring.inner > 0.0f) d = std::max(d, ring.inner - r);
      return d < 0.0f;
    }
    return polygon_distance(outline_.polygon, p) < 0.0f;
  }

  void sort_band(int top, int bottom) {
    const float y0 = static_cast<float>(top) + 0.5f;
    const float y1 = static_cast<float>(bottom) - 0.5f;
    // Each part's marked columns, merged; then the cuts where any part's marks start or end.
    const std::size_t parts = outline_.rings.size() + (vertices_.empty() ? 0 : 1);
    cuts_.assign({left_, right_});
    for (std::size_t k = 0; k < parts; ++k) {
      std::vector<Span>& near = near_[k];
      near.clear();
      if (k < outline_.rings.size()) {
        const Ring& ring = outline_.rings[k];
        const Point2F c = centres_[k];
        circle_near(c, ring.outer, y0 - c.y, y1 - c.y, near);
        if (ring.inner > 0.0f) circle_near(c, ring.inner, y0 - c.y, y1 - c.y, near);
      } else {
        polygon_near(y0, y1, near);
      }
      std::sort(near.begin(), near.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
      std::size_t n = 0;
      for (const Span& s : near) {
        if (n > 0 && s.left <= near[n - 1].right) {
          near[n - 1].right = std::max(near[n - 1].right, s.right);
        } else {
          near[n++] = s;
        }
      }
      near.resize(n);
      for (const Span& s : near) cuts_.insert(cuts_.end(), {s.left, s.right});
    }
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    // Each piece between two cuts: inside if inside any part away from its marks, edge if marked by any part,
    // else outside. A part's side between its marks is asked once.
    std::array<std::size_t, ShapeOutline::kMaxRings + 1> at{};
    std::array<int, ShapeOutline::kMaxRings + 1> asked_gap{};
    std::array<bool, ShapeOutline::kMaxRings + 1> gap_inside{};
    asked_gap.fill(-1);
    for (std::size_t c = 0; c + 1 < cuts_.size(); ++c) {
      const int from = cuts_[c];
      const int to = cuts_[c + 1];
      if (from < left_ || to > right_) continue;
      Side side = Side::Outside;
      for (std::size_t k = 0; k < parts && side != Side::Inside; ++k) {
        const std::vector<Span>& near = near_[k];
        while (at[k] < near.size() && near[at[k]].right <= from) ++at[k];
        if (at[k] < near.size() && near[at[k]].left <= from) {
          side = Side::Edge;
          continue;
        }
        // The gap before mark at[k].
        if (asked_gap[k] != static_cast<int>(at[k])) {
          asked_gap[k] = static_cast<int>(at[k]);
          gap_inside[k] = inside(k, static_cast<float>(from) + 0.5f, y0);
        }
        if (gap_inside[k]) side = Side::Inside;
      }
      if (side == Side::Outside) continue;
      if (!runs_.empty() && runs_.back().right == from && runs_.back().side == side) {
        runs_.back().right = to;
      } else {
        runs_.push_back({from, to, side});
      }
    }
  }

  /// Grows the open boxes that the band's runs continue and closes the others.
  void carry(int top, int bottom, Boxes& out) {
    next_.clear();
    std::size_t o = 0;
    for (const Run& run : runs_) {
      while (o < open_.size() && open_[o].box.left < run.left) {
        (open_[o].side == Side::Inside ? out.inside : out.edge).push_back(open_[o].box);
        ++o;
      }
      if (o < open_.size() && open_[o].box.left == run.left && open_[o].box.right == run.right &&
          open_[o].side == run.side && open_[o].box.bottom == top) {
        Open grown = open_[o++];
        grown.box.bottom = bottom;
        next_.push_back(grown);
      } else {
        next_.push_back({{run.left, top, run.right, bottom}, run.side});
      }
    }
    for (; o < open_.size(); ++o) (open_[o].side == Side::Inside ? out.inside : out.edge).push_back(open_[o].box);
    open_.swap(next_);
  }

  const ShapeOutline& outline_;
  std::array<float, 6> to_local_;
  float ring_reach_ = 0.0f, polygon_reach_ = 0.0f;
  float a_ = 0.0f, b_ = 0.0f, c_ = 0.0f, d_ = 0.0f;
  bool usable_ = false;
  std::vector<Point2F> centres_, vertices_;
  int left_ = 0, right_ = 0;
  std::array<std::vector<Span>, ShapeOutline::kMaxRings + 1> near_;
  std::vector<int> cuts_;
  std::vector<Run> runs_;
  std::vector<Open> open_, next_;
};

/// The values both fill programs take, and where they go in one of them.
struct FillUniforms {
  GLint target_size = -1, radial = -1, color = -1, outer_color = -1, gradient_centre = -1, gradient_radii = -1,
        opacity = -1;

  void locate(GLuint program) {
    const auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
    target_size = at("target_size");
    radial = at("radial");
    color = at("color");
    outer_color = at("outer_color");
    gradient_centre = at("gradient_centre");
    gradient_radii = at("gradient_radii");
    opacity = at("opacity");
  }

  void set(const ShapeFill& shape, float width, float height) const {
    glUniform2f(target_size, width, height);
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
  }
};

/// The edge program: the fill's values and the outline's.
struct EdgeProgram {
  GLuint program = 0;
  FillUniforms fill;
  GLint to_local_x = -1, to_local_y = -1, pixels_per_unit = -1, ring_count = -1, rings = -1, vertex_count = -1,
        vertices = -1;

  void locate() {
    fill.locate(program);
    const auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
    to_local_x = at("to_local_x");
    to_local_y = at("to_local_y");
    pixels_per_unit = at("pixels_per_unit");
    ring_count = at("ring_count");
    rings = at("rings");
    vertex_count = at("vertex_count");
    vertices = at("vertices");
  }
};

}  // namespace

namespace {

/// A shape sorted for drawing: its values and where its boxes' corners are, inside boxes then edge boxes.
struct Placed {
  const ShapeFill* shape = nullptr;
  std::array<float, 6> to_local{};
  float pixels_per_unit = 0.0f;
  GLsizei first = 0, inside = 0, edge = 0;
};

}  // namespace

struct ShapePainter::Program {
  std::shared_ptr<GlDevice> gl;
  EdgeProgram edge;
  GLuint inside = 0;
  FillUniforms inside_fill;
  GLuint vao = 0;
  GLuint vbo = 0;
  bool failed = false;
  bool prepared = false;
  Boxes boxes;
  /// The corners of every shape of one fill, uploaded at once.
  std::vector<float> corners;
  std::vector<Placed> placed;

  ~Program() {
    if (edge.program != 0) gl->release(GlDevice::Kind::Program, edge.program);
    if (inside != 0) gl->release(GlDevice::Kind::Program, inside);
    if (vao != 0) gl->release(GlDevice::Kind::VertexArray, vao);
    if (vbo != 0) gl->release(GlDevice::Kind::Buffer, vbo);
  }

  Result<void> ensure() {
    if (edge.program != 0) return {};
    if (failed) return fail(hresult::E_FAIL, "図形の描画プログラムを生成できませんでした。");
    const std::string edge_ps = std::string(kFillColor) + kEdgePS;
    const std::string inside_ps = std::string(kFillColor) + kInsidePS;
    auto linked_edge = link_program(kShapeVS, edge_ps.c_str());
    auto linked_inside = linked_edge ? link_program(kShapeVS, inside_ps.c_str()) : Result<GLuint>(0u);
    if (!linked_edge || !linked_inside) {
      failed = true;
      if (linked_edge) gl->release(GlDevice::Kind::Program, *linked_edge);
      return fail(std::move(!linked_edge ? linked_edge.error() : linked_inside.error()));
    }
    edge.program = *linked_edge;
    edge.locate();
    inside = *linked_inside;
    inside_fill.locate(inside);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return {};
  }

  void set_outline(const ShapeOutline& outline, const std::array<float, 6>& to_local, float pixels_per_unit) const {
    glUniform3f(edge.to_local_x, to_local[0], to_local[1], to_local[2]);
    glUniform3f(edge.to_local_y, to_local[3], to_local[4], to_local[5]);
    glUniform1f(edge.pixels_per_unit, pixels_per_unit);
    std::array<float, ShapeOutline::kMaxRings * 4> ring_values{};
    const std::size_t ring_total = std::min(outline.rings.size(), ShapeOutline::kMaxRings);
    for (std::size_t i = 0; i < ring_total; ++i) {
      const Ring& r = outline.rings[i];
      ring_values[i * 4 + 0] = r.centre.x;
      ring_values[i * 4 + 1] = r.centre.y;
      ring_values[i * 4 + 2] = r.inner;
      ring_values[i * 4 + 3] = r.outer;
    }
    if (ring_total > 0) glUniform4fv(edge.rings, static_cast<GLsizei>(ring_total), ring_values.data());
    glUniform1i(edge.ring_count, static_cast<GLint>(ring_total));
    std::array<float, ShapeOutline::kMaxVertices * 2> vertex_values{};
    const std::size_t vertex_total = std::min(outline.polygon.size(), ShapeOutline::kMaxVertices);
    for (std::size_t i = 0; i < vertex_total; ++i) {
      vertex_values[i * 2 + 0] = outline.polygon[i].x;
      vertex_values[i * 2 + 1] = outline.polygon[i].y;
    }
    if (vertex_total > 0) glUniform2fv(edge.vertices, static_cast<GLsizei>(vertex_total), vertex_values.data());
    glUniform1i(edge.vertex_count, static_cast<GLint>(vertex_total));
  }

  /// Sorts one shape's area into boxes and appends their corners, inside boxes first, to `corners`; false when it
  /// covers nothing of the target.
  bool place(const ShapeFill& shape, float width, float height, Placed& out) {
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
    if (!(a.right > a.left && a.bottom > a.top)) return false;

    const std::array<float, 6> to_local{m.m22 / det,  -m.m21 / det, (m.m21 * m.dy - m.m22 * m.dx) / det,
                                        -m.m12 / det, m.m11 / det,  (m.m12 * m.dx - m.m11 * m.dy) / det};
    const float pixels_per_unit = std::sqrt(std::abs(det));
    // How far the distance in target pixels can move per target pixel: 1 for the rotations and uniform scales
    // this is made for, more for a stretch (the larger singular value of the inverse, times the scale used).
    const float p =
        to_local[0] * to_local[0] + to_local[1] * to_local[1] + to_local[3] * to_local[3] + to_local[4] * to_local[4];
    const float q = to_local[0] * to_local[4] - to_local[1] * to_local[3];
    const float largest = std::sqrt(0.5f * (p + std::sqrt(std::max(0.0f, p * p - 4.0f * q * q))));
    const float lipschitz = std::max(1.0f, pixels_per_unit * largest);
    boxes.inside.clear();
    boxes.edge.clear();
    BandSorter(outline, m, to_local, pixels_per_unit, lipschitz)
        .sort(static_cast<int>(a.left), static_cast<int>(a.top), static_cast<int>(a.right), static_cast<int>(a.bottom),
              boxes);
    if (boxes.inside.empty() && boxes.edge.empty()) return false;

    out = {&shape, to_local, pixels_per_unit, static_cast<GLsizei>(corners.size() / 2), 0, 0};
    emit_boxes(boxes.inside, corners);
    out.inside = static_cast<GLsizei>(corners.size() / 2) - out.first;
    emit_boxes(boxes.edge, corners);
    out.edge = static_cast<GLsizei>(corners.size() / 2) - out.first - out.inside;
    return true;
  }

  /// Draws the shapes placed, in order, from the corners uploaded; the number of draws made. A shape's inside and
  /// edge boxes do not overlap, so either may go first: each shape starts with the program the last one ended
  /// with, which the renderer then need not switch.
  int draw(float width, float height) {
    int draws = 0;
    bool edge_last = false;
    for (const Placed& s : placed) {
      const auto draw_inside = [&] {
        if (s.inside == 0) return;
        glUseProgram(inside);
        inside_fill.set(*s.shape, width, height);
        glDrawArrays(GL_TRIANGLES, s.first, s.inside);
        edge_last = false;
        ++draws;
      };
      const auto draw_edge = [&] {
        if (s.edge == 0) return;
        glUseProgram(edge.program);
        edge.fill.set(*s.shape, width, height);
        set_outline(*s.shape->outline, s.to_local, s.pixels_per_unit);
        glDrawArrays(GL_TRIANGLES, s.first + s.inside, s.edge);
        edge_last = true;
        ++draws;
      };
      if (edge_last) {
        draw_edge();
        draw_inside();
      } else {
        draw_inside();
        draw_edge();
      }
    }
    return draws;
  }
};

ShapePainter::ShapePainter(const GraphicsSystem& graphics) : program_(std::make_unique<Program>()) {
  program_->gl = graphics.gl();
}

ShapePainter::~ShapePainter() = default;

template <class Body>
Result<void> ShapePainter::with_fill_state(const GraphicsSystem& graphics, const RenderTargetTexture2D& target,
                                           Body&& body) {
  return graphics.with_multithread_lock([&](ImmediateContext& context) -> Result<void> {
    GlDevice& gl = context.gl();
    if (!gl.on_gl_thread()) return fail(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは描画できません。");
    if (auto ready = program_->ensure(); !ready) return ready;
    if (!target.render_target || !target.render_target->bind(false)) {
      return fail(hresult::E_FAIL, "描画先のフレームバッファを生成できません。");
    }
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
    glBindVertexArray(program_->vao);
    glBindBuffer(GL_ARRAY_BUFFER, program_->vbo);
    body(gl, width, height);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (auto e = take_gl_error(); !e.empty()) return fail(hresult::E_FAIL, "図形の描画: " + e);
    return {};
  });
}

Result<void> ShapePainter::fill(const GraphicsSystem& graphics, const RenderTargetTexture2D& target,
                                std::span<const ShapeFill> shapes) {
  if (shapes.empty()) return {};
  return with_fill_state(graphics, target, [&](GlDevice& gl, float width, float height) {
    target.render_target->color()->forget_contents();
    Program& p = *program_;
    p.corners.clear();
    p.placed.clear();
    for (const ShapeFill& shape : shapes) {
      if (Placed placed; shape.outline != nullptr && p.place(shape, width, height, placed)) p.placed.push_back(placed);
    }
    if (p.placed.empty()) return;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.corners.size() * sizeof(float)), p.corners.data(),
                 GL_STREAM_DRAW);
    for (int i = p.draw(width, height); i > 0; --i) gl.count_draw();
  });
}

Result<void> ShapePainter::prepare(const GraphicsSystem& graphics, const RenderTargetTexture2D& target) {
  if (program_->prepared) return {};
  auto prepared = with_fill_state(graphics, target, [&](GlDevice&, float, float) {
    // One triangle of no area per program: the renderer builds its code for the state, and no pixel is touched.
    constexpr std::array<float, 6> kNowhere{};
    glBufferData(GL_ARRAY_BUFFER, sizeof(kNowhere), kNowhere.data(), GL_STREAM_DRAW);
    for (const GLuint program : {program_->inside, program_->edge.program}) {
      glUseProgram(program);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
  });
  if (prepared) program_->prepared = true;
  return prepared;
}

}  // namespace vxk::graphics
