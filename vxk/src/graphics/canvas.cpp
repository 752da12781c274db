/*
 * Draws shapes, bitmaps and layers through Cairo onto a target that is either an image in memory
 * or a GPU render target. The setters just store values; the first drawing call after begin_draw()
 * opens a session, and context() then applies the stored transform, blend and antialias mode
 * before each drawing. Image targets are drawn straight into their own pixels, whereas for GPU
 * targets Cairo paints a separate surface and records a dirty rectangle, which flush() composites
 * on the GL thread. end_draw() flushes, closes the session and reports an error recorded on the
 * way, since the drawing calls themselves return nothing.
 */
#include "graphics/canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "graphics/canvas_cairo_paint.hpp"
#include "graphics/canvas_gpu_composite.hpp"
#include "graphics/canvas_projection.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_pipeline.hpp"
#include "graphics/gpu_render_target.hpp"

namespace vxk::graphics {
namespace {

cairo_operator_t operator_of(PrimitiveBlend blend) {
  switch (blend) {
    case PrimitiveBlend::SourceOver: return CAIRO_OPERATOR_OVER;
    case PrimitiveBlend::Copy: return CAIRO_OPERATOR_SOURCE;
    case PrimitiveBlend::Min: return CAIRO_OPERATOR_DARKEN;
    case PrimitiveBlend::Add: return CAIRO_OPERATOR_ADD;
    case PrimitiveBlend::Max: return CAIRO_OPERATOR_LIGHTEN;
  }
  // Reached by a value outside the enumerators, which then draws as plain source-over.
  return CAIRO_OPERATOR_OVER;
}

}  // namespace

// Holds the stored drawing state and the Cairo session made from it. The session outlives single
// drawing calls but not end_draw() or a change of target, so surface and cr are null between
// drawings.
class CanvasState {
 public:
  // Frees the Cairo objects without flushing, so GPU drawing that never reached end_draw() is
  // dropped.
  ~CanvasState() { end_session(); }

  std::shared_ptr<CanvasBitmap> target;
  Matrix3x2F transform;
  PrimitiveBlend blend = PrimitiveBlend::SourceOver;
  AntialiasMode antialias = AntialiasMode::PerPrimitive;
  bool drawing = false;
  std::shared_ptr<GpuPipeline> pipeline;
  // Recorded by start_session() or flush() and kept until end_draw() returns it; a later error
  // replaces an earlier one.
  std::optional<Error> error;

  // The drawing session of the current target (made at its first drawing).
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // The target the open session was made for. It can differ from target after set_target(), and
  // its shared ownership keeps the pixels alive while an image surface points into them.
  std::shared_ptr<CanvasBitmap> session_target;
  bool gpu_target = false;
  // False: the surface holds just the new drawing, to be blended over the target. True: it also
  // holds the target's earlier pixels, so the result replaces them.
  bool replace = false;
  bool dirty = false;
  // Has a meaning only while dirty is true; the first mark after that overwrites it.
  RectF dirty_rect;
  // Parameters of the open layers, innermost last. Each one matches a cairo_save and a pushed
  // group on cr, so the two must be pushed and popped together.
  std::vector<LayerParameters> layers;
  CanvasGpuComposite composite;

  /// The Cairo context for drawing, set up with the current transform, blend and antialias mode; nullptr when
  /// there is nothing to draw on.
  cairo_t* context() {
    if (!drawing || !target) return nullptr;
    // A target changed in mid-drawing takes effect here: what was drawn for the old one is
    // composited first, because end_session() destroys its surface.
    if (session_target != target) {
      flush();
      end_session();
      if (!start_session()) return nullptr;
    }
    // Set anew on every call, so a changed transform applies to the next drawing and nothing left
    // on cr by an earlier one carries over.
    const cairo_matrix_t m = to_cairo(transform);
    cairo_set_matrix(cr, &m);
    cairo_set_operator(cr, operator_of(blend));
    cairo_set_antialias(cr, antialias == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    // Copy, Min, Add and Max depend on the pixels already there, and a GPU session starts from a
    // transparent surface, so the target's pixels must be brought in before the caller draws.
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
      // Cairo writes directly into the bitmap's buffer here, four bytes per pixel with no padding
      // between rows, which is why flush() has nothing to do for images.
      surface = cairo_image_surface_create_for_data(
          target->pixels_mut().data(), target->ignore_alpha() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h, w * 4);
    }
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      error = Error(hresult::E_OUTOFMEMORY, fmt::format("cairo_image_surface_create: {}",
                                                        cairo_status_to_string(cairo_surface_status(surface))));
      cairo_surface_destroy(surface);
      surface = nullptr;
      // Forgetting the target makes the next drawing call try again instead of taking this for an
      // open session with a null cr.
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

  // Open layers are popped first, while cr still exists to paint them. The bitmap is let go last
  // because an image surface points into its pixels. With no session open this does nothing, so it
  // may be called repeatedly.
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
    // Starts inverted, so the first union yields the first corner itself. All four corners are
    // needed because the matrix may rotate: a 10 by 10 square turned by 45 degrees spans about
    // 14.1 each way.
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
    // The margin of two keeps edge pixels that antialiasing covers in part inside the rectangle:
    // 10 to 20 becomes 8 to 22.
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
    // Happens at most once per session; a second copy of the target underneath would count its
    // pixels twice.
    if (replace || !gpu_target) return;
    replace = true;
    auto rt = session_target->render_target().lock();
    // The surface now carries the target's whole picture, so all of it is marked, not just the
    // area drawn.
    if (rt && CanvasGpuComposite::paint_target_below(*rt, surface)) mark_all();
  }

  /// Composites what was drawn on a GPU target into it (GL thread).
  void flush() {
    if (!cr || !gpu_target || !dirty) {
      dirty = false;
      return;
    }
    // Cleared before the checks below, so a flush that fails is not tried again with the same
    // content.
    dirty = false;
    cairo_surface_flush(surface);
    auto rt = session_target->render_target().lock();
    if (!rt) return;
    if (!rt->color()->gl()->on_gl_thread() || !pipeline) {
      error = Error(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは描画できません。");
      return;
    }
    if (!composite.composite(*rt, *pipeline, surface, dirty_rect, !replace)) return;
    // What was composited is now part of the target.
    if (!replace) {
      // The composited drawing must leave the surface, or a further flush would blend it a second
      // time: half-transparent red would come out stronger. In replace mode it stays, since the
      // surface mirrors the target. Matrix and clip are reset so that the clearing reaches every
      // pixel.
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_reset_clip(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }

  // Saves the state before clipping so that pop_layer() can remove the clip again. The bounds are
  // taken under the transform in force at the push; later drawing goes into the group until the
  // matching pop.
  void push_layer(const LayerParameters& params) {
    cairo_save(cr);
    const RectF& b = params.content_bounds;
    // Bounds 1e30 or more wide count as unbounded and set no clip.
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
    // cairo_pop_group brings back the operator set at the push, which may be another blend; the
    // finished layer is always laid over what lies below.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const float opacity = std::clamp(params.opacity, 0.0f, 1.0f);
    if (params.geometric_mask) {
      // The mask is drawn as coverage in an alpha-only group, with its own transform applied on
      // top of the current one.
      cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
      cairo_set_antialias(
          cr, params.mask_antialias_mode == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
      const cairo_matrix_t m = to_cairo(params.mask_transform);
      cairo_transform(cr, &m);
      paint_coverage(cr, *params.geometric_mask);
      cairo_pattern_t* mask = cairo_pop_group(cr);
      // cairo_mask takes no opacity of its own, so the masked content is collected in a second
      // group and then painted with the opacity in one step.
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
    // Two restores: the one above matches the save in this method, this one the save in
    // push_layer(), which drops the layer's clip.
    cairo_restore(cr);
  }

  // Fills g under the matrix that context() has set. The four coordinates are the shape's bounds
  // in user space; they serve to mark the dirty area and do not clip.
  void fill(const Geometry& g, const Brush& brush, double x1, double y1, double x2, double y2) {
    cairo_pattern_t* p = pattern_of(brush);
    cairo_set_source(cr, p);
    // Combined geometries are first rendered to a coverage mask, and the brush is then painted
    // through it; other shapes are filled as one path.
    if (has_combined(g)) {
      cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
      // The group inherits the canvas's blend, which must not affect how the coverage is built up.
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

  // Strokes the path the caller has built on cr. The extents must be taken after the pen is set,
  // since they include its width, and before cairo_stroke, which consumes the path.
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

// release() needs the pipeline's GL object, so it has to run while state_ still holds both.
// Without a pipeline flush() stops before compositing.
Canvas::~Canvas() {
  if (state_->pipeline) state_->composite.release(*state_->pipeline->gl());
}

void Canvas::attach_pipeline(std::shared_ptr<GpuPipeline> pipeline) { state_->pipeline = std::move(pipeline); }

// Takes effect at the next drawing call, or never if none follows; the old target's session stays
// open until then.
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

// Creates no surface, so a begin/end pair without drawing costs next to nothing. An error left
// from before is discarded.
void Canvas::begin_draw() {
  state_->drawing = true;
  state_->error.reset();
}

Result<void> Canvas::end_draw(std::uint64_t* tag1, std::uint64_t* tag2) {
  // The tags are always reported as 0.
  if (tag1) *tag1 = 0;
  if (tag2) *tag2 = 0;
  // D2DERR_WRONG_STATE
  if (!state_->drawing) return fail(static_cast<HRESULT>(0x88990001u), "描画が開始されていません。");
  // Must precede end_session(), which destroys the surface and releases the target that flush()
  // works with.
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
  // Switches a GPU target to replace mode first. Otherwise clearing to transparent would merely
  // empty the surface, and blending that over the target would leave its old pixels visible.
  state_->need_destination();
  const ColorF c = color.value_or(ColorF{0, 0, 0, 0});
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // SOURCE overwrites instead of blending, so a transparent colour really erases. The clip stays
  // in force: inside a bounded layer just that area is cleared.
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
  // Drops a path left over from earlier use of cr, which cairo_stroke would otherwise draw along
  // with the line.
  cairo_new_path(cr);
  cairo_move_to(cr, p0.x, p0.y);
  cairo_line_to(cr, p1.x, p1.y);
  state_->stroke(brush, stroke_width, style);
}

void Canvas::fill_geometry(const Geometry& geometry, const Brush& brush, const Brush* opacity_brush) {
  if (!state_->context()) return;
  // A copy, so the caller's brush keeps its opacity. With brush opacity 0.8 and a mask of alpha
  // 0.5 and opacity 0.5 the fill gets 0.8 * 0.25 = 0.2.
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
  // Source extent in bitmap pixels, while src is in units: at 192 dots per inch a source 50 wide
  // gives 100. An empty source ends the call below, before it could become a divisor.
  const double sw = (src.right - src.left) * px;
  const double sh = (src.bottom - src.top) * py;
  if (sw == 0.0 || sh == 0.0) return;
  if (perspective_transform) {
    const Homography h = Homography::of(*perspective_transform);
    // A Cairo matrix can hold just affine maps, so true perspective goes to draw_projected();
    // affine transforms continue below.
    if (!h.is_affine()) {
      const auto painted = draw_projected(cr, state_->surface, bitmap, dst, src, {px, py}, h, opacity, mode);
      if (painted && state_->gpu_target) state_->mark_device(*painted);
      return;
    }
  }
  // Cairo asks for a writable pointer even though this surface serves purely as a source.
  auto& pixels = const_cast<CanvasBitmap&>(bitmap).pixels_mut();
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      pixels.data(), bitmap.ignore_alpha() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
      static_cast<int>(bitmap.pixel_width()), static_cast<int>(bitmap.pixel_height()),
      static_cast<int>(bitmap.pixel_width() * 4));
  cairo_save(cr);
  if (perspective_transform) {
    const auto& p = *perspective_transform;
    cairo_matrix_t m;
    // Takes the x, y and translation parts of the row-vector matrix: x' = x * p[0] + y * p[4] +
    // p[12], and y' likewise from p[1], p[5] and p[13].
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
  // From here one unit is one bitmap pixel: a destination 50 wide showing 100 pixels scales by
  // 0.5. The source offset below is therefore given in pixels too.
  cairo_scale(cr, (dst.right - dst.left) / sw, (dst.bottom - dst.top) / sh);
  cairo_set_source_surface(cr, image, -src.left * px, -src.top * py);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // Repeats the edge pixels outwards, so filtering at the bitmap's border does not mix in
  // transparency.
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
  // Tests cr instead of calling context(), which could open a session for a new target; without a
  // session there is no layer to pop.
  if (!state_->cr) return;
  state_->pop_layer();
}

// Hands op the cairo_t as an untyped pointer. State that op changes is undone by the restore, and
// the whole target is marked because the area it draws is unknown.
void Canvas::with_native(const std::function<void(void* native_context)>& op) {
  cairo_t* cr = state_->context();
  if (!cr) return;
  cairo_save(cr);
  op(cr);
  cairo_restore(cr);
  state_->mark_all();
}

}  // namespace vxk::graphics
