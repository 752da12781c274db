#pragma once
// ScrollSpeedEntity: shows the configured scroll speed ("1.00") at the bottom left of the lane area, and owns
// the scroll factor the chip drawing uses: when the speed setting changes the factor moves towards it by 0.025
// every 10 ms, so the chips slide to their new spacing instead of jumping.
//
// The factor must follow the setting whatever the frame shows, so the play stage keeps this entity enabled
// (updated) in every play and only writes `show_speed` from `ShowFrame`.
#include <cstdint>
#include <optional>
#include <string>

#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

class ScrollSpeedEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "scroll_speed";
  static constexpr std::string_view kDigits = "common/digits17_white.png";
  static constexpr std::string_view kDigitsMap = "common/digits17_white.yaml";

  ScrollSpeedEntity();

  /// The speed to reach and to show; the play stage copies `Config` `ScrollSpeed` into it every frame of a
  /// play.
  vxk::RwLockEx<double> target_speed{1.0};
  /// Whether the number is drawn (`ShowFrame`); the factor is stepped either way.
  bool show_speed = true;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// Lands on the target at once and writes it to the play's scroll factor. Needs an active entity.
  vxk::Result<void> reset(AppContext& context);

  /// The speed applied to the play so far.
  double current_speed() const { return current_speed_; }
  /// The text shown for a speed: two decimals, right-aligned in four characters ("1.00", "0.50").
  static std::string speed_text(double speed);

 private:
  /// Moves the current speed towards the target by one 0.025 step per 10 ms since the change began.
  void step_speed();

  std::optional<vxk::graphics::SpriteText> digits_;
  Counter step_counter_;
  double current_speed_ = 1.0;
  /// Steps applied since the change began; −1 while no change is under way.
  std::int32_t steps_done_ = 0;
};

}  // namespace zorvan_stages::stage07_play
