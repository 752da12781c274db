/*
 * Redraws the whole panel from the current play result on each draw() call and keeps no counts of
 * its own. The numbers become fixed-width text, each text is stretched into the box that the
 * sprite map names for it, and the resulting quads are collected and drawn together. activate()
 * loads the font, the panel picture and the sprite map, and draw() copes with any of them being
 * absent.
 */
#include "stage07_play/judge_parameters_entity.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/play_result.hpp>

namespace zorvan_stages::stage07_play {

namespace {

/// Blanks of a right-aligned number become the grey zero "o".
std::string grey_padded(std::string text) {
  std::replace(text.begin(), text.end(), ' ', 'o');
  return text;
}

}  // namespace

// The cap keeps the text at four characters: 12 gives "oo12" and 12345 gives "9999".
std::string JudgeParametersEntity::count_text(std::uint32_t count) {
  return grey_padded(fmt::format("{:>4}", std::min<std::uint32_t>(count, 9999)));
}

// 7 gives "oo7%" and 100 gives "100%".
std::string JudgeParametersEntity::rate_text(std::uint32_t rate) {
  return grey_padded(fmt::format("{:>3}%", std::min<std::uint32_t>(rate, 999)));
}

// Rounds down, so 37 of 120 (30.83) gives 30. Working in double keeps 100 * max_combo from
// overflowing 32 bits, and the clamp keeps the cast within range.
std::uint32_t JudgeParametersEntity::max_combo_rate(std::uint32_t max_combo, std::uint64_t judged) {
  if (judged == 0) return 0;
  const double rate = std::floor(100.0 * static_cast<double>(max_combo) / static_cast<double>(judged));
  return static_cast<std::uint32_t>(std::clamp(rate, 0.0, 4294967295.0));
}

JudgeParametersEntity::JudgeParametersEntity() = default;

vxk::Result<void> JudgeParametersEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Dropped first, so that a font that cannot be created leaves none rather than the one from
  // before.
  number_font_.reset();
  if (context.graphics_system) {
    auto font = vxk::graphics::SpriteText::create(*context.graphics_system, zorvan_stages_common::builtin(kFont),
                                                  zorvan_stages_common::builtin(kFontMap));
    if (font) number_font_ = std::move(*font);
  }
  image_ = load_picture(context, kPanel);
  sprites_ = load_rectangles(kPanelMap);
  return {};
}

vxk::Result<void> JudgeParametersEntity::deactivate(AppContext&) {
  check();
  number_font_.reset();
  image_.reset();
  sprites_.reset();
  return {};
}

vxk::Result<void> JudgeParametersEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                              const std::optional<Camera>& camera) {
  check();
  const auto target = upgrade_target(render_target);
  // Without play information not even the panel is drawn.
  if (!context.play_info) return {};
  const auto play_info = context.play_info->read();
  const auto result = play_info->play_result.read();
  const SizeF size = target->size;
  const auto* view = zorvan_stages_common::camera_of(camera);
  // The panel goes first so that the numbers land on top of it; a failed draw is ignored and the
  // numbers still follow.
  if (image_ && context.graphics_system) {
    image_->transform.value = picture_at_top_left(position.x, position.y, 1.0f, 1.0f, image_->size, size);
    static_cast<void>(image_->draw(*context.graphics_system, target.get(), view));
  }
  if (!number_font_ || !sprites_ || !context.graphics_system) return {};
  // The text is stretched to its box; its centre lands on the box's centre only when the text is as large as
  // the box (the laid-out size stands in the offset). All twelve numbers go out in one batch.
  std::vector<TextureDrawParam> quads;
  // One font object serves all the numbers, so the order matters: set the text, measure it, set
  // the transform, then append its quads before the next call overwrites both. A text 50 wide in a
  // box 40 wide is scaled by 0.8.
  const auto put = [&](const std::string& text, std::string_view box_name) {
    number_font_->set_text(text);
    const RectF& box = sprites_->get(box_name);
    const float tw = number_font_->width();
    const float th = number_font_->height();
    const float bw = box.width();
    const float bh = box.height();
    const float cx = position.x + box.left + bw * bw / tw / 2.0f;
    const float cy = position.y + box.top + bh * bh / th / 2.0f;
    number_font_->transform.value = sprite_at(cx, cy, bw / tw, bh / th, size);
    number_font_->append_placed(quads);
  };
  // Both the count map and the rate map must hold all five judgements; a missing one stops the
  // program.
  const auto count_of = [&](判定種別 kind, const zorvan_core::play_result::JudgementCounts& counts) {
    const auto it = counts.find(kind);
    if (it == counts.end()) vxk::panic("バグ: 判定別ヒット数に未登録の判定種別があるぞ！");
    return it->second;
  };
  // The names are prefixes of the box names in the sprite map, such as "PerfectNum" and
  // "PerfectRate", so they must match it.
  static constexpr std::array<std::pair<判定種別, std::string_view>, 5> kRows = {{
      {判定種別::Perfect, "Perfect"},
      {判定種別::Great, "Great"},
      {判定種別::Good, "Good"},
      {判定種別::Ok, "Ok"},
      {判定種別::Miss, "Miss"},
  }};
  // 64 bits wide, because the sum of five 32-bit counts may not fit in 32.
  std::uint64_t judged = 0;
  for (const auto& [kind, row] : kRows) {
    const std::uint32_t count = count_of(kind, result->判定別ヒット数);
    judged += count;
    put(count_text(count), std::string(row) + "Num");
    put(rate_text(count_of(kind, result->judgement_rates)), std::string(row) + "Rate");
  }
  put(count_text(result->max_combo), "MaxComboNum");
  // Comes after the loop because it needs the finished total. Unlike the other rates, this one is
  // worked out here and not read from the play result.
  put(rate_text(max_combo_rate(result->max_combo, judged)), "MaxComboRate");
  static_cast<void>(number_font_->draw_placed(quads, *context.graphics_system, target.get(), view));
  return {};
}

void JudgeParametersEntity::dispose() {
  check();
  number_font_.reset();
  image_.reset();
  sprites_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
