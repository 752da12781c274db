#pragma once
// ShutterEyeCatch: transition kind 4. Closing slides fourteen flat panels (turned squares and upright
// rectangles in three shades of blue and in black, each outlined in white) into place one after another
// until they cover the screen, while the title logo fades in at the bottom right; opening plays the same
// movements backwards. Each panel has a storyboard of its own; the phase changes only when all panels and
// the logo's fade are done.
#include <array>
#include <memory>
#include <optional>

#include <vxk/src/graphics/canvas.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/math/affine_2d.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_pictures.hpp>

namespace zorvan_core::eye_catch {

/// One panel.
struct ShutterAnimation {
  std::shared_ptr<vxk::graphics::SolidColorBrush> brush;
  /// Progress: 0.0 = open position, 1.0 = closed position.
  AnimationVariablePtr variable;
  StoryboardPtr storyboard;
  /// Width, height in pixels.
  vxk::math::Point2F size;
  /// Where the panel's centre lies at progress 1.0 and 0.0.
  vxk::math::Point2F closed_position;
  vxk::math::Point2F open_position;
  /// Start offset of the closing movement and maximum length of the movement, seconds.
  double delay = 0.0;
  double duration = 0.0;
  /// Rotation of the rectangle about its centre, radians.
  float angle = 0.0f;
  bool visible = false;

  /// The panel's corners at progress `v`, in target pixels (y down).
  vxk::math::Affine2D corners(float v) const;
};

class ShutterEyeCatch final : public EyeCatchBase {
 public:
  static constexpr std::size_t kPanels = 14;
  /// Seconds of the logo's fade at speed factor 1.
  static constexpr double kLogoDuration = 0.75;
  /// Width of the logo on screen, pixels.
  static constexpr float kLogoWidth = 730.0f;

  enum class Fill : std::uint8_t { LightBlue, MidBlue, DarkBlue, Black };
  struct PanelLayout {
    Fill fill;
    float width, height, angle;
    vxk::math::Point2F open_position, closed_position;
    double delay, duration;
  };
  /// The fourteen panels, bottom (0) … top (13) of the table; panel 0 is drawn last.
  static const std::array<PanelLayout, kPanels> kPanelLayouts;
  static constexpr vxk::graphics::ColorF kLightBlue{83.0f / 255.0f, 210.0f / 255.0f, 1.0f, 1.0f};
  static constexpr vxk::graphics::ColorF kMidBlue{46.0f / 255.0f, 117.0f / 255.0f, 182.0f / 255.0f, 1.0f};
  static constexpr vxk::graphics::ColorF kDarkBlue{0.0f, 32.0f / 255.0f, 96.0f / 255.0f, 1.0f};
  static constexpr vxk::graphics::ColorF kBlack{0.0f, 0.0f, 0.0f, 1.0f};
  static constexpr vxk::graphics::ColorF kOutline{1.0f, 1.0f, 1.0f, 1.0f};

  ShutterEyeCatch() = default;

  /// Makes the brushes and panels; the logo picture is made at the first start (a failure is logged and the
  /// kind runs without it).
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;

  const std::optional<std::array<ShutterAnimation, kPanels>>& shutters() const noexcept { return shutters_; }
  const AnimationVariablePtr& logo_variable() const noexcept { return logo_variable_; }
  const StoryboardPtr& logo_storyboard() const noexcept { return logo_storyboard_; }
  bool logo_visible() const noexcept { return logo_visible_; }
  bool has_logo() const noexcept { return logo_.has_texture(); }
  /// The logo's own transform for a target of `target` size and a logo of `logo` size: 730 pixels wide, its
  /// right and bottom edges on the target's.
  static vxk::math::Matrix4x4 logo_transform(vxk::graphics::SizeF target, vxk::graphics::SizeF logo);

 private:
  std::array<ShutterAnimation, kPanels>& panels();
  vxk::Result<void> start(AppContext& context, bool closing);
  void release_objects();

  StartPicture logo_{"common/title_logo.png"};
  std::optional<std::array<ShutterAnimation, kPanels>> shutters_;
  std::shared_ptr<vxk::graphics::SolidColorBrush> light_blue_brush_;
  std::shared_ptr<vxk::graphics::SolidColorBrush> mid_blue_brush_;
  std::shared_ptr<vxk::graphics::SolidColorBrush> dark_blue_brush_;
  std::shared_ptr<vxk::graphics::SolidColorBrush> black_brush_;
  std::shared_ptr<vxk::graphics::SolidColorBrush> outline_brush_;
  AnimationVariablePtr logo_variable_;
  StoryboardPtr logo_storyboard_;
  bool logo_visible_ = true;
};

}  // namespace zorvan_core::eye_catch
