/*
 * Places two foot marks along the lane area, the right one fixed and the left one over one of two
 * pedals. Loading, drawing and release go through the shared sheet helpers; this code supplies
 * only the layout, computed anew for each draw from left_foot_pedal.
 */
#include "stage07_play/foot_indicator_entity.hpp"

namespace zorvan_stages::stage07_play {

FootIndicatorEntity::FootIndicatorEntity() = default;

vxk::Result<void> FootIndicatorEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Any value other than 2 selects the hi-hat position, so each activation starts with the left
  // mark there.
  left_foot_pedal = 1;
  load_sheet(context, kImage, kSprites);
  return {};
}

vxk::Result<void> FootIndicatorEntity::deactivate(AppContext&) {
  check();
  release_sheet();
  return {};
}

std::vector<TextureDrawParam> FootIndicatorEntity::layout(SizeF target) const {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  const auto at_top_left = [&](std::string_view name, float x, float y) {
    const RectF& r = sprites_->get(name);
    // The translation places the cell's centre, so half its size is added to the wanted top-left
    // corner.
    out.push_back({screen_translation(x + r.width() / 2.0f, y + r.height() / 2.0f, target), std::nullopt, r});
  };
  at_top_left("Right", LaneAreaRect.left + 439.0f, 1000.0f);
  // Over the left bass pedal when the left foot's next chip is a left bass, else over the hi-hat pedal.
  at_top_left("Left", LaneAreaRect.left + (left_foot_pedal == 2 ? 364.0f : 84.0f), 1000.0f);
  return out;
}

vxk::Result<void> FootIndicatorEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  return draw_sheet(context, render_target, camera, kEventName, [&](SizeF size) { return layout(size); });
}

void FootIndicatorEntity::dispose() { dispose_sheet(); }

}  // namespace zorvan_stages::stage07_play
