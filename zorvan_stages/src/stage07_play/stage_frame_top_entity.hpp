#pragma once
// StageFrameTopEntity: the play screen's top frame picture (a StageFrameEntity).
#include <string_view>

#include <zorvan_stages/src/stage07_play/stage_frame_entity.hpp>

namespace zorvan_stages::stage07_play {

class StageFrameTopEntity final : public StageFrameEntity {
 public:
  static constexpr std::string_view kImage = "play/stage_frame_top.png";

  StageFrameTopEntity() : StageFrameEntity(kImage) {}
};

}  // namespace zorvan_stages::stage07_play
