#pragma once
// vxk-private: the canvas's shapes and brushes as Cairo paths, coverage and patterns.
#include <cairo.h>

#include <vxk/src/graphics/canvas_brush.hpp>
#include <vxk/src/graphics/canvas_geometry.hpp>

namespace vxk::graphics {

/// The matrix in Cairo's form.
cairo_matrix_t to_cairo(const Matrix3x2F& m);

/// Whether `g` holds a combined geometry (which is painted as a mask).
bool has_combined(const Geometry& g);

/// The fill rule a geometry asks for.
cairo_fill_rule_t fill_rule_of(const Geometry& g);

/// Appends the outline of `g` to the current path. `for_fill` leaves out hollow figures. Combined geometries
/// contribute both operands' outlines (used for strokes only).
void append_path(cairo_t* cr, const Geometry& g, bool for_fill);

/// Paints the coverage of `g` (opaque where inside) into the current group with the current operator.
void paint_coverage(cairo_t* cr, const Geometry& g);

/// A new Cairo pattern for the brush (the caller destroys it).
cairo_pattern_t* pattern_of(const Brush& b);

/// Sets the line width, caps, joins and miter limit of a stroke.
void set_stroke(cairo_t* cr, float width, const StrokeStyle* style);

}  // namespace vxk::graphics
