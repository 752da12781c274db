#pragma once
// HalfTurnBlackEyeCatch: transition kind 6. Closing swings two opaque black panels (each as high as the
// target and one and a half targets wide) in from the sides through 135 degrees about pivots on the
// horizontal centre line, over a black layer that darkens to 0.7, while the title logo fades in near the
// lower right corner sliding 150 pixels to the right. Opening swings them back out without the dark layer.
#include <optional>

#include <vxk/src/graphics/canvas.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/math/affine_2d.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_pictures.hpp>

namespace zorvan_core::eye_catch {

/// The seven variables of one half and its storyboard.
struct HalfTurnBlackTimeline {
  AnimationVariablePtr dim_opacity;
  AnimationVariablePtr lower_panel_x;
  AnimationVariablePtr lower_panel_angle;
  AnimationVariablePtr upper_panel_x;
  AnimationVariablePtr upper_panel_angle;
  AnimationVariablePtr logo_left;
  AnimationVariablePtr logo_opacity;
  StoryboardPtr storyboard;

  /// Builds the closing (or opening) half for the design width `w` at speed factor `speed` and schedules it
  /// at the animation timer's time; the timer's failure is returned.
  static vxk::Result<HalfTurnBlackTimeline> build(const animation::AnimationSystem& system, double w, double speed,
                                                  bool closing);
};

class HalfTurnBlackEyeCatch final : public EyeCatchBase {
 public:
  /// 3π/4: the turn of the panels when they are out.
  static constexpr double kOutAngle = 2.356194490192345;
  /// The logo on screen: 640 pixels wide, its top edge at y = 750.
  static constexpr float kLogoWidth = 640.0f;
  static constexpr float kLogoTop = 750.0f;

  HalfTurnBlackEyeCatch() = default;

  /// The lower (or upper) panel's corners for a `w` × `h` target, its pivot at (x, h/2), turned by `angle`.
  static vxk::math::Affine2D panel_corners(float w, float h, float x, float angle, bool lower);
  /// The logo's own transform: 640 pixels wide, left edge at `left`, top edge at y = 750.
  static vxk::math::Matrix4x4 logo_transform(vxk::graphics::SizeF target, vxk::graphics::SizeF logo, float left);

  /// Makes the brush; the logo picture is made at the first start (a failure is logged and the kind runs
  /// without it).
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;

  bool visible() const noexcept { return visible_; }
  bool has_logo() const noexcept { return logo_.has_texture(); }
  const std::optional<HalfTurnBlackTimeline>& timeline() const noexcept { return timeline_; }

 private:
  vxk::Result<void> start(AppContext& context, bool closing);

  StartPicture logo_{"common/title_logo.png"};
  std::shared_ptr<vxk::graphics::SolidColorBrush> black_brush_;
  std::optional<HalfTurnBlackTimeline> timeline_;
  bool visible_ = false;
};

}  // namespace zorvan_core::eye_catch
