#include "stage07_play/part_beat_line_entity.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "stage07_play/chip_walk.hpp"

#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_stages::stage07_play {

using zorvan_stages_common::ColorPanelItem;
using zorvan_stages_common::ColorType;
using zscformat::score::ChipKind;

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
  // The lines go out in one batch and the bar numbers in a second, both only once every line and number met
  // so far is known: a line that crosses a number held back draws them first, so that every number still lies
  // over the lines before it and under the lines after it that cross it. A line that crosses no held number
  // covers none of its pixels, and the order between them changes nothing.
  color_panel_.panels.clear();
  number_quads_.clear();
  number_rows_.clear();
  const auto flush = [&] {
    if (!color_panel_.panels.empty()) static_cast<void>(color_panel_.draw(context, render_target, camera));
    color_panel_.panels.clear();
    if (!number_quads_.empty() && bar_numbers_ && context.graphics_system) {
      static_cast<void>(bar_numbers_->draw_placed(number_quads_, *context.graphics_system, target.get(),
                                                  zorvan_stages_common::camera_of(camera)));
    }
    number_quads_.clear();
    number_rows_.clear();
  };
  const auto line = [&](float y, float opacity) {
    const float top = y - thickness / 2.0f;
    // The filter's reach, a pixel each way.
    if (!batched || crosses_any(number_rows_, {top - 1.0f, top + thickness + 1.0f})) flush();
    color_panel_.panels.push_back(
        ColorPanelItem{line_left, top, line_left + line_width, top + thickness, opacity, ColorType::White});
  };
  walk_visible_chips(context, now, *config, [&](const Chip& chip, ChipPlayState& state, const ChipScrollInfo& info) {
    if ((state.display & 1) == 0) return;
    const float y = static_cast<float>(info.offset_y) + kHitLineY;
    if (chip.kind == ChipKind::BeatLine) {
      if (show_lines) line(y, 0.4f);
    } else if (chip.kind == ChipKind::BarLine) {
      if (show_lines) line(y, 0.8f);
      if (show_bar_numbers && bar_numbers_) {
        bar_numbers_->set_text(bar_number_text(chip.bar));
        // Right edge 24 pixels inside the lines' right end, top 84 pixels above the line.
        const float cx = line_left + line_width - 24.0f - bar_numbers_->width() / 2.0f;
        const float cy = y - 84.0f + bar_numbers_->height() / 2.0f;
        bar_numbers_->transform.value = screen_translation(cx, cy, target->size);
        bar_numbers_->append_placed(number_quads_);
        // No character is taller than the text; the filter reaches a pixel further.
        const float half = bar_numbers_->height() / 2.0f + 1.0f;
        number_rows_.push_back({cy - half, cy + half});
      }
    }
  });
  flush();
  return {};
}

bool PartBeatLineEntity::crosses_any(std::span<const Rows> held, Rows line) {
  return std::any_of(held.begin(), held.end(),
                     [&](const Rows& number) { return line.top < number.bottom && number.top < line.bottom; });
}

void PartBeatLineEntity::dispose() {
  check();
  bar_numbers_.reset();
  color_panel_.dispose();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
