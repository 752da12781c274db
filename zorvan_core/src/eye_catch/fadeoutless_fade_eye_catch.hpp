#pragma once
// FadeoutlessFadeEyeCatch: transition kind 2, a fade whose closing half has no fade. Closing covers the
// render target at once with a picture a stage handed over (a capture of the screen, as a rule) or with
// opaque black; opening fades that cover out in 0.5 s, so the screen seems to stand still while the stages
// change behind it.
#include <optional>

#include <vxk/src/graphics/bitmap.hpp>
#include <vxk/src/graphics/canvas.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>

namespace zorvan_core::eye_catch {

class FadeoutlessFadeEyeCatch final : public EyeCatchBase {
 public:
  /// Seconds of the opening fade at speed factor 1 (the closing has none).
  static constexpr double kOpenDuration = 0.5;

  FadeoutlessFadeEyeCatch() = default;

  /// None: the colour is drawn. The picture stays until replaced, `deactivate` or `dispose`.
  void set_image(std::optional<vxk::graphics::Bitmap> image);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
  vxk::Result<void> start_close(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> start_open(AppContext& context, RenderTargetWeak render_target) override;

  bool visible() const noexcept { return visible_; }
  const AnimationVariablePtr& variable() const noexcept { return variable_; }
  const StoryboardPtr& storyboard() const noexcept { return storyboard_; }
  const std::optional<vxk::graphics::Bitmap>& image() const noexcept { return image_; }

 private:
  vxk::Result<void> start(AppContext& context, double from, double seconds, double to, bool closing);

  std::optional<vxk::graphics::Bitmap> image_;
  vxk::graphics::ColorF color_{0.0f, 0.0f, 0.0f, 1.0f};
  AnimationVariablePtr variable_;
  StoryboardPtr storyboard_;
  bool visible_ = false;
};

}  // namespace zorvan_core::eye_catch
