/*
 * Bundles the level's icon, number and underline classes with their placement constants and
 * instantiates SideEntity with them; LevelAndSkillEntity hands the resulting LevelEntity its
 * position and value.
 */
#pragma once
// The level side of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/level/icon_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/level/number_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/level/underline_entity.hpp>
#include <zorvan_stages/src/stage08_result/level_and_skill/side_entity.hpp>

namespace zorvan_stages::stage08_result::level_and_skill {

namespace level {
// Every member is a type or a compile-time constant, so the struct serves as a template argument
// and needs no object.
struct SideTraits {
  using Icon = IconEntity;
  using Number = NumberEntity;
  using Underline = UnderlineEntity;
  static constexpr bool kNumberBeforeUnderline = true;
  static constexpr PointF kIcon{17.0f, 8.0f};
  static constexpr PointF kNumber{34.0f, 50.0f};
  static constexpr PointF kUnderline{16.0f, 140.0f};
};
}  // namespace level

using LevelEntity = SideEntity<level::SideTraits>;

}  // namespace zorvan_stages::stage08_result::level_and_skill
