/*
 * Draws the Gamers pads and the hit bar, and animates a pad when its lane is hit. `activate` joins
 * each lane's sprites with its column in the configured layout and stores the result in
 * `pad_infos_`. `hit` replaces the lane's counter there, and `layout` derives the movement
 * straight from the counters, so there is no separate update step. Both take the map for writing.
 */
#include "stage07_play/drumskit_and_hitbar_gamers_entity.hpp"

#include <cmath>
#include <string>

#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_stages::stage07_play {

namespace {
using L = 表示レーン種別;
constexpr float kPi = 3.1415927f;
}  // namespace

DrumskitAndHitbarGamersEntity::DrumskitAndHitbarGamersEntity() = default;

vxk::Result<void> DrumskitAndHitbarGamersEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  LaneColumns columns;
  {
    // The columns are copied out within this block, so the configuration is no longer held while
    // the sheet loads.
    const auto config = context.config->read();
    const auto& table = LaneAreaTable();
    const auto found = table.find(config->GamersLaneLayout);
    if (found == table.end()) vxk::panic("バグ: レーン行行きマップに未登録のTypeがあるぞ！");
    columns = found->second;
  }
  load_sheet(context, kImage, kSprites);
  auto pads = pad_infos_.write();
  pads->clear();
  if (!sprites_) return {};
  for (const L lane : kAllLanes) {
    PadInfo pad;
    // Each lane needs two sprites, one under its name and one with "_Flash" appended.
    pad.rect = sprites_->get(lane_name(lane));
    pad.flash_rect = sprites_->get(std::string(lane_name(lane)) + "_Flash");
    const auto column = columns.find(lane);
    if (column == columns.end()) vxk::panic("バグ: 未登録のレーンがあるぞ！");
    pad.x = column->second.x;
    // Puts the pad's lower edge on the area's bottom: with that at 938, a pad 100 pixels high gets
    // 838.
    pad.y = UpperLaneAreaRect.bottom - pad.rect.height();
    pad.counter = stopped_counter();
    pads->insert_or_assign(lane, std::move(pad));
  }
  return {};
}

vxk::Result<void> DrumskitAndHitbarGamersEntity::deactivate(AppContext&) {
  check();
  release_sheet();
  return {};
}

void DrumskitAndHitbarGamersEntity::hit(表示レーン種別 lane) {
  check();
  if (lane == L::Unknown) return;
  auto pads = pad_infos_.write();
  const auto it = pads->find(lane);
  // The pads are filled by `activate`, so a hit needs an activation before it.
  if (it == pads->end()) vxk::panic("バグ: パッド情報に未登録のレーンがあるぞ！");
  // A new hit during the movement starts it over from rest.
  it->second.counter = new_counter(0, 100, 1);
}

std::vector<TextureDrawParam> DrumskitAndHitbarGamersEntity::layout(SizeF target) {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  if (*show_pads.read()) {
    auto pads = pad_infos_.write();
    // The map has no fixed order, so neither have the pads among themselves, but a flash directly
    // follows its own pad.
    for (auto& [lane, pad] : *pads) {
      float dip = 0.0f;
      float glow = 0.0f;
      // A finished counter keeps running at progress 1, where the sine is a hair below zero.
      if (pad.counter.is_running()) {
        const float p = pad.counter.progress();
        // Half a sine wave, down and back: at progress 0.25 the dip is about 12.7 pixels and the
        // glow 0.71, and halfway they peak at 18 and 1.
        dip = 18.0f * std::sin(p * kPi);
        glow = std::sin(p * kPi);
      }
      const float left = LaneAreaRect.left + pad.x;
      const float top = LaneAreaRect.top + pad.y + dip;
      out.push_back(
          {screen_translation(left + pad.rect.width() / 2.0f, top + pad.rect.height() / 2.0f, target), 1.0f, pad.rect});
      if (glow != 0.0f) {
        // Shares the pad's left and top, dip included, so the flash moves with the pad. Its own
        // size sets the centre, which lines up the upper left corners even if the sizes differ.
        out.push_back(
            {screen_translation(left + pad.flash_rect.width() / 2.0f, top + pad.flash_rect.height() / 2.0f, target),
             glow, pad.flash_rect});
      }
    }
  }
  if (*show_hitbar.read()) {
    const RectF& bar = sprites_->get("Bar");
    // The bar starts at the lane area's left edge and is centred vertically on the hit line.
    out.push_back({screen_translation(LaneAreaRect.left + bar.width() / 2.0f, kHitLineY, target), 1.0f, bar});
  }
  return out;
}

vxk::Result<void> DrumskitAndHitbarGamersEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                                      const std::optional<Camera>& camera) {
  return draw_sheet(context, render_target, camera, kEventName, [&](SizeF size) { return layout(size); });
}

void DrumskitAndHitbarGamersEntity::dispose() { dispose_sheet(); }

}  // namespace zorvan_stages::stage07_play
