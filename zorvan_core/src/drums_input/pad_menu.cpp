/*
 * Scans the drum events of the last update and sorts the presses by device, to tell kit playing
 * from typing. Both functions return values rather than references, so the results stay valid
 * after the list's lock is released.
 */
#include "drums_input/pad_menu.hpp"

#include <vxk/src/core/panic.hpp>

namespace zorvan_core::drums_input {
namespace {

using vxk::input::InputDeviceType;

bool is_press(const InputEvent& e) { return e.state == InputState::Pressed; }

// Works by exclusion: a device type added later counts as a kit unless it is named here.
bool from_kit(const InputEvent& e) {
  const InputDeviceType device = e.key.device_id.device_type;
  return device != InputDeviceType::Keyboard && device != InputDeviceType::Mouse;
}

}  // namespace

std::vector<std::pair<InputEvent, MenuAction>> pad_menu_presses(const DrumsInputSystem& drums) {
  std::vector<std::pair<InputEvent, MenuAction>> presses;
  const auto& actions = DRUMS_MENU_ACTIONS();
  // Declared before the guard so that the list outlives its lock.
  const auto list = vxk::upgrade_weak_or_panic(drums.drum_events());
  const auto events = list->read();
  for (const auto& d : *events) {
    if (!is_press(d.input_event) || !from_kit(d.input_event)) continue;
    const auto found = actions.find(d.drums_input_type);
    if (found != actions.end()) presses.emplace_back(d.input_event, found->second);
  }
  return presses;
}

std::optional<bool> last_press_from_pad(const DrumsInputSystem& drums) {
  // Later presses overwrite earlier ones: a pad followed by a key gives false. Mouse presses and
  // unassigned pads change nothing.
  std::optional<bool> last;
  const auto list = vxk::upgrade_weak_or_panic(drums.drum_events());
  const auto events = list->read();
  for (const auto& d : *events) {
    if (!is_press(d.input_event)) continue;
    const InputDeviceType device = d.input_event.key.device_id.device_type;
    if (device == InputDeviceType::Keyboard) {
      last = false;
    } else if (device != InputDeviceType::Mouse && d.drums_input_type != DrumsInputType::Unknown) {
      last = true;
    }
  }
  return last;
}

}  // namespace zorvan_core::drums_input
