/*
 * Implements the affine matrices, the bounds of each shape, the sink that records path figures and
 * the factory that wraps shapes in shared pointers. A path is built in a fixed order: open the
 * geometry once, begin a figure, add lines or curves, end the figure, close the sink. The sink
 * keeps no data of its own but writes straight into the geometry. Bounds are computed on each
 * call, recursing through nested shapes, and may be larger than the shape itself.
 */
#include "graphics/canvas_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/panic.hpp"

namespace vxk::graphics {
namespace {

// A rotation can make any corner the extreme one, so all four are mapped and enclosed. The result
// surrounds the mapped box, not the exact shape.
RectF transformed_bounds(const RectF& r, const Matrix3x2F& m) {
  const Point2F pts[4] = {m.transform_point({r.left, r.top}), m.transform_point({r.right, r.top}),
                          m.transform_point({r.right, r.bottom}), m.transform_point({r.left, r.bottom})};
  RectF out{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) out = union_rect(out, {p.x, p.y, p.x, p.y});
  return out;
}

}  // namespace

RectF union_rect(const RectF& a, const RectF& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The offset keeps `c` in place: scaling by 2 about x = 10 gives dx = 10 - 20 = -10, and 10 maps
// to 20 - 10 = 10.
Matrix3x2F Matrix3x2F::scale(float sx, float sy, Point2F c) { return {sx, 0, 0, sy, c.x - sx * c.x, c.y - sy * c.y}; }

Matrix3x2F Matrix3x2F::rotation(float degrees, Point2F c) {
  const float rad = degrees * 0.017453292f;
  const float cs = std::cos(rad);
  const float sn = std::sin(rad);
  // At 90 degrees about (10, 0) the offset is (10, -10), so the centre maps to (0 + 10, 10 - 10),
  // itself again.
  return {cs, sn, -sn, cs, c.x - c.x * cs + c.y * sn, c.y - c.x * sn - c.y * cs};
}

Point2F Matrix3x2F::transform_point(Point2F p) const {
  return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy};
}

// The offset of `a` passes through `b` before the offset of `b` is added: translating by 5, then
// scaling by 2, gives dx = 10.
Matrix3x2F operator*(const Matrix3x2F& a, const Matrix3x2F& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

void GeometrySink::set_fill_mode(FillMode mode) { owner_->fill_mode = mode; }

void GeometrySink::begin_figure(Point2F start, FigureBegin begin) {
  // Must run before the push: the current size is the index the Move is about to get, which
  // `append_path` later looks up.
  if (begin == FigureBegin::Hollow) owner_->hollow_figures.push_back(owner_->segments.size());
  owner_->segments.push_back({Geometry::Segment::Type::Move, {start, {}, {}}});
}

void GeometrySink::add_line(Point2F p) { owner_->segments.push_back({Geometry::Segment::Type::Line, {p, {}, {}}}); }

void GeometrySink::add_lines(std::span<const Point2F> points) {
  for (const auto& p : points) add_line(p);
}

void GeometrySink::add_bezier(Point2F c1, Point2F c2, Point2F end) {
  owner_->segments.push_back({Geometry::Segment::Type::Bezier, {c1, c2, end}});
}

void GeometrySink::end_figure(FigureEnd end) {
  // An open figure records nothing; Cairo still closes it implicitly when filling, so the
  // difference shows in strokes.
  if (end == FigureEnd::Closed) owner_->segments.push_back({Geometry::Segment::Type::Close, {}});
}

Result<void> GeometrySink::close() {
  if (owner_->closed) return fail(hresult::E_UNEXPECTED, "ジオメトリシンクは既に閉じられています。");
  owner_->closed = true;
  return {};
}

Result<GeometrySink> PathGeometry::open() {
  if (opened) return fail(hresult::E_UNEXPECTED, "パスジオメトリは既に開かれています。");
  // Never reset, so a geometry hands out one sink in its life, even after that sink is closed. The
  // sink holds a plain pointer, so the geometry must outlive it.
  opened = true;
  return GeometrySink(this);
}

RectF PathGeometry::bounds() const {
  if (segments.empty()) return {};
  // Starts inside out, so the first point sets all four edges.
  RectF out{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()};
  for (const auto& s : segments) {
    // A curve counts with its control points, which enclose it but may lie outside it. Close has
    // no point of its own.
    const int n = s.type == Segment::Type::Bezier ? 3 : (s.type == Segment::Type::Close ? 0 : 1);
    for (int i = 0; i < n; ++i) out = union_rect(out, {s.p[i].x, s.p[i].y, s.p[i].x, s.p[i].y});
  }
  return out;
}

RectF EllipseGeometry::bounds() const {
  return {ellipse.point.x - ellipse.radius_x, ellipse.point.y - ellipse.radius_y, ellipse.point.x + ellipse.radius_x,
          ellipse.point.y + ellipse.radius_y};
}

RectF TransformedGeometry::bounds() const { return source ? transformed_bounds(source->bounds(), transform) : RectF{}; }

RectF GeometryGroup::bounds() const {
  bool any = false;
  RectF out;
  for (const auto& c : children) {
    if (!c) continue;
    // The first child replaces the default rectangle instead of being merged with it, which would
    // stretch the bounds.
    out = any ? union_rect(out, c->bounds()) : c->bounds();
    any = true;
  }
  return out;
}

RectF CombinedGeometry::bounds() const {
  const RectF a = first ? first->bounds() : RectF{};
  // Exclude and Intersect only take away from the first shape, so its box is enough; Union and Xor
  // can reach into the second.
  if (mode == CombineMode::Exclude || mode == CombineMode::Intersect || !second) return a;
  return union_rect(a, transformed_bounds(second->bounds(), second_transform));
}

Result<std::shared_ptr<PathGeometry>> Factory2D::create_path_geometry() const {
  return std::make_shared<PathGeometry>();
}
Result<GeometryPtr> Factory2D::create_rectangle_geometry(RectF rect) const {
  return std::make_shared<RectangleGeometry>(rect);
}
Result<GeometryPtr> Factory2D::create_ellipse_geometry(Ellipse ellipse) const {
  return std::make_shared<EllipseGeometry>(ellipse);
}
Result<GeometryPtr> Factory2D::create_transformed_geometry(GeometryPtr source, const Matrix3x2F& transform) const {
  if (!source) return fail(hresult::E_POINTER, "ジオメトリがありません。");
  return std::make_shared<TransformedGeometry>(std::move(source), transform);
}
Result<GeometryPtr> Factory2D::create_geometry_group(FillMode fill_mode, std::vector<GeometryPtr> geometries) const {
  return std::make_shared<GeometryGroup>(fill_mode, std::move(geometries));
}
Result<GeometryPtr> Factory2D::combine(GeometryPtr first, GeometryPtr second, CombineMode mode,
                                       const Matrix3x2F& second_transform) const {
  if (!first || !second) return fail(hresult::E_POINTER, "ジオメトリがありません。");
  return std::make_shared<CombinedGeometry>(std::move(first), std::move(second), mode, second_transform);
}

Result<std::shared_ptr<PathGeometry>> to_path_geometry(const math::Affine2D& points, const Factory2D* factory) {
  // A missing factory or too few points is a caller's bug and panics; sink failures come back as
  // errors.
  if (!factory) panic("バグ: ID2D1Factory1 が None だぞ！");
  const auto& p = points.points();
  if (p.size() < 4) panic("バグ: Affine2D の点が 4 つに足りないぞ！");
  auto geometry = factory->create_path_geometry();
  if (!geometry) return geometry;
  auto sink = (*geometry)->open();
  if (!sink) return fail(sink.error());
  sink->set_fill_mode(FillMode::Winding);
  sink->begin_figure(p[0], FigureBegin::Filled);
  // The figure starts at the first point, three lines reach the others and Closed adds the fourth
  // edge. Points past the fourth are ignored.
  sink->add_lines(std::span<const Point2F>(p.data() + 1, 3));
  sink->end_figure(FigureEnd::Closed);
  if (auto r = sink->close(); !r) return fail(r.error());
  return geometry;
}

}  // namespace vxk::graphics
