#pragma once
// PlayerPanelEntity: the name plate in the top-right corner of the result screen. The player's name is drawn
// by two children into an off-screen target of the plate's size, and the plate and that target are drawn
// with one transform and opacity, so the name drops, swings and fades in together with the plate.
#include <memory>
#include <optional>

#include <zorvan_stages/src/stage08_result/result_animation.hpp>
#include <zorvan_stages_common/src/clear_entity.hpp>
#include <zorvan_stages_common/src/player_name_entity.hpp>

namespace zorvan_stages::stage08_result {

class PlayerPanelEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kPlate = "result/player_plate.png";

  PlayerPanelEntity();

  /// Centre of the plate in design pixels.
  PointF position{1679.0f, 99.5f};

  /// A missing plate is an error (nothing else is made then); the render target and the storyboard are
  /// made after it.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  /// Draws nothing while the plate, the off-screen target or a variable is missing.
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Ends the storyboard at the next animation update; nothing without one (a failed activation).
  void skip_animation();

  /// The plate's matrix for the variables' values on a `target`-sized target (rows (cos, sin), (−sin, cos)).
  Matrix4x4 transform_of(float offset_y, float angle_degrees, SizeF target) const;

  const std::shared_ptr<EntityCell<zorvan_stages_common::PlayerNameEntity>>& player_name() const {
    return player_name_;
  }
  const Storyboard& storyboard() const { return storyboard_; }
  /// (opacity, offset_y, angle) as the variables read now; none while any is absent.
  std::optional<std::array<double, 3>> values() const;

 private:
  void release();
  void set_children_target(const std::shared_ptr<vxk::graphics::RenderTargetTexture2D>& target);

  std::optional<Texture2D> texture_;
  std::optional<Camera> camera_;
  std::shared_ptr<EntityCell<zorvan_stages_common::PlayerNameEntity>> player_name_;
  std::shared_ptr<EntityCell<zorvan_stages_common::ClearEntity>> clear_;
  std::shared_ptr<vxk::graphics::RenderTargetTexture2D> render_target_;
  Variable opacity_;
  Variable offset_y_;
  Variable angle_;
  Storyboard storyboard_;
};

}  // namespace zorvan_stages::stage08_result
