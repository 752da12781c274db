#pragma once
// The skill number of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_parts.hpp>

namespace zorvan_stages::stage08_result::level_and_skill::skill {

class NumberEntity final : public NumberEntityBase {
 public:
  static constexpr NumberTwin kTwin{6, 4, {160.0f, 10.0f}, 2.3670001625312658};
  NumberEntity() : NumberEntityBase(kTwin) {}
};

}  // namespace zorvan_stages::stage08_result::level_and_skill::skill
