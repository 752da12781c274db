#pragma once
// FocusFrameEntity: the orange frame around the focused row of the song list, a pale copy pulsing over it and
// a streak of light sweeping along its edges once every 4 seconds.
#include <vector>

#include <vxk/src/timer/counter.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>

namespace zorvan_stages::select_song {

class FocusFrameEntity final : public Widget {
 public:
  static constexpr std::string_view kSheet = "select/focus_frame.png";
  static constexpr std::string_view kSheetMap = "select/focus_frame.yaml";

  explicit FocusFrameEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// Both counters from 0 to 4000 ms again.
  void restart_animation();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Opacity of the pale frame at loop progress `p`.
  static float pulse_opacity(float p);
  /// The two light quads at sweep progress `q` (read twice, as `q` and `q2`); none when W ≤ 1072.
  static std::vector<TextureDrawParam> lights(float q, float q2, const RectF& light, float frame_height, SizeF target);

 private:
  std::optional<Texture2D> frame_sheet_;
  vxk::timer::Counter pulse_counter_;
  vxk::timer::Counter sweep_counter_;
  std::optional<RectangleMap> frame_sheet_rects_;
};

}  // namespace zorvan_stages::select_song
