#pragma once
// LevelAndSkillEntity: the chart's level and the play's skill value, each with its icon and underline, on a
// translucent white plate that fades in while the parts come in one after another.
#include <memory>
#include <optional>

#include <zorvan_stages/src/stage08_result/level_and_skill/level/level_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/skill/skill_entity.hpp>

namespace zorvan_stages::stage08_result::level_and_skill {

class LevelAndSkillEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kPlate = "result/level_skill_plate.png";

  LevelAndSkillEntity();

  std::shared_ptr<EntityCell<LevelEntity>> level;
  std::shared_ptr<EntityCell<SkillEntity>> skill;
  PointF position{1280.0f, 180.0f};

  /// Hands position and values to the sides first, so that a missing plate never leaves them showing an
  /// earlier play; a missing plate is still reported (it is then not drawn).
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The plate at once and every part within 0.1 s; the first error is returned.
  vxk::Result<void> finish();

  /// The plate's opacity now; none before a successful activation.
  std::optional<double> plate_opacity() const { return fade_ ? std::optional(fade_->get_value()) : std::nullopt; }

 private:
  std::optional<Texture2D> panel_texture_;
  Variable fade_;
  Storyboard storyboard_;
};

}  // namespace zorvan_stages::stage08_result::level_and_skill
