#pragma once
// Bitmap: a canvas bitmap with its placement, drawn between a begin_draw and an end_draw of its own into the
// canvas's current target.
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/canvas.hpp>

namespace vxk::graphics {

class GraphicsSystem;

class Bitmap {
 public:
  using BeforeDraw = std::function<Result<void>()>;

  /// When present, the bitmap is drawn inside a layer with these parameters.
  std::optional<LayerParameters> layer;
  /// 4×4, row-vector convention: maps the destination's points (x, y, 0, 1), then projects them by w.
  std::array<float, 16> perspective_transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::shared_ptr<CanvasBitmap> bitmap;
  Point2F position;
  Point2F scale{1.0f, 1.0f};
  /// In device-independent pixels.
  SizeF size;
  BeforeDraw before_draw;
  /// Left, top, right, bottom; none = the whole bitmap.
  std::optional<RectF> source;
  float opacity = 1.0f;
  InterpolationMode interpolation_mode = InterpolationMode::Linear;
  PrimitiveBlend primitive_blend = PrimitiveBlend::SourceOver;
  /// Round the destination's edges to whole units (halves away from zero).
  bool round_to_pixels = false;

  /// Draws into the canvas's current target (none: the graphics system's canvas). The canvas's primitive
  /// blend is restored on every path.
  Result<void> draw(const GraphicsSystem& graphics, Canvas* canvas = nullptr);

  /// The destination rectangle for the current position, scale, source and rounding.
  RectF destination() const;
};

}  // namespace vxk::graphics
