#include "graphics/gui_prompt.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vxk::graphics {

GuiPromptEvents gui_text_prompt(ImGuiContext& context, const GuiFrame& frame, const GuiPromptLayout& layout,
                                std::string& text, bool& focus_pending) {
  ImGui::SetCurrentContext(&context);
  GuiPromptEvents events;
  events.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowSize({layout.width, 0.0f}, ImGuiCond_Always);
  ImGui::SetNextWindowPos({io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
  push_gui_frame(context, frame);
  const std::string window_name = std::string(layout.title) + "##prompt";
  if (ImGui::Begin(window_name.c_str(), nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    // One font at its loaded size; the texts are scaled to their sizes.
    const float base = ImGui::GetFont()->FontSize;
    ImGui::SetWindowFontScale(layout.body_size / std::max(1.0f, base));
    // The title is a plain label on the dialog's navy frame: white there, while the widgets' own text stays
    // dark on their light fills.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    ImGui::TextUnformatted(layout.title.data(), layout.title.data() + layout.title.size());
    ImGui::PopStyleColor();
    ImGui::Dummy({0.0f, layout.spacing});
    std::array<char, 1024> buffer{};
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    if (focus_pending) {
      ImGui::SetKeyboardFocusHere();
      focus_pending = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputText("##text", buffer.data(), buffer.size())) text = buffer.data();
    events.enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    ImGui::Dummy({0.0f, layout.spacing});
    ImGui::SetWindowFontScale(layout.button_text_size / std::max(1.0f, base));
    const auto button = [&](std::string_view label, const char* id) {
      const std::string text_id = std::string(label) + id;
      const float w = std::max(layout.min_button_width, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x +
                                                            ImGui::GetStyle().FramePadding.x * 2.0f);
      return ImGui::Button(text_id.c_str(), {w, 0.0f});
    };
    events.cancel_clicked = button(layout.cancel_label, "##cancel");
    ImGui::SameLine();
    events.confirm_clicked = button(layout.confirm_label, "##confirm");
    ImGui::SetWindowFontScale(1.0f);
  }
  ImGui::End();
  pop_gui_frame(context);
  return events;
}

}  // namespace vxk::graphics
