#pragma once
// Contexts shared with the device's own, made and made current through GLX itself: SDL makes a shared context
// only on the thread where the one to share with is current. Kept apart because the X headers' macros clash
// with ordinary names.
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

}  // namespace vxk::graphics::glx
