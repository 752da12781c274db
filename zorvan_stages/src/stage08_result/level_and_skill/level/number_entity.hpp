#pragma once
// The level number of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_parts.hpp>

namespace zorvan_stages::stage08_result::level_and_skill::level {

class NumberEntity final : public NumberEntityBase {
 public:
  static constexpr NumberTwin kTwin{5, 3, {117.0f, 10.0f}, 1.9501250625312656};
  NumberEntity() : NumberEntityBase(kTwin) {}
};

}  // namespace zorvan_stages::stage08_result::level_and_skill::level
