/*
 * Supplies the numbers that send the shared underline class down its cubic branch.
 */
#pragma once
// The level underline of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_parts.hpp>

namespace zorvan_stages::stage08_result::level_and_skill::level {

class UnderlineEntity final : public UnderlineEntityBase {
 public:
  // The initial 267.0 equals the full width, so the bar starts at 267 - 267 = 0 wide.
  static constexpr UnderlineTwin kTwin{267.0f, 267.0, 1.8334000333500082, true, 0.15007503751875939};
  UnderlineEntity() : UnderlineEntityBase(kTwin) {}
};

}  // namespace zorvan_stages::stage08_result::level_and_skill::level
