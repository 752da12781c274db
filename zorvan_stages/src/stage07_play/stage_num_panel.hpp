#pragma once
// StageNumPanel: the top-right plate that tells which stage of the run this is ("1st STAGE", "2nd STAGE" …),
// the text drawn by a console child over the plate.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <zorvan_core/src/entity_system/entity.hpp>
#include <zorvan_stages_common/src/console_entity.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class StageNumPanel final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/stage_num_panel.png";

  /// Builds the console and registers it as the only child (update order 0, draw order 10, enabled).
  StageNumPanel();

  /// The plate's top-left corner.
  PointF position{1690.0f, 0.0f};

  /// Rewrites the console's one line from the stage number of the play information. Needs the entity active;
  /// a viewer play without a chart keeps the line it has.
  vxk::Result<void> refresh(AppContext& context);

  const std::shared_ptr<zorvan_core::entity_system::EntityCell<zorvan_stages_common::ConsoleEntity>>& console() const {
    return console_;
  }

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> panel_image_;
  std::shared_ptr<zorvan_core::entity_system::EntityCell<zorvan_stages_common::ConsoleEntity>> console_;
};

}  // namespace zorvan_stages::stage07_play
