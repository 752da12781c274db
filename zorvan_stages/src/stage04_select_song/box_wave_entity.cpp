/*
 * Plays a timed wipe whose whole state is one optional counter: start creates it, update drops it
 * at its end, and draw turns its progress into a batch of tiles and wave strips. Activation
 * derives the two curtain rectangles from the wave sprite's width, so it has to come before
 * drawing. Without a counter, sheet or map nothing is painted.
 */
#include "box_wave_entity.hpp"

#include <algorithm>
#include <numbers>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::select_song {

void BoxWaveEntity::start() {
  check();
  // Replacing the counter makes a second call during a running wave begin again at 0 instead of
  // being ignored.
  wave_counter_.emplace(0, 400, vxk::Duration::from_millis(1), clock_);
}

vxk::Result<void> BoxWaveEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  wave_counter_.reset();
  wave_sheet_ = load_texture(context, kSheet);
  wave_sheet_rects_ = load_map(kSheetMap);
  if (wave_sheet_rects_) {
    const float w = wave_sheet_rects_->get("Wave").width();
    // Both curtains take the wave's width and overlap between y 480 and 600, which leaves no open
    // seam between them at progress 0. Without a map they keep their old values, but draw then
    // stops early.
    upper_curtain = {0.0f, 0.0f, w, 600.0f};
    lower_curtain = {0.0f, 480.0f, w, 1200.0f};
  }
  return {};
}

vxk::Result<void> BoxWaveEntity::deactivate(AppContext&) {
  check();
  wave_sheet_.reset();
  wave_sheet_rects_.reset();
  wave_counter_.reset();
  return {};
}

vxk::Result<void> BoxWaveEntity::update(AppContext&, RenderTargetWeak) {
  check();
  // Dropping the finished counter is what ends is_playing and the drawing.
  if (wave_counter_ && wave_counter_->reached_end()) wave_counter_.reset();
  return {};
}

std::vector<TextureDrawParam> BoxWaveEntity::quads(float p, const RectF& d, const RectF& v, const RectF& upper,
                                                   const RectF& lower, SizeF target) {
  std::vector<TextureDrawParam> out;
  const float dh = d.height();
  const float dw = d.width();
  const float vh = v.height();
  const float vw = v.width();
  // Upper curtain: tiles from the top down, its bottom edge rising.
  {
    // With a 600 high curtain and p = 0.5, 300 remain to be covered. Dust 128 high then gives
    // tiles of 128, 128 and 44; at p = 1 nothing remains and the loop adds no tile.
    const float h1 = upper.height() * (1.0f - p);
    const float sx = upper.width() / dw;
    for (float sum = 0.0f; h1 > sum;) {
      const float t = std::min(dh, h1 - sum);
      out.push_back({at_top_left(0.0f, upper.top + sum, dw * sx, t, target, sx, 1.0f), std::nullopt,
                     RectF{d.left, d.top, d.right, d.top + t}});
      sum += t;
    }
  }
  // Lower curtain: tiles from the bottom up, one sprite height lower, its top edge falling.
  const float lower_top = lower.top + lower.height() * p;
  {
    const float h2 = lower.bottom - lower_top;
    const float sx = lower.width() / dw;
    for (float sum = 0.0f; h2 > sum;) {
      const float t = std::min(dh, h2 - sum);
      // The last, shortened tile keeps the lower part of the sprite, since this stack grows
      // upwards. Its top lands on lower_top + dh, so the tiles leave a strip of one dust height
      // free below lower_top.
      out.push_back({at_top_left(0.0f, lower.bottom - sum + dh - t, dw * sx, t, target, sx, 1.0f), std::nullopt,
                     RectF{d.left, d.bottom - t, d.right, d.bottom}});
      sum += t;
    }
  }
  // The wavy edges: the upper one turned half round, under the upper curtain's moving bottom.
  {
    const float sx = upper.width() / vw;
    const float top = upper.bottom - upper.height() * p - vh;
    Matrix4x4 m = at_top_left(0.0f, top, vw * sx, vh, target, sx, 1.0f);
    // A half turn about the centre is a scale by −1 on both axes before the translation.
    m.at(0, 0) = -sx;
    m.at(1, 1) = -1.0f;
    out.push_back({m, std::nullopt, v});
  }
  {
    const float sx = lower.width() / vw;
    // The lower wave begins at lower_top itself, in the strip the shifted tiles left free. For the
    // curtain from 480 to 1200 and p = 0.5 that is y = 840.
    out.push_back({at_top_left(0.0f, lower_top, vw * sx, vh, target, sx, 1.0f), std::nullopt, v});
  }
  return out;
}

vxk::Result<void> BoxWaveEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                      const std::optional<Camera>& camera) {
  check();
  if (!wave_counter_ || !wave_sheet_rects_ || !wave_sheet_) return {};
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const auto params = quads(wave_counter_->progress(), wave_sheet_rects_->get("Dust"), wave_sheet_rects_->get("Wave"),
                            upper_curtain, lower_curtain, target->size);
  // This shift applies to the whole batch: the left edge goes from x = 0 to 1072, and with y
  // pointing up −10 means 10 pixels down.
  wave_sheet_->transform.value = Matrix4x4::translation(1072.0f, -10.0f, 0.0f);
  static_cast<void>(wave_sheet_->draw_batch(params, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

void BoxWaveEntity::dispose() {
  check();
  wave_sheet_.reset();
  wave_sheet_rects_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
