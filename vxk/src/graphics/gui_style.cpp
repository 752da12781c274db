#include "graphics/gui_style.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vxk::graphics {
namespace {

ImVec4 to_imvec(const GuiColor& c) {
  const auto s = straight_color(c);
  return {s[0], s[1], s[2], s[3]};
}

/// The game's look for what the settings leave to the theme: light fields, lists and gold buttons, where the
/// widgets' dark text reads, cyan for a chosen entry, on the dialogs' navy frame.
void apply_house_colors(ImGuiStyle& style) {
  const auto rgb = [](unsigned v, float a = 1.0f) {
    return ImVec4(((v >> 16) & 0xff) / 255.0f, ((v >> 8) & 0xff) / 255.0f, (v & 0xff) / 255.0f, a);
  };
  ImVec4* c = style.Colors;
  c[ImGuiCol_FrameBg] = rgb(0xF2F5FA);
  c[ImGuiCol_FrameBgHovered] = rgb(0xFFFFFF);
  c[ImGuiCol_FrameBgActive] = rgb(0xFFFFFF);
  c[ImGuiCol_Button] = rgb(0xFFC83D);
  c[ImGuiCol_ButtonHovered] = rgb(0xFFD970);
  c[ImGuiCol_ButtonActive] = rgb(0xE0A820);
  // A chosen entry is filled; the one under the pointer or the focus only tinted (the focus has its ring).
  c[ImGuiCol_Header] = rgb(0x36D6FF, 0.6f);
  c[ImGuiCol_HeaderHovered] = rgb(0x36D6FF, 0.2f);
  c[ImGuiCol_HeaderActive] = rgb(0x36D6FF, 0.85f);
  c[ImGuiCol_SliderGrab] = rgb(0x36D6FF);
  c[ImGuiCol_SliderGrabActive] = rgb(0x1CA8D8);
  c[ImGuiCol_ScrollbarBg] = rgb(0x05070F, 0.5f);
  c[ImGuiCol_ScrollbarGrab] = rgb(0x36D6FF, 0.6f);
  c[ImGuiCol_ScrollbarGrabHovered] = rgb(0x36D6FF, 0.8f);
  c[ImGuiCol_ScrollbarGrabActive] = rgb(0x36D6FF);
  c[ImGuiCol_TextSelectedBg] = rgb(0x36D6FF, 0.5f);
  // The focus ring is drawn by the GUI system itself.
  c[ImGuiCol_NavHighlight] = rgb(0x36D6FF, 0.0f);
  // Drop-down lists are light, as the dialogs' other lists, so that the widgets' dark text reads.
  c[ImGuiCol_PopupBg] = rgb(0xF2F5FA);
  c[ImGuiCol_Separator] = rgb(0xFFC83D, 0.6f);
  style.FrameRounding = 8.0f;
  style.GrabRounding = 8.0f;
}

}  // namespace

std::array<float, 4> straight_color(const GuiColor& c) {
  const float a = c[3] / 255.0f;
  if (c[3] == 0) return {0.0f, 0.0f, 0.0f, 0.0f};
  const auto channel = [&](std::uint8_t v) { return std::min(1.0f, v / 255.0f / a); };
  return {channel(c[0]), channel(c[1]), channel(c[2]), a};
}

void apply_gui_style(ImGuiContext& context, const GuiStyleSettings& s) {
  ImGui::SetCurrentContext(&context);
  ImGuiIO& io = ImGui::GetIO();
  ImGuiStyle& style = ImGui::GetStyle();
  if (s.light_theme) {
    ImGui::StyleColorsLight(&style);
  } else {
    ImGui::StyleColorsDark(&style);
  }
  io.DisplayFramebufferScale = ImVec2(s.pixels_per_point, s.pixels_per_point);
  // The font loaded at the text size is the default; other sizes scale the nearest one.
  ImFont* best = nullptr;
  for (ImFont* font : io.Fonts->Fonts) {
    if (best == nullptr || std::fabs(font->FontSize - s.text_size) < std::fabs(best->FontSize - s.text_size))
      best = font;
  }
  if (best != nullptr) {
    io.FontDefault = best;
    io.FontGlobalScale = s.text_size / best->FontSize;
  }
  style.ItemSpacing = ImVec2(s.item_spacing.width, s.item_spacing.height);
  style.FramePadding = ImVec2(s.button_padding.width, s.button_padding.height);
  style.WindowPadding = ImVec2(s.window_margin, s.window_margin);
  style.ItemInnerSpacing = ImVec2(s.icon_spacing, s.icon_spacing);
  style.ScrollbarSize = s.scroll_bar_width;
  style.GrabMinSize = std::max(style.GrabMinSize, s.icon_inner_width);
  const ImVec4 fg = to_imvec(s.widget_stroke);
  style.Colors[ImGuiCol_Text] = fg;
  style.Colors[ImGuiCol_CheckMark] = fg;
  apply_house_colors(style);
  style.WindowRounding = s.window_rounding;
  style.WindowBorderSize = s.window_stroke_width;
  style.Colors[ImGuiCol_Border] = to_imvec(s.window_stroke);
}

float gui_menu_rounding(ImGuiContext& context) {
  ImGui::SetCurrentContext(&context);
  return ImGui::GetStyle().PopupRounding;
}

void push_gui_frame(ImGuiContext& context, const GuiFrame& frame) {
  ImGui::SetCurrentContext(&context);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.inner_margin, frame.inner_margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, frame.corner_radius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.stroke_width);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec(frame.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imvec(frame.stroke));
}

void pop_gui_frame(ImGuiContext& context) {
  ImGui::SetCurrentContext(&context);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

}  // namespace vxk::graphics
