/*
 * Supplies the plate of the difference number by overriding the hooks of DiffNumBase: the atlas
 * and its map are loaded and dropped together, and drawing submits a single quad cut from them.
 */
#include "stage08_result/completion_rate/completion_diff_num_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

void CompletionDiffNumEntity::load_plate(AppContext& context) {
  panel_image.reset();
  panel_image = zorvan_stages_common::load_texture(context, assets::kAtlas);
  panel_rects.reset();
  panel_rects = zorvan_stages_common::load_map(assets::kAtlasMap);
}

void CompletionDiffNumEntity::drop_plate() {
  panel_image.reset();
  panel_rects.reset();
}

// Dereferences panel_rects, so load_plate must have filled it; has_plate tests for that. The quad
// keeps the cell's own size and, unlike the gauge's quads, is given no opacity.
vxk::graphics::TextureDrawParam CompletionDiffNumEntity::plate(vxk::graphics::SizeF target) const {
  const auto& cell = panel_rects->get("DiffPanel");
  return {boxed(position.x + offset.x, position.y + offset.y, cell.width(), cell.height(), 1.0f, 1.0f, target),
          std::nullopt, cell};
}

void CompletionDiffNumEntity::draw_plate(AppContext& context, const vxk::graphics::RenderTargetTexture2D& target,
                                         const std::optional<Camera>& camera) {
  const auto param = plate(target.size);
  static_cast<void>(
      panel_image->draw_batch({&param, 1}, *context.graphics_system, &target, zorvan_stages_common::camera_of(camera)));
}

}  // namespace zorvan_stages::stage08_result::completion_rate
