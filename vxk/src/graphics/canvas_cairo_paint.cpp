/*
 * Turns geometries, brushes and stroke styles into calls on a Cairo context supplied by the
 * caller. Shapes take one of two recursive routes: `append_path` adds outlines to the current
 * path, while `paint_coverage` fills them as masks. Plain shapes reach the mask as one path with
 * one fill rule; combined geometries are painted operand by operand with Cairo's compositing
 * operators. Nested transforms are applied to the context between a save and a restore, so they
 * multiply on the way down and are undone on the way up.
 */
#include "graphics/canvas_cairo_paint.hpp"

#include <algorithm>
#include <cmath>

namespace vxk::graphics {

// Both sides use the same row-vector layout, so the six values go over in order, without a
// transpose.
cairo_matrix_t to_cairo(const Matrix3x2F& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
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
    // The children of a group are flattened into one path, so the group's mode decides where they
    // overlap and their own modes have no effect there.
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
          // Hollow figures are listed by the index of their Move, so the choice is made at a Move
          // and holds until the next one. With Moves at 0 and 5 and only 5 listed, a fill keeps
          // segments 0 to 4 and drops the rest; a stroke keeps them all.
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
      // A zero radius would make the scale below singular and put the Cairo context into an error
      // state, so an empty ellipse adds nothing.
      if (e.radius_x <= 0.0f || e.radius_y <= 0.0f) return;
      // Without a new sub-path, `cairo_arc` would join the previous current point to the start of
      // the arc with a line.
      cairo_new_sub_path(cr);
      cairo_save(cr);
      cairo_translate(cr, e.point.x, e.point.y);
      cairo_scale(cr, e.radius_x, e.radius_y);
      cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
      // The path is not part of the saved state, so the arc keeps its scaled shape, while a later
      // stroke is not widened by the radii.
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
    // The first operand must be down before the second, whose operator works on what is already
    // there. With the first covering x 0 to 10 and the second 5 to 15, Union leaves 0 to 15,
    // Intersect 5 to 10, Xor 0 to 5 and 10 to 15, and Exclude 0 to 5.
    if (c.first) paint_coverage(cr, *c.first);
    if (!c.second) return;
    cairo_save(cr);
    switch (c.mode) {
      case CombineMode::Union: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
      // DEST_IN also clears what lies outside the second shape, which is what makes this an
      // intersection.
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
  // A mask cannot be part of a path, so such a group is painted child by child. Other groups go on
  // to the single path below, where the fill rule sees all children at once.
  if (g.kind() == Geometry::Kind::Group && has_combined(g)) {
    for (const auto& c : static_cast<const GeometryGroup&>(g).children) {
      if (c) paint_coverage(cr, *c);
    }
    return;
  }
  // Drops any path left on the context, which would otherwise be filled along with this shape.
  cairo_new_path(cr);
  append_path(cr, g, true);
  cairo_set_fill_rule(cr, fill_rule_of(g));
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
}

cairo_pattern_t* pattern_of(const Brush& b) {
  // Opacity is folded into each alpha, as a pattern has no opacity of its own: alpha 0.5 at
  // opacity 0.5 gives 0.25.
  const float opacity = std::clamp(b.opacity, 0.0f, 1.0f);
  if (b.kind == Brush::Kind::Solid) {
    return cairo_pattern_create_rgba(b.color.r, b.color.g, b.color.b, b.color.a * opacity);
  }
  // A tiny radius stands in for zero, which would divide by zero here and make the matrix below
  // singular.
  const float rx = b.radius_x == 0.0f ? 1e-6f : b.radius_x;
  const float ry = b.radius_y == 0.0f ? 1e-6f : b.radius_y;
  // The gradient is laid out on a unit circle, so the origin offset is divided by the radii: an
  // offset of 10 with radius 40 becomes 0.25.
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
  // Cairo's pattern matrix maps user space to pattern space, hence the inverse. With centre (100,
  // 50), radii 40 and 20 and no brush transform, the user point (140, 50) maps to (1, 0), the rim.
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &m);
  return p;
}

void set_stroke(cairo_t* cr, float width, const StrokeStyle* style) {
  cairo_set_line_width(cr, width);
  const StrokeStyle s = style ? *style : StrokeStyle{};
  // Cairo has one cap setting for both ends of a line, and `start_cap` supplies it. It has no
  // triangle cap, so that one is drawn flat.
  switch (s.start_cap) {
    case CapStyle::Flat:
    case CapStyle::Triangle: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    case CapStyle::Square: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    case CapStyle::Round: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
  }
  switch (s.line_join) {
    case LineJoin::Miter:
    // Both map to Cairo's miter join, which itself turns into a bevel past the miter limit.
    case LineJoin::MiterOrBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    case LineJoin::Bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case LineJoin::Round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
  }
  cairo_set_miter_limit(cr, std::max(1.0f, s.miter_limit));
}

}  // namespace vxk::graphics
