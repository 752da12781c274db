/*
 * Runs one GUI frame for each draw, with the kit's menu actions handed over beforehand as key
 * events. The host remembers the presses it last turned into keys, so the same poll result is not
 * sent twice. Apart from the host, a free function tells the GUI which device the last press came
 * from. Both reach the shared GUI system through its write lock.
 */
#include "gui_host_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/gui_pad.hpp>
#include <zorvan_core/src/drums_input/pad_menu.hpp>

namespace zorvan_stages_common {

vxk::graphics::GuiStyleSettings GuiStyleSetter::settings() { return {}; }

void GuiStyleSetter::show(ImGuiContext& context) { vxk::graphics::apply_gui_style(context, settings()); }

GuiHostEntity::GuiHostEntity() : style_setter_(std::make_shared<vxk::MutexEx<GuiStyleSetter>>()) {}

vxk::Result<void> GuiHostEntity::draw(AppContext& context, RenderTargetWeak, const std::optional<Camera>&) {
  check();
  // The list is built anew for each draw, so a change to the owner's dialogs shows at the next
  // one. The style setter stands first so that the dialogs after it are built with its style.
  std::vector<GuiDialogRef> frame;
  frame.reserve(dialogs.size() + 1);
  frame.emplace_back(style_setter_);
  frame.insert(frame.end(), dialogs.begin(), dialogs.end());
  // Gathered before the GUI's write lock is taken, so the drum input's lock and the GUI's are not
  // held together.
  auto events = pad_events(context);
  auto gui = context.gui_system->write();
  if (!events.empty()) vxk::graphics::set_gui_pad_events(*gui, std::move(events));
  return gui->run(*context.graphics_system, frame);
}

std::vector<vxk::graphics::GuiEvent> GuiHostEntity::pad_events(AppContext& context) {
  using vxk::graphics::GuiEvent;
  using vxk::graphics::GuiKey;
  using zorvan_core::drums_input::MenuAction;
  std::vector<GuiEvent> events;
  // A context without a drum input (a tool, a test of the dialogs alone) has no pads to navigate with.
  if (!pad_navigation || !context.drums_input_system) return events;
  auto presses = zorvan_core::drums_input::pad_menu_presses(*context.drums_input_system->read());
  // The lists are compared as a whole. An empty list after a press differs too: it yields no
  // events but replaces the remembered one.
  if (presses == last_presses_) return events;
  for (const auto& [event, action] : presses) {
    GuiKey key = GuiKey::Space;
    switch (action) {
      case MenuAction::Decide: key = GuiKey::Space; break;
      case MenuAction::Cancel: key = GuiKey::Escape; break;
      case MenuAction::Up: key = GuiKey::UpArrow; break;
      case MenuAction::Down: key = GuiKey::DownArrow; break;
      case MenuAction::Left: key = GuiKey::LeftArrow; break;
      case MenuAction::Right: key = GuiKey::RightArrow; break;
    }
    // Press and release go into the same frame, so no key stays held between frames.
    events.push_back(GuiEvent::key_event(key, true));
    events.push_back(GuiEvent::key_event(key, false));
  }
  last_presses_ = std::move(presses);
  return events;
}

void note_pad_use(AppContext& context) {
  if (!context.gui_system) return;
  const auto from_pad = zorvan_core::drums_input::last_press_from_pad(*context.drums_input_system->read());
  // Without a value the GUI's earlier note stays as it is.
  if (from_pad) vxk::graphics::note_gui_pad_use(*context.gui_system->write(), *from_pad);
}

vxk::graphics::GuiFrame GuiHostEntity::dialog_frame(ImGuiContext& context) {
  vxk::graphics::GuiFrame frame;
  frame.inner_margin = 15.0f;
  frame.outer_margin = 0.0f;
  // Opaque, so the screen behind never shows through the dialog's texts.
  frame.fill = {0, 0, 128, 255};
  frame.stroke_width = 4.0f;
  frame.stroke = {188, 188, 188, 128};
  frame.shadow = {{10.0f, 10.0f}, 16.0f, 1.0f, {0, 0, 128, 100}};
  frame.corner_radius = vxk::graphics::gui_menu_rounding(context);
  return frame;
}

}  // namespace zorvan_stages_common
