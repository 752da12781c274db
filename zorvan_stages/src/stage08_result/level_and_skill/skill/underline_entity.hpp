/*
 * Supplies the skill side's underline as one set of constants handed to `UnderlineEntityBase`, and
 * adds no behaviour of its own.
 */
#pragma once
// The skill underline of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_parts.hpp>

namespace zorvan_stages::stage08_result::level_and_skill::skill {

class UnderlineEntity final : public UnderlineEntityBase {
 public:
  static constexpr UnderlineTwin kTwin{309.0f, 0.0, 2.2836251416875104, false, 0.20010005002501252};
  UnderlineEntity() : UnderlineEntityBase(kTwin) {}
};

}  // namespace zorvan_stages::stage08_result::level_and_skill::skill
