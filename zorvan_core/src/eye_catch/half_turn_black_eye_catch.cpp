/*
 * Plays a panel transition from variables that a storyboard animates, one freshly built timeline
 * per half. start_close and start_open both go through start, which takes the logo, reads the
 * design width and replaces timeline_. From then on update polls the storyboard status to set
 * visible_ and to end the phase, while draw samples the current variable values and paints the
 * dark layer, the panels and the logo in that order. activate has to run before the first drawn
 * frame because draw panics without the brush made there.
 */
#include "eye_catch/half_turn_black_eye_catch.hpp"

#include <cmath>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/canvas_pass.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core::eye_catch {
namespace {

constexpr std::string_view kTarget = "zorvan_core::eye_catch::half_turn_black_eye_catch";

// Points are multiplied as row vectors, so the offsets stand in the last row: (x, y, 1) becomes (x
// + dx, y + dy, 1).
vxk::math::Matrix3x3 move(float dx, float dy) { return {{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {dx, dy, 1.0f}}}}; }

/// A positive angle turns the x axis towards the y axis: clockwise on screen.
vxk::math::Matrix3x3 turn(float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  return {{{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}}};
}

}  // namespace

// Steps added to the same variable follow one another, and different variables run side by side.
// The longest chain therefore sets how long the half lasts, which matters because update ends the
// phase by the storyboard's status.
vxk::Result<HalfTurnBlackTimeline> HalfTurnBlackTimeline::build(const animation::AnimationSystem& system, double w,
                                                                double speed, bool closing) {
  constexpr double a = HalfTurnBlackEyeCatch::kOutAngle;
  Timeline t(system, speed);
  HalfTurnBlackTimeline out;
  vxk::Result<void> r;
  if (closing) {
    // With w = 1920 the lower pivot runs from -500 to 0 in 0.08 and on to 960 in 0.32, so it
    // rushes to the edge and then slows down. The upper one mirrors it: 2420, 1920, 960.
    out.dim_opacity = t.variable(0.0);
    out.lower_panel_x = t.variable(-500.0);
    out.lower_panel_angle = t.variable(a);
    out.upper_panel_x = t.variable(w + 500.0);
    out.upper_panel_angle = t.variable(a);
    out.logo_left = t.variable(1072.0);
    out.logo_opacity = t.variable(0.0);
    // The panels meet at 0.4, but the logo's position is held for another 0.5. That makes its
    // chain 0.9 long and keeps the closed picture standing before the storyboard finishes.
    r = run_steps({
        [&] { return t.linear(out.dim_opacity, 0.4, 0.7); },
        [&] { return t.linear(out.lower_panel_x, 0.4 * 0.2, 0.0); },
        [&] { return t.linear(out.lower_panel_x, 0.4 * 0.8, w / 2.0); },
        [&] { return t.linear(out.lower_panel_angle, 0.4, 0.0); },
        [&] { return t.linear(out.upper_panel_x, 0.4 * 0.2, w); },
        [&] { return t.linear(out.upper_panel_x, 0.4 * 0.8, w / 2.0); },
        [&] { return t.linear(out.upper_panel_angle, 0.4, 0.0); },
        [&] { return t.accelerate_decelerate(out.logo_left, 0.4, 1222.0, 0.1, 0.9); },
        [&] { return t.constant(out.logo_left, 0.5); },
        [&] { return t.linear(out.logo_opacity, 0.4, 1.0); },
    });
  } else {
    // Panels and logo start from the values the closing half ends on, so the change of half shows
    // no jump; edit both branches together. The dark layer may start at 0 instead of 0.7 because
    // the closed panels cover it.
    out.dim_opacity = t.variable(0.0);
    out.lower_panel_x = t.variable(w / 2.0);
    out.lower_panel_angle = t.variable(0.0);
    out.upper_panel_x = t.variable(w / 2.0);
    out.upper_panel_angle = t.variable(0.0);
    out.logo_left = t.variable(1222.0);
    out.logo_opacity = t.variable(1.0);
    // The chains here last 0.6, the pivots' as 0.48 + 0.12. The constant step keeps the dark layer
    // at 0 throughout.
    r = run_steps({
        [&] { return t.constant(out.dim_opacity, 0.6); },
        [&] { return t.linear(out.lower_panel_x, 0.48, 0.0); },
        [&] { return t.accelerate_decelerate(out.lower_panel_x, 0.12, -500.0, 0.9, 0.1); },
        [&] { return t.linear(out.lower_panel_angle, 0.6, a); },
        [&] { return t.linear(out.upper_panel_x, 0.48, w); },
        [&] { return t.accelerate_decelerate(out.upper_panel_x, 0.12, w + 500.0, 0.9, 0.1); },
        [&] { return t.linear(out.upper_panel_angle, 0.6, a); },
        [&] { return t.accelerate_decelerate(out.logo_left, 0.6, 1072.0, 0.9, 0.1); },
        [&] { return t.linear(out.logo_opacity, 0.6, 0.0); },
    });
  }
  // One check serves both branches, and scheduling comes after it, so a half with a failed step is
  // not scheduled.
  if (!r) return vxk::fail(std::move(r.error()));
  if (auto s = t.schedule_now(); !s) return vxk::fail(std::move(s.error()));
  out.storyboard = t.storyboard();
  return out;
}

// Starts from a 1.5w by h rectangle centred on the origin. For a 1920 × 1080 target with x = 960
// and angle 0, the lower panel spans y 540 to 1620 and the upper one -540 to 540, both from x =
// -480 to 2400, so together they cover the target.
vxk::math::Affine2D HalfTurnBlackEyeCatch::panel_corners(float w, float h, float x, float angle, bool lower) {
  auto points = vxk::math::Affine2D::from_rect(-0.75f * w, -0.5f * h, 0.75f * w, 0.5f * h);
  // The turn acts about the origin, so the pivot edge is moved there first and moved back
  // afterwards. Turning without these two moves would spin the panel about its own centre.
  if (lower) {
    // The midpoint of the top edge is the pivot; it lands at (x, h/2).
    points.transform(move(0.0f, h / 2.0f));
    points.transform(turn(angle));
    points.transform(move(0.0f, -h / 2.0f));
    points.transform(move(x, h));
  } else {
    // The midpoint of the bottom edge is the pivot.
    points.transform(move(0.0f, -h / 2.0f));
    points.transform(turn(angle));
    points.transform(move(0.0f, h / 2.0f));
    // The previous move already put the pivot at y = h/2, so x is the one offset left. The lower
    // branch has to add h because its pivot came back to -h/2.
    points.transform(move(x, 0.0f));
  }
  return points;
}

// Converts from pixels with a top left origin to a space centred on the target with y upwards. A
// 1280 × 400 logo gets s = 0.5; on a 1920 × 1080 target with left = 1222, tx = 320 + 1222 - 960 =
// 582 and ty = 540 - (100 + 750) = -310. The logo's width must not be 0, as it is the divisor.
vxk::math::Matrix4x4 HalfTurnBlackEyeCatch::logo_transform(vxk::graphics::SizeF target, vxk::graphics::SizeF logo,
                                                           float left) {
  const float s = kLogoWidth / logo.width;
  const float tx = logo.width * s / 2.0f + left - target.width / 2.0f;
  const float ty = target.height / 2.0f - (logo.height * s / 2.0f + kLogoTop);
  return {{s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1}};
}

vxk::Result<void> HalfTurnBlackEyeCatch::activate(AppContext& context, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  logo_.arm(context);
  const auto graphics = context.graphics_system->read();
  if (!graphics->canvas()) vxk::panic("バグ: ID2D1DeviceContext が None だぞ！");
  // The panels stay opaque, so one brush can serve both of them in each frame. The dark layer
  // can't share it, since its opacity is animated.
  auto brush = graphics->canvas()->create_solid_color_brush({0.0f, 0.0f, 0.0f, 1.0f});
  if (!brush) vxk::panic(brush.error().to_string());
  black_brush_ = *brush;
  return {};
}

vxk::Result<void> HalfTurnBlackEyeCatch::deactivate(AppContext&) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  logo_.reset();
  black_brush_.reset();
  // Without a timeline draw returns before it reaches its brush check; if this were kept, a draw
  // after deactivation would panic on the brush released above.
  timeline_.reset();
  return {};
}

vxk::Result<void> HalfTurnBlackEyeCatch::start(AppContext& context, bool closing) {
  phase_ = closing ? EyeCatchPhase::Closing : EyeCatchPhase::Opening;
  // The status at which nothing is drawn differs by half. Closing is hidden while it is merely
  // scheduled and stays on screen once ready; opening already covers the screen while scheduled
  // and disappears when ready.
  hide_status_ = closing ? kStatusScheduled : kStatusReady;
  logo_.take(context, kTarget);
  const auto animation = context.animation_system->read();
  double w = 0.0;
  {
    // The inner block gives up the graphics read access before the timeline is built; the
    // animation access is needed until build returns.
    const auto graphics = context.graphics_system->read();
    w = static_cast<double>(graphics->design_size()->read()->width);
  }
  auto built = HalfTurnBlackTimeline::build(*animation, w, speed(), closing);
  // A failure leaves the previous half's timeline in place, which is why draw also tests
  // start_failed_ and not just the timeline.
  if (!built) return vxk::fail(std::move(built.error()));
  timeline_ = std::move(*built);
  return {};
}

vxk::Result<void> HalfTurnBlackEyeCatch::start_close(AppContext& context, RenderTargetWeak) {
  check_disposed();
  return started(start(context, true));
}

vxk::Result<void> HalfTurnBlackEyeCatch::start_open(AppContext& context, RenderTargetWeak) {
  check_disposed();
  return started(start(context, false));
}

vxk::Result<void> HalfTurnBlackEyeCatch::update(AppContext&, RenderTargetWeak) {
  check_disposed();
  if (end_failed_start()) return {};
  // A missing storyboard or an unreadable status falls through to the end of the phase, so the
  // transition can't hang on it. A status other than ready keeps the phase running.
  if (timeline_ && timeline_->storyboard) {
    if (const auto status = timeline_->storyboard->get_status()) {
      const auto value = static_cast<std::int32_t>(*status);
      // Set before the ready test so that the last update counts too: at ready, an opening half
      // turns invisible and a closing half stays visible.
      visible_ = value != hide_status_;
      if (value != kStatusReady) return {};
    }
  }
  phase_ = finished(phase_);
  return {};
}

vxk::Result<void> HalfTurnBlackEyeCatch::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check_disposed();
  // Nothing to draw before the first start, or after a start that failed.
  if (start_failed_ || !timeline_ || !timeline_->storyboard) return {};
  // Reads the status afresh instead of using visible_, which still describes the previous half
  // when a draw comes between a start and the next update.
  if (status_or_ready(*timeline_->storyboard) == hide_status_) return {};
  const auto graphics = context.graphics_system->read();
  const auto& canvas = graphics->canvas();
  if (!canvas) vxk::panic("バグ: ID2D1DeviceContext が None だぞ！");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!black_brush_) vxk::panic("バグ: ブラシが None だぞ！");
  const auto& t = *timeline_;
  const float w = target->size.width;
  const float h = target->size.height;
  const auto value = [](const AnimationVariablePtr& v) { return static_cast<float>(v->get_value()); };
  {
    // The pass is confined to this block so that it has ended before the logo is drawn through the
    // texture's own call, on top of the panels.
    vxk::graphics::CanvasPass pass(*canvas, target->bitmap);
    auto dim = canvas->create_solid_color_brush({0.0f, 0.0f, 0.0f, value(t.dim_opacity)});
    if (!dim) vxk::panic(dim.error().to_string());
    canvas->fill_rectangle({0.0f, 0.0f, w, h}, **dim);
    // The upper panel is filled last, but as both are opaque black their overlap doesn't show.
    for (const bool lower : {true, false}) {
      const auto corners = lower ? panel_corners(w, h, value(t.lower_panel_x), value(t.lower_panel_angle), true)
                                 : panel_corners(w, h, value(t.upper_panel_x), value(t.upper_panel_angle), false);
      auto geometry = vxk::graphics::to_path_geometry(corners, graphics->factory2d().get());
      if (!geometry) vxk::panic(geometry.error().to_string());
      canvas->fill_geometry(**geometry, *black_brush_);
    }
    static_cast<void>(pass.end());
  }
  if (auto& logo = logo_.texture()) {
    logo->transform.value = logo_transform(target->size, logo->size, value(t.logo_left));
    logo->opacity = value(t.logo_opacity);
    const vxk::graphics::TextureDrawParam whole{};
    // A logo that cannot be drawn is left out of this frame.
    static_cast<void>(
        logo->draw_batch_locked(std::span(&whole, 1), *graphics, target.get(), camera ? &*camera : nullptr));
  }
  return {};
}

void HalfTurnBlackEyeCatch::dispose() {
  check_disposed();
  logo_.reset();
  black_brush_.reset();
  // Dropping the storyboard alone is enough, as update and draw treat a timeline without one like
  // no timeline.
  if (timeline_) timeline_->storyboard.reset();
  dispose_children();
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
