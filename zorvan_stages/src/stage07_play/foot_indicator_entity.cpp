#include "stage07_play/foot_indicator_entity.hpp"

namespace zorvan_stages::stage07_play {

FootIndicatorEntity::FootIndicatorEntity() = default;

vxk::Result<void> FootIndicatorEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  left_foot_pedal = 1;
  image_ = load_picture(context, kImage);
  sprites_ = load_rectangles(kSprites);
  return {};
}

vxk::Result<void> FootIndicatorEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  sprites_.reset();
  return {};
}

std::vector<TextureDrawParam> FootIndicatorEntity::layout(SizeF target) const {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  const auto at_top_left = [&](std::string_view name, float x, float y) {
    const RectF& r = sprites_->get(name);
    out.push_back({screen_translation(x + r.width() / 2.0f, y + r.height() / 2.0f, target), std::nullopt, r});
  };
  at_top_left("Right", LaneAreaRect.left + 439.0f, 1000.0f);
  // Over the left bass pedal when the left foot's next chip is a left bass, else over the hi-hat pedal.
  at_top_left("Left", LaneAreaRect.left + (left_foot_pedal == 2 ? 364.0f : 84.0f), 1000.0f);
  return out;
}

vxk::Result<void> FootIndicatorEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto target = upgrade_target(render_target);
  if (image_ && sprites_) draw_entries(context, *image_, layout(target->size), *target, camera);
  return {};
}

void FootIndicatorEntity::dispose() {
  check();
  image_.reset();
  sprites_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
