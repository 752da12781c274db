#pragma once
// PlayDurationEntity: right of the lanes, the time left in the song and the song's duration as one line of
// digits such as 01:23/04:56 in a small box labelled DURATION.
#include <optional>
#include <string>
#include <string_view>

#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/sprite_text.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

/// m:ss as mm:ss below an hour, h:mm:ss as hh:mm:ss from an hour on (fractions of a second dropped).
std::string format_duration(const vxk::Duration& d);

class PlayDurationEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kFrame = "play/duration_frame.png";
  static constexpr std::string_view kDigits = "common/digits17_white.png";
  static constexpr std::string_view kDigitsMap = "common/digits17_white.yaml";

  /// Time left in the song; written by the play stage every frame.
  vxk::Duration remaining;
  /// The score's recorded duration.
  vxk::Duration total;
  /// The box's top-left corner; the play stage sets (1451, 786).
  PointF position;
  /// The text's top-left corner relative to `position`; the play stage sets (9, 24).
  PointF text_offset;

  /// The line shown: remaining, a slash, total.
  std::string text() const { return format_duration(remaining) + "/" + format_duration(total); }

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 private:
  std::optional<Texture2D> frame_image_;
  std::optional<vxk::graphics::SpriteText> time_text_;
};

}  // namespace zorvan_stages::stage07_play
