#pragma once
// Keys held with Ctrl as the window's procedure hands them to the GUI: the clipboard's event (copy, cut, or
// paste with the clipboard's text) just before the key's press, and the release in the next frame's input.
#include <array>
#include <optional>

#include <vxk/src/graphics/gui_system.hpp>

namespace zorvan_stages::test {

/// The inputs of two frames: Ctrl and `key` pressed (after `clipboard`, when given), then released.
inline std::array<vxk::graphics::GuiRawInput, 2> ctrl_key(vxk::graphics::GuiKey key,
                                                          std::optional<vxk::graphics::GuiEvent> clipboard = {}) {
  using vxk::graphics::GuiEvent;
  const vxk::graphics::GuiModifiers ctrl{true, false, false, false};
  std::array<vxk::graphics::GuiRawInput, 2> inputs;
  inputs[0].modifiers = ctrl;
  if (clipboard) inputs[0].events.push_back(std::move(*clipboard));
  inputs[0].events.push_back(GuiEvent::key_event(key, true, ctrl));
  inputs[1].events.push_back(GuiEvent::key_event(key, false));
  return inputs;
}

}  // namespace zorvan_stages::test
