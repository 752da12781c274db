#pragma once
// The device's own context and the contexts shared with it, made and made current through GLX itself: SDL makes
// a shared context only on the thread where the one to share with is current, and makes every context on the
// X connection its window thread reads events from. Kept apart because the X headers' macros clash with
// ordinary names.
#include <optional>
#include <string>

struct SDL_Window;

namespace vxk::graphics::glx {

/// What a shared context is made from: the X display, the GLX screen and the configuration of the context
/// shared with.
struct ShareInfo {
  void* display = nullptr;
  int screen = 0;
  int config = 0;
};

/// For `context`, current on the calling thread in `window`: none where the window is not on X11, the context
/// not a GLX one, or GLX cannot make core-profile contexts.
std::optional<ShareInfo> share_info(SDL_Window* window, void* context);
/// A core-profile context sharing `context`'s objects (any thread); null with `error` set when none is made.
void* create_shared(const ShareInfo& info, void* context, std::string& error);
/// Makes `context` current on the calling thread with no drawable (null: none current).
bool make_current(const ShareInfo& info, void* context);
/// Deletes a context current on no thread.
void destroy(const ShareInfo& info, void* context);

/// The device's context for an X11 window, on an X connection of its own. On SDL's connection the present's
/// round trips (the renderer asks the server for the window's size at every swap) read a press waiting there
/// off the socket into the queue, where the window thread, asleep on the socket, did not see it until
/// something else woke it: up to tens of milliseconds with the frame thread presenting.
struct WindowContext {
  /// `share.display` is the connection of its own.
  ShareInfo share;
  unsigned long window = 0;
  void* context = nullptr;
  /// The interval last set, for the extension that cannot be asked.
  int interval = 0;
};

/// A GL 3.3 core context for `window`, made on a connection of its own with the configuration of the window's
/// visual. None with `error` empty where the window is not on X11 (SDL makes the context there); none with
/// `error` set where it cannot be made (nothing is left open).
std::optional<WindowContext> create_window_context(SDL_Window* window, std::string& error);
/// Makes the context current on the calling thread, drawing into its window.
bool make_current(const WindowContext& c);
void swap_buffers(const WindowContext& c);
/// Whether the interval was set (GLX's swap-control extensions, as SDL tries them).
bool set_swap_interval(WindowContext& c, int interval);
/// The interval in effect; the one last set where the extension cannot be asked, 0 without one.
int swap_interval(const WindowContext& c);
/// Lets go of the context on the calling thread, where it is current, and deletes it.
void release(const WindowContext& c);
/// Closes the connection, once its contexts are deleted.
void close(const WindowContext& c);

}  // namespace vxk::graphics::glx
