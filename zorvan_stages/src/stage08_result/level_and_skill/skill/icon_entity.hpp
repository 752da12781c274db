#pragma once
// The skill icon of the level-and-skill display.
#include <zorvan_stages/src/stage08_result/level_and_skill/level_and_skill_parts.hpp>

namespace zorvan_stages::stage08_result::level_and_skill::skill {

class IconEntity final : public IconEntityBase {
 public:
  static constexpr IconTwin kTwin{"result/icon_skill_en.png", "result/icon_skill_ja.png", 2.3003001458562617};
  IconEntity() : IconEntityBase(kTwin) {}
};

}  // namespace zorvan_stages::stage08_result::level_and_skill::skill
