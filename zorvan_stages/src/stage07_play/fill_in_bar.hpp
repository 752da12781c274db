#pragma once
// FillInBarEntity: two vertical gauges in frames at the screen's left and right edges that fill upwards
// through the current fill-in section; when a section ends both light up gold and fade out over a second.
#include <optional>
#include <string_view>
#include <vector>

#include <vxk/src/timer/counter.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class FillInBarEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/fillin_bar.png";
  static constexpr std::string_view kMap = "play/fillin_bar.yaml";

  explicit FillInBarEntity(vxk::timer::TimeSource time_source = &vxk::timer::PerformanceCounter::now);

  PointF left_gauge_offset{6.0f, 87.0f};
  PointF right_gauge_offset{1.0f, 87.0f};
  float gauge_width = 13.0f;
  float gauge_max_height = 709.0f;
  /// Progress 0 … 1 through the current fill-in section; written by the play stage every frame.
  float value = 0.0f;
  /// The frames' top edge; the play stage sets 119.
  float top = 0.0f;

  /// The frames, the two gauges and, while `flash_opacity` is present, the two gold overlays at it, for a
  /// target `target_width` wide.
  std::vector<TextureDrawParam> entries(const RectangleMap& sprites, SizeF target,
                                        std::optional<float> flash_opacity) const;
  /// The overlays' opacity: none while the flash counter is stopped, else 1 − its progress.
  std::optional<float> flash_opacity();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> image_;
  vxk::timer::Counter flash_counter_;
  std::optional<RectangleMap> sprites_;
  float previous_value_ = -1.0f;
};

}  // namespace zorvan_stages::stage07_play
