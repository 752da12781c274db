#pragma once
// ロゴ付きフェード: transition kind 3, the fade with the logo over it. Closing fades the colour in and shows
// the logo at half opacity; opening fades the colour out while the logo holds for the first half and then
// fades out. The inner fade decides the phase; a second storyboard drives the logo child's visibility and
// opacity.
#include <memory>

#include <zorvan_core/src/eye_catch/fade_eye_catch.hpp>
#include <zorvan_core/src/simple_logo_entity.hpp>

namespace zorvan_core::eye_catch {

class ロゴ付きフェード final : public EyeCatchBase {
 public:
  using LogoCell = entity_system::EntityCell<SimpleLogoEntity>;
  /// The logo's opacity while shown.
  static constexpr double kLogoOpacity = 0.5;

  /// The logo entity as the one child (update order 0.0, draw order 10.0, enabled), then the inner fade,
  /// whose error is returned as it is.
  static vxk::Result<ロゴ付きフェード> new_(const vxk::RwLockEx<animation::AnimationSystem>& animation);

  /// The inner fade's colour.
  void set_color(vxk::graphics::ColorF color);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  /// Fails when the logo's opacity cannot be read.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  /// The inner fade's phase.
  EyeCatchPhase phase() const override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;

  const フェード& fade() const noexcept { return fade_; }
  const std::shared_ptr<LogoCell>& logo() const noexcept { return logo_; }
  bool logo_visible() const noexcept { return logo_visible_; }
  const AnimationVariablePtr& variable() const noexcept { return variable_; }
  const StoryboardPtr& storyboard() const noexcept { return storyboard_; }

 private:
  explicit ロゴ付きフェード(フェード fade);
  vxk::Result<void> start_logo(AppContext& context, bool closing);

  フェード fade_;
  std::shared_ptr<LogoCell> logo_;
  AnimationVariablePtr variable_;
  StoryboardPtr storyboard_;
  bool logo_visible_ = false;
};

}  // namespace zorvan_core::eye_catch
