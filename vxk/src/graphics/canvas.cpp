#include "graphics/canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_pipeline.hpp"
#include "graphics/gpu_render_target.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::canvas";

cairo_matrix_t to_cairo(const Matrix3x2F& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

RectF union_rect(const RectF& a, const RectF& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RectF transformed_bounds(const RectF& r, const Matrix3x2F& m) {
  const Point2F pts[4] = {m.transform_point({r.left, r.top}), m.transform_point({r.right, r.top}),
                          m.transform_point({r.right, r.bottom}), m.transform_point({r.left, r.bottom})};
  RectF out{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) out = union_rect(out, {p.x, p.y, p.x, p.y});
  return out;
}

cairo_operator_t operator_of(PrimitiveBlend blend) {
  switch (blend) {
    case PrimitiveBlend::SourceOver: return CAIRO_OPERATOR_OVER;
    case PrimitiveBlend::Copy: return CAIRO_OPERATOR_SOURCE;
    case PrimitiveBlend::Min: return CAIRO_OPERATOR_DARKEN;
    case PrimitiveBlend::Add: return CAIRO_OPERATOR_ADD;
    case PrimitiveBlend::Max: return CAIRO_OPERATOR_LIGHTEN;
  }
  return CAIRO_OPERATOR_OVER;
}

bool has_combined(const Geometry& g) {
  switch (g.kind()) {
    case Geometry::Kind::Combined: return true;
    case Geometry::Kind::Transformed: return has_combined(*static_cast<const TransformedGeometry&>(g).source);
    case Geometry::Kind::Group:
      for (const auto& c : static_cast<const GeometryGroup&>(g).children) {
        if (c && has_combined(*c)) return true;
      }
      return false;
    default: return false;
  }
}

/// The fill rule a geometry asks for.
cairo_fill_rule_t fill_rule_of(const Geometry& g) {
  switch (g.kind()) {
    case Geometry::Kind::Path:
      return static_cast<const PathGeometry&>(g).fill_mode == FillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                                                : CAIRO_FILL_RULE_EVEN_ODD;
    case Geometry::Kind::Group:
      return static_cast<const GeometryGroup&>(g).fill_mode == FillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                                                 : CAIRO_FILL_RULE_EVEN_ODD;
    case Geometry::Kind::Transformed: return fill_rule_of(*static_cast<const TransformedGeometry&>(g).source);
    default: return CAIRO_FILL_RULE_WINDING;
  }
}

/// Appends the outline of `g` to the current path. `for_fill` leaves out hollow figures. Combined geometries
/// contribute both operands' outlines (used for strokes only).
void append_path(cairo_t* cr, const Geometry& g, bool for_fill) {
  switch (g.kind()) {
    case Geometry::Kind::Path: {
      const auto& p = static_cast<const PathGeometry&>(g);
      bool skip = false;
      for (std::size_t i = 0; i < p.segments.size(); ++i) {
        const auto& s = p.segments[i];
        if (s.type == Geometry::Segment::Type::Move) {
          skip = for_fill && std::find(p.hollow_figures.begin(), p.hollow_figures.end(), i) != p.hollow_figures.end();
        }
        if (skip) continue;
        switch (s.type) {
          case Geometry::Segment::Type::Move: cairo_move_to(cr, s.p[0].x, s.p[0].y); break;
          case Geometry::Segment::Type::Line: cairo_line_to(cr, s.p[0].x, s.p[0].y); break;
          case Geometry::Segment::Type::Bezier:
            cairo_curve_to(cr, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y);
            break;
          case Geometry::Segment::Type::Close: cairo_close_path(cr); break;
        }
      }
      return;
    }
    case Geometry::Kind::Rectangle: {
      const RectF& r = static_cast<const RectangleGeometry&>(g).rect;
      cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
      return;
    }
    case Geometry::Kind::Ellipse: {
      const Ellipse& e = static_cast<const EllipseGeometry&>(g).ellipse;
      if (e.radius_x <= 0.0f || e.radius_y <= 0.0f) return;
      cairo_new_sub_path(cr);
      cairo_save(cr);
      cairo_translate(cr, e.point.x, e.point.y);
      cairo_scale(cr, e.radius_x, e.radius_y);
      cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
      cairo_restore(cr);
      cairo_close_path(cr);
      return;
    }
    case Geometry::Kind::Transformed: {
      const auto& t = static_cast<const TransformedGeometry&>(g);
      if (!t.source) return;
      cairo_save(cr);
      const cairo_matrix_t m = to_cairo(t.transform);
      cairo_transform(cr, &m);
      append_path(cr, *t.source, for_fill);
      cairo_restore(cr);
      return;
    }
    case Geometry::Kind::Group:
      for (const auto& c : static_cast<const GeometryGroup&>(g).children) {
        if (c) append_path(cr, *c, for_fill);
      }
      return;
    case Geometry::Kind::Combined: {
      const auto& c = static_cast<const CombinedGeometry&>(g);
      if (c.first) append_path(cr, *c.first, for_fill);
      if (c.second) {
        cairo_save(cr);
        const cairo_matrix_t m = to_cairo(c.second_transform);
        cairo_transform(cr, &m);
        append_path(cr, *c.second, for_fill);
        cairo_restore(cr);
      }
      return;
    }
  }
}

/// Paints the coverage of `g` (opaque where inside) into the current group with the current operator.
void paint_coverage(cairo_t* cr, const Geometry& g) {
  if (g.kind() == Geometry::Kind::Combined) {
    const auto& c = static_cast<const CombinedGeometry&>(g);
    if (c.first) paint_coverage(cr, *c.first);
    if (!c.second) return;
    cairo_save(cr);
    switch (c.mode) {
      case CombineMode::Union: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
      case CombineMode::Intersect: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN); break;
      case CombineMode::Xor: cairo_set_operator(cr, CAIRO_OPERATOR_XOR); break;
      case CombineMode::Exclude: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT); break;
    }
    const cairo_matrix_t m = to_cairo(c.second_transform);
    cairo_transform(cr, &m);
    paint_coverage(cr, *c.second);
    cairo_restore(cr);
    return;
  }
  if (g.kind() == Geometry::Kind::Transformed) {
    const auto& t = static_cast<const TransformedGeometry&>(g);
    if (!t.source) return;
    cairo_save(cr);
    const cairo_matrix_t m = to_cairo(t.transform);
    cairo_transform(cr, &m);
    paint_coverage(cr, *t.source);
    cairo_restore(cr);
    return;
  }
  if (g.kind() == Geometry::Kind::Group && has_combined(g)) {
    for (const auto& c : static_cast<const GeometryGroup&>(g).children) {
      if (c) paint_coverage(cr, *c);
    }
    return;
  }
  cairo_new_path(cr);
  append_path(cr, g, true);
  cairo_set_fill_rule(cr, fill_rule_of(g));
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
}

cairo_pattern_t* pattern_of(const Brush& b) {
  const float opacity = std::clamp(b.opacity, 0.0f, 1.0f);
  if (b.kind == Brush::Kind::Solid) {
    return cairo_pattern_create_rgba(b.color.r, b.color.g, b.color.b, b.color.a * opacity);
  }
  const float rx = b.radius_x == 0.0f ? 1e-6f : b.radius_x;
  const float ry = b.radius_y == 0.0f ? 1e-6f : b.radius_y;
  cairo_pattern_t* p =
      cairo_pattern_create_radial(b.gradient_origin_offset.x / rx, b.gradient_origin_offset.y / ry, 0.0, 0.0, 0.0, 1.0);
  for (const auto& s : b.stops) {
    cairo_pattern_add_color_stop_rgba(p, s.position, s.color.r, s.color.g, s.color.b, s.color.a * opacity);
  }
  switch (b.extend_mode) {
    case ExtendMode::Clamp: cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD); break;
    case ExtendMode::Wrap: cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT); break;
    case ExtendMode::Mirror: cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT); break;
  }
  // Gradient space (unit circle) → user space: scale by the radii, move to the centre, then the brush's own.
  cairo_matrix_t to_user;
  cairo_matrix_init(&to_user, rx, 0, 0, ry, b.center.x, b.center.y);
  const cairo_matrix_t brush = to_cairo(b.transform);
  cairo_matrix_t m;
  cairo_matrix_multiply(&m, &to_user, &brush);
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &m);
  return p;
}

void set_stroke(cairo_t* cr, float width, const StrokeStyle* style) {
  cairo_set_line_width(cr, width);
  const StrokeStyle s = style ? *style : StrokeStyle{};
  switch (s.start_cap) {
    case CapStyle::Flat:
    case CapStyle::Triangle: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    case CapStyle::Square: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    case CapStyle::Round: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
  }
  switch (s.line_join) {
    case LineJoin::Miter:
    case LineJoin::MiterOrBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    case LineJoin::Bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case LineJoin::Round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
  }
  cairo_set_miter_limit(cr, std::max(1.0f, s.miter_limit));
}

// --- bitmaps under a projective transform ---------------------------------------------------------------

/// The plane part of a 4×4 row-vector matrix for points with z = 0: [x y w] = [u v 1] · m (rows 1, 2 and 4,
/// columns 1, 2 and 4; the z row meets z = 0 and the z column is dropped by the projection).
struct Homography {
  double m[3][3];

  static Homography of(const std::array<float, 16>& p) {
    return {{{p[0], p[1], p[3]}, {p[4], p[5], p[7]}, {p[12], p[13], p[15]}}};
  }
  bool is_affine() const { return m[0][2] == 0.0 && m[1][2] == 0.0 && m[2][2] == 1.0; }
  /// [x y w] of the point (u, v).
  std::array<double, 3> apply(double u, double v) const {
    return {u * m[0][0] + v * m[1][0] + m[2][0], u * m[0][1] + v * m[1][1] + m[2][1],
            u * m[0][2] + v * m[1][2] + m[2][2]};
  }
  /// The inverse, or none for a matrix that flattens the plane.
  std::optional<Homography> inverse() const {
    const auto& a = m;
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Homography r{};
    r.m[0][0] = c00 / det;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r.m[1][0] = c01 / det;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.m[2][0] = c02 / det;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return r;
  }
};

/// One premultiplied BGRA texel of `bitmap`, the nearest inside it (the edge repeats outward).
std::array<float, 4> texel_at(const CanvasBitmap& bitmap, std::int64_t x, std::int64_t y) {
  x = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(bitmap.pixel_width()) - 1);
  y = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(bitmap.pixel_height()) - 1);
  const std::uint8_t* t =
      bitmap.pixels().data() + (static_cast<std::size_t>(y) * bitmap.pixel_width() + static_cast<std::size_t>(x)) * 4;
  return {static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]),
          bitmap.ignore_alpha() ? 255.0f : static_cast<float>(t[3])};
}

/// The bitmap sampled at texel coordinates (x, y), texel centres at half units.
std::array<float, 4> sample(const CanvasBitmap& bitmap, double x, double y, InterpolationMode mode) {
  if (mode == InterpolationMode::NearestNeighbor) {
    return texel_at(bitmap, static_cast<std::int64_t>(std::floor(x)), static_cast<std::int64_t>(std::floor(y)));
  }
  const double fx = x - 0.5;
  const double fy = y - 0.5;
  const auto x0 = static_cast<std::int64_t>(std::floor(fx));
  const auto y0 = static_cast<std::int64_t>(std::floor(fy));
  const auto ax = static_cast<float>(fx - static_cast<double>(x0));
  const auto ay = static_cast<float>(fy - static_cast<double>(y0));
  const auto a = texel_at(bitmap, x0, y0);
  const auto b = texel_at(bitmap, x0 + 1, y0);
  const auto c = texel_at(bitmap, x0, y0 + 1);
  const auto d = texel_at(bitmap, x0 + 1, y0 + 1);
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float top = a[i] + (b[i] - a[i]) * ax;
    const float bottom = c[i] + (d[i] - c[i]) * ax;
    out[i] = top + (bottom - top) * ay;
  }
  return out;
}

/// Draws the `src` part of `bitmap` (texel units: `src` × `scale`) into `dst` seen through the projective
/// transform `h`, under the context's current matrix, clip and operator, which Cairo's own matrices cannot
/// express: every device pixel the picture may cover is mapped back into the source and sampled there.
/// Returns the device rectangle it painted, or none.
std::optional<RectF> draw_projected(cairo_t* cr, cairo_surface_t* target, const CanvasBitmap& bitmap, const RectF& dst,
                                    const RectF& src, std::array<double, 2> scale, const Homography& h, float opacity,
                                    InterpolationMode mode) {
  const auto inverse = h.inverse();
  const double dw = dst.right - dst.left;
  const double dh = dst.bottom - dst.top;
  if (!inverse || dw == 0.0 || dh == 0.0) return std::nullopt;
  const int width = cairo_image_surface_get_width(target);
  const int height = cairo_image_surface_get_height(target);
  double sx = 1.0;
  double sy = 1.0;
  cairo_surface_get_device_scale(target, &sx, &sy);

  // The device pixels to visit: the corners' box when all four lie in front of the viewer, else the whole
  // target (a corner behind it makes the picture unbounded). The paint below keeps to the clip.
  double left = 0.0;
  double top = 0.0;
  double right = width;
  double bottom = height;
  bool all_in_front = true;
  double box[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const auto& [u, v] : {std::pair{dst.left, dst.top}, std::pair{dst.right, dst.top},
                             std::pair{dst.right, dst.bottom}, std::pair{dst.left, dst.bottom}}) {
    const auto p = h.apply(u, v);
    if (!(p[2] > 0.0)) {
      all_in_front = false;
      break;
    }
    double x = p[0] / p[2];
    double y = p[1] / p[2];
    cairo_user_to_device(cr, &x, &y);
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
  if (all_in_front) {
    left = std::max(left, std::floor(box[0]));
    top = std::max(top, std::floor(box[1]));
    right = std::min(right, std::ceil(box[2]));
    bottom = std::min(bottom, std::ceil(box[3]));
  }
  if (right <= left || bottom <= top) return std::nullopt;
  const int x0 = static_cast<int>(left);
  const int y0 = static_cast<int>(top);
  const int w = static_cast<int>(right) - x0;
  const int h_px = static_cast<int>(bottom) - y0;

  cairo_surface_t* patch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h_px);
  if (cairo_surface_status(patch) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(patch);
    return std::nullopt;
  }
  cairo_surface_flush(patch);
  auto* pixels = cairo_image_surface_get_data(patch);
  const int stride = cairo_image_surface_get_stride(patch);
  const double texels_x = (src.right - src.left) * scale[0] / dw;
  const double texels_y = (src.bottom - src.top) * scale[1] / dh;
  for (int py = 0; py < h_px; ++py) {
    auto* row = pixels + static_cast<std::ptrdiff_t>(py) * stride;
    for (int px = 0; px < w; ++px) {
      double x = x0 + px + 0.5;
      double y = y0 + py + 0.5;
      cairo_device_to_user(cr, &x, &y);
      const auto q = inverse->apply(x, y);
      if (q[2] == 0.0) continue;
      const double u = q[0] / q[2];
      const double v = q[1] / q[2];
      // Only the plane's side in front of the viewer shows.
      if (!(h.apply(u, v)[2] > 0.0)) continue;
      if (u < dst.left || u >= dst.right || v < dst.top || v >= dst.bottom) continue;
      const auto c = sample(bitmap, src.left * scale[0] + (u - dst.left) * texels_x,
                            src.top * scale[1] + (v - dst.top) * texels_y, mode);
      for (std::size_t i = 0; i < 4; ++i) {
        row[px * 4 + static_cast<int>(i)] = static_cast<std::uint8_t>(std::lround(c[i]));
      }
    }
  }
  cairo_surface_mark_dirty(patch);
  // The patch is in device pixels: painted without the user matrix, at the target's own device scale.
  cairo_surface_set_device_scale(patch, sx, sy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, patch, x0 / sx, y0 / sy);
  cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0f, 1.0f));
  cairo_restore(cr);
  cairo_surface_destroy(patch);
  return RectF{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x0 + w),
               static_cast<float>(y0 + h_px)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Matrices and geometries

Matrix3x2F Matrix3x2F::scale(float sx, float sy, Point2F c) { return {sx, 0, 0, sy, c.x - sx * c.x, c.y - sy * c.y}; }

Matrix3x2F Matrix3x2F::rotation(float degrees, Point2F c) {
  const float rad = degrees * 0.017453292f;
  const float cs = std::cos(rad);
  const float sn = std::sin(rad);
  return {cs, sn, -sn, cs, c.x - c.x * cs + c.y * sn, c.y - c.x * sn - c.y * cs};
}

Point2F Matrix3x2F::transform_point(Point2F p) const {
  return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy};
}

Matrix3x2F operator*(const Matrix3x2F& a, const Matrix3x2F& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

void GeometrySink::set_fill_mode(FillMode mode) { owner_->fill_mode = mode; }

void GeometrySink::begin_figure(Point2F start, FigureBegin begin) {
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
  if (end == FigureEnd::Closed) owner_->segments.push_back({Geometry::Segment::Type::Close, {}});
}

Result<void> GeometrySink::close() {
  if (owner_->closed) return fail(hresult::E_UNEXPECTED, "ジオメトリシンクは既に閉じられています。");
  owner_->closed = true;
  return {};
}

Result<GeometrySink> PathGeometry::open() {
  if (opened) return fail(hresult::E_UNEXPECTED, "パスジオメトリは既に開かれています。");
  opened = true;
  return GeometrySink(this);
}

RectF PathGeometry::bounds() const {
  if (segments.empty()) return {};
  RectF out{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()};
  for (const auto& s : segments) {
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
    out = any ? union_rect(out, c->bounds()) : c->bounds();
    any = true;
  }
  return out;
}

RectF CombinedGeometry::bounds() const {
  const RectF a = first ? first->bounds() : RectF{};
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
  if (!factory) panic("バグ: ID2D1Factory1 が None だぞ！");
  const auto& p = points.points();
  if (p.size() < 4) panic("バグ: Affine2D の点が 4 つに足りないぞ！");
  auto geometry = factory->create_path_geometry();
  if (!geometry) return geometry;
  auto sink = (*geometry)->open();
  if (!sink) return fail(sink.error());
  sink->set_fill_mode(FillMode::Winding);
  sink->begin_figure(p[0], FigureBegin::Filled);
  sink->add_lines(std::span<const Point2F>(p.data() + 1, 3));
  sink->end_figure(FigureEnd::Closed);
  if (auto r = sink->close(); !r) return fail(r.error());
  return geometry;
}

// ---------------------------------------------------------------------------------------------------------
// Bitmaps

std::shared_ptr<CanvasBitmap> CanvasBitmap::for_render_target(std::weak_ptr<GpuRenderTarget> target, SizeF size,
                                                              SizeF dpi) {
  auto b = std::make_shared<CanvasBitmap>();
  b->render_target_ = std::move(target);
  b->pixel_width_ = static_cast<std::uint32_t>(std::max(0.0f, size.width));
  b->pixel_height_ = static_cast<std::uint32_t>(std::max(0.0f, size.height));
  b->dpi_ = dpi;
  b->size_ = {size.width * 96.0f / dpi.width, size.height * 96.0f / dpi.height};
  return b;
}

std::shared_ptr<CanvasBitmap> CanvasBitmap::from_pixels(std::uint32_t width, std::uint32_t height,
                                                        std::vector<std::uint8_t> bgra, bool ignore_alpha, SizeF dpi) {
  auto b = std::make_shared<CanvasBitmap>();
  bgra.resize(std::size_t{width} * height * 4);
  b->pixels_ = std::move(bgra);
  b->pixel_width_ = width;
  b->pixel_height_ = height;
  b->dpi_ = dpi;
  b->ignore_alpha_ = ignore_alpha;
  b->size_ = {static_cast<float>(width) * 96.0f / dpi.width, static_cast<float>(height) * 96.0f / dpi.height};
  return b;
}

std::shared_ptr<CanvasBitmap> CanvasBitmap::create_image(std::uint32_t width, std::uint32_t height) {
  return from_pixels(width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), false,
                     {96.0f, 96.0f});
}

// ---------------------------------------------------------------------------------------------------------
// Canvas

class CanvasState {
 public:
  ~CanvasState() { end_session(); }

  std::shared_ptr<CanvasBitmap> target;
  Matrix3x2F transform;
  PrimitiveBlend blend = PrimitiveBlend::SourceOver;
  AntialiasMode antialias = AntialiasMode::PerPrimitive;
  bool drawing = false;
  std::shared_ptr<GpuPipeline> pipeline;
  std::optional<Error> error;

  // The drawing session of the current target (made at its first drawing).
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::shared_ptr<CanvasBitmap> session_target;
  bool gpu_target = false;
  bool replace = false;
  bool dirty = false;
  RectF dirty_rect;
  std::vector<LayerParameters> layers;
  GLuint upload_texture = 0;
  std::uint32_t upload_w = 0;
  std::uint32_t upload_h = 0;

  /// The Cairo context for drawing, set up with the current transform, blend and antialias mode; nullptr when
  /// there is nothing to draw on.
  cairo_t* context() {
    if (!drawing || !target) return nullptr;
    if (session_target != target) {
      flush();
      end_session();
      if (!start_session()) return nullptr;
    }
    const cairo_matrix_t m = to_cairo(transform);
    cairo_set_matrix(cr, &m);
    cairo_set_operator(cr, operator_of(blend));
    cairo_set_antialias(cr, antialias == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    if (gpu_target && blend != PrimitiveBlend::SourceOver) need_destination();
    return cr;
  }

  bool start_session() {
    session_target = target;
    const auto w = static_cast<int>(target->pixel_width());
    const auto h = static_cast<int>(target->pixel_height());
    gpu_target = !target->is_image();
    if (gpu_target) {
      surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    } else {
      surface = cairo_image_surface_create_for_data(
          target->pixels_mut().data(), target->ignore_alpha() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h, w * 4);
    }
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      error = Error(hresult::E_OUTOFMEMORY, fmt::format("cairo_image_surface_create: {}",
                                                        cairo_status_to_string(cairo_surface_status(surface))));
      cairo_surface_destroy(surface);
      surface = nullptr;
      session_target.reset();
      return false;
    }
    cr = cairo_create(surface);
    // Dots per inch other than 96 scale the device-independent units.
    const SizeF dpi = target->dpi();
    cairo_surface_set_device_scale(surface, dpi.width / 96.0, dpi.height / 96.0);
    replace = false;
    dirty = false;
    return true;
  }

  void end_session() {
    while (!layers.empty()) pop_layer();
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
    session_target.reset();
  }

  /// Marks a rectangle in user space (under the current Cairo matrix) as drawn.
  void mark_user(double x1, double y1, double x2, double y2) {
    if (!gpu_target) return;
    double xs[4] = {x1, x2, x2, x1};
    double ys[4] = {y1, y1, y2, y2};
    RectF r{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()};
    for (int i = 0; i < 4; ++i) {
      cairo_user_to_device(cr, &xs[i], &ys[i]);
      r = union_rect(r, {static_cast<float>(xs[i]), static_cast<float>(ys[i]), static_cast<float>(xs[i]),
                         static_cast<float>(ys[i])});
    }
    mark_device(r);
  }

  void mark_device(const RectF& r) {
    const RectF grown{r.left - 2.0f, r.top - 2.0f, r.right + 2.0f, r.bottom + 2.0f};
    dirty_rect = dirty ? union_rect(dirty_rect, grown) : grown;
    dirty = true;
  }

  void mark_all() {
    if (!session_target) return;
    mark_device({0.0f, 0.0f, static_cast<float>(session_target->pixel_width()),
                 static_cast<float>(session_target->pixel_height())});
  }

  /// Switches a GPU target's session to read-modify-write: its current pixels under what was drawn so far.
  void need_destination() {
    if (replace || !gpu_target) return;
    replace = true;
    auto rt = session_target->render_target().lock();
    if (!rt || !rt->color()->gl()->on_gl_thread()) return;
    const GLuint fbo = rt->ensure();
    if (fbo == 0) return;
    auto pixels = read_framebuffer(fbo, 0, 0, rt->width(), rt->height());
    cairo_surface_t* below =
        cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(rt->width()),
                                            static_cast<int>(rt->height()), static_cast<int>(rt->width() * 4));
    cairo_surface_t* top = surface;
    cairo_t* c = cairo_create(top);
    cairo_set_operator(c, CAIRO_OPERATOR_DEST_OVER);
    cairo_set_source_surface(c, below, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(below);
    mark_all();
  }

  /// Composites what was drawn on a GPU target into it (GL thread).
  void flush() {
    if (!cr || !gpu_target || !dirty) {
      dirty = false;
      return;
    }
    dirty = false;
    cairo_surface_flush(surface);
    auto rt = session_target->render_target().lock();
    if (!rt) return;
    if (!rt->color()->gl()->on_gl_thread() || !pipeline) {
      error = Error(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは描画できません。");
      return;
    }
    const auto w = static_cast<std::int32_t>(rt->width());
    const auto h = static_cast<std::int32_t>(rt->height());
    const std::int32_t x0 = std::clamp(static_cast<std::int32_t>(std::floor(dirty_rect.left)), 0, w);
    const std::int32_t y0 = std::clamp(static_cast<std::int32_t>(std::floor(dirty_rect.top)), 0, h);
    const std::int32_t x1 = std::clamp(static_cast<std::int32_t>(std::ceil(dirty_rect.right)), 0, w);
    const std::int32_t y1 = std::clamp(static_cast<std::int32_t>(std::ceil(dirty_rect.bottom)), 0, h);
    if (x1 <= x0 || y1 <= y0) return;
    if (pipeline->ensure().has_value() == false) return;
    const GLuint fbo = rt->ensure();
    if (fbo == 0) return;
    rt->color()->forget_contents();
    if (upload_texture == 0 || upload_w != static_cast<std::uint32_t>(w) || upload_h != static_cast<std::uint32_t>(h)) {
      if (upload_texture != 0) glDeleteTextures(1, &upload_texture);
      glGenTextures(1, &upload_texture);
      glBindTexture(GL_TEXTURE_2D, upload_texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      // Stored in upload order (see the textures' own uploads).
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      upload_w = static_cast<std::uint32_t>(w);
      upload_h = static_cast<std::uint32_t>(h);
    }
    glBindTexture(GL_TEXTURE_2D, upload_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(surface) / 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t offset =
        static_cast<std::size_t>(y0) * static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) +
        static_cast<std::size_t>(x0) * 4;
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, GL_BGRA, GL_UNSIGNED_BYTE, data + offset);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    GLint previous_fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    draw_fullscreen_texture(*pipeline, upload_texture, !replace, false);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_fbo));
    // What was composited is now part of the target.
    if (!replace) {
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_reset_clip(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }

  void push_layer(const LayerParameters& params) {
    cairo_save(cr);
    const RectF& b = params.content_bounds;
    if (b.right - b.left < 1e30f) {
      cairo_new_path(cr);
      cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
      cairo_clip(cr);
    }
    cairo_push_group(cr);
    layers.push_back(params);
  }

  void pop_layer() {
    if (layers.empty()) return;
    LayerParameters params = std::move(layers.back());
    layers.pop_back();
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const float opacity = std::clamp(params.opacity, 0.0f, 1.0f);
    if (params.geometric_mask) {
      cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
      cairo_set_antialias(
          cr, params.mask_antialias_mode == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
      const cairo_matrix_t m = to_cairo(params.mask_transform);
      cairo_transform(cr, &m);
      paint_coverage(cr, *params.geometric_mask);
      cairo_pattern_t* mask = cairo_pop_group(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, content);
      cairo_mask(cr, mask);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, opacity);
      cairo_pattern_destroy(mask);
    } else {
      cairo_set_source(cr, content);
      cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
    cairo_pattern_destroy(content);
    cairo_restore(cr);
  }

  void fill(const Geometry& g, const Brush& brush, double x1, double y1, double x2, double y2) {
    cairo_pattern_t* p = pattern_of(brush);
    cairo_set_source(cr, p);
    if (has_combined(g)) {
      cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      paint_coverage(cr, g);
      cairo_pattern_t* mask = cairo_pop_group(cr);
      cairo_set_source(cr, p);
      cairo_mask(cr, mask);
      cairo_pattern_destroy(mask);
    } else {
      cairo_new_path(cr);
      append_path(cr, g, true);
      cairo_set_fill_rule(cr, fill_rule_of(g));
      cairo_fill(cr);
    }
    cairo_pattern_destroy(p);
    mark_user(x1, y1, x2, y2);
  }

  void stroke(const Brush& brush, float width, const StrokeStyle* style) {
    set_stroke(cr, width, style);
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    cairo_pattern_t* p = pattern_of(brush);
    cairo_set_source(cr, p);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
    mark_user(x1, y1, x2, y2);
  }
};

Canvas::Canvas() : state_(std::make_unique<CanvasState>()) {}

Canvas::~Canvas() {
  if (state_->upload_texture != 0 && state_->pipeline) {
    state_->pipeline->gl()->release(GlDevice::Kind::Texture, state_->upload_texture);
  }
}

void Canvas::attach_pipeline(std::shared_ptr<GpuPipeline> pipeline) { state_->pipeline = std::move(pipeline); }

void Canvas::set_target(std::shared_ptr<CanvasBitmap> target) { state_->target = std::move(target); }
std::shared_ptr<CanvasBitmap> Canvas::get_target() const { return state_->target; }
void Canvas::set_transform(const Matrix3x2F& m) { state_->transform = m; }
Matrix3x2F Canvas::get_transform() const { return state_->transform; }
void Canvas::set_primitive_blend(PrimitiveBlend blend) { state_->blend = blend; }
PrimitiveBlend Canvas::get_primitive_blend() const { return state_->blend; }
void Canvas::set_antialias_mode(AntialiasMode mode) { state_->antialias = mode; }
AntialiasMode Canvas::get_antialias_mode() const { return state_->antialias; }
SizeF Canvas::get_dpi() const { return state_->target ? state_->target->dpi() : SizeF{96.0f, 96.0f}; }
bool Canvas::is_drawing() const { return state_->drawing; }

void Canvas::begin_draw() {
  state_->drawing = true;
  state_->error.reset();
}

Result<void> Canvas::end_draw(std::uint64_t* tag1, std::uint64_t* tag2) {
  if (tag1) *tag1 = 0;
  if (tag2) *tag2 = 0;
  // D2DERR_WRONG_STATE
  if (!state_->drawing) return fail(static_cast<HRESULT>(0x88990001u), "描画が開始されていません。");
  state_->flush();
  state_->end_session();
  state_->drawing = false;
  if (state_->error) {
    Error e = std::move(*state_->error);
    state_->error.reset();
    return fail(std::move(e));
  }
  return {};
}

Result<std::shared_ptr<SolidColorBrush>> Canvas::create_solid_color_brush(ColorF color) const {
  auto b = std::make_shared<Brush>();
  b->kind = Brush::Kind::Solid;
  b->color = color;
  return b;
}

Result<std::shared_ptr<RadialGradientBrush>> Canvas::create_radial_gradient_brush(Point2F center, Point2F origin_offset,
                                                                                  float radius_x, float radius_y,
                                                                                  std::vector<GradientStop> stops,
                                                                                  ExtendMode extend) const {
  auto b = std::make_shared<Brush>();
  b->kind = Brush::Kind::RadialGradient;
  b->center = center;
  b->gradient_origin_offset = origin_offset;
  b->radius_x = radius_x;
  b->radius_y = radius_y;
  b->stops = std::move(stops);
  b->extend_mode = extend;
  return b;
}

void Canvas::clear(std::optional<ColorF> color) {
  cairo_t* cr = state_->context();
  if (!cr) return;
  state_->need_destination();
  const ColorF c = color.value_or(ColorF{0, 0, 0, 0});
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  cairo_paint(cr);
  cairo_restore(cr);
  state_->mark_all();
}

void Canvas::fill_rectangle(const RectF& rect, const Brush& brush) {
  if (!state_->context()) return;
  const RectangleGeometry g(rect);
  state_->fill(g, brush, rect.left, rect.top, rect.right, rect.bottom);
}

void Canvas::draw_rectangle(const RectF& rect, const Brush& brush, float stroke_width, const StrokeStyle* style) {
  cairo_t* cr = state_->context();
  if (!cr) return;
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  state_->stroke(brush, stroke_width, style);
}

void Canvas::fill_ellipse(const Ellipse& ellipse, const Brush& brush) {
  if (!state_->context()) return;
  const EllipseGeometry g(ellipse);
  const RectF b = g.bounds();
  state_->fill(g, brush, b.left, b.top, b.right, b.bottom);
}

void Canvas::draw_ellipse(const Ellipse& ellipse, const Brush& brush, float stroke_width, const StrokeStyle* style) {
  cairo_t* cr = state_->context();
  if (!cr) return;
  cairo_new_path(cr);
  append_path(cr, EllipseGeometry(ellipse), false);
  state_->stroke(brush, stroke_width, style);
}

void Canvas::draw_line(Point2F p0, Point2F p1, const Brush& brush, float stroke_width, const StrokeStyle* style) {
  cairo_t* cr = state_->context();
  if (!cr) return;
  cairo_new_path(cr);
  cairo_move_to(cr, p0.x, p0.y);
  cairo_line_to(cr, p1.x, p1.y);
  state_->stroke(brush, stroke_width, style);
}

void Canvas::fill_geometry(const Geometry& geometry, const Brush& brush, const Brush* opacity_brush) {
  if (!state_->context()) return;
  Brush b = brush;
  // An opacity brush scales by its (uniform) alpha; gradients as opacity masks are not used by the program.
  if (opacity_brush) b.opacity *= opacity_brush->color.a * opacity_brush->opacity;
  const RectF r = geometry.bounds();
  state_->fill(geometry, b, r.left, r.top, r.right, r.bottom);
}

void Canvas::draw_geometry(const Geometry& geometry, const Brush& brush, float stroke_width, const StrokeStyle* style) {
  cairo_t* cr = state_->context();
  if (!cr) return;
  cairo_new_path(cr);
  append_path(cr, geometry, false);
  state_->stroke(brush, stroke_width, style);
}

void Canvas::draw_bitmap(const CanvasBitmap& bitmap, std::optional<RectF> destination, float opacity,
                         InterpolationMode mode, std::optional<RectF> source,
                         const std::array<float, 16>* perspective_transform) {
  cairo_t* cr = state_->context();
  if (!cr || !bitmap.is_image() || bitmap.pixel_width() == 0 || bitmap.pixel_height() == 0) return;
  const SizeF size = bitmap.size();
  const RectF src = source.value_or(RectF{0.0f, 0.0f, size.width, size.height});
  const RectF dst = destination.value_or(RectF{0.0f, 0.0f, src.right - src.left, src.bottom - src.top});
  const double px = bitmap.dpi().width / 96.0;
  const double py = bitmap.dpi().height / 96.0;
  const double sw = (src.right - src.left) * px;
  const double sh = (src.bottom - src.top) * py;
  if (sw == 0.0 || sh == 0.0) return;
  if (perspective_transform) {
    const Homography h = Homography::of(*perspective_transform);
    if (!h.is_affine()) {
      const auto painted = draw_projected(cr, state_->surface, bitmap, dst, src, {px, py}, h, opacity, mode);
      if (painted && state_->gpu_target) state_->mark_device(*painted);
      return;
    }
  }
  auto& pixels = const_cast<CanvasBitmap&>(bitmap).pixels_mut();
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      pixels.data(), bitmap.ignore_alpha() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
      static_cast<int>(bitmap.pixel_width()), static_cast<int>(bitmap.pixel_height()),
      static_cast<int>(bitmap.pixel_width() * 4));
  cairo_save(cr);
  if (perspective_transform) {
    const auto& p = *perspective_transform;
    cairo_matrix_t m;
    cairo_matrix_init(&m, p[0], p[1], p[4], p[5], p[12], p[13]);
    cairo_transform(cr, &m);
  }
  cairo_new_path(cr);
  cairo_rectangle(cr, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top);
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, (dst.right - dst.left) / sw, (dst.bottom - dst.top) / sh);
  cairo_set_source_surface(cr, image, -src.left * px, -src.top * py);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern,
                           mode == InterpolationMode::NearestNeighbor ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0f, 1.0f));
  cairo_restore(cr);
  cairo_surface_destroy(image);
  state_->mark_user(x1, y1, x2, y2);
}

void Canvas::push_layer(const LayerParameters& params) {
  if (!state_->context()) return;
  state_->push_layer(params);
}

void Canvas::pop_layer() {
  if (!state_->cr) return;
  state_->pop_layer();
}

void Canvas::with_native(const std::function<void(void* native_context)>& op) {
  cairo_t* cr = state_->context();
  if (!cr) return;
  cairo_save(cr);
  op(cr);
  cairo_restore(cr);
  state_->mark_all();
}

}  // namespace vxk::graphics
