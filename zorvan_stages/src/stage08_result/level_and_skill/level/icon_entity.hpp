#pragma once
// The level icon of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_parts.hpp>

namespace zorvan_stages::stage08_result::level_and_skill::level {

class IconEntity final : public IconEntityBase {
 public:
  static constexpr IconTwin kTwin{"result/icon_level.png", "", 1.9501250625312656};
  IconEntity() : IconEntityBase(kTwin) {}
};

}  // namespace zorvan_stages::stage08_result::level_and_skill::level
