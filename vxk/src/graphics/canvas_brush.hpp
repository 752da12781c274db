#pragma once
// What the canvas paints with: colours, brushes (solid or radial gradient) and stroke styles.
#include <cstdint>
#include <vector>

#include <vxk/src/graphics/canvas_geometry.hpp>

namespace vxk::graphics {

struct ColorF {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend bool operator==(const ColorF&, const ColorF&) = default;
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

}  // namespace vxk::graphics
