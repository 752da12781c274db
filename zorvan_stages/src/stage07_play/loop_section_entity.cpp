/*
 * Keeps two optional heights on the progress meter and turns them, together with the loop marks
 * now in the lanes, into sprites and lines. The heights come from set_loop_section, which works
 * from bar numbers, or from refresh, which reads the chart's mark chips; whichever ran last wins.
 * Each draw has collect refill the line panel and a fresh entry list, then draws the lines before
 * the batch of callouts and badges.
 */
#include "stage07_play/loop_section_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

float meter_y(double t, double length) {
  // A song of length 0 would divide by nothing: every mark then sits at the meter's start.
  if (!(length > 0.0)) return 876.0f;
  // Time 30 in a song of 120 seconds gives 876 - 768 × 0.25 = 684. The time is not clamped, so one
  // beyond the length lands above 108.
  return 876.0f - 768.0f * static_cast<float>(t / length);
}

namespace {

bool is_mark(const Chip& chip) { return chip.kind == zscformat::score::ChipKind::Marker; }

}  // namespace

void LoopSectionEntity::set_loop_section(const PlayInfo& play_info, std::int32_t start_bar, std::int32_t end_bar) {
  check();
  if (!play_info.current_score || !play_info.zscf_score) return;
  const double length = play_info.score_length.read()->as_secs_f64();
  start_mark.reset();
  end_mark.reset();
  const auto chart = play_info.zscf_score->read();
  for (const Chip& chip : chart->chips) {
    if (!start_mark && chip.bar == start_bar) start_mark = meter_y(chip.time, length);
    // The loop ends where the bar after end_bar begins: for end_bar 8 the first chip of bar 9 sets
    // the mark. The sum is made in 64 bits because end_bar + 1 would overflow at the largest
    // 32-bit value.
    if (!end_mark && static_cast<std::int64_t>(chip.bar) == static_cast<std::int64_t>(end_bar) + 1) {
      end_mark = meter_y(chip.time, length);
    }
    if (start_mark && end_mark) break;
  }
  // Without a chip in the start bar the chart's first chip stands in, and a missing end falls back
  // on the start; an empty chart leaves both marks unset.
  if (!start_mark && !chart->chips.empty()) start_mark = meter_y(chart->chips.front().time, length);
  if (!end_mark && start_mark) end_mark = start_mark;
}

vxk::Result<void> LoopSectionEntity::refresh(AppContext& context) {
  require_active();
  // Cleared before the checks, so that each early return below leaves no badges on the meter.
  start_mark.reset();
  end_mark.reset();
  const auto play_info = context.play_info->read();
  if (!play_info->current_score) return {};
  const auto score = vxk::upgrade_weak_or_panic(*play_info->current_score);
  if (!play_info->zscf_score) return {};
  if (score->read()->loop_section.off) return {};
  const auto chart = play_info->zscf_score->read();
  const double length = play_info->score_length.read()->as_secs_f64();
  for (const Chip& chip : chart->chips) {
    // The numbers 1 and 2 count as start and end only on mark chips, so other kinds are dropped
    // before wav_id is read.
    if (!is_mark(chip)) continue;
    if (!start_mark && chip.wav_id == 1) start_mark = meter_y(chip.time, length);
    if (!end_mark && chip.wav_id == 2) end_mark = meter_y(chip.time, length);
    if (start_mark && end_mark) break;
  }
  if (!start_mark && !chart->chips.empty()) start_mark = meter_y(chart->chips.front().time, length);
  if (!end_mark && start_mark) end_mark = start_mark;
  return {};
}

void LoopSectionEntity::collect(AppContext& context, double now, SizeF target, const RectangleMap& sprites,
                                std::vector<TextureDrawParam>& entries) {
  line_panel.panels.clear();
  {
    // These locks are held while the chips are visited and released at the end of the block,
    // before the meter badges are added.
    const auto config = context.config->read();
    const auto play_info = context.play_info->read();
    parts_of(*play_info)
        .for_each_visible_chip(
            now, *config,
            [&](const Chip& chip, zorvan_core::play_info::ChipPlayState& state,
                const zorvan_core::play_info::ChipScrollInfo& scroll) {
              if (!is_mark(chip) || state.display == 0) return;
              const float y = static_cast<float>(PlayInfo::kHitLineY + scroll.offset_y);
              switch (chip.wav_id) {
                case 1:
                  // The line is 4 pixels thick and centred on the mark: y 500 gives 498 to 502.
                  line_panel.panels.push_back(
                      {536.0f, y - 2.0f, 1316.0f, y + 2.0f, 0.8f, zorvan_stages_common::ColorType::Blue});
                  entries.push_back(sprite_entry(sprites.get("Start"), 465.0f, y, 1.0f, 1.0f, target));
                  break;
                case 2:
                  line_panel.panels.push_back(
                      {536.0f, y - 2.0f, 1316.0f, y + 2.0f, 0.8f, zorvan_stages_common::ColorType::Red});
                  entries.push_back(sprite_entry(sprites.get("End"), 465.0f, y, 1.0f, 1.0f, target));
                  break;
                case 3: entries.push_back(sprite_entry(sprites.get("Return"), 522.0f, y, 1.0f, 1.0f, target)); break;
                default: break;
              }
              // A mark is drawn for the last time in the frame in which it reaches the hit line.
              if (now - chip.time >= 0.0) state.display = 0;
            });
  }
  if (start_mark)
    entries.push_back(sprite_entry(sprites.get("StartOnMeter"), 1479.0f, *start_mark, 1.0f, 1.0f, target));
  if (end_mark) entries.push_back(sprite_entry(sprites.get("EndOnMeter"), 1479.0f, *end_mark, 1.0f, 1.0f, target));
}

vxk::Result<void> LoopSectionEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  image_ = load_picture(context, kImage);
  sprites_ = load_rectangles(kMap);
  if (auto r = line_panel.activate(context, std::move(render_target)); !r) return r;
  return refresh(context);
}

vxk::Result<void> LoopSectionEntity::deactivate(AppContext& context) {
  check();
  image_.reset();
  sprites_.reset();
  return line_panel.deactivate(context);
}

vxk::Result<void> LoopSectionEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  draw_marker("loop_section", "start");
  const double now = context.current_timer()->elapsed();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // Without the picture or its map the lines are not drawn either, and no mark is taken off the
  // display.
  if (image_ && sprites_) {
    std::vector<TextureDrawParam> entries;
    collect(context, now, target->size, *sprites_, entries);
    static_cast<void>(line_panel.draw(context, render_target, camera));
    // Entries carry their own placement, so the picture's transform must add nothing.
    image_->transform.value = Matrix4x4::identity();
    static_cast<void>(image_->draw_batch(entries, *context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker("loop_section", "end");
  return {};
}

void LoopSectionEntity::dispose() {
  check();
  image_.reset();
  sprites_.reset();
  line_panel.dispose();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
