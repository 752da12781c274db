/*
 * Draws the card of the played chart from data gathered at activation. Activation loads the
 * images, copies label and level out of the played score, takes title and artist from the song
 * node when there is one, and hands them to the child that shows the names. Drawing works from
 * these copies and the current position, and an absent image is skipped without holding back the
 * others.
 */
#include "stage08_result/score_info_panel_entity.hpp"

#include <cstdio>

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>

#include "stage08_result/shown_song.hpp"

namespace zorvan_stages::stage08_result {

using zorvan_core::entity_system::make_entity;
using zorvan_stages_common::builtin;
using zorvan_stages_common::camera_of;
using zorvan_stages_common::centred_at;
using zorvan_stages_common::scale_translate;

ScoreInfoPanelEntity::ScoreInfoPanelEntity() : names_(make_entity<zorvan_stages_common::ScoreAndArtistNamesEntity>()) {
  base_.add_child(EntityChild::new_(names_, 0.0, 10.0, true));
}

std::string ScoreInfoPanelEntity::level_text(double level) {
  char text[64];
  // The width of 4 is a minimum, so larger levels keep all their digits; snprintf cuts a text
  // beyond 63 characters instead of running past the buffer.
  std::snprintf(text, sizeof text, "%4.2f", level);
  return text;
}

std::pair<RectF, Matrix4x4> ScoreInfoPanelEntity::plate_strip(const RectF& plate, SizeF target) const {
  // The scale brings the plate to 197 px wide, and dividing 31 by it cuts a strip from the plate's
  // top that is 31 px high once scaled. A plate 394 px wide gives s = 0.5 and a source strip 62 px
  // high.
  const float s = 197.0f / (plate.right - plate.left);
  const RectF source{plate.left, plate.top, plate.right, plate.top + 31.0f / s};
  // The strip's centre is converted from y-down pixels to an origin at the target's centre with y
  // up: the default position on 1920x1080 gives (190.5, -427.5).
  return {source, scale_translate(s, s, position.x + 499.5f - target.width * 0.5f,
                                  target.height * 0.5f - (position.y + 798.5f))};
}

// Label, level and difficulty are left alone, so their accessors still answer after deactivation.
void ScoreInfoPanelEntity::release() {
  background_.reset();
  plate_atlas_.reset();
  plate_map_.reset();
  level_digits_.reset();
  label_image_.reset();
}

vxk::Result<void> ScoreInfoPanelEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  // The target is not used here; the upgrade only makes an expired one panic now.
  static_cast<void>(vxk::upgrade_weak_or_panic(render_target));
  release();
  background_ = zorvan_stages_common::load_texture(context, kCard);
  plate_atlas_ = zorvan_stages_common::load_texture(context, kPlates);
  plate_map_ = zorvan_stages_common::load_map(kPlatesMap);
  if (context.graphics_system) {
    if (auto digits =
            vxk::graphics::SpriteText::create(*context.graphics_system, builtin(kDigits), builtin(kDigitsMap))) {
      level_digits_ = std::move(*digits);
    }
  }

  const ShownSong shown = shown_song(context);
  std::string title;
  std::string artist;
  {
    // The enclosing block ends the read locks on play info and score before the song node is
    // locked below.
    const auto play_info = context.play_info->read();
    if (!play_info->current_score) vxk::panic("バグ: 演奏譜面が None だぞ！");
    const auto score = vxk::upgrade_weak_or_panic(*play_info->current_score);
    const auto s = score->read();
    label_ = s->label;
    level_ = s->score.Level;
    title = s->score.Title;
    artist = s->score.Artist;
  }
  difficulty_level_ = 0;
  if (shown.node) {
    const auto node = vxk::upgrade_weak_or_panic(*shown.node);
    const auto n = node->read();
    if (!n->song) vxk::panic("バグ: 演奏した曲が None だぞ！");
    // The nearest level only selects the plate; the names are requested with the list's own level,
    // and the label and level number stay those of the played score.
    difficulty_level_ = vxk::upgrade_weak_or_panic(*n->song)->read()->nearest_level(shown.difficulty_level);
    title = n->title_of(true, shown.difficulty_level);
    artist = n->subtitle_of(true, shown.difficulty_level);
  }

  // The label is the only text of the card drawn here; a format that cannot be made only loses the label.
  if (context.graphics_system) {
    if (auto label = vxk::graphics::TextTexture2D::create(*context.graphics_system)) {
      label->set_font_family("Century Gothic");
      label->set_font_size(25.0f);
      label->set_font_weight(400);
      label->set_text_alignment(1);
      label->layout_limit = SizeF{113.0f, 1080.0f};
      label->set_text(label_);
      label_image_ = std::move(*label);
    }
  }

  auto names = names_->lock_typed();
  names->set_font_sizes(40.0f, 22.0f);
  names->set_names(title, artist);
  // The position is copied here, so a later change reaches the names at the next activation. By
  // default the title spans (678, 809) to (1252, 894).
  names->title_rect = {position.x + title_box.left, position.y + title_box.top, position.x + title_box.right,
                       position.y + title_box.bottom};
  names->artist_rect = {position.x + artist_box.left, position.y + artist_box.top, position.x + artist_box.right,
                        position.y + artist_box.bottom};
  return {};
}

vxk::Result<void> ScoreInfoPanelEntity::deactivate(AppContext&) {
  check();
  release();
  return {};
}

vxk::Result<void> ScoreInfoPanelEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                             const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const SizeF size = target->size;
  const auto& graphics = *context.graphics_system;
  if (background_) {
    const SizeF s = background_->size;
    background_->transform.value = centred_at(position.x + s.width * 0.5f, position.y + s.height * 0.5f, size);
    static_cast<void>(background_->draw(graphics, target.get(), camera_of(camera)));
  }
  if (plate_atlas_ && plate_map_) {
    // An index of 5 or more falls back to the first name, which keeps at() from throwing.
    const auto [source, m] =
        plate_strip(plate_map_->get(kDifficultyNames.at(difficulty_level_ < 5 ? difficulty_level_ : 0)), size);
    plate_atlas_->transform.value = Matrix4x4::identity();
    const TextureDrawParam quad{m, std::nullopt, source};
    static_cast<void>(plate_atlas_->draw_batch({&quad, 1}, graphics, target.get(), camera_of(camera)));
  }
  if (label_image_ && !label_.empty()) {
    if (label_image_->update_texture(graphics)) {
      const SizeF s = label_image_->layout_size();
      // Right-aligned in the box (x + 477, y + 783)–(x + 590, y + 814), from its top.
      label_image_->transform.value =
          centred_at(position.x + 590.0f - s.width * 0.5f, position.y + 783.0f + s.height * 0.5f, size);
      static_cast<void>(label_image_->draw(graphics, target.get(), camera_of(camera)));
    }
  }
  if (level_digits_) {
    level_digits_->set_text(level_text(level_));
    level_digits_->transform.value = centred_at(position.x + 364.0f, position.y + 798.5f, size);
    static_cast<void>(level_digits_->draw(graphics, target.get(), camera_of(camera)));
  }
  return {};
}

void ScoreInfoPanelEntity::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
