#pragma once
// RevolvingCurtainVantoraEyeCatch: transition kind 5. Three layers, bottom to top: a full-screen background
// picture, the logo, and two black bands (the curtains). Closing slides the bands in from the top and the
// bottom until they cover the screen, thins them into one band that uncovers the picture, revolves it to a
// diagonal and parts it into two broad bands while the logo slides into the centre; opening plays it back.
// One storyboard per half animates every variable (see the timelines below).
#include <array>
#include <optional>

#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_pictures.hpp>

namespace zorvan_core::eye_catch {

/// One band: its size and centre in target pixels, and its turn in radians (clockwise on screen).
struct CurtainVariables {
  AnimationVariablePtr width, height, center_x, center_y, angle;
  bool complete() const { return width && height && center_x && center_y && angle; }
};

struct BackgroundVariables {
  /// The layer is drawn while `shown` is not 0; `zoom` scales the picture about its centre.
  AnimationVariablePtr shown, zoom;
  bool complete() const { return shown && zoom; }
};

struct LogoVariables {
  /// (`x`, `y`): where the logo's centre lies on the target.
  AnimationVariablePtr shown, x, y, zoom;
  bool complete() const { return shown && x && y && zoom; }
};

/// The variables and storyboard of one half.
struct RevolvingCurtainTimeline {
  BackgroundVariables background;
  LogoVariables logo;
  std::array<CurtainVariables, 2> curtains;
  StoryboardPtr storyboard;

  /// Builds the closing (or opening) half for a `w` × `h` target at speed factor `speed` and schedules it at
  /// the animation timer's time.
  static vxk::Result<RevolvingCurtainTimeline> build(const animation::AnimationSystem& system, double w, double h,
                                                     double speed, bool closing);
};

class RevolvingCurtainVantoraEyeCatch final : public EyeCatchBase {
 public:
  /// 7π/4: the diagonal the band revolves to.
  static constexpr double kDiagonal = 5.497787143782138;

  RevolvingCurtainVantoraEyeCatch() = default;

  /// Makes the kind idle; the background picture and the logo are made at the first start (a picture that
  /// cannot be decoded is logged and left out).
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;

  bool visible() const noexcept { return visible_; }
  const std::array<CurtainVariables, 2>& curtains() const noexcept { return curtains_; }
  const std::optional<BackgroundVariables>& background() const noexcept { return background_; }
  const std::optional<LogoVariables>& logo() const noexcept { return logo_; }
  const StoryboardPtr& storyboard() const noexcept { return storyboard_; }
  bool has_background_image() const noexcept { return background_image_.has_texture(); }
  bool has_logo_image() const noexcept { return logo_image_.has_texture(); }

 private:
  vxk::Result<void> start(AppContext& context, RenderTargetWeak render_target, bool closing);
  void release();

  std::array<CurtainVariables, 2> curtains_;
  StartPicture background_image_{"transition/curtain_background.png"};
  StartPicture logo_image_{"core/logo.png"};
  std::optional<BackgroundVariables> background_;
  std::optional<LogoVariables> logo_;
  StoryboardPtr storyboard_;
  bool visible_ = false;
};

}  // namespace zorvan_core::eye_catch
