#include "stage07_play/part_beat_line_entity.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "stage07_play/chip_walk.hpp"

#include <vxk/graphics/graphics_system.hpp>

namespace zorvan_stages::stage07_play {

using zorvan_stages_common::ColorPanelItem;
using zorvan_stages_common::ColorType;
using zscformat::score::v007::ChipKind;

PartBeatLineEntity::PartBeatLineEntity() = default;

float PartBeatLineEntity::line_thickness(float target_height, float client_height) {
  // A minimised window has no client height: keep the design-space minimum instead of dividing by it.
  if (!(client_height > 0.0f)) return 2.0f;
  const float window = 2.0f * target_height / client_height;
  return std::isfinite(window) ? std::max(2.0f, window) : 2.0f;
}

std::string PartBeatLineEntity::bar_number_text(std::int32_t bar) { return std::to_string(bar); }

vxk::Result<void> PartBeatLineEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  bar_numbers_.reset();
  if (context.graphics_system) {
    auto text = vxk::graphics::SpriteText::create(*context.graphics_system, zorvan_stages_common::builtin(kDigits),
                                                  zorvan_stages_common::builtin(kDigitsMap));
    if (text) {
      text->spacing = -16.0f;
      text->opacity = 0.3f;
      bar_numbers_ = std::move(*text);
    }
  }
  return color_panel_.activate(context, render_target);
}

vxk::Result<void> PartBeatLineEntity::deactivate(AppContext& context) {
  check();
  bar_numbers_.reset();
  return color_panel_.deactivate(context);
}

vxk::Result<void> PartBeatLineEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  return color_panel_.update(context, render_target);
}

vxk::Result<void> PartBeatLineEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                           const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const double now = context.current_timer()->elapsed();
  const auto target = upgrade_target(render_target);
  const RectF client = *context.client_rect.read();
  const float thickness = line_thickness(target->size.height, client.bottom - client.top);
  const auto config = context.config->read();
  // The lines go out in as few batches as the bar numbers allow: the lines met so far are drawn before each
  // number, so that every number still lies over the lines below it and under those above it.
  color_panel_.panels.clear();
  const auto flush_lines = [&] {
    if (color_panel_.panels.empty()) return;
    static_cast<void>(color_panel_.draw(context, render_target, camera));
    color_panel_.panels.clear();
  };
  const auto line = [&](float y, float opacity) {
    color_panel_.panels.push_back(ColorPanelItem{line_left, y - thickness / 2.0f, line_left + line_width,
                                                 y - thickness / 2.0f + thickness, opacity, ColorType::White});
  };
  walk_visible_chips(context, now, *config, [&](const Chip& chip, ChipPlayState& state, const ChipScrollInfo& info) {
    if ((state.display & 1) == 0) return;
    const float y = static_cast<float>(info.offset_y) + kHitLineY;
    if (chip.kind == ChipKind::BeatLine) {
      if (show_lines) line(y, 0.4f);
    } else if (chip.kind == ChipKind::BarLine) {
      if (show_lines) line(y, 0.8f);
      if (show_bar_numbers && bar_numbers_) {
        flush_lines();
        bar_numbers_->set_text(bar_number_text(chip.bar));
        // Right edge 24 pixels inside the lines' right end, top 84 pixels above the line.
        const float cx = line_left + line_width - 24.0f - bar_numbers_->width() / 2.0f;
        const float cy = y - 84.0f + bar_numbers_->height() / 2.0f;
        bar_numbers_->transform.value = screen_translation(cx, cy, target->size);
        if (context.graphics_system) {
          static_cast<void>(
              bar_numbers_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
        }
      }
    }
  });
  flush_lines();
  return {};
}

void PartBeatLineEntity::dispose() {
  check();
  bar_numbers_.reset();
  color_panel_.dispose();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
