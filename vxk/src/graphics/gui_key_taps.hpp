#pragma once
// The dialogs' one key model: every key press reaches the GUI as one tap (the key down for one toolkit frame,
// up in the next), however long the key is held and however slowly the frames come, so that one press moves
// the focus once and presses a button once. A key held past the repeat delay taps again at the repeat rate,
// measured on the frame loop's clock; the window system's own repeats are dropped.
#include <array>
#include <span>
#include <vector>

#include <vxk/src/graphics/gui_event.hpp>

namespace vxk::graphics {

class GuiKeyTaps {
 public:
  /// Seconds a key is held before it repeats, and between its repeats.
  static constexpr double kRepeatDelay = 0.5;
  static constexpr double kRepeatInterval = 0.1;

  /// The frame's events with each key press made a tap and the releases dropped, then the repeats of the keys
  /// still held that are due at `now` (seconds on the frame loop's clock), with `modifiers` held now. A lost
  /// window focus lets go of every key.
  std::vector<GuiEvent> take(std::span<const GuiEvent> events, double now, const GuiModifiers& modifiers);
  /// Input that reached no GUI frame (no dialog was shown then): a key let go in it, or a lost window focus,
  /// lets go of the key, so that none stays held and repeats; its presses were meant for no dialog and are
  /// dropped.
  void take_releases(std::span<const GuiEvent> events);
  /// The keys held now repeat no more until pressed again: a dialog opened anew does not take the held key
  /// that opened it as its own.
  void hold_back();

 private:
  struct Held {
    bool down = false;
    bool repeats = false;
    double next_repeat = 0.0;
  };
  std::array<Held, static_cast<std::size_t>(GuiKey::Z) + 1> held_{};
};

/// Whether the key moves the focus or presses or leaves a widget (not a shortcut's letter).
bool is_navigation_key(GuiKey key);

}  // namespace vxk::graphics
