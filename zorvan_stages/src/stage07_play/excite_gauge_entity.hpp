#pragma once
// ExciteGaugeEntity: the excite gauge of the play as a bar at the top of the screen that glides to each new
// value in 0.4 s and settles with two small bounces; red under a quarter, gold when full, blue otherwise.
#include <memory>
#include <optional>
#include <string_view>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class ExciteGaugeEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/gauge.png";
  static constexpr std::string_view kMap = "play/gauge.yaml";
  static constexpr float kLeft = 647.0f;
  static constexpr float kFullLength = 556.0f;
  static constexpr float kCentreY = 60.5f;

  /// The target value, always within 0 … 1.
  std::shared_ptr<vxk::RwLockEx<double>> gauge_value = std::make_shared<vxk::RwLockEx<double>>(0.0);

  /// Stores `value` clamped to 0 … 1 (a value that is not a number counts as 0).
  void set_value(double value);
  /// Takes the gauge of the running play's result. Needs the entity active.
  vxk::Result<void> refresh(AppContext& context);

  /// The sprite of a shown value: "MaxGauge" from 1, "DangerGauge" under 0.25, else "NormalGauge".
  static std::string_view sprite_of(double shown);
  /// The bar's entry for a shown value (below 0 counts as 0, above 1 as 1).
  static TextureDrawParam bar(const RectangleMap& sprites, double shown, SizeF target);
  /// The value the bar shows now.
  std::optional<double> displayed_value() const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> image_;
  std::optional<RectangleMap> sprites_;
  std::shared_ptr<vxk::animation::AnimationVariable> displayed_value_;
  std::shared_ptr<vxk::animation::Storyboard> storyboard_;
};

}  // namespace zorvan_stages::stage07_play
