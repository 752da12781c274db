#pragma once
// A one-line text prompt built with the immediate-mode GUI: a window with a heading, a text field and two
// buttons (confirm, then cancel, on the right). For dialogs outside this library, which do not see the toolkit.
#include <string>
#include <string_view>

#include <vxk/src/graphics/gui_style.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>

struct ImGuiContext;

namespace vxk::graphics {

struct GuiPromptLayout {
  std::string_view title;
  std::string_view cancel_label;
  std::string_view confirm_label;
  float width = 650.0f;
  /// Heading and field text size; the field's height.
  float body_size = 40.0f;
  float button_text_size = 30.0f;
  float min_button_width = 150.0f;
  float spacing = 15.0f;
};

/// What happened in one GUI frame of the prompt.
struct GuiPromptEvents {
  bool escape = false;
  /// Enter pressed in the text field (the field lost the focus in this frame).
  bool enter = false;
  bool cancel_clicked = false;
  bool confirm_clicked = false;
};

/// Builds the prompt's window for this frame, editing `text`. With `focus_pending` the field takes the
/// keyboard focus and the flag is cleared. While the field has the focus, text being composed with an input
/// method shows at its cursor. Tab goes from the field to the buttons in reading order (`focus`, kept by the
/// caller across frames).
GuiPromptEvents gui_text_prompt(ImGuiContext& context, const GuiFrame& frame, const GuiPromptLayout& layout,
                                std::string& text, bool& focus_pending, GuiFocusGroups& focus);

}  // namespace vxk::graphics
