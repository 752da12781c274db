#pragma once
// vxk-private: what the X server tells of the game window, for the window loop. Xlib's default ends the process
// at the first error and at a lost connection; here an error is logged, a window destroyed from outside is noted
// and a lost connection leaves the display inert, so that the game ends on its own (`window_lost`). The handlers
// themselves (`survive_display_loss`) are declared in window_private.hpp.
#include <SDL.h>

namespace vxk::core {

/// The game window `window` is up: its X errors are watched from now on (nothing outside X11), its loss and
/// the error count start again.
void watch_x_window(SDL_Window* window);
/// The game window is being destroyed by the game itself: its errors are no longer its loss.
void forget_x_window();
/// The connection to the X server is lost (no later call on it may wait for an answer).
bool x_display_gone();
/// Notes the window's loss when `event` tells that the X server destroyed it (the game's own destroy forgets
/// the window first).
void note_x_window_destroyed(const SDL_Event& event);

}  // namespace vxk::core
