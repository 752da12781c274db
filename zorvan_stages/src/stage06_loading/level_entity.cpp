/*
 * Shows the difficulty plate, the label and the level number of the chart being loaded. activate
 * copies what it needs from the play info and the song list, so draw works without locking either.
 * Each of the three parts is skipped on its own when its image or data is missing. release is the
 * common clean-up of activate, deactivate and dispose.
 */
#include "stage06_loading/level_entity.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

namespace zorvan_stages::stage06_loading {

namespace {

using zorvan_stages_common::scale_translate;

constexpr float kPlateWidth = 271.0f;
constexpr float kPlateHeight = 173.0f;
// The label's layout rectangle in target pixels.
constexpr vxk::graphics::RectF kLabelRect{956.0f, 210.0f, 1123.0f, 247.0f};

}  // namespace

std::string LevelEntity::format_level(double level) {
  // NaN and the infinities have no digits to show; this text splits into " -" and ".--".
  if (!std::isfinite(level)) return " -.--";
  // Four is a minimum width: 5.6 gives "5.60", while 10 gives the five characters "10.00".
  return fmt::format("{:>4.2f}", level);
}

std::pair<std::string, std::string> LevelEntity::split_level(const std::string& text) {
  // The cut is by count, not at the point: "5.60" becomes "5." and "60", "10.00" becomes "10" and
  // ".00". Short texts return early because substr(2) throws on fewer than two characters.
  if (text.size() <= 2) return {text, std::string()};
  return {text.substr(0, 2), text.substr(2)};
}

vxk::Result<void> LevelEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Starts from empty, so a part whose loading fails now cannot show what an earlier activation
  // left.
  release();
  if (context.graphics_system) {
    difficulty_image_ = zorvan_stages_common::load_texture(context, kDifficultySheet);
    auto digits = vxk::graphics::SpriteText::create(
        *context.graphics_system, zorvan_stages_common::builtin(kDigitSheet), zorvan_stages_common::builtin(kDigitMap));
    // A failed creation is not reported; the optional stays empty and draw passes over the digits.
    if (digits) level_digits_.emplace(std::move(*digits));
    auto label = vxk::graphics::TextTexture2D::create(*context.graphics_system);
    if (label) {
      label->set_font_family(kLabelFont);
      label->set_font_size(30.0f);
      label->set_font_weight(400);
      label->set_text_color({1.0f, 1.0f, 1.0f, 1.0f});
      label_.emplace(std::move(*label));
    }
  }
  difficulty_rects_ = zorvan_stages_common::load_map(kDifficultyMap);

  // The level selected in the current song tree, read before any chart is locked so that the list is never
  // locked inside one; without a list, the slot that holds the chart being loaded stands for it.
  constexpr std::uint32_t kNoList = UINT32_MAX;
  // kNoList lies outside the usual levels, so a missing list is not mistaken for level 0.
  const std::uint32_t tree_level = zorvan_stages_common::song_list::difficulty_level_or(context.songs_info, kNoList);
  const auto info = context.play_info->read();
  // A current song and chart are a precondition: without them, or if either has already been
  // freed, the program panics.
  if (!info->current_song || !info->current_score) vxk::panic("バグ: 演奏譜面が None だぞ！");
  const auto song_lock = vxk::upgrade_weak_or_panic(*info->current_song);
  const auto score_lock = vxk::upgrade_weak_or_panic(*info->current_score);
  const auto song = song_lock->read();
  const auto score = score_lock->read();
  std::uint32_t wanted = tree_level == kNoList ? 0 : tree_level;
  for (std::uint32_t slot = 0; slot < song->slots.size(); ++slot) {
    // Compares identity, not content. With slots {empty, A, empty, B} and B loading, `wanted`
    // becomes 3; if no slot matches, it stays 0.
    if (tree_level == kNoList && song->slots[slot] && song->slots[slot] == score_lock) wanted = slot;
  }
  difficulty_slot = song->nearest_level(wanted);
  // Copied while the chart is locked; the locks end with this method.
  label_text = score->label;
  level_text = format_level(score->score.Level);
  if (label_) label_->set_text(*label_text);
  return {};
}

vxk::Result<void> LevelEntity::deactivate(AppContext&) {
  check();
  release();
  return {};
}

vxk::Result<void> LevelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                    const std::optional<Camera>& camera) {
  check();
  if (!context.graphics_system) return {};
  const auto target = render_target.lock();
  const float w = target ? target->size.width : 1920.0f;
  const float h = target ? target->size.height : 1080.0f;
  const auto* cam = zorvan_stages_common::camera_of(camera);

  // Drawn first, because the label and the digits lie on top of the plate. The slot is checked
  // against the number of names before it is used as an index.
  if (difficulty_image_ && difficulty_rects_ && difficulty_slot && *difficulty_slot < difficulty_names.size()) {
    if (const auto* rect = difficulty_rects_->find(difficulty_names[*difficulty_slot])) {
      vxk::graphics::TextureDrawParam param;
      // Scales the sheet's rectangle to 271 × 173 whatever its own size. Centred on (995.5,
      // 292.5), the plate covers x 860 to 1131 and y 206 to 379 in target pixels.
      param.world = scale_translate(kPlateWidth / rect->width(), kPlateHeight / rect->height(), 995.5f - w / 2.0f,
                                    h / 2.0f - 292.5f);
      param.source = *rect;
      static_cast<void>(difficulty_image_->draw_batch({&param, 1}, *context.graphics_system, target.get(), cam));
    }
  }
  if (label_ && label_text) {
    // Left-aligned in the label rectangle, vertically centred in it.
    if (label_->update_texture(*context.graphics_system)) {
      // Read after update_texture, as the left alignment needs the current width: a 100 px label
      // on a 1920 × 1080 target gets x = 956 + 50 - 960 = 46.
      const auto size = label_->layout_size();
      label_->transform.value = vxk::math::Matrix4x4::translation(
          kLabelRect.left + size.width / 2.0f - w / 2.0f, h / 2.0f - (kLabelRect.top + kLabelRect.bottom) / 2.0f, 0.0f);
      static_cast<void>(label_->draw(*context.graphics_system, target.get(), cam));
    }
  }
  if (level_digits_) {
    // One sprite text serves both halves, so each draw must come before the text and transform are
    // changed for the next.
    const auto [head, tail] = split_level(level_text);
    level_digits_->set_text(head);
    level_digits_->transform.value = scale_translate(1.5f, 1.6f, 930.5f - w / 2.0f, h / 2.0f - 311.5f);
    static_cast<void>(level_digits_->draw(*context.graphics_system, target.get(), cam));
    level_digits_->set_text(tail);
    level_digits_->transform.value = scale_translate(1.5f, 1.6f, 1053.5f - w / 2.0f, h / 2.0f - 311.5f);
    static_cast<void>(level_digits_->draw(*context.graphics_system, target.get(), cam));
  }
  return {};
}

// difficulty_slot and level_text keep their values; draw ignores them while their images are gone,
// and activate writes both again.
void LevelEntity::release() {
  difficulty_image_.reset();
  difficulty_rects_.reset();
  level_digits_.reset();
  label_text.reset();
  label_.reset();
}

void LevelEntity::dispose() {
  // A second dispose panics here before anything is touched.
  if (disposed_) vxk::panic_disposed();
  release();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage06_loading
