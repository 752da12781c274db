#pragma once
// vxk-private: the SDL side of the window layer (for vxk's input and graphics layers and their tests).
#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/window.hpp>

namespace vxk::core {

/// Starts SDL's video subsystem once for the process and sets the GL attributes every window is made with
/// (OpenGL 3.3 core, double-buffered).
Result<void> init_video();

/// Has the X errors of `display` (an Xlib `Display*`; null: only the process's handlers) told in the log
/// rather than ending the process: an error of a window destroyed from outside notes the window's loss, and a
/// lost connection to the X server leaves the display inert instead of ending the process, so that the game
/// ends on its own (`window_lost`). Every display the game draws or listens on is handed here.
void survive_display_loss(void* display);

/// The SDL window behind a handle (nullptr once destroyed). Window thread, or a thread the owner keeps in
/// step with the window's life (the frame thread).
SDL_Window* sdl_window(WindowHandle handle);

/// Registers a window made outside `Windows::run` (tests) so that messages can be posted to it.
WindowHandle register_window(SDL_Window* window);
void unregister_window(WindowHandle handle);

/// The message box's picture as `show_message_box` draws it (premultiplied BGRA), for review.
struct MessageBoxPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> bgra;
  /// Characters of the text that no installed font has.
  std::uint32_t unknown_glyphs = 0;
};
MessageBoxPicture draw_message_box(std::string_view title, std::string_view text);

/// The SDL event a message came from (nullptr for posted and synthetic messages).
inline const SDL_Event* native_event(const WindowMessage& message) {
  return static_cast<const SDL_Event*>(message.native);
}

/// The window messages that one SDL event stands for, in the order the window procedure sees them (an input
/// event first as WM_INPUT, then as its key or mouse message). `composing` tracks the IME composition.
void translate_event(const SDL_Event& event, bool& composing, std::vector<WindowMessage>& out);

}  // namespace vxk::core
