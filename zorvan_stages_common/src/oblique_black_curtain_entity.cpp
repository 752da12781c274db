/*
 * Darkens the target with two translucent black fills: the whole area, then a four-cornered band.
 * Activation builds the band once as a path geometry, which draws reuse until it is dropped, while
 * the brushes are made anew in each draw. Without the geometry a draw succeeds and paints nothing,
 * not even the dim.
 */
#include "oblique_black_curtain_entity.hpp"

#include <vxk/src/graphics/canvas_pass.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

vxk::Result<void> ObliqueBlackCurtainEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  const auto graphics = context.graphics_system->read();
  const auto& factory = graphics->factory2d();
  // A missing factory counts as a programming error and panics; failures of the calls below go
  // back to the caller.
  if (!factory) vxk::panic("バグ: ID2D1Factory1 が None だぞ！");
  auto path = factory->create_path_geometry();
  if (!path) return std::unexpected(path.error());
  auto sink = (*path)->open();
  if (!sink) return std::unexpected(sink.error());
  sink->begin_figure(kBand[0], vxk::graphics::FigureBegin::Filled);
  sink->add_line(kBand[1]);
  sink->add_line(kBand[2]);
  sink->add_line(kBand[3]);
  sink->end_figure(vxk::graphics::FigureEnd::Closed);
  // A path can be filled only once its sink is closed, so it is stored after this succeeds. After
  // an error the member keeps what it held before.
  if (auto closed = sink->close(); !closed) return std::unexpected(closed.error());
  curtain_geometry_ = std::move(*path);
  return {};
}

vxk::Result<void> ObliqueBlackCurtainEntity::deactivate(AppContext&) {
  check();
  curtain_geometry_.reset();
  return {};
}

vxk::Result<void> ObliqueBlackCurtainEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                  const std::optional<Camera>&) {
  check();
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!curtain_geometry_) return {};
  const auto& canvas = graphics->canvas();
  if (!canvas) vxk::panic("バグ: ID2D1DeviceContext が None だぞ！");
  // Both brushes are made before the pass begins, so an error here leaves the canvas as it was.
  const auto dim = canvas->create_solid_color_brush(kDim);
  if (!dim) return std::unexpected(dim.error());
  const auto band = canvas->create_solid_color_brush(kBandColour);
  if (!band) return std::unexpected(band.error());

  // The pass always ends, with the canvas's previous target back, however this draw is left.
  const auto previous_transform = canvas->get_transform();
  vxk::graphics::CanvasPass pass(*canvas, target->bitmap);
  // The corners and the rectangle are target pixels, so a transform left by earlier drawing must
  // not apply to them.
  canvas->set_transform(vxk::graphics::Matrix3x2F::identity());
  canvas->fill_rectangle(RectF{0.0f, 0.0f, target->size.width, target->size.height}, **dim);
  // The band lies over the dim: 0.525 × 0.5 leaves about 26 percent of the picture's light there,
  // against 52.5 percent beside it.
  canvas->fill_geometry(*curtain_geometry_, **band);
  canvas->set_transform(previous_transform);
  static_cast<void>(pass.end());
  return {};
}

void ObliqueBlackCurtainEntity::dispose() {
  check();
  curtain_geometry_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
