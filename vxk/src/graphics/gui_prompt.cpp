#include "graphics/gui_prompt.hpp"

#include "graphics/gui_widgets.hpp"

namespace vxk::graphics {

GuiPromptEvents gui_text_prompt(ImGuiContext& context, const GuiFrame& frame, const GuiPromptLayout& layout,
                                std::string& text, bool& focus_pending) {
  GuiUi ui(context);
  GuiPromptEvents events;
  events.escape = ui.take_key_press(GuiKey::Escape);
  GuiWindowOptions window;
  window.title = layout.title;
  window.size = {layout.width, 0.0f};
  window.frame = frame;
  if (ui.begin_window(window)) {
    ui.set_text_size(layout.body_size);
    ui.label(layout.title);
    ui.space(layout.spacing);
    ui.text_field("text", text, -1.0f, layout.body_size, focus_pending);
    focus_pending = false;
    events.enter = ui.confirmed_with_enter();
    ui.space(layout.spacing);
    ui.set_text_size(layout.button_text_size);
    events.cancel_clicked = ui.button(layout.cancel_label, layout.min_button_width, "cancel");
    ui.same_line();
    events.confirm_clicked = ui.button(layout.confirm_label, layout.min_button_width, "confirm");
  }
  ui.end_window();
  return events;
}

}  // namespace vxk::graphics
