/*
 * Loads one picture on activation, schedules a two-variable animation for it and draws the picture
 * at the animated left edge. The texture and the animation last from activate until deactivate or
 * dispose, and draw shows nothing unless both are present and the visible variable has left 0.
 */
#include "stage02_title/credit_line_entity.hpp"

#include <array>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage02_title {

using namespace zorvan_stages_common;

vxk::Result<void> CreditLineEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  texture_ = load_texture(context, kPicture);
  static constexpr std::array<double, 2> kInitial{0.0, 528.0};
  using K = zorvan_stages_common::TransitionStep::Kind;
  // The two variables run side by side, each through its own rows in order: variable 0 jumps to 1
  // after 0.75 s, while variable 1 holds 528 for the same 0.75 s and then slides. Change both
  // waits together, or the slide no longer starts at the moment the notice appears.
  static constexpr std::array<zorvan_stages_common::TransitionStep, 3> kSteps{{
      {0, K::Discrete, 0.75, 1.0},
      {1, K::Constant, 0.75, 0.0},
      {1, K::Linear, 0.5, 728.0},
  }};
  auto built = zorvan_stages_common::schedule_animation(*context.animation_system->read(), kInitial, kSteps,
                                                        base_.animation_speed);
  if (!built) return vxk::fail(std::move(built.error()));
  animation_ = std::move(*built);
  return {};
}

vxk::Result<void> CreditLineEntity::deactivate(AppContext&) {
  check();
  texture_.reset();
  animation_.reset();
  return {};
}

std::optional<double> CreditLineEntity::visible_left() const {
  if (!animation_ || animation_->value(0) == 0.0) return std::nullopt;
  return animation_->value(1);
}

vxk::Result<void> CreditLineEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_) return {};
  const auto left = visible_left();
  if (!left) return {};
  const SizeF size = texture_->size;
  // centred_at takes the centre, so half the size is added to each edge: a picture 400 wide at
  // left 528 is centred at x 728.
  const std::array params{TextureDrawParam{
      centred_at(static_cast<float>(*left) + size.width / 2.0f, kTop + size.height / 2.0f, target->size), std::nullopt,
      std::nullopt}};
  static_cast<void>(texture_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void CreditLineEntity::dispose() {
  check();
  texture_.reset();
  animation_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage02_title
