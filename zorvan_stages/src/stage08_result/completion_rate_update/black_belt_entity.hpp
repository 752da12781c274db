#pragma once
// The black belts behind the update display: three black bands leaning 20° fly in, cross and spread around
// x 1564, hold, swing half a turn about (1564, 540) together and fade out. No picture: each band is a
// rectangle filled on the 2D canvas.
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/graphics/canvas.hpp>

#include <zorvan_stages/src/stage08_result/completion_part.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

/// One band and its storyboard.
struct BlackBelt {
  VariablePtr x;
  VariablePtr y;
  VariablePtr tilt_angle;
  VariablePtr pivot_angle;
  VariablePtr width;
  VariablePtr opacity;
  StoryboardPtr storyboard;
};

/// A band as drawn: its rectangle about its centre, the transform that places it, its alpha.
struct BeltShape {
  vxk::graphics::RectF rect;
  vxk::graphics::Matrix3x2F transform;
  float opacity = 1.0f;
};

class BlackBeltEntity final : public zorvan_stages_common::Widget {
 public:
  std::vector<BlackBelt> belts;

  /// Replaces the belts with three new ones scheduled at the timer's current time.
  vxk::Result<void> start(const AnimationSystem& animation);
  /// True while any belt's storyboard reads a status other than Ready.
  bool is_animating() const;
  /// Finishes each belt's storyboard with deadline 0.0, stopping at the first failure.
  vxk::Result<void> skip_animation();

  /// The shape of a belt for its current values, under the canvas's transform `s`.
  static BeltShape shape(const BlackBelt& belt, const vxk::graphics::Matrix3x2F& s);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
