/*
 * Runs the farewell as a small state machine shared by update and draw. Activation loads the
 * pictures and schedules the banner's movement; update starts the sound and advances the state,
 * while draw places the banner and records whether its storyboard has finished. Both must
 * therefore be called each frame for the stage to reach its final state.
 */
#include "stage09_exit/exit_stage.hpp"

#include <array>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage09_exit {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage09_exit::exit_stage";
using zorvan_core::sound::SystemSoundType;
using zorvan_stages_common::camera_of;

}  // namespace

ExitStage::ExitStage()
    : stage_movie_(zorvan_core::entity_system::make_entity<zorvan_stages_common::StageMovieEntity>()) {
  base_.add_child(zorvan_core::entity_system::EntityChild::new_(stage_movie_, 0.0, -1.0, true));
}

void ExitStage::check() const {
  if (disposed_) vxk::panic_disposed();
}

const zorvan_core::entity_system::EntityBase& ExitStage::base() const {
  check();
  return base_;
}

zorvan_core::entity_system::EntityBase& ExitStage::base_mut() {
  check();
  return base_;
}

vxk::Result<void> ExitStage::activate(zorvan_core::app_context::AppContext& context,
                                      zorvan_core::entity_system::RenderTargetWeak) {
  check();
  vxk::log::info(kTarget, "終了ステージを開始します。");
  // Drops input left over from before this stage, so it is not carried into the farewell.
  context.drums_input_system->read()->clear();
  banner_ = zorvan_stages_common::load_texture(context, kBanner);
  dimmer_ = zorvan_stages_common::load_texture(context, kDimmer);
  illustration_ = zorvan_stages_common::load_texture(context, kIllustration);

  const auto animation = context.animation_system->read();
  animation_finished_ = false;
  // offset: 0.2 s still 30 px above its place, then 0.3 s down into place, then 1 s at rest;
  // opacity: 0.2 s transparent, then 0.3 s fading in.
  static constexpr std::array<double, 2> kInitial{-30.0, 0.0};
  using K = zorvan_stages_common::TransitionStep::Kind;
  // The first field selects the variable, and steps of the same variable run one after another
  // while the two variables run side by side. Offset takes 0.2 + 0.3 + 1.0 = 1.5 s and opacity 0.5
  // s, so the last step is what holds the stage for a second after the banner has landed.
  static constexpr std::array<zorvan_stages_common::TransitionStep, 5> kSteps{{
      {0, K::Constant, 0.2, 0.0},
      {0, K::Linear, 0.3, 0.0},
      {1, K::Constant, 0.2, 0.0},
      {1, K::Linear, 0.3, 1.0},
      {0, K::Constant, 1.0, 0.0},
  }};
  auto built = zorvan_stages_common::schedule_animation(*animation, kInitial, kSteps, base_.animation_speed);
  if (!built) return vxk::fail(std::move(built.error()));
  banner_animation_ = std::move(*built);
  state_ = 0;
  return {};
}

vxk::Result<void> ExitStage::deactivate(zorvan_core::app_context::AppContext&) {
  check();
  vxk::log::info(kTarget, "終了ステージを終了します。");
  banner_.reset();
  dimmer_.reset();
  illustration_.reset();
  banner_animation_.reset();
  return {};
}

vxk::Result<void> ExitStage::update(zorvan_core::app_context::AppContext& context,
                                    zorvan_core::entity_system::RenderTargetWeak render_target) {
  check();
  context.update_drums_input();
  switch (state_) {
    // Calls itself once so that the sound starts in the first update instead of a frame later; the
    // drum input is polled twice in that update.
    case 0: state_ = 1; return update(context, render_target);
    case 1:
      context.system_sounds->write()->play(SystemSoundType::終了ステージ_開始音);
      state_ = 2;
      break;
    case 2:
      // Without a storyboard (its activation was refused) there is no banner to wait for.
      if (animation_finished_ || !banner_animation_) state_ = 3;
      break;
    case 3:
      // The sound is checked only after the banner is done, so the longer of the two decides when
      // the farewell ends.
      if (!context.system_sounds->write()->is_playing(SystemSoundType::終了ステージ_開始音)) state_ = kDone;
      break;
    default: break;
  }
  return {};
}

std::optional<std::pair<double, double>> ExitStage::banner_values() const {
  // Empty before activation and after deactivation, so callers must test the result unless they
  // know a storyboard exists.
  if (!banner_animation_) return std::nullopt;
  return std::pair{banner_animation_->value(0), banner_animation_->value(1)};
}

vxk::Result<void> ExitStage::draw(zorvan_core::app_context::AppContext& context,
                                  zorvan_core::entity_system::RenderTargetWeak render_target,
                                  const std::optional<zorvan_core::entity_system::Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // A picture that fails to draw is tried again next frame.
  if (illustration_) static_cast<void>(illustration_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  if (dimmer_) static_cast<void>(dimmer_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  if (banner_animation_) {
    if (banner_) {
      // The dereference relies on the enclosing test of banner_animation_.
      const auto [offset, opacity] = *banner_values();
      const float w = banner_->size.width, h = banner_->size.height;
      // The offset is negative while the banner is still above its place: -30 puts the top edge at
      // 819, and 0 leaves it at 849.
      const float top = kBannerTop + static_cast<float>(offset);
      const std::array params{
          vxk::graphics::TextureDrawParam{zorvan_stages_common::centred_at(w / 2.0f, top + h / 2.0f, target->size),
                                          static_cast<float>(opacity), std::nullopt}};
      static_cast<void>(banner_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
    }
    // Polled outside the banner test, so a missing banner picture does not keep the stage from
    // ending.
    auto finished = banner_animation_->finished();
    if (!finished) return vxk::fail(std::move(finished.error()));
    animation_finished_ = *finished;
  }
  return {};
}

void ExitStage::dispose() {
  check();
  banner_.reset();
  dimmer_.reset();
  illustration_.reset();
  banner_animation_.reset();
  // Children go first and the flag is set last; from then on check() panics, also for a second
  // dispose().
  for (const auto& child : base_.children) vxk::upgrade_weak_or_panic(child.entity)->lock()->dispose();
  disposed_ = true;
}

}  // namespace zorvan_stages::stage09_exit
