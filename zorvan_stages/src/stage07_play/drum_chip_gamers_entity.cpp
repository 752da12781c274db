/*
 * Builds the sprite entries for one frame of Gamers chips, two for each chip drawn: first the
 * background, then the body. The lane comes from the configuration's display attribute for the
 * chip's kind, and the column from the configured Gamers layout. `draw` supplies the time,
 * configuration and target size to `layout`, which needs the sprite list and the running counter
 * set up by `activate`.
 */
#include "stage07_play/drum_chip_gamers_entity.hpp"

#include <cmath>
#include <string>

#include "stage07_play/chip_walk.hpp"

namespace zorvan_stages::stage07_play {

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
}  // namespace

DrumChipGamersEntity::DrumChipGamersEntity() : animation_(Counter::new_stopped()) {}

vxk::Result<void> DrumChipGamersEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  load_sheet(context, kImage, kSprites);
  // `layout` reads this counter as a fraction of the loop, so range and step set the length of the
  // cycle and select no sprite frame.
  animation_ = new_counter(0, 200, 3);
  return {};
}

vxk::Result<void> DrumChipGamersEntity::deactivate(AppContext&) {
  check();
  release_sheet();
  return {};
}

vxk::Result<void> DrumChipGamersEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                             const std::optional<Camera>& camera) {
  return draw_sheet(context, render_target, camera, kEventName, [&](SizeF size) {
    return layout(context, context.current_timer()->elapsed(), *context.config->read(), size);
  });
}

void DrumChipGamersEntity::dispose() { dispose_sheet(); }

std::vector<TextureDrawParam> DrumChipGamersEntity::layout(AppContext& context, double now, const Config& config,
                                                           SizeF target) {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  const RectangleMap& sprites = *sprites_;
  using L = 表示レーン種別;
  // Declared outside the callback so that its buffer is reused from chip to chip.
  std::string back_name;
  walk_visible_chips(context, now, config, [&](const Chip& chip, ChipPlayState& state, const ChipScrollInfo& info) {
    if ((state.display & 1) == 0) return;
    const float e = chip_shrink(info.offset_y);
    const float y = static_cast<float>(info.offset_y) + kHitLineY;
    const auto& attribute = display_attribute_of(config, static_cast<std::int32_t>(chip.kind));
    const L lane = attribute.display_lane;
    back_name.assign(lane_name(lane));
    back_name += "_Back";
    const RectF& back = sprites.get(back_name);
    const RectF& body = sprites.get(lane_name(lane));
    const float p = animation_.loop_progress();
    if (lane == L::Unknown) return;
    const LaneColumn column =
        gamers_lane_column(config.GamersLaneLayout, lane, "バグ: レーン領域マップに未登録のレーンレイアウトがあるぞ！");
    // Full size at `e` 0 and nothing at `e` 1, without the Drummers chips' extra size factor.
    const float g = 1.0f - e;
    // At full size this puts the sprite's left edge on the column's: x 100 and width 60 give
    // centre 130. A shrinking chip contracts around that centre.
    const auto centre_x = [&](const RectF& r) { return column.x + r.width() / 2.0f; };
    switch (lane) {
      case L::LeftCymbal:
      case L::HiHat:
      case L::LeftFoot:
      case L::Tom3:
      case L::RightCymbal: {
        // Width and height change in opposite directions. A quarter into the loop `s` is 0.2,
        // giving 1.2 by 0.8 of the size; at three quarters it is 0.8 by 1.2. The sine is 0 at both
        // ends, so the loop restarts without a jump.
        const float s = 0.2f * std::sin(kTwoPi * p);
        out.push_back({sprite_at(centre_x(back), y, g * (1.0f + s), g * (1.0f - s), target), std::nullopt, back});
        break;
      }
      case L::Bass: {
        // Swings between +0.2π and -0.2π, which is 36 degrees to each side of upright.
        const float theta = 0.2f * kPi * std::sin(kTwoPi * p);
        out.push_back({sprite_rotated_at(centre_x(back), y, g, g, theta, target), std::nullopt, back});
        break;
      }
      // The remaining lanes keep a still background.
      default: out.push_back({sprite_at(centre_x(back), y, g, g, target), std::nullopt, back}); break;
    }
    // Pushed after the background, which belongs beneath it. It is centred by its own width, since
    // the two sprites may differ in size.
    out.push_back({sprite_at(centre_x(body), y, g, g, target), std::nullopt, body});
  });
  return out;
}

}  // namespace zorvan_stages::stage07_play
