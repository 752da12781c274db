/*
 * Draws one of four arrow tiles from a single picture, chosen by direction. Activation loads the
 * picture and the map of tile rectangles; a draw needs both and otherwise succeeds without showing
 * anything. Direction, place, scale, opacity and blend are read at each draw, so changing them
 * needs no new activation.
 */
#include "pad_arrow_entity.hpp"

#include <array>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

// These names are the keys by which a draw looks up its tile in the loaded map, so the two must
// agree.
std::string_view sprite_name(PadArrowDirection direction) {
  switch (direction) {
    case PadArrowDirection::Up: return "Up";
    case PadArrowDirection::Down: return "Down";
    case PadArrowDirection::Left: return "Left";
    case PadArrowDirection::Right: return "Right";
  }
  return "Up";
}

vxk::Result<void> PadArrowEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  texture_ = load_texture(context, kPicture);
  rectangles_ = load_map(kMap);
  return {};
}

vxk::Result<void> PadArrowEntity::deactivate(AppContext&) {
  check();
  texture_.reset();
  rectangles_.reset();
  return {};
}

TextureDrawParam PadArrowEntity::layout(const RectF& tile, float x, float y, float scale, float opacity, SizeF target) {
  const float hw = (tile.right - tile.left) * scale * 0.5f;
  const float hh = (tile.bottom - tile.top) * scale * 0.5f;
  // Half the tile's size is taken off and added again, so (x, y) is the tile's centre at any
  // scale: x = 100 on a target 1920 wide gives -860.
  const float tx = (x - hw) + hw - target.width * 0.5f;
  const float ty = target.height * 0.5f - ((y - hh) + hh);
  return {scale_translate(scale, scale, tx, ty), opacity, tile};
}

vxk::Result<void> PadArrowEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                       const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_ || !rectangles_) return {};
  const std::array params{layout(rectangles_->get(sprite_name(direction)), x, y, scale, opacity, target->size)};
  // Only 1 selects additive blending; any other value draws normally.
  texture_->blend_mode = blend == 1 ? vxk::graphics::BlendMode::Additive : vxk::graphics::BlendMode::Normal;
  static_cast<void>(texture_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void PadArrowEntity::dispose() {
  check();
  texture_.reset();
  rectangles_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
