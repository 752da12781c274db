#pragma once
// フェード: transition kind 1. Closing fades a plain colour (opaque black unless set otherwise) or an image
// a stage handed over from transparent to opaque over the whole render target in 0.5 s; opening fades it out
// again. The fade with the logo drives one of its own.
#include <memory>

#include <vxk/src/graphics/bitmap.hpp>
#include <vxk/src/graphics/canvas.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>

namespace zorvan_core::eye_catch {

class フェード final : public EyeCatchBase {
 public:
  using SharedBitmap = std::shared_ptr<vxk::RwLockEx<vxk::graphics::Bitmap>>;
  /// Seconds of either half at speed factor 1.
  static constexpr double kDuration = 0.5;

  /// Creates the opacity variable (0.0) and a storyboard that is never scheduled.
  static vxk::Result<フェード> new_(const vxk::RwLockEx<animation::AnimationSystem>& animation);

  /// None: the colour is drawn.
  void set_image(SharedBitmap image);
  /// Only red, green and blue are used; the opacity comes from the animation.
  void set_color(vxk::graphics::ColorF color);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  /// Draws only while visible; fails only when the colour brush cannot be made.
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;

  bool visible() const noexcept { return visible_; }
  const AnimationVariablePtr& variable() const noexcept { return variable_; }
  const StoryboardPtr& storyboard() const noexcept { return storyboard_; }
  const SharedBitmap& image() const noexcept { return image_; }
  vxk::graphics::ColorF color() const noexcept { return color_; }

 private:
  フェード() = default;
  vxk::Result<void> start(AppContext& context, EyeCatchPhase phase, std::int32_t hide_status, double from, double to);

  SharedBitmap image_;
  vxk::graphics::ColorF color_{0.0f, 0.0f, 0.0f, 1.0f};
  AnimationVariablePtr variable_;
  StoryboardPtr storyboard_;
  bool visible_ = false;
};

}  // namespace zorvan_core::eye_catch
