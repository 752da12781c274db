#pragma once
// The canvas's geometry model: affine matrices, the immutable shapes (path, rectangle, ellipse, transformed,
// group, combined) with their bounds, the sink that builds a path, and the factory that makes them.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device_types.hpp>
#include <vxk/src/math/affine_2d.hpp>

namespace vxk::graphics {

using math::Point2F;

/// A 2D affine matrix (row-vector convention): (x, y) → (x·m11 + y·m21 + dx, x·m12 + y·m22 + dy).
struct Matrix3x2F {
  float m11 = 1.0f, m12 = 0.0f;
  float m21 = 0.0f, m22 = 1.0f;
  float dx = 0.0f, dy = 0.0f;

  static Matrix3x2F identity() { return {}; }
  static Matrix3x2F translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Matrix3x2F scale(float sx, float sy, Point2F center = {});
  /// Clockwise on screen (y down) by `degrees` about `center`.
  static Matrix3x2F rotation(float degrees, Point2F center = {});
  Point2F transform_point(Point2F p) const;
  /// a · b: first a, then b.
  friend Matrix3x2F operator*(const Matrix3x2F& a, const Matrix3x2F& b);
  friend bool operator==(const Matrix3x2F&, const Matrix3x2F&) = default;
};

struct Ellipse {
  Point2F point;
  float radius_x = 0.0f;
  float radius_y = 0.0f;
};

enum class FillMode : std::uint8_t { Alternate = 0, Winding = 1 };
enum class FigureBegin : std::uint8_t { Filled = 0, Hollow = 1 };
enum class FigureEnd : std::uint8_t { Open = 0, Closed = 1 };
enum class CombineMode : std::uint8_t { Union = 0, Intersect = 1, Xor = 2, Exclude = 3 };
class Geometry;
using GeometryPtr = std::shared_ptr<const Geometry>;

/// Builds the figures of a path geometry.
class GeometrySink {
 public:
  void set_fill_mode(FillMode mode);
  void begin_figure(Point2F start, FigureBegin begin);
  void add_line(Point2F p);
  void add_lines(std::span<const Point2F> points);
  /// A cubic Bézier from the current point.
  void add_bezier(Point2F c1, Point2F c2, Point2F end);
  void end_figure(FigureEnd end);
  /// Ends building; the geometry is complete.
  Result<void> close();

 private:
  friend class PathGeometry;
  explicit GeometrySink(class PathGeometry* owner) : owner_(owner) {}
  class PathGeometry* owner_;
};

/// An immutable shape (a path geometry is immutable once its sink is closed).
class Geometry {
 public:
  enum class Kind : std::uint8_t { Path, Rectangle, Ellipse, Transformed, Group, Combined };

  struct Segment {
    enum class Type : std::uint8_t { Move, Line, Bezier, Close } type;
    Point2F p[3];
  };

  virtual ~Geometry() = default;
  Kind kind() const noexcept { return kind_; }
  /// The bounding box of the shape (before any drawing transform).
  virtual RectF bounds() const = 0;

 protected:
  explicit Geometry(Kind kind) : kind_(kind) {}

 private:
  Kind kind_;
};

class PathGeometry final : public Geometry {
 public:
  PathGeometry() : Geometry(Kind::Path) {}
  /// The sink that writes this geometry's figures (once).
  Result<GeometrySink> open();
  RectF bounds() const override;

  FillMode fill_mode = FillMode::Alternate;
  std::vector<Segment> segments;
  /// The figures that are hollow (drawn, never filled): indices of their Move segments.
  std::vector<std::size_t> hollow_figures;
  bool opened = false;
  bool closed = false;
};

class RectangleGeometry final : public Geometry {
 public:
  explicit RectangleGeometry(RectF r) : Geometry(Kind::Rectangle), rect(r) {}
  RectF bounds() const override { return rect; }
  RectF rect;
};

class EllipseGeometry final : public Geometry {
 public:
  explicit EllipseGeometry(Ellipse e) : Geometry(Kind::Ellipse), ellipse(e) {}
  RectF bounds() const override;
  Ellipse ellipse;
};

class TransformedGeometry final : public Geometry {
 public:
  TransformedGeometry(GeometryPtr s, Matrix3x2F m) : Geometry(Kind::Transformed), source(std::move(s)), transform(m) {}
  RectF bounds() const override;
  GeometryPtr source;
  Matrix3x2F transform;
};

class GeometryGroup final : public Geometry {
 public:
  GeometryGroup(FillMode mode, std::vector<GeometryPtr> c)
      : Geometry(Kind::Group), fill_mode(mode), children(std::move(c)) {}
  RectF bounds() const override;
  FillMode fill_mode;
  std::vector<GeometryPtr> children;
};

/// `first` combined with `second` (Exclude: first minus second). Drawn as a mask, so it fills correctly;
/// its outline is the outline of both shapes clipped to the result.
class CombinedGeometry final : public Geometry {
 public:
  CombinedGeometry(GeometryPtr a, GeometryPtr b, CombineMode m, Matrix3x2F t)
      : Geometry(Kind::Combined), first(std::move(a)), second(std::move(b)), mode(m), second_transform(t) {}
  RectF bounds() const override;
  GeometryPtr first;
  GeometryPtr second;
  CombineMode mode;
  Matrix3x2F second_transform;
};

/// Creates geometries (stands where other code expects a factory; geometries are device-independent).
class Factory2D {
 public:
  Result<std::shared_ptr<PathGeometry>> create_path_geometry() const;
  Result<GeometryPtr> create_rectangle_geometry(RectF rect) const;
  Result<GeometryPtr> create_ellipse_geometry(Ellipse ellipse) const;
  Result<GeometryPtr> create_transformed_geometry(GeometryPtr source, const Matrix3x2F& transform) const;
  Result<GeometryPtr> create_geometry_group(FillMode fill_mode, std::vector<GeometryPtr> geometries) const;
  /// `first` combined with `second` (transformed by `second_transform` first).
  Result<GeometryPtr> combine(GeometryPtr first, GeometryPtr second, CombineMode mode,
                              const Matrix3x2F& second_transform = Matrix3x2F::identity()) const;
};

/// A closed, filled path (winding fill) through the first four points of `points`; fewer than four points
/// stop the program (every caller builds them with `Affine2D::from_rect`).
Result<std::shared_ptr<PathGeometry>> to_path_geometry(const math::Affine2D& points, const Factory2D* factory);

/// The smallest rectangle holding both.
RectF union_rect(const RectF& a, const RectF& b);

}  // namespace vxk::graphics
