#pragma once
// PhasePanelEntity: the play-position marker of the progress meter right of the lanes, a short bar with two
// arrows that climbs from the meter's bottom to its top as the song plays; the arrows sweep out from the bar's
// centre and snap back twice a second.
#include <optional>
#include <string_view>
#include <vector>

#include <vxk/src/timer/counter.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class PhasePanelEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/phase_panel.png";
  static constexpr std::string_view kMap = "play/phase_panel.yaml";
  static constexpr std::string_view kDrawName = "phase_panel";

  explicit PhasePanelEntity(vxk::timer::TimeSource time_source = &vxk::timer::PerformanceCounter::now);

  /// Where the bar's centre sits at `value` 0 (screen pixels); the play stage sets (1404, 831).
  PointF position;
  /// How far the marker climbs at `value` 1; the play stage sets 640.
  float travel = 0.0f;
  /// The play position, 0 at the song's start and 1 at its end; written by the play stage every frame.
  float value = 0.0f;

  /// Puts the marker back to the start. Needs the entity active.
  void reset();

  /// The screen point the bar is centred on: `position` raised by the clamped value × `travel` (a value that
  /// is not a number counts as 0).
  static PointF anchor(PointF position, float travel, float value);
  /// The three entries (bar, left arrow, right arrow) relative to the anchor, the arrows `progress` × 35
  /// pixels out.
  static std::vector<TextureDrawParam> entries(const RectangleMap& sprites, float progress_left, float progress_right);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> image_;
  vxk::timer::Counter arrow_counter_;
  std::optional<RectangleMap> sprites_;
  vxk::timer::TimeSource time_source_;
};

}  // namespace zorvan_stages::stage07_play
