#pragma once
// The look of the program's dialogs in the immediate-mode GUI: the style a GUI frame starts with, and the
// window frame dialogs put around themselves. Values in GUI points (one point is one pixel).
#include <array>
#include <cstdint>

#include <vxk/src/graphics/device.hpp>

struct ImGuiContext;

namespace vxk::graphics {

/// Colours as premultiplied RGBA bytes.
using GuiColor = std::array<std::uint8_t, 4>;

struct GuiShadow {
  SizeF offset;
  float blur = 0.0f;
  float spread = 0.0f;
  GuiColor color{0, 0, 0, 0};
};

struct GuiStyleSettings {
  float pixels_per_point = 1.0f;
  /// The light theme whatever the system's theme.
  bool light_theme = true;
  /// Heading, body and button text.
  float text_size = 30.0f;
  SizeF item_spacing{10.0f, 15.0f};
  SizeF button_padding{10.0f, 10.0f};
  float window_margin = 15.0f;
  /// Check boxes and radio buttons.
  float icon_width = 30.0f;
  float icon_inner_width = 20.0f;
  float icon_spacing = 10.0f;
  float scroll_bar_width = 50.0f;
  float floating_scroll_bar_width = 20.0f;
  /// The text and marks of inactive, hovered and active widgets.
  float widget_stroke_width = 4.0f;
  GuiColor widget_stroke{0, 0, 0, 255};
  float window_rounding = 0.0f;
  GuiShadow window_shadow{{10.0f, 10.0f}, 16.0f, 1.0f, {0, 0, 0, 255}};
  float window_stroke_width = 4.0f;
  GuiColor window_stroke{255, 255, 255, 255};
};

/// Applies `settings` over the context's current style, starting from the chosen theme. Values the toolkit
/// has no room for (window shadows, icon sizes, floating scroll bars) are left out.
void apply_gui_style(ImGuiContext& context, const GuiStyleSettings& settings);

/// The frame a dialog puts around its window.
struct GuiFrame {
  float inner_margin = 0.0f;
  float outer_margin = 0.0f;
  GuiColor fill{0, 0, 0, 0};
  float stroke_width = 0.0f;
  GuiColor stroke{0, 0, 0, 0};
  GuiShadow shadow;
  float corner_radius = 0.0f;
};

/// The corner radius of menus (pop-ups) in the context's current style.
float gui_menu_rounding(ImGuiContext& context);

/// Pushes the frame's margins, colours and rounding for the next window; `pop_gui_frame` undoes it after the
/// window ends.
void push_gui_frame(ImGuiContext& context, const GuiFrame& frame);
void pop_gui_frame(ImGuiContext& context);

/// A premultiplied colour as straight RGBA floats (components above alpha are clamped).
std::array<float, 4> straight_color(const GuiColor& premultiplied);

}  // namespace vxk::graphics
