#include "gui_host_entity.hpp"

#include <vxk/graphics/graphics_system.hpp>

namespace zorvan_stages_common {

vxk::graphics::GuiStyleSettings GuiStyleSetter::settings() { return {}; }

void GuiStyleSetter::show(ImGuiContext& context) { vxk::graphics::apply_gui_style(context, settings()); }

GuiHostEntity::GuiHostEntity() : style_setter_(std::make_shared<vxk::MutexEx<GuiStyleSetter>>()) {}

vxk::Result<void> GuiHostEntity::draw(AppContext& context, RenderTargetWeak, const std::optional<Camera>&) {
  check();
  std::vector<GuiDialogRef> frame;
  frame.reserve(dialogs.size() + 1);
  frame.emplace_back(style_setter_);
  frame.insert(frame.end(), dialogs.begin(), dialogs.end());
  auto gui = context.gui_system->write();
  return gui->run(*context.graphics_system, frame);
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
