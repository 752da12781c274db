/*
 * Plays a three-layer transition by turning a storyboard's variables into texture transforms and
 * rotated rectangles. Both start methods lead to start, which builds a timeline for the target's
 * current size and copies its parts into the members. update then polls storyboard_ to set
 * visible_ and to end the phase, and draw samples the variables, placing the two pictures first
 * and the bands over them. release holds the cleanup that deactivate and dispose have in common.
 */
#include "eye_catch/revolving_curtain_vantora_eye_catch.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/canvas_pass.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core::eye_catch {
namespace {

constexpr std::string_view kTarget = "zorvan_core::eye_catch::revolving_curtain_vantora_eye_catch";

// The arguments follow the member order of CurtainVariables: width, height, center_x, center_y,
// angle. They are plain numbers of one type, so a swapped pair would still compile.
CurtainVariables curtain(const Timeline& t, double a, double b, double c, double d, double e) {
  return {t.variable(a), t.variable(b), t.variable(c), t.variable(d), t.variable(e)};
}

}  // namespace

// Stages exist solely as the sum of durations on each variable. A band variable that a stage
// leaves alone is therefore held for that stage's length; without the hold its next step would
// begin too early. When a stage's duration changes, its holds and the delays of the background and
// the logo have to change with it.
vxk::Result<RevolvingCurtainTimeline> RevolvingCurtainTimeline::build(const animation::AnimationSystem& system,
                                                                      double w, double h, double speed, bool closing) {
  constexpr double kDiagonal = RevolvingCurtainVantoraEyeCatch::kDiagonal;
  Timeline t(system, speed);
  RevolvingCurtainTimeline out;
  auto& bg = out.background;
  auto& logo = out.logo;
  auto& b1 = out.curtains[0];
  auto& b2 = out.curtains[1];
  vxk::Result<void> r;
  if (closing) {
    // The picture starts 5% too large and shrinks to its exact size by 0.5, the moment the bands
    // begin to part.
    bg = {t.variable(0.0), t.variable(1.05)};
    // The picture is switched on at 0.1, when the bands have just covered the screen, so its
    // appearance is hidden behind them. The zoom chain is the longest of this half, 0.1 + 0.4 +
    // 0.43 = 0.93, and so leaves the final picture standing for 0.3 after the bands settle at
    // 0.63.
    r = run_steps({
        [&] { return t.discrete(bg.shown, 0.1, 1.0, 0.0); },
        [&] { return t.constant(bg.zoom, 0.1); },
        [&] { return t.linear(bg.zoom, 0.1 + 0.3, 1.0); },
        [&] { return t.constant(bg.zoom, 0.3 + 0.13); },
    });
    // Checked before r is assigned again, since the next group would overwrite this failure.
    if (!r) return vxk::fail(std::move(r.error()));
    // The logo waits 150 pixels left of the centre and 150 below it, y counting downwards here.
    // Its zoom has no step in either half and stays at 1.4.
    logo = {t.variable(0.0), t.variable(w / 2.0 - 150.0), t.variable(h / 2.0 + 150.0), t.variable(1.4)};
    // The slide runs from 0.5 to 0.63 together with the parting bands. The logo is switched on a
    // fifth of the way in, at 0.526, when it is still 120 pixels from the centre on both axes.
    r = run_steps({
        [&] { return t.discrete(logo.shown, 0.1 + 0.1 + 0.3 + 0.2 * 0.13, 1.0, 0.0); },
        [&] { return t.constant(logo.x, 0.1 + 0.1 + 0.3); },
        [&] { return t.constant(logo.y, 0.1 + 0.1 + 0.3); },
        [&] { return t.linear(logo.x, 0.13, w / 2.0); },
        [&] { return t.linear(logo.y, 0.13, h / 2.0); },
    });
    if (!r) return vxk::fail(std::move(r.error()));
    // The bands start just outside the target: with h = 1080 the first spans y -540 to 0 and the
    // second 1080 to 1620. The extra 600 of width keeps their ends out of sight while they revolve
    // about the centre: for 1920 × 1080 a band is 2520 long and the screen's diagonal about 2203.
    b1 = curtain(t, w + 600.0, h / 2.0, w / 2.0, -h / 4.0, 0.0);
    b2 = curtain(t, w + 600.0, h / 2.0, w / 2.0, 1.25 * h, 0.0);
    // The four stages end at 0.1, 0.2, 0.5 and 0.63. Once both bands are centred with the same
    // height they lie exactly on each other, and equal angle steps make them look like one until
    // they part.
    r = run_steps({
        // Both bands slide in and meet in the middle.
        [&] { return t.linear(b1.center_y, 0.1, h / 4.0); },
        [&] {
          return t.hold({&b1.width, &b1.height, &b1.center_x, &b1.angle}, 0.1);
        },
        [&] { return t.linear(b2.center_y, 0.1, 0.75 * h); },
        [&] {
          return t.hold({&b2.width, &b2.height, &b2.center_x, &b2.angle}, 0.1);
        },
        // They move to the centre and thin into one band.
        [&] { return t.linear(b1.center_y, 0.1, h / 2.0); },
        [&] { return t.linear(b1.height, 0.1, h / 6.0); },
        [&] {
          return t.hold({&b1.width, &b1.center_x, &b1.angle}, 0.1);
        },
        [&] { return t.linear(b2.center_y, 0.1, h / 2.0); },
        [&] { return t.linear(b2.height, 0.1, h / 6.0); },
        [&] {
          return t.hold({&b2.width, &b2.center_x, &b2.angle}, 0.1);
        },
        // The band revolves to the diagonal.
        [&] { return t.linear(b1.angle, 0.3, kDiagonal); },
        [&] {
          return t.hold({&b1.width, &b1.height, &b1.center_x, &b1.center_y}, 0.3);
        },
        [&] { return t.linear(b2.angle, 0.3, kDiagonal); },
        [&] {
          return t.hold({&b2.width, &b2.height, &b2.center_x, &b2.center_y}, 0.3);
        },
        // It splits: the bands slide apart, overshoot a little and settle, thickening.
        [&] { return t.linear(b1.center_x, 0.9 * 0.13, -100.0); },
        [&] { return t.linear(b1.center_x, 0.1 * 0.13, -80.0); },
        [&] { return t.linear(b1.height, 0.13, w / 3.0 + 200.0); },
        [&] {
          return t.hold({&b1.width, &b1.center_y, &b1.angle}, 0.13);
        },
        [&] { return t.linear(b2.center_x, 0.9 * 0.13, w + 170.0); },
        [&] { return t.linear(b2.center_x, 0.1 * 0.13, w + 150.0); },
        [&] { return t.linear(b2.height, 0.13, w / 3.0 + 200.0); },
        [&] {
          return t.hold({&b2.width, &b2.center_y, &b2.angle}, 0.13);
        },
    });
  } else {
    // Opening begins with the values closing ends on, here and for the logo and the bands below,
    // so that the picture doesn't jump between the halves.
    bg = {t.variable(1.0), t.variable(1.0)};
    // The picture is switched off at 0.53, when the bands have widened to cover the screen again.
    // What lies behind the transition is then uncovered by the last stage, in which they slide
    // away.
    r = run_steps({
        [&] { return t.discrete(bg.shown, 0.13 + 0.3 + 0.1, 0.0, 0.0); },
        [&] { return t.linear(bg.zoom, 0.13 + 0.3 + 0.1, 1.05); },
    });
    if (!r) return vxk::fail(std::move(r.error()));
    logo = {t.variable(1.0), t.variable(w / 2.0), t.variable(h / 2.0), t.variable(1.4)};
    // Mirrors the closing half: the logo vanishes at 0.104, four fifths into its slide, again 120
    // pixels from the centre on both axes.
    r = run_steps({
        [&] { return t.discrete(logo.shown, 0.8 * 0.13, 0.0, 0.0); },
        [&] { return t.linear(logo.x, 0.13, w / 2.0 - 150.0); },
        [&] { return t.linear(logo.y, 0.13, h / 2.0 + 150.0); },
    });
    if (!r) return vxk::fail(std::move(r.error()));
    // These numbers repeat the targets of the closing half's last stage; a change there has to be
    // made here as well.
    b1 = curtain(t, w + 600.0, w / 3.0 + 200.0, -80.0, h / 2.0, kDiagonal);
    b2 = curtain(t, w + 600.0, w / 3.0 + 200.0, w + 150.0, h / 2.0, kDiagonal);
    // The stages run in reverse and end at 0.13, 0.43, 0.53 and 0.63. The small overshoot is
    // reversed too: the first band goes from -80 to -100 in 0.013 before it heads for the centre
    // in 0.117.
    r = run_steps({
        // The bands part a little further, then come together and thin into one band.
        [&] { return t.linear(b1.center_x, 0.1 * 0.13, -100.0); },
        [&] { return t.linear(b1.center_x, 0.9 * 0.13, w / 2.0); },
        [&] { return t.linear(b1.height, 0.13, h / 6.0); },
        [&] {
          return t.hold({&b1.width, &b1.center_y, &b1.angle}, 0.13);
        },
        [&] { return t.linear(b2.center_x, 0.1 * 0.13, w + 170.0); },
        [&] { return t.linear(b2.center_x, 0.9 * 0.13, w / 2.0); },
        [&] { return t.linear(b2.height, 0.13, h / 6.0); },
        [&] {
          return t.hold({&b2.width, &b2.center_y, &b2.angle}, 0.13);
        },
        // The band revolves back to horizontal.
        [&] { return t.linear(b1.angle, 0.3, 0.0); },
        [&] {
          return t.hold({&b1.width, &b1.height, &b1.center_x, &b1.center_y}, 0.3);
        },
        [&] { return t.linear(b2.angle, 0.3, 0.0); },
        [&] {
          return t.hold({&b2.width, &b2.height, &b2.center_x, &b2.center_y}, 0.3);
        },
        // They widen and part until they cover the screen.
        [&] { return t.linear(b1.center_y, 0.1, h / 4.0); },
        [&] { return t.linear(b1.height, 0.1, h / 2.0); },
        [&] {
          return t.hold({&b1.width, &b1.center_x, &b1.angle}, 0.1);
        },
        [&] { return t.linear(b2.center_y, 0.1, 0.75 * h); },
        [&] { return t.linear(b2.height, 0.1, h / 2.0); },
        [&] {
          return t.hold({&b2.width, &b2.center_x, &b2.angle}, 0.1);
        },
        // They slide off the top and the bottom edge.
        [&] { return t.linear(b1.center_y, 0.1, -h / 4.0); },
        [&] {
          return t.hold({&b1.width, &b1.height, &b1.center_x, &b1.angle}, 0.1);
        },
        [&] { return t.linear(b2.center_y, 0.1, 1.25 * h); },
        [&] {
          return t.hold({&b2.width, &b2.height, &b2.center_x, &b2.angle}, 0.1);
        },
    });
  }
  // Covers the band steps of whichever branch ran. Scheduling waits until the steps are complete,
  // and the storyboard is handed out after it has succeeded.
  if (!r) return vxk::fail(std::move(r.error()));
  if (auto s = t.schedule_now(); !s) return vxk::fail(std::move(s.error()));
  out.storyboard = t.storyboard();
  return out;
}

vxk::Result<void> RevolvingCurtainVantoraEyeCatch::activate(AppContext& context, RenderTargetWeak) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  background_image_.arm(context);
  logo_image_.arm(context);
  return {};
}

void RevolvingCurtainVantoraEyeCatch::release() {
  background_image_.reset();
  background_.reset();
  logo_image_.reset();
  logo_.reset();
  // Leaves two bands without variables; complete() is false for them, so the loop in draw skips
  // them.
  curtains_ = {};
}

vxk::Result<void> RevolvingCurtainVantoraEyeCatch::deactivate(AppContext&) {
  check_disposed();
  phase_ = EyeCatchPhase::Idle;
  release();
  // With no storyboard, draw returns early and update ends the phase at once.
  storyboard_.reset();
  return {};
}

vxk::Result<void> RevolvingCurtainVantoraEyeCatch::start(AppContext& context, RenderTargetWeak render_target,
                                                         bool closing) {
  phase_ = closing ? EyeCatchPhase::Closing : EyeCatchPhase::Opening;
  // A closing half has nothing to show until it plays, so it is hidden while scheduled. An opening
  // half must go on covering the screen while it waits, so it is hidden once ready.
  hide_status_ = closing ? kStatusScheduled : kStatusReady;
  background_image_.take(context, kTarget);
  logo_image_.take(context, kTarget);
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto animation = context.animation_system->read();
  // The size is read once and built into the animated positions. If the target changes size during
  // a half, the bands keep their old path until the next start.
  auto built = RevolvingCurtainTimeline::build(*animation, target->size.width, target->size.height, speed(), closing);
  if (!built) return vxk::fail(std::move(built.error()));
  // The parts are replaced together and after a successful build, because a storyboard moves just
  // the variables it was built with. After a failure the previous half's parts remain, and draw
  // holds back by testing start_failed_.
  background_ = built->background;
  logo_ = built->logo;
  curtains_ = built->curtains;
  storyboard_ = built->storyboard;
  return {};
}

vxk::Result<void> RevolvingCurtainVantoraEyeCatch::start_close(AppContext& context, RenderTargetWeak render_target) {
  check_disposed();
  return started(start(context, std::move(render_target), true));
}

vxk::Result<void> RevolvingCurtainVantoraEyeCatch::start_open(AppContext& context, RenderTargetWeak render_target) {
  check_disposed();
  return started(start(context, std::move(render_target), false));
}

vxk::Result<void> RevolvingCurtainVantoraEyeCatch::update(AppContext&, RenderTargetWeak) {
  check_disposed();
  if (end_failed_start()) {
    // visible_ may still be true from an earlier half, so a failed start has to clear it.
    visible_ = false;
    return {};
  }
  if (storyboard_) {
    if (const auto status = storyboard_->get_status()) {
      const auto value = static_cast<std::int32_t>(*status);
      // At ready a closing half stays visible while its phase ends below, which keeps the screen
      // covered until opening starts. For an opening half the same status makes it invisible.
      visible_ = value != hide_status_;
      if (value != kStatusReady) return {};
    }
  }
  // No storyboard, a finished one, or one whose status cannot be read.
  phase_ = finished(phase_);
  return {};
}

vxk::Result<void> RevolvingCurtainVantoraEyeCatch::draw(AppContext& context, RenderTargetWeak render_target,
                                                        const std::optional<Camera>& camera) {
  check_disposed();
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // Without a storyboard (only after deactivate) there is nothing to draw.
  if (!visible_ || start_failed_ || !storyboard_) return {};
  // visible_ is as old as the last update, so right after a start it may describe the previous
  // half. The current status is compared as well, and both have to allow drawing.
  if (status_or_ready(*storyboard_) == hide_status_) return {};
  const float w = target->size.width;
  const float h = target->size.height;
  const auto value = [](const AnimationVariablePtr& v) { return static_cast<float>(v->get_value()); };
  const Camera* cam = camera ? &*camera : nullptr;
  const vxk::graphics::TextureDrawParam whole{};
  // Both pictures are drawn before the canvas pass begins, which puts the bands on top. A picture
  // without a texture is skipped, and the other layers still appear.
  if (auto& image = background_image_.texture();
      image && background_ && background_->complete() && value(background_->shown) != 0.0f) {
    const float zoom = value(background_->zoom);
    // Scaling works about the target's centre, so a zoom of 1.05 pushes a picture 1920 wide 48
    // pixels over the left and right edges.
    image->transform.value = vxk::math::Matrix4x4::scaling(zoom, zoom, 1.0f);
    static_cast<void>(image->draw_batch_locked(std::span(&whole, 1), *graphics, target.get(), cam));
  }
  // On a 1920 × 1080 target the closing half's first position (810, 690) becomes the offset (-150,
  // -150), which is left of and below the centre.
  if (auto& image = logo_image_.texture(); image && logo_ && logo_->complete() && value(logo_->shown) != 0.0f) {
    const float zoom = value(logo_->zoom);
    // The drawing space has its origin at the target's centre with y upwards: the logo's centre lands on (x, y).
    image->transform.value = {
        {zoom, 0, 0, 0, 0, zoom, 0, 0, 0, 0, 1, 0, value(logo_->x) - w / 2.0f, h / 2.0f - value(logo_->y), 0, 1}};
    static_cast<void>(image->draw_batch_locked(std::span(&whole, 1), *graphics, target.get(), cam));
  }
  const auto& canvas = graphics->canvas();
  if (!canvas) vxk::panic("バグ: ID2D1DeviceContext が None だぞ！");
  const auto& factory = graphics->factory2d();
  if (!factory) vxk::panic("バグ: ID2D1Factory1 が None だぞ！");
  vxk::graphics::CanvasPass pass(*canvas, target->bitmap);
  for (const auto& band : curtains_) {
    // Guards the reads below, which go through all five variables of a band.
    if (!band.complete()) continue;
    const float c = value(band.center_x);
    const float d = value(band.center_y);
    const float a = value(band.width);
    const float b = value(band.height);
    const float e = value(band.angle);
    auto brush = canvas->create_solid_color_brush({0.0f, 0.0f, 0.0f, 1.0f});
    if (!brush) vxk::panic(brush.error().to_string());
    auto path = factory->create_path_geometry();
    if (!path) vxk::panic(path.error().to_string());
    auto sink = (*path)->open();
    if (!sink) vxk::panic(sink.error().to_string());
    // The outline is first laid out unturned. A band at (960, 270) of size 2520 × 540 runs from
    // (-300, 0) to (2220, 540).
    sink->begin_figure({c - a / 2.0f, d - b / 2.0f}, vxk::graphics::FigureBegin::Filled);
    const std::array<vxk::math::Point2F, 3> rest{
        {{c + a / 2.0f, d - b / 2.0f}, {c + a / 2.0f, d + b / 2.0f}, {c - a / 2.0f, d + b / 2.0f}}};
    sink->add_lines(rest);
    sink->end_figure(vxk::graphics::FigureEnd::Closed);
    // The sink has to be closed before the geometry can be measured or transformed.
    if (auto closed = sink->close(); !closed) vxk::panic(closed.error().to_string());
    // For an unturned rectangle the middle of the bounds is the band's centre, so the turn doesn't
    // shift the band.
    const auto bounds = (*path)->bounds();
    // The rotation takes degrees and the variable holds radians, hence the factor 180/π: 5.4978
    // becomes 315.
    const auto rotation = vxk::graphics::Matrix3x2F::rotation(
        e * 57.29578f, {(bounds.left + bounds.right) / 2.0f, (bounds.top + bounds.bottom) / 2.0f});
    // A closed path geometry can't be changed any more, so the turn yields a second geometry and
    // that one is filled.
    auto turned = factory->create_transformed_geometry(*path, rotation);
    if (!turned) vxk::panic(turned.error().to_string());
    canvas->fill_geometry(**turned, **brush);
  }
  static_cast<void>(pass.end());
  return {};
}

void RevolvingCurtainVantoraEyeCatch::dispose() {
  check_disposed();
  release();
  dispose_children();
  // Set last, after the pictures, the variables and the children have been released.
  disposed_ = true;
}

}  // namespace zorvan_core::eye_catch
