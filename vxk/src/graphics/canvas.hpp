#pragma once
// The 2D canvas: immediate-mode vector drawing (rectangles, ellipses, path geometries, their groups,
// transforms and exclusions; solid and radial-gradient brushes; bitmaps; layers with a geometric mask) into
// a target bitmap. Drawing happens between `begin_draw` and `end_draw`; `end_draw` composites the result
// into the target (a render target's pixels on the GPU, or a CPU image) in draw order with the quads drawn
// before it. Colours are straight RGBA floats; targets hold premultiplied BGRA.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/math/affine_2d.hpp>
#include <vxk/src/math/matrix.hpp>

namespace vxk::graphics {

class GpuRenderTarget;
class GpuTexture;
class GpuPipeline;
class CanvasState;

struct ColorF {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend bool operator==(const ColorF&, const ColorF&) = default;
};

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
enum class AntialiasMode : std::uint8_t { PerPrimitive = 0, Aliased = 1 };
enum class PrimitiveBlend : std::uint8_t { SourceOver = 0, Copy = 1, Min = 2, Add = 3, Max = 4 };
enum class InterpolationMode : std::uint8_t {
  NearestNeighbor = 0,
  Linear = 1,
  Cubic = 2,
  MultiSampleLinear = 3,
  Anisotropic = 4,
  HighQualityCubic = 5,
};
enum class CapStyle : std::uint8_t { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class LineJoin : std::uint8_t { Miter = 0, Bevel = 1, Round = 2, MiterOrBevel = 3 };
enum class ExtendMode : std::uint8_t { Clamp = 0, Wrap = 1, Mirror = 2 };

struct StrokeStyle {
  CapStyle start_cap = CapStyle::Flat;
  CapStyle end_cap = CapStyle::Flat;
  LineJoin line_join = LineJoin::Miter;
  float miter_limit = 10.0f;
};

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

struct GradientStop {
  float position = 0.0f;
  ColorF color;
};

/// A brush: a solid colour or a radial gradient, with an opacity and a transform (gradients only).
class Brush {
 public:
  enum class Kind : std::uint8_t { Solid, RadialGradient };
  Kind kind = Kind::Solid;
  ColorF color;
  float opacity = 1.0f;
  Matrix3x2F transform;
  /// Radial gradient: ellipse centre, offset of the gradient origin from it, radii, stops, extend mode.
  Point2F center;
  Point2F gradient_origin_offset;
  float radius_x = 0.0f;
  float radius_y = 0.0f;
  std::vector<GradientStop> stops;
  ExtendMode extend_mode = ExtendMode::Clamp;

  void set_color(ColorF c) { color = c; }
  void set_opacity(float o) { opacity = o; }
};
using SolidColorBrush = Brush;
using RadialGradientBrush = Brush;

/// Parameters of a layer: drawing inside it is clipped to the content bounds and the geometric mask and
/// composited with the opacity when the layer is popped.
struct LayerParameters {
  RectF content_bounds{-3.402823466e+38f, -3.402823466e+38f, 3.402823466e+38f, 3.402823466e+38f};
  GeometryPtr geometric_mask;
  AntialiasMode mask_antialias_mode = AntialiasMode::PerPrimitive;
  Matrix3x2F mask_transform;
  float opacity = 1.0f;
};

/// A bitmap of the canvas: a drawing target over a render target's pixels, or a CPU image that can be drawn.
class CanvasBitmap {
 public:
  /// A target over a GPU render target (what `RenderTargetTexture2D::bitmap` holds). Cannot be drawn.
  static std::shared_ptr<CanvasBitmap> for_render_target(std::weak_ptr<GpuRenderTarget> target, SizeF size, SizeF dpi);
  /// A CPU image of premultiplied BGRA pixels (`ignore_alpha`: drawn as opaque). Can be drawn and be a target.
  static std::shared_ptr<CanvasBitmap> from_pixels(std::uint32_t width, std::uint32_t height,
                                                   std::vector<std::uint8_t> bgra, bool ignore_alpha, SizeF dpi);
  /// A transparent CPU image.
  static std::shared_ptr<CanvasBitmap> create_image(std::uint32_t width, std::uint32_t height);

  /// Size in device-independent pixels (pixels × 96 ÷ DPI).
  SizeF size() const noexcept { return size_; }
  std::uint32_t pixel_width() const noexcept { return pixel_width_; }
  std::uint32_t pixel_height() const noexcept { return pixel_height_; }
  SizeF dpi() const noexcept { return dpi_; }
  bool is_image() const noexcept { return render_target_.expired() && !pixels_.empty(); }
  bool ignore_alpha() const noexcept { return ignore_alpha_; }
  /// The image pixels (premultiplied BGRA, top row first; empty for a render-target bitmap).
  const std::vector<std::uint8_t>& pixels() const noexcept { return pixels_; }
  std::vector<std::uint8_t>& pixels_mut() noexcept { return pixels_; }
  const std::weak_ptr<GpuRenderTarget>& render_target() const noexcept { return render_target_; }

 private:
  std::weak_ptr<GpuRenderTarget> render_target_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t pixel_width_ = 0;
  std::uint32_t pixel_height_ = 0;
  SizeF size_;
  SizeF dpi_{96.0f, 96.0f};
  bool ignore_alpha_ = false;
};

/// The drawing context. Used on the GL thread for render targets; image targets work on any thread.
/// Not thread-safe: one thread draws at a time (the frame thread, under the graphics system's read lock).
class Canvas {
 public:
  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void set_target(std::shared_ptr<CanvasBitmap> target);
  std::shared_ptr<CanvasBitmap> get_target() const;
  void set_transform(const Matrix3x2F& m);
  Matrix3x2F get_transform() const;
  void set_primitive_blend(PrimitiveBlend blend);
  PrimitiveBlend get_primitive_blend() const;
  void set_antialias_mode(AntialiasMode mode);
  AntialiasMode get_antialias_mode() const;
  SizeF get_dpi() const;

  void begin_draw();
  /// Composites what was drawn into the target. Reports a drawing error (with its two tags, always 0 here).
  Result<void> end_draw(std::uint64_t* tag1 = nullptr, std::uint64_t* tag2 = nullptr);
  bool is_drawing() const;

  Result<std::shared_ptr<SolidColorBrush>> create_solid_color_brush(ColorF color) const;
  Result<std::shared_ptr<RadialGradientBrush>> create_radial_gradient_brush(
      Point2F center, Point2F origin_offset, float radius_x, float radius_y, std::vector<GradientStop> stops,
      ExtendMode extend = ExtendMode::Clamp) const;

  /// Fills the whole target (ignoring transform and layers' opacity) with `color`; none = transparent.
  void clear(std::optional<ColorF> color = {});
  void fill_rectangle(const RectF& rect, const Brush& brush);
  void draw_rectangle(const RectF& rect, const Brush& brush, float stroke_width = 1.0f,
                      const StrokeStyle* style = nullptr);
  void fill_ellipse(const Ellipse& ellipse, const Brush& brush);
  void draw_ellipse(const Ellipse& ellipse, const Brush& brush, float stroke_width = 1.0f,
                    const StrokeStyle* style = nullptr);
  void draw_line(Point2F p0, Point2F p1, const Brush& brush, float stroke_width = 1.0f,
                 const StrokeStyle* style = nullptr);
  void fill_geometry(const Geometry& geometry, const Brush& brush, const Brush* opacity_brush = nullptr);
  void draw_geometry(const Geometry& geometry, const Brush& brush, float stroke_width = 1.0f,
                     const StrokeStyle* style = nullptr);
  /// Draws `source` (none: the whole bitmap) of an image bitmap into `destination` (none: at the origin at
  /// its size). The perspective transform (4×4, row vectors) places the destination's points (x, y, 0, 1) and
  /// projects them (x / w, y / w) before the canvas's own transform.
  void draw_bitmap(const CanvasBitmap& bitmap, std::optional<RectF> destination = {}, float opacity = 1.0f,
                   InterpolationMode mode = InterpolationMode::Linear, std::optional<RectF> source = {},
                   const std::array<float, 16>* perspective_transform = nullptr);
  void push_layer(const LayerParameters& params);
  void pop_layer();

  /// Runs `op` with the canvas's native drawing state (vxk's text layer uses it); the target is marked as
  /// drawn wherever `op` may have drawn.
  void with_native(const std::function<void(void* native_context)>& op);

  /// Lets `end_draw` composite into GPU render targets (the graphics system's canvas has it).
  void attach_pipeline(std::shared_ptr<GpuPipeline> pipeline);

 private:
  std::unique_ptr<CanvasState> state_;
};

}  // namespace vxk::graphics
