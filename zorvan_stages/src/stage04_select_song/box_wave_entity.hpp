#pragma once
// BoxWaveEntity: on entering or leaving a box a curtain of white dust over the song list opens from the
// middle, its halves drawing back up and down with wavy edges, in 400 ms.
#include <vector>

#include <vxk/src/timer/counter.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>

namespace zorvan_stages::select_song {

class BoxWaveEntity final : public Widget {
 public:
  static constexpr std::string_view kSheet = "select/box_wave.png";
  static constexpr std::string_view kSheetMap = "select/box_wave.yaml";

  explicit BoxWaveEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now)
      : clock_(std::move(clock)) {}

  RectF upper_curtain;
  RectF lower_curtain;

  /// Restarts the wave from its beginning.
  void start();
  bool is_playing() const { return wave_counter_.has_value(); }

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The quads at progress `p` (0 … 1), in the sheet's own space (before its shift by (1072, −10)).
  static std::vector<TextureDrawParam> quads(float p, const RectF& dust, const RectF& wave, const RectF& upper,
                                             const RectF& lower, SizeF target);

 private:
  vxk::timer::TimeSource clock_;
  std::optional<Texture2D> wave_sheet_;
  std::optional<vxk::timer::Counter> wave_counter_;
  std::optional<RectangleMap> wave_sheet_rects_;
};

}  // namespace zorvan_stages::select_song
