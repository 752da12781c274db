#pragma once
// The 2D canvas: immediate-mode vector drawing (rectangles, ellipses, path geometries, their groups,
// transforms and exclusions; solid and radial-gradient brushes; bitmaps; layers with a geometric mask) into
// a target bitmap. Drawing happens between `begin_draw` and `end_draw`; `end_draw` composites the result
// into the target (a render target's pixels on the GPU, or a CPU image) in draw order with the quads drawn
// before it. Colours are straight RGBA floats; targets hold premultiplied BGRA. The shapes are in
// canvas_geometry.hpp, the brushes in canvas_brush.hpp, the bitmaps in canvas_bitmap.hpp.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/canvas_bitmap.hpp>
#include <vxk/src/graphics/canvas_brush.hpp>
#include <vxk/src/graphics/canvas_geometry.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/math/affine_2d.hpp>
#include <vxk/src/math/matrix.hpp>

namespace vxk::graphics {

class GpuPipeline;
class CanvasState;

enum class AntialiasMode : std::uint8_t { PerPrimitive = 0, Aliased = 1 };
enum class PrimitiveBlend : std::uint8_t { SourceOver = 0, Copy = 1, Min = 2, Add = 3, Max = 4 };
/// Parameters of a layer: drawing inside it is clipped to the content bounds and the geometric mask and
/// composited with the opacity when the layer is popped.
struct LayerParameters {
  RectF content_bounds{-3.402823466e+38f, -3.402823466e+38f, 3.402823466e+38f, 3.402823466e+38f};
  GeometryPtr geometric_mask;
  AntialiasMode mask_antialias_mode = AntialiasMode::PerPrimitive;
  Matrix3x2F mask_transform;
  float opacity = 1.0f;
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
