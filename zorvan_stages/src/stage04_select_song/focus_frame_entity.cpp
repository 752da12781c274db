/*
 * Draws the frame around the focused row from one sheet in two batches: the frame with its pulsing
 * copy in normal blending, then two light quads in additive blending. Activation loads the sheet
 * and its rectangle map and starts two 4-second counters; draw reads their loop progress and feeds
 * it to pulse_opacity and lights. Deactivation and disposal drop sheet and map, after which draw
 * returns without drawing.
 */
#include "focus_frame_entity.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::select_song {

FocusFrameEntity::FocusFrameEntity(vxk::timer::TimeSource clock)
    : pulse_counter_(vxk::timer::Counter::new_stopped(clock)),
      sweep_counter_(vxk::timer::Counter::new_stopped(clock)) {}

void FocusFrameEntity::restart_animation() {
  check();
  pulse_counter_.start(0, 4000, vxk::Duration::from_millis(1));
  sweep_counter_.start(0, 4000, vxk::Duration::from_millis(1));
}

vxk::Result<void> FocusFrameEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  frame_sheet_ = load_texture(context, kSheet);
  frame_sheet_rects_ = load_map(kSheetMap);
  restart_animation();
  return {};
}

vxk::Result<void> FocusFrameEntity::deactivate(AppContext&) {
  check();
  frame_sheet_.reset();
  frame_sheet_rects_.reset();
  return {};
}

// Half a sine wave per loop: p = 0 gives 0.25, p = 0.5 gives 0 and p = 1 gives 0.25 again, so the
// loop closes without a jump.
float FocusFrameEntity::pulse_opacity(float p) {
  return std::fabs(std::sin((p + 0.5f) * std::numbers::pi_v<float>)) * 0.25f;
}

std::vector<TextureDrawParam> FocusFrameEntity::lights(float q, float q2, const RectF& light, float h, SizeF target) {
  const float w = target.width;
  if (w <= 1072.0f) return {};
  const float c = std::cos(q * std::numbers::pi_v<float> / 2.0f);
  // Starts at x = 1124 and speeds up. With w = 1920 it passes the right edge once 1 - c exceeds
  // 1/64, at q of about 0.11, roughly 0.45 s into the loop.
  const float xl = 1124.0f + (1.0f - c) * (w - 1124.0f) * 64.0f;
  const float s = 64.0f * q2 + 0.5f;
  // The same formula as y0 in draw: change both together, or the lights leave their place 3 px
  // inside the frame's top and bottom edges.
  const float y0 = 550.0f - 3.0f - h / 2.0f;
  const float lw = light.width() * s;
  return {
      {at_top_left(xl, y0 + 3.0f, lw, light.height(), target, s, 1.0f), std::nullopt, light},
      {at_top_left(xl, y0 + h - 3.0f - light.height(), lw, light.height(), target, s, 1.0f), std::nullopt, light},
  };
}

vxk::Result<void> FocusFrameEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!frame_sheet_ || !frame_sheet_rects_) return {};
  const SizeF size = target->size;
  const RectF frame = frame_sheet_rects_->get("Frame");
  const float h = frame.height();
  const float y0 = 550.0f - 3.0f - h / 2.0f;
  // Centred between x = 1072 and the right edge: 1496 on a target 1920 wide.
  const Matrix4x4 centre = centred_at(1072.0f + (size.width - 1072.0f) / 2.0f, y0 + h / 2.0f, size);
  auto& g = *context.graphics_system;
  frame_sheet_->blend_mode = vxk::graphics::BlendMode::Normal;
  // The frame and its pale copy over it in one batch: each draw call costs the software renderer its set-up.
  const std::array<TextureDrawParam, 2> framed{{
      {centre, 1.0f, frame},
      {centre, pulse_opacity(pulse_counter_.loop_progress()), frame_sheet_rects_->get("LightFrame")},
  }};
  static_cast<void>(frame_sheet_->draw_batch(framed, g, target.get(), camera_of(camera)));
  frame_sheet_->opacity = 1.0f;
  frame_sheet_->blend_mode = vxk::graphics::BlendMode::Additive;
  const float q = sweep_counter_.loop_progress();
  const float q2 = sweep_counter_.loop_progress();
  const auto light = lights(q, q2, frame_sheet_rects_->get("Light"), h, size);
  static_cast<void>(frame_sheet_->draw_batch(light, g, target.get(), camera_of(camera)));
  frame_sheet_->blend_mode = vxk::graphics::BlendMode::Normal;
  return {};
}

void FocusFrameEntity::dispose() {
  check();
  frame_sheet_.reset();
  frame_sheet_rects_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
