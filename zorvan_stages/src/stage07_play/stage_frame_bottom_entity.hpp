#pragma once
// StageFrameBottomEntity: the play screen's bottom frame picture (a StageFrameEntity).
#include <string_view>

#include <zorvan_stages/src/stage07_play/stage_frame_entity.hpp>

namespace zorvan_stages::stage07_play {

class StageFrameBottomEntity final : public StageFrameEntity {
 public:
  static constexpr std::string_view kImage = "play/stage_frame_bottom.png";

  StageFrameBottomEntity() : StageFrameEntity(kImage) {}
};

}  // namespace zorvan_stages::stage07_play
