#include "graphics/gui_prompt.hpp"

#include "graphics/gui_widgets.hpp"

#include <array>

namespace vxk::graphics {

GuiPromptEvents gui_text_prompt(ImGuiContext& context, const GuiFrame& frame, const GuiPromptLayout& layout,
                                std::string& text, bool& focus_pending, GuiFocusGroups& focus) {
  GuiUi ui(context);
  GuiPromptEvents events;
  events.escape = ui.take_key_press(GuiKey::Escape);
  // Tab's stops: the field, Ok, Cancel.
  static constexpr std::array<int, 2> kButtonStops{2, 1};
  focus.begin(ui);
  GuiWindowOptions window;
  window.title = layout.title;
  window.size = {layout.width, 0.0f};
  window.frame = frame;
  if (ui.begin_window(window)) {
    ui.set_text_size(layout.body_size);
    // The title sits on the dialog's navy frame: white there, while the widgets keep their own text colour.
    ui.label(layout.title, GuiColor{255, 255, 255, 255});
    ui.space(layout.spacing);
    const bool tabbed = focus.take(0);
    ui.text_field("text", text, -1.0f, layout.body_size, focus_pending || tabbed);
    focus.item(ui, 0);
    focus_pending = false;
    events.enter = ui.confirmed_with_enter();
    ui.space(layout.spacing);
    ui.set_text_size(layout.button_text_size);
    // The game's one order for closing buttons: Ok | Cancel, on the right.
    const std::array<std::string_view, 2> buttons{layout.cancel_label, layout.confirm_label};
    if (const auto clicked =
            ui.buttons_right_to_left(buttons, layout.min_button_width, {}, false, focus.row_focus(kButtonStops))) {
      events.cancel_clicked = *clicked == 0;
      events.confirm_clicked = *clicked == 1;
    }
    focus.row(ui, kButtonStops);
  }
  ui.end_window();
  focus.end();
  return events;
}

}  // namespace vxk::graphics
