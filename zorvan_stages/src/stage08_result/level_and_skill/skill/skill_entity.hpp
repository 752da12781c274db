/*
 * Binds the skill icon, number and underline types to the shared `SideEntity` through a traits
 * struct; all placing and starting happens there.
 */
#pragma once
// The skill side of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/skill/icon_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/skill/number_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/skill/underline_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/side_entity.hpp>

namespace zorvan_stages::stage08_result::level_and_skill {

namespace skill {
struct SideTraits {
  using Icon = IconEntity;
  using Number = NumberEntity;
  using Underline = UnderlineEntity;
  // False gives the underline 20.0 and the number 30.0 in the `SideEntity` constructor.
  static constexpr bool kNumberBeforeUnderline = false;
  // Added to the side's `position`: at (100, 200) the icon lands at (375, 200).
  static constexpr PointF kIcon{275.0f, 0.0f};
  static constexpr PointF kNumber{322.0f, 50.0f};
  static constexpr PointF kUnderline{283.0f, 140.0f};
};
}  // namespace skill

using SkillEntity = SideEntity<skill::SideTraits>;

}  // namespace zorvan_stages::stage08_result::level_and_skill
