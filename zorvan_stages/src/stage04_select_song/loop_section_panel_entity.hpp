#pragma once
// LoopSectionPanelEntity: a tab telling that the focused song's chart keeps a loop section from a play.
#include <zorvan_stages/src/stage04_select_song/select_song_common.hpp>

namespace zorvan_stages::select_song {

class LoopSectionPanelEntity final : public Widget {
 public:
  std::optional<WeakNode> focused_node;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Whether the node's chart nearest to `level` keeps a loop section.
  static bool has_loop_section(const SharedNode& node, std::uint32_t level);

 private:
  std::optional<Texture2D> panel_image_;
};

}  // namespace zorvan_stages::select_song
