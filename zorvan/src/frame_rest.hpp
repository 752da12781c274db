#pragma once
// When the frame loop draws. Every frame is drawn, except on the menu screens while the player rests: once
// such a screen has stood a few seconds with no input, no transition running and no dialog shown, a frame is
// drawn only at the rest rate. The updates still run every frame, so whatever the player does is drawn at
// once, and the animations keep their timing (they follow the clock, not the frames); only how often they
// are shown drops. The play and everything that leads to it keep the full rate, but for the loading screen
// while its chart loads: it is drawn at the loading rate, so that the load has the processors between frames
// and the screen still moves.
#include <cstdint>
#include <optional>
#include <string>

#include "shared_context.hpp"
#include "stages.hpp"

namespace zorvan {

/// What the loop knows of one frame when it decides whether to draw it.
struct FrameSignals {
  CurrentStage stage = CurrentStage::Unset;
  /// A transition closes, opens or covers the screen.
  bool transition_running = false;
  /// The GUI showed a window lately.
  bool dialog_shown = false;
  /// The player pressed, moved or typed something since the last frame (keys, mouse, pads, text).
  bool input = false;
  std::optional<ClientSize> client;
  bool fullscreen = false;
  /// What the notice at the screen's foot tells (the save writer's).
  std::string notice;
  /// The loading screen's chart is being loaded (its worker runs).
  bool chart_loading = false;
};

class FrameRest {
 public:
  /// How long a menu screen stands quiet before it rests: no input, no stage change, no transition and
  /// no dialog for this long (it also covers the screens' own animations that follow an input or a start).
  static constexpr double kQuietSeconds = 3.0;
  /// The time between two drawn frames while resting.
  static constexpr double kRestInterval = 0.1;
  /// The time between two drawn frames while a chart loads: a step of the loading screen's spinner. On a
  /// machine with a processor or two each frame drawn is taken from the load (a large chart's load took as long
  /// as the frames drawn at the full rate beside it).
  static constexpr double kLoadingInterval = 0.1;

  /// The stages whose screens may rest: the menus, where nothing is timed against the player.
  static bool may_rest(CurrentStage stage);

  /// Whether the frame at `now` (seconds on a monotonic clock) is drawn; notes what it was given.
  bool draws(double now, const FrameSignals& signals);
  /// Whether the last frame asked about was one of a resting screen.
  bool resting() const noexcept { return resting_; }
  /// Whether the last frame asked about began a rest (the frame before it was not resting).
  bool rest_began() const noexcept { return rest_began_; }

 private:
  std::optional<FrameSignals> last_;
  /// Until when the screen is drawn at the full rate.
  double active_until_ = 0.0;
  std::optional<double> last_drawn_;
  bool resting_ = false;
  bool rest_began_ = false;
};

}  // namespace zorvan
