#pragma once
// LoopSectionEntity: the practice loop on the progress meter (a start and an end badge at heights
// proportional to their times) and in the lanes, where the loop marks scroll down with the chips as callouts
// beside the lanes with a thin line across them (blue start, red end) and a return callout.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <zorvan_core/src/play_info.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

using zorvan_core::play_info::PlayInfo;
using zscformat::score::Chip;

/// The meter height of time `t` in a song `length` seconds long: 876 at its start, 108 at its end; a song
/// without length puts every time at the start.
float meter_y(double t, double length);

class LoopSectionEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kImage = "play/loop_marks.png";
  static constexpr std::string_view kMap = "play/loop_marks.yaml";

  /// Activated, drawn and disposed by this entity; refilled every frame with the start and end lines.
  zorvan_stages_common::ColorPanelEntity line_panel;
  std::optional<float> start_mark;
  std::optional<float> end_mark;

  /// Places the meter marks for a loop from `start_bar` to `end_bar` (the caller holds `play_info` read).
  /// Without a current score or chart the marks stay as they are.
  void set_loop_section(const PlayInfo& play_info, std::int32_t start_bar, std::int32_t end_bar);
  /// Places the meter marks from the loop-mark chips when the current score's loop is on, else clears them.
  /// Needs the entity active.
  vxk::Result<void> refresh(AppContext& context);

  /// The lines of `line_panel` and the callout and badge entries of the marks on screen at `now`; the marks
  /// that have reached the hit line are taken off the display.
  void collect(AppContext& context, double now, SizeF target, const RectangleMap& sprites,
               std::vector<TextureDrawParam>& entries);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> image_;
  std::optional<RectangleMap> sprites_;
};

}  // namespace zorvan_stages::stage07_play
