/*
 * Draws a short flash on a lane when it is hit, in two forms: a column of light that widens as it
 * fades, and a strip that travels up the lane. In both, start() restarts the lane's counter and
 * layout() derives position, size and opacity from the counter's progress, leaving out lanes whose
 * counter has ended. Each entity keeps one state per lane, which reset() creates, so activation
 * must come before start().
 */
#include "stage07_play/lane_flash_entity.hpp"

#include <algorithm>
#include <cmath>

#include <vxk/src/core/panic.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_stages::stage07_play {

namespace {

using L = 表示レーン種別;
// A quarter turn, so that the cosine in layout() falls from 1 to 0 as progress goes from 0 to 1.
constexpr float kHalfPi = 1.5707964f;
constexpr std::string_view kNoState = "バグ: レーンの状態が未登録だぞ！";

/// The picture with the sampler of stretched pictures: a picture that cannot be made leaves the member absent;
/// a failed sampler is returned and keeps the picture held before.
vxk::Result<void> load_scaled_image(const AppContext& context, std::string_view name,
                                    std::optional<Texture2D>& member) {
  auto picture = load_picture(context, name);
  if (!picture) {
    member.reset();
    return {};
  }
  // The sampler is attached before the picture is stored, so the member never receives one without
  // it.
  if (auto sampler = attach_scaled_sampler(context, *picture); !sampler) return sampler;
  member = std::move(picture);
  return {};
}

}  // namespace

LaneFlashEntity::LaneFlashEntity() = default;

vxk::Result<void> LaneFlashEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  if (auto loaded = load_scaled_image(context, kImage, image_); !loaded) return loaded;
  sprites_ = load_rectangles(kSprites);
  reset();
  return {};
}

vxk::Result<void> LaneFlashEntity::deactivate(AppContext&) {
  check();
  release_sheet();
  lane_states_.clear();
  return {};
}

void LaneFlashEntity::reset() {
  require_active();
  lane_states_.clear();
  for (const L lane : kDisplayLanes) lane_states_.emplace(lane, LaneFlashState{stopped_counter(), 1.0f});
}

// Hits on the Unknown lane are ignored, while any other lane without a state stops the program.
// The clamp matters because layout() uses the intensity to choose the part of the sprite to read,
// and a value above 1 would reach below it. Ten steps of 15 ms make the flash last 150 ms.
void LaneFlashEntity::start(表示レーン種別 lane, float volume) {
  check();
  if (lane == L::Unknown) return;
  const auto it = lane_states_.find(lane);
  if (it == lane_states_.end()) vxk::panic(kNoState);
  it->second.intensity = std::clamp(volume, 0.0f, 1.0f);
  it->second.counter.start(0, 10, vxk::Duration::from_millis(15));
}

std::vector<TextureDrawParam> LaneFlashEntity::layout(SizeF target) {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  const float area_h = LaneAreaRect.bottom - LaneAreaRect.top;
  for (auto& [lane, state] : lane_states_) {
    if (state.counter.reached_end()) continue;
    const float g = state.counter.progress();
    const float o = state.intensity;
    const RectF& r = sprites_->get(lane_name(lane));
    // The column is read in thirds: a weak hit shows the top third, the strongest the bottom one.
    const float h3 = (r.bottom - r.top) / 3.0f;
    // An intensity of 0.5 on a sprite 300 tall starts 100 below its top and reads the middle
    // third.
    const float top = r.top + 2.0f * o * h3;
    const RectF source{r.left, top, r.right, top + h3};
    // Intensities of 0.75 and above use the full height, and the weakest still gets a quarter of
    // it.
    const float v = std::min(o + 0.25f, 1.0f);
    const float x = drummers_lane_center_x(lane, "バグ: レーン中央位置X に未登録のレーンがあるぞ！");
    // At full height the centre is half the area's height; a smaller v makes the column shorter
    // and moves it down.
    const float y = area_h / 2.0f + area_h * (1.0f - v);
    // The width grows from 20% to 100% while the opacity falls. The vertical scale divides by h3,
    // the height of the part read, so the column comes out v * area_h tall.
    out.push_back({sprite_at(x, y, 0.2f + 0.8f * g, v * area_h / h3, target), std::cos(g * kHalfPi), source});
  }
  return out;
}

vxk::Result<void> LaneFlashEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                        const std::optional<Camera>& camera) {
  return draw_sheet(context, render_target, camera, kEventName, [&](SizeF size) { return layout(size); });
}

void LaneFlashEntity::dispose() {
  dispose_sheet();
  lane_states_.clear();
}

LaneFlashGamersEntity::LaneFlashGamersEntity() = default;

vxk::Result<void> LaneFlashGamersEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  if (auto loaded = load_scaled_image(context, kImage, image_); !loaded) return loaded;
  // The sprite map has to be loaded before reset(), which stores each lane's sprite rectangle in
  // its state.
  sprites_ = load_rectangles(kSprites);
  return reset(context);
}

vxk::Result<void> LaneFlashGamersEntity::deactivate(AppContext&) {
  check();
  release_sheet();
  lane_states_.clear();
  return {};
}

// The columns are those of the layout configured at this moment, so a layout change needs another
// reset. A layout or lane missing from the area table stops the program.
vxk::Result<void> LaneFlashGamersEntity::reset(AppContext& context) {
  require_active();
  const auto config = context.config->read();
  lane_states_.clear();
  const auto& table = LaneAreaTable();
  const auto columns = table.find(config->GamersLaneLayout);
  if (columns == table.end()) vxk::panic("バグ: レーン領域マップに未登録のレーンレイアウトがあるぞ！");
  if (!sprites_) return {};
  for (const L lane : kAllLanes) {
    const RectF& rect = sprites_->get(lane_name(lane));
    const auto column = columns->second.find(lane);
    if (column == columns->second.end()) vxk::panic("バグ: レーン領域マップに未登録のレーンがあるぞ！");
    lane_states_.emplace(lane,
                         GamersLaneFlashState{stopped_counter(), column->second.x, UpperLaneAreaRect.bottom, rect});
  }
  return {};
}

// The volume is ignored, so strong and weak hits look the same. The counter runs 250 steps of 1
// ms, a quarter of a second.
void LaneFlashGamersEntity::start(表示レーン種別 lane, float) {
  check();
  if (lane == L::Unknown) return;
  const auto it = lane_states_.find(lane);
  if (it == lane_states_.end()) vxk::panic(kNoState);
  it->second.counter.start(0, 250, vxk::Duration::from_millis(1));
}

std::vector<TextureDrawParam> LaneFlashGamersEntity::layout(SizeF target) {
  std::vector<TextureDrawParam> out;
  if (!sprites_) return out;
  const float travel = UpperLaneAreaRect.bottom - UpperLaneAreaRect.top;
  for (auto& [lane, state] : lane_states_) {
    // A lane that has not been hit since the reset has a stopped counter and must not show a strip
    // at its starting place.
    if (state.counter.is_stopped() || state.counter.reached_end()) continue;
    const float u = state.counter.progress();
    const float w = state.rect.width();
    const float h = state.rect.height();
    // From its top on the pads' line up until its bottom edge leaves the top of the screen.
    const float top = LaneAreaRect.top + state.y - u * (travel + h);
    // The strip is placed by its centre, hence the half sizes. With a travel of 600 and a strip
    // 100 tall, it has moved up 350 at half progress and its opacity is 0.5.
    out.push_back(
        {sprite_at(LaneAreaRect.left + state.x + w / 2.0f, top + h / 2.0f, 1.0f, 1.0f, target), 1.0f - u, state.rect});
  }
  return out;
}

vxk::Result<void> LaneFlashGamersEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  return draw_sheet(context, render_target, camera, kEventName, [&](SizeF size) { return layout(size); });
}

void LaneFlashGamersEntity::dispose() {
  dispose_sheet();
  lane_states_.clear();
}

}  // namespace zorvan_stages::stage07_play
