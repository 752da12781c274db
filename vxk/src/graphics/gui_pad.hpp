#pragma once
// Dialogs played from a drum kit: the kit's menu actions reach the GUI as the navigation keys (arrows move the
// focus, Space presses, Escape backs out), and while the player plays from the kit, text fields offer the
// on-screen character picker. The keyboard's own keys move the focus as well.
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/graphics/gui_system.hpp>

namespace vxk::graphics {

/// The kit's key events for the GUI system's next run only (after the stored input).
void set_gui_pad_events(GuiSystem& gui, std::vector<GuiEvent> events);
/// Notes who played the last press: the kit (true) or the keyboard (false). It holds until noted otherwise.
void note_gui_pad_use(GuiSystem& gui, bool from_pad);

/// Whether the context's current frame is played from the kit (the last press noted came from it).
bool gui_pad_driven(ImGuiContext& context);
/// Whether the kit gave way to the keyboard with this frame (played from the kit in the previous run).
bool gui_pad_ended(ImGuiContext& context);

/// Whether the widget with this identity or shown text had the keyboard's focus in the last GUI frame.
bool gui_item_focused(const GuiSystem& gui, std::string_view name);
/// The identity (else the shown text) of the widget that had the keyboard's focus in the last GUI frame; ""
/// when none had it.
std::string gui_focused_item(const GuiSystem& gui);

}  // namespace vxk::graphics
