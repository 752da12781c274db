#pragma once
// Copies the current back buffer into a new, opaque Bitmap (for the transitions to draw behind their fades).
#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/bitmap.hpp>

namespace vxk::graphics {

class GraphicsSystem;

/// Runs on the GL thread under the caller's read lock of the graphics system. The copy is opaque (alpha
/// ignored), sized in device-independent pixels at the canvas's DPI, drawn with linear interpolation and
/// rounded to pixels.
Result<Bitmap> capture_screen(const GraphicsSystem& graphics);

}  // namespace vxk::graphics
