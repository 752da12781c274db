#pragma once
// UpdatingSongListPanelEntity: a notice in the lower left corner that pulses while the background updater
// prepares song-tree nodes.
#include <vxk/src/timer/counter.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>

namespace zorvan_stages::select_song {

class UpdatingSongListPanelEntity final : public Widget {
 public:
  static constexpr std::string_view kPanel = "select/updating_songlist.png";

  UpdatingSongListPanelEntity() : pulse_counter_(vxk::timer::Counter::new_stopped()) {}

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// sin(v·π/100) in f32: 0 at 0, 1 at 50.
  static float opacity_at(std::int32_t v);

 private:
  std::optional<Texture2D> panel_image_;
  vxk::timer::Counter pulse_counter_;
};

}  // namespace zorvan_stages::select_song
