/*
 * Draws a band and a prompt text around one shared position, both driven by a single animation of
 * three variables. activate loads the pictures and schedules the animation, draw reads the three
 * values afresh each frame, and deactivate or dispose drops everything. If either picture or the
 * animation is absent, neither part is drawn.
 */
#include "stage02_title/hit_cymbal_entity.hpp"

#include <array>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage02_title {

using namespace zorvan_stages_common;

std::string_view HitCymbalEntity::prompt_picture(std::string_view locale_name) {
  return locale_name == "ja-JP" ? kPromptJa : kPromptEn;
}

vxk::Result<void> HitCymbalEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  band_ = load_texture(context, kBand);
  prompt_ = load_texture(context, prompt_picture(context.locale_name));
  // Two seconds of nothing, then a quarter second to open the band and bring the prompt in.
  static constexpr std::array<double, 3> kInitial{0.0, -20.0, 0.0};
  using K = zorvan_stages_common::TransitionStep::Kind;
  // Each variable has a wait and a ramp of equal lengths, so the three stay in step. During the
  // wait the offset keeps its initial -20; the 0.0 in that row is not a target. Halfway through
  // the ramps the values are 0.5, -10 and 0.5.
  static constexpr std::array<zorvan_stages_common::TransitionStep, 6> kSteps{{
      {0, K::Constant, 2.0, 0.0},
      {0, K::Linear, 0.25, 1.0},
      {1, K::Constant, 2.0, 0.0},
      {1, K::Linear, 0.25, 0.0},
      {2, K::Constant, 2.0, 0.0},
      {2, K::Linear, 0.25, 1.0},
  }};
  auto built = zorvan_stages_common::schedule_animation(*context.animation_system->read(), kInitial, kSteps,
                                                        base_.animation_speed);
  if (!built) return vxk::fail(std::move(built.error()));
  animation_ = std::move(*built);
  return {};
}

vxk::Result<void> HitCymbalEntity::deactivate(AppContext&) {
  check();
  band_.reset();
  prompt_.reset();
  animation_.reset();
  return {};
}

std::optional<HitCymbalEntity::Values> HitCymbalEntity::values() const {
  if (!animation_) return std::nullopt;
  return Values{animation_->value(0), animation_->value(1), animation_->value(2)};
}

vxk::Result<void> HitCymbalEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!band_ || !prompt_ || !animation_) return {};
  const Values v = *values();
  const SizeF size = target->size;
  // The matrix has its origin at the target's centre with y upwards, while position counts from
  // the top left with y downwards: on a 1920 x 1080 target, position (960, 800) becomes (0, -260).
  // Only x is scaled, so the band keeps its full height while it opens.
  const std::array band{
      TextureDrawParam{scale_translate(static_cast<float>(v.band_scale), 1.0f, position.x - size.width / 2.0f,
                                       size.height / 2.0f - position.y),
                       std::nullopt, std::nullopt}};
  static_cast<void>(band_->draw_batch(band, *context.graphics_system, target.get(), camera_of(camera)));
  // Drawn after the band so that the text lies on top of it.
  const std::array prompt{
      TextureDrawParam{centred_at(position.x, position.y + static_cast<float>(v.prompt_offset), size),
                       static_cast<float>(v.prompt_opacity), std::nullopt}};
  static_cast<void>(prompt_->draw_batch(prompt, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void HitCymbalEntity::dispose() {
  check();
  band_.reset();
  prompt_.reset();
  animation_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage02_title
