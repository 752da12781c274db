#pragma once
// ExitStage: the farewell screen after the player cancels on the title. A full-screen illustration, dimmed,
// with a thank-you banner that slides down into place while it fades in, and the farewell sound; once the
// banner has come to rest and the sound is silent, the stage reports 4 and the done-app stage follows.
#include <cstdint>
#include <memory>
#include <optional>

#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>
#include <zorvan_stages_common/src/storyboard_recipe.hpp>
#include <zorvan_stages_common/src/stage_movie_entity.hpp>

namespace zorvan_stages::stage09_exit {

class ExitStage final : public zorvan_core::entity_system::Entity {
 public:
  static constexpr std::string_view kBanner = "exit/banner.png";
  static constexpr std::string_view kDimmer = "exit/dimmer.png";
  static constexpr std::string_view kIllustration = "exit/illustration.png";
  /// Where the banner's top edge rests, in design pixels.
  static constexpr float kBannerTop = 849.0f;
  /// The final state: the farewell is over.
  static constexpr std::uint8_t kDone = 4;

  ExitStage();

  const zorvan_core::entity_system::EntityBase& base() const override;
  zorvan_core::entity_system::EntityBase& base_mut() override;
  /// Clears the drum input, decodes the pictures and schedules the banner's storyboard (a refused animation
  /// call is returned; the stage then ends when the sound is silent).
  vxk::Result<void> activate(zorvan_core::app_context::AppContext& context,
                             zorvan_core::entity_system::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_core::app_context::AppContext& context) override;
  vxk::Result<void> update(zorvan_core::app_context::AppContext& context,
                           zorvan_core::entity_system::RenderTargetWeak render_target) override;
  /// Illustration, dimmer, banner; notes whether the banner's storyboard has finished.
  vxk::Result<void> draw(zorvan_core::app_context::AppContext& context,
                         zorvan_core::entity_system::RenderTargetWeak render_target,
                         const std::optional<zorvan_core::entity_system::Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;

  /// 0 just activated, 1 sound to start, 2 waiting for the banner, 3 waiting for silence, 4 done.
  std::uint8_t state() const { return state_; }
  /// The banner's vertical offset from its resting place and its opacity now (none without a storyboard).
  std::optional<std::pair<double, double>> banner_values() const;

 private:
  void check() const;

  zorvan_core::entity_system::EntityBase base_;
  std::optional<vxk::graphics::Texture2D> banner_;
  std::optional<vxk::graphics::Texture2D> dimmer_;
  std::optional<vxk::graphics::Texture2D> illustration_;
  std::shared_ptr<zorvan_core::entity_system::EntityCell<zorvan_stages_common::StageMovieEntity>> stage_movie_;
  /// Variables: offset, opacity.
  std::optional<zorvan_stages_common::ScheduledAnimation> banner_animation_;
  bool animation_finished_ = false;
  std::uint8_t state_ = 0;
  bool disposed_ = false;
};

}  // namespace zorvan_stages::stage09_exit
