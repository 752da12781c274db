#pragma once
// Filled shapes drawn on the GPU: the union of rings (annuli or discs) and one polygon, filled at once with a
// solid colour or an elliptical radial gradient. Each pixel's coverage comes from its distance to the exact
// outline, so edges stay antialiased at any scale, and each pixel is blended once however the parts of a shape
// overlap (one fill of the union, as a winding fill of all the parts gives). Gradients are interpolated in
// linear light. The work per pixel runs on the GPU; the frame thread sorts a shape's area into boxes wholly inside,
// on the edge and wholly outside its outline, so that only the edge pays for the distance and nothing is drawn
// outside (a software rasteriser fills full-screen shapes in time that way).
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/canvas.hpp>
#include <vxk/src/graphics/device.hpp>

namespace vxk::graphics {

class GraphicsSystem;
class RenderTargetTexture2D;

/// The area between two circles about `centre`; a disc when `inner` is 0.
struct Ring {
  Point2F centre;
  float inner = 0.0f;
  float outer = 0.0f;
};

/// A shape in its own coordinates (y down): the union of its rings and its polygon.
struct ShapeOutline {
  static constexpr std::size_t kMaxRings = 8;
  static constexpr std::size_t kMaxVertices = 16;

  std::vector<Ring> rings;
  /// A closed polygon that does not cross itself; fewer than three vertices: none.
  std::vector<Point2F> polygon;

  /// The signed distance from `p` to the outline, negative inside, in the shape's units: what the GPU
  /// evaluates at every pixel centre.
  float distance(Point2F p) const;
  bool contains(Point2F p) const { return distance(p) < 0.0f; }
  RectF bounds() const;
};

/// An elliptical radial gradient in target pixels: `inner` at the centre, turning into `outer` at the radii.
struct RadialFill {
  Point2F centre;
  float radius_x = 0.0f;
  float radius_y = 0.0f;
  ColorF inner;
  ColorF outer;
};

struct ShapeFill {
  const ShapeOutline* outline = nullptr;
  /// The shape's own coordinates → target pixels (y down): a rotation, a uniform scale and a translation.
  Matrix3x2F transform;
  /// The fill (straight alpha), unless `gradient` is given.
  ColorF color;
  std::optional<RadialFill> gradient;
  float opacity = 1.0f;
};

/// The GL program that fills shapes for one graphics system; made at the first fill, released with the painter.
class ShapePainter {
 public:
  explicit ShapePainter(const GraphicsSystem& graphics);
  ~ShapePainter();
  ShapePainter(const ShapePainter&) = delete;
  ShapePainter& operator=(const ShapePainter&) = delete;

  /// Fills the shapes in order into `target`, each over the part of the target its outline covers (GL thread,
  /// the graphics system read-locked by the caller). Shapes without an outline, or of zero scale, are skipped.
  Result<void> fill(const GraphicsSystem& graphics, const RenderTargetTexture2D& target,
                    std::span<const ShapeFill> shapes);
  /// Has the renderer build its code for filling into `target` now, touching no pixel, so that the first fill does
  /// not wait for it (a software renderer compiles for a few hundred milliseconds). Once; the same lock as `fill`.
  Result<void> prepare(const GraphicsSystem& graphics, const RenderTargetTexture2D& target);

 private:
  struct Program;
  template <class Body>
  Result<void> with_fill_state(const GraphicsSystem& graphics, const RenderTargetTexture2D& target, Body&& body);
  std::unique_ptr<Program> program_;
};

}  // namespace vxk::graphics
