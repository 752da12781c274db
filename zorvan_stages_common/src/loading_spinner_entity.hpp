#pragma once
// LoadingSpinnerEntity: a busy indicator at the target's centre (or where its screen places it), turned
// clockwise by 40 degrees every 100 ms (a whole turn in 0.9 s).
#include <optional>
#include <string_view>

#include <vxk/src/timer/counter.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class LoadingSpinnerEntity final : public Widget {
 public:
  static constexpr std::string_view kPicture = "common/spinner.png";

  /// `clock` drives the turning step.
  explicit LoadingSpinnerEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The image's world matrix for step v (0 … 8): a turn by −2π·v/9 about the target's centre.
  static Matrix4x4 rotation_for_step(std::int32_t v);
  /// Draws it `scale` times its picture's size with its centre at the target-pixel point (x, y) instead.
  void place(float x, float y, float scale) { placement_ = Placement{x, y, scale}; }
  /// Reads the step as a draw does (advancing the counter).
  std::int32_t step() { return step_counter_.loop_value(); }

 private:
  struct Placement {
    float x = 0.0f, y = 0.0f, scale = 1.0f;
  };
  std::optional<Placement> placement_;
  vxk::timer::TimeSource clock_;
  std::optional<Texture2D> spinner_image_;
  vxk::timer::Counter step_counter_;
};

}  // namespace zorvan_stages_common
