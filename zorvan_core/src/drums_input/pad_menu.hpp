#pragma once
// Menu actions played on a drum kit, told apart from the keyboard's: dialogs take the kit's actions as their
// navigation keys (the keyboard reaches them on its own) and offer a kit player what a keyboard would give.
#include <optional>
#include <utility>
#include <vector>

#include <zorvan_core/src/drums_input/drums_input_system.hpp>

namespace zorvan_core::drums_input {

/// This frame's presses from a drum kit (MIDI and HID devices; not the keyboard or the mouse) whose drum type
/// has a menu action, with that action, in the order played.
std::vector<std::pair<InputEvent, MenuAction>> pad_menu_presses(const DrumsInputSystem& drums);

/// Who played this frame's last press: the kit (true: an assigned pad of a MIDI or HID device), the keyboard
/// (false: any key), or nobody (none).
std::optional<bool> last_press_from_pad(const DrumsInputSystem& drums);

}  // namespace zorvan_core::drums_input
