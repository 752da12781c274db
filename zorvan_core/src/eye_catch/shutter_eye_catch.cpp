/*
 * Turns a fixed table of rectangles into timed movements and paints them on the render target,
 * with the logo over them. activate makes the brushes and fills shutters_ from the table, then
 * start gives every panel a fresh variable and storyboard for each run. update reads the
 * storyboard statuses to set visibility and end the phase, and draw turns the variables' current
 * values into geometry. hide_status_ links the two halves: start picks it by direction and update
 * compares against it. activate has to come first, because panels() panics while shutters_ is
 * empty.
 */
#include "eye_catch/shutter_eye_catch.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/canvas_pass.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core::eye_catch {
namespace {

constexpr std::string_view kTarget = "zorvan_core::eye_catch::shutter_eye_catch";
// π/4, a turn of 45 degrees.
constexpr float kQuarter = 0.7853982f;
using F = ShutterEyeCatch::Fill;

}  // namespace

// Positions are panel centres, open before closed, and are used unscaled, so the closed layout
// fits a 1920 by 1080 target. The row index is also the depth, so reordering rows changes which
// panel covers which. Delays need not rise with the index: row 2 starts at 0.075 s, after row 3 at
// 0.06 s.
const std::array<ShutterEyeCatch::PanelLayout, ShutterEyeCatch::kPanels> ShutterEyeCatch::kPanelLayouts = {{
    {F::LightBlue, 910, 908, kQuarter, {-450, 1530}, {0, 1080}, 0.0, 0.2},
    {F::DarkBlue, 1000, 992, kQuarter, {2420, -500}, {1920, 0}, 0.03, 0.2},
    {F::Black, 915, 911, -kQuarter, {-450, -450}, {0, 0}, 0.075, 0.2},
    {F::MidBlue, 884, 885, -kQuarter, {2370, 1530}, {1920, 1080}, 0.06, 0.2},
    {F::DarkBlue, 370, 740, 0.0f, {-211, 541}, {289, 541}, 0.16, 0.2},
    {F::Black, 280, 560, 0.0f, {2059, 570}, {1659, 570}, 0.2, 0.2},
    {F::LightBlue, 780, 788, kQuarter, {1911, 1470}, {1521, 1080}, 0.2, 0.2},
    {F::Black, 1114, 495, kQuarter, {1636, -222}, {1236, 178}, 0.23, 0.2},
    {F::Black, 652, 312, 0.0f, {802, 1240}, {802, 1080}, 0.3, 0.2},
    {F::MidBlue, 412, 288, 0.0f, {666, -200}, {666, 0}, 0.33, 0.2},
    {F::Black, 630, 630, kQuarter, {130, 1260}, {460, 930}, 0.36, 0.2},
    {F::LightBlue, 875, 884, -kQuarter, {23, -300}, {461, 138}, 0.36, 0.2},
    {F::DarkBlue, 460, 690, 0.0f, {1625, 578}, {1145, 578}, 0.4, 0.2},
    {F::MidBlue, 340, 620, 0.0f, {94, 620}, {764, 620}, 0.4, 0.2},
}};

vxk::math::Affine2D ShutterAnimation::corners(float v) const {
  auto points = vxk::math::Affine2D::from_rect(-size.x / 2.0f, -size.y / 2.0f, size.x / 2.0f, size.y / 2.0f);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // The rectangle is still centred on the origin here, so it turns about its own centre.
  // Translating first would swing it around the target's origin instead.
  points.transform({{{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}}});
  // Linear blend of the two centres: panel 0 at v = 0.5 lies at (-225, 1305), halfway from (-450,
  // 1530) to (0, 1080).
  const float px = open_position.x + v * (closed_position.x - open_position.x);
  const float py = open_position.y + v * (closed_position.y - open_position.y);
  points.transform({{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {px, py, 1.0f}}}});
  return points;
}

vxk::math::Matrix4x4 ShutterEyeCatch::logo_transform(vxk::graphics::SizeF target, vxk::graphics::SizeF logo) {
  // One factor for both axes keeps the logo's proportions. The translation counts from the
  // target's centre with y up: a 1460 by 400 logo on a 1920 by 1080 target gives k = 0.5 and (595,
  // -440), so the 730 by 200 picture ends 960 right of the centre and 540 below it.
  const float k = kLogoWidth / logo.width;
  return {{k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1, 0, target.width / 2.0f - kLogoWidth / 2.0f,
           k * logo.height / 2.0f - target.height / 2.0f, 0, 1}};
}

std::array<ShutterAnimation, ShutterEyeCatch::kPanels>& ShutterEyeCatch::panels() {
  if (!shutters_) vxk::panic("バグ: シャッターアニメーション配列が初期化されてないぞ！");
  return *shutters_;
}

vxk::Result<void> ShutterEyeCatch::activate(AppContext& context, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  const auto animation = context.animation_system->read();
  std::shared_ptr<vxk::graphics::Canvas> canvas;
  {
    const auto graphics = context.graphics_system->read();
    canvas = graphics->canvas();
    if (!canvas) vxk::panic("バグ: ID2D1DeviceContext が None だぞ！");
  }
  logo_.arm(context);
  const auto brush = [&](vxk::graphics::ColorF color) {
    auto b = canvas->create_solid_color_brush(color);
    if (!b) vxk::panic(b.error().to_string());
    return *b;
  };
  light_blue_brush_ = brush(kLightBlue);
  mid_blue_brush_ = brush(kMidBlue);
  dark_blue_brush_ = brush(kDarkBlue);
  black_brush_ = brush(kBlack);
  outline_brush_ = brush(kOutline);

  std::array<ShutterAnimation, kPanels> made;
  for (std::size_t i = 0; i < kPanels; ++i) {
    const auto& layout = kPanelLayouts[i];
    auto& panel = made[i];
    switch (layout.fill) {
      case Fill::LightBlue: panel.brush = light_blue_brush_; break;
      case Fill::MidBlue: panel.brush = mid_blue_brush_; break;
      case Fill::DarkBlue: panel.brush = dark_blue_brush_; break;
      case Fill::Black: panel.brush = black_brush_; break;
    }
    // Nothing is scheduled on these two objects. They keep the pointers that update and draw
    // dereference filled until start replaces them.
    panel.storyboard = animation->manager()->create_storyboard();
    panel.variable = animation->manager()->create_animation_variable(0.0);
    panel.size = {layout.width, layout.height};
    panel.closed_position = layout.closed_position;
    panel.open_position = layout.open_position;
    panel.delay = layout.delay;
    panel.duration = layout.duration;
    panel.angle = layout.angle;
    panel.visible = false;
  }
  shutters_ = std::move(made);
  return {};
}

// shutters_ is left alone: its panels hold their own references to the fill brushes, and dispose
// empties it separately.
void ShutterEyeCatch::release_objects() {
  light_blue_brush_.reset();
  mid_blue_brush_.reset();
  dark_blue_brush_.reset();
  black_brush_.reset();
  outline_brush_.reset();
  logo_.reset();
  logo_variable_.reset();
  logo_storyboard_.reset();
}

vxk::Result<void> ShutterEyeCatch::deactivate(AppContext&) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  release_objects();
  return {};
}

vxk::Result<void> ShutterEyeCatch::start(AppContext& context, bool closing) {
  auto& shutters = panels();
  const double s = speed();
  logo_.take(context, kTarget);
  const auto animation = context.animation_system->read();
  // The clock is read once and every schedule counts from t0, so the panels and the logo keep
  // their offsets however long the loop below takes.
  auto t0 = Timeline(*animation, s).now();
  if (!t0) return vxk::fail(std::move(t0.error()));
  double last_end = 0.0;
  for (const auto& panel : shutters) last_end = std::max(last_end, panel.delay + panel.duration);
  // Built completely before anything is replaced, so that a failure leaves the previous run in place.
  std::array<std::pair<AnimationVariablePtr, StoryboardPtr>, kPanels> made;
  for (std::size_t i = 0; i < kPanels; ++i) {
    const auto& panel = shutters[i];
    Timeline timeline(*animation, s);
    const auto variable = timeline.variable(closing ? 0.0 : 1.0);
    if (auto r = timeline.smooth_stop(variable, panel.duration, closing ? 1.0 : 0.0); !r) return r;
    // Opening mirrors the closing in time. With the table's last_end of 0.6 s, panel 13 (delay
    // 0.4) opens at 0 and panel 0 (delay 0) at 0.4 s, so the last to arrive is among the first to
    // leave.
    const double offset = closing ? panel.delay : last_end - panel.delay - panel.duration;
    // The offset is in seconds at speed 1 and is added to a clock time, so it is scaled here: 0.4
    // s at speed 2 becomes 0.2 s.
    if (auto r = timeline.schedule_at(*t0 + offset / s); !r) return r;
    made[i] = {variable, timeline.storyboard()};
  }
  Timeline logo(*animation, s);
  const auto logo_variable = logo.variable(closing ? 0.0 : 1.0);
  // At 0.75 s against the panels' 0.6 s, the logo's fade is what normally ends the phase.
  if (auto r = logo.linear(logo_variable, kLogoDuration, closing ? 1.0 : 0.0); !r) return r;
  if (auto r = logo.schedule_at(*t0); !r) return r;
  for (std::size_t i = 0; i < kPanels; ++i) {
    shutters[i].variable = made[i].first;
    shutters[i].storyboard = made[i].second;
  }
  logo_variable_ = logo_variable;
  logo_storyboard_ = logo.storyboard();
  // Closing hides panels that are still waiting and keeps arrived ones; opening keeps waiting
  // panels, which still cover the screen, and hides those that have finished.
  hide_status_ = closing ? kStatusScheduled : kStatusReady;
  return {};
}

vxk::Result<void> ShutterEyeCatch::start_close(AppContext& context, RenderTargetWeak) {
  check_disposed();
  // Called for its panic alone, before phase_ changes.
  panels();
  phase_ = EyeCatchPhase::Closing;
  return started(start(context, true));
}

vxk::Result<void> ShutterEyeCatch::start_open(AppContext& context, RenderTargetWeak) {
  check_disposed();
  panels();
  phase_ = EyeCatchPhase::Opening;
  return started(start(context, false));
}

vxk::Result<void> ShutterEyeCatch::update(AppContext&, RenderTargetWeak) {
  check_disposed();
  auto& shutters = panels();
  // A run whose start failed is handled here, before the statuses of the previous run's
  // storyboards could be taken for its own.
  if (end_failed_start()) return {};
  bool all_done = true;
  for (auto& panel : shutters) {
    const auto status = panel.storyboard->get_status();
    // A status that cannot be read leaves the panel as it is and does not hold the phase back.
    if (!status) continue;
    const auto value = static_cast<std::int32_t>(*status);
    panel.visible = value != hide_status_;
    if (value != kStatusReady) all_done = false;
  }
  if (logo_variable_ && logo_storyboard_) {
    if (const auto status = logo_storyboard_->get_status()) {
      const auto value = static_cast<std::int32_t>(*status);
      logo_visible_ = value != hide_status_;
      // Holds the phase until the fade is over, even if all panels are done. This does not depend
      // on the logo having a texture.
      if (value != kStatusReady) return {};
    }
  }
  if (all_done) phase_ = finished(phase_);
  return {};
}

vxk::Result<void> ShutterEyeCatch::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check_disposed();
  auto& shutters = panels();
  if (start_failed_) return {};
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto& canvas = graphics->canvas();
  if (!canvas) vxk::panic("バグ: ID2D1DeviceContext が None だぞ！");
  {
    // The pass ends, and the canvas gets its target back, on every path out of this block.
    vxk::graphics::CanvasPass pass(*canvas, target->bitmap);
    // Counts down so that panel 0 is painted last and lies on top; testing before the decrement
    // keeps the unsigned index from wrapping below zero.
    for (std::size_t n = kPanels; n-- > 0;) {
      const auto& panel = shutters[n];
      if (!panel.visible) continue;
      // The geometry is rebuilt for each visible panel in each frame, because the corners follow
      // the variable's current value.
      const auto geometry = vxk::graphics::to_path_geometry(
          panel.corners(static_cast<float>(panel.variable->get_value())), graphics->factory2d().get());
      if (!geometry) return vxk::fail(std::move(geometry.error()));
      canvas->fill_geometry(**geometry, *panel.brush);
      // Stroked after its own fill and before the next panel, so nearer panels also cover the
      // outlines of those behind.
      if (outline_brush_) canvas->draw_geometry(**geometry, *outline_brush_, 3.0f);
    }
    static_cast<void>(pass.end());
  }
  // Drawn after the canvas pass has ended, since this goes through the texture's own batch drawing
  // to the same target, and therefore over the panels.
  if (auto& logo = logo_.texture(); logo_visible_ && logo && logo_variable_) {
    logo->transform.value = logo_transform(target->size, logo->size);
    logo->opacity = static_cast<float>(logo_variable_->get_value());
    const vxk::graphics::TextureDrawParam whole{};
    if (auto r = logo->draw_batch_locked(std::span(&whole, 1), *graphics, target.get(), camera ? &*camera : nullptr);
        !r) {
      return r;
    }
  }
  return {};
}

void ShutterEyeCatch::dispose() {
  check_disposed();
  shutters_.reset();
  release_objects();
  dispose_children();
  // Set last; a second dispose meets check_disposed first.
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
