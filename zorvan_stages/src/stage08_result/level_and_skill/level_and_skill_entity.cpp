/*
 * Owns the level and skill sides as children and draws the plate itself. Activation passes
 * position and values to both sides and schedules the plate's fade; draw then samples that fade
 * each frame, and finish cuts the plate's animation short before doing the same for the two sides.
 */
#include "stage08_result/level_and_skill/level_and_skill_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/play_info.hpp>

namespace zorvan_stages::stage08_result::level_and_skill {

using zorvan_core::entity_system::make_entity;

LevelAndSkillEntity::LevelAndSkillEntity() : level(make_entity<LevelEntity>()), skill(make_entity<SkillEntity>()) {
  base_.add_child(EntityChild::new_(level, 0.0, 10.0, true));
  base_.add_child(EntityChild::new_(skill, 0.0, 10.0, true));
}

vxk::Result<void> LevelAndSkillEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  panel_texture_.reset();
  panel_texture_ = zorvan_stages_common::load_texture(context, kPlate);
  {
    // The block limits how long the play data is read and the two sides are locked: these handles
    // end with it, before the animation system is read.
    const auto play_info = context.play_info->read();
    const auto result = play_info->play_result.read();
    auto l = level->lock_typed();
    l->position = position;
    // A current score, when set, supplies the level, and its weak reference must still be alive
    // because the upgrade panics otherwise. Without a score the separately stored level is used.
    if (play_info->current_score) {
      l->value = vxk::upgrade_weak_or_panic(*play_info->current_score)->read()->score.Level;
    } else {
      l->value = *play_info->level.read();
    }
    auto s = skill->lock_typed();
    s->position = position;
    s->value = result->skill;
  }
  const auto animation = context.animation_system->read();
  const double k = static_cast<double>(base_.animation_speed);
  StoryboardBuilder sb(*animation);
  auto fade = sb.variable(0.0);
  // Dividing by the speed shortens the wait and the fade alike: at speed 2 the plate stays
  // invisible for 1.01675 s and fades in over 0.25 s.
  if (auto r = sb.constant(fade, 2.0335 / k); !r) return r;
  if (auto r = sb.linear(fade, 0.5 / k, 1.0); !r) return r;
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  storyboard_ = std::move(*scheduled);
  fade_ = std::move(fade);
  // Reported last, so that values and fade are already in place when the plate is missing. Without
  // a graphics system a missing plate is no error.
  if (!panel_texture_ && context.graphics_system) return vxk::fail("スキル表示の下地画像を読み込めませんでした。");
  return {};
}

vxk::Result<void> LevelAndSkillEntity::deactivate(AppContext&) {
  check();
  panel_texture_.reset();
  fade_.reset();
  storyboard_.reset();
  return {};
}

void LevelAndSkillEntity::dispose() {
  check();
  panel_texture_.reset();
  fade_.reset();
  storyboard_.reset();
  dispose_children_and_finish();
}

vxk::Result<void> LevelAndSkillEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                            const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!panel_texture_ || !fade_) return {};
  const SizeF s = panel_texture_->size;
  panel_texture_->opacity = static_cast<float>(fade_->get_value());
  panel_texture_->transform.value =
      zorvan_stages_common::centred_at(position.x + s.width * 0.5f, position.y + s.height * 0.5f, target->size);
  static_cast<void>(
      panel_texture_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  return {};
}

vxk::Result<void> LevelAndSkillEntity::finish() {
  check();
  // An error returns at once, so a failure here leaves both sides running, and one from the level
  // leaves the skill running.
  if (auto r = finish_storyboard(storyboard_, 0.0); !r) return r;
  if (auto r = level->lock_typed()->finish(); !r) return r;
  return skill->lock_typed()->finish();
}

}  // namespace zorvan_stages::stage08_result::level_and_skill
