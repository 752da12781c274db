/*
 * Creates and manages GLX contexts in two ways. share_info describes a context that is already
 * current, and create_shared builds further contexts from that description. create_window_context
 * instead opens its own X connection and makes a root context there, whose share member can feed
 * create_shared in the same way. A window context is made current before swaps, then released, and
 * its connection is closed last.
 */
#include "graphics/glx_context.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>

#include "core/window_private.hpp"

namespace vxk::graphics::glx {
namespace {

// The version the window asks for: the renderer gives the same context to the device and to those sharing it.
constexpr int kCoreAttributes[] = {
    GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 3, GLX_CONTEXT_PROFILE_MASK_ARB,
    GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};

/// The double-buffered RGBA window configuration whose visual is `visual`; none when the screen has none.
GLXFBConfig config_of_visual(Display* display, int screen, VisualID visual) {
  int count = 0;
  GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
  GLXFBConfig found = nullptr;
  for (int i = 0; configs && i < count && !found; ++i) {
    int id = 0, double_buffer = 0, render = 0, drawable = 0;
    glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
    glXGetFBConfigAttrib(display, configs[i], GLX_DOUBLEBUFFER, &double_buffer);
    glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &render);
    glXGetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawable);
    // Several configurations can carry the same visual, so the visual alone does not decide; the
    // first that is also double-buffered, RGBA and usable for windows wins. The render and
    // drawable types are bit masks, hence the tests with &.
    if (static_cast<VisualID>(id) == visual && double_buffer && (render & GLX_RGBA_BIT) &&
        (drawable & GLX_WINDOW_BIT)) {
      found = configs[i];
    }
  }
  // Frees only the array; the configuration handle copied out of it stays usable with this
  // display.
  if (configs) XFree(configs);
  return found;
}

}  // namespace

std::optional<ShareInfo> share_info(SDL_Window* window, void* context) {
  SDL_SysWMinfo wm{};
  // SDL reads the version to know which layout of the struct the caller was built with, so it must
  // be filled in before the query.
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = wm.info.x11.display;
  // A context made through another API such as EGL is not what GLX reports as current, so it ends
  // here with none.
  if (!epoxy_has_glx(display) || glXGetCurrentContext() != static_cast<GLXContext>(context)) return std::nullopt;
  ShareInfo info{display, 0, 0};
  // The configuration is read back from the context itself, so that create_shared can later find
  // the very same one by its id.
  if (glXQueryContext(display, static_cast<GLXContext>(context), GLX_FBCONFIG_ID, &info.config) != Success ||
      glXQueryContext(display, static_cast<GLXContext>(context), GLX_SCREEN, &info.screen) != Success ||
      !epoxy_has_glx_extension(display, info.screen, "GLX_ARB_create_context_profile")) {
    return std::nullopt;
  }
  return info;
}

void* create_shared(const ShareInfo& info, void* context, std::string& error) {
  auto* display = static_cast<Display*>(info.display);
  // With GLX_FBCONFIG_ID in the list, GLX ignores other attributes and matches that id alone, so
  // configs[0] below is the wanted configuration.
  const int wanted[] = {GLX_FBCONFIG_ID, info.config, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, info.screen, wanted, &count);
  if (!configs || count < 1) {
    if (configs) XFree(configs);
    error = "glXChooseFBConfig: 描画用コンテキストの構成が見つかりません。";
    return nullptr;
  }
  GLXContext shared =
      glXCreateContextAttribsARB(display, configs[0], static_cast<GLXContext>(context), True, kCoreAttributes);
  XFree(configs);
  if (!shared) error = "glXCreateContextAttribsARB: 共有コンテキストを作れません。";
  return shared;
}

bool make_current(const ShareInfo& info, void* context) {
  // With no drawable there is no default framebuffer, so rendering on this thread has to go to
  // framebuffer objects.
  return glXMakeContextCurrent(static_cast<Display*>(info.display), None, None, static_cast<GLXContext>(context));
}

void destroy(const ShareInfo& info, void* context) {
  glXDestroyContext(static_cast<Display*>(info.display), static_cast<GLXContext>(context));
}

std::optional<WindowContext> create_window_context(SDL_Window* window, std::string& error) {
  SDL_SysWMinfo wm{};
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return std::nullopt;
  // Reuses SDL's display name to reach the same X server. Window ids are server-wide, so the id
  // SDL reports is valid on this second connection too.
  Display* display = XOpenDisplay(DisplayString(wm.info.x11.display));
  if (!display) {
    error = "XOpenDisplay: 描画用の接続を開けません。";
    return std::nullopt;
  }
  // A window destroyed from outside, or the X server gone, is logged and ends the game, not the process.
  vxk::core::survive_display_loss(display);
  // From here on the connection is open, and every failure goes through this helper so that it is
  // closed again.
  const auto fail = [&](const char* why) {
    error = why;
    XCloseDisplay(display);
    return std::nullopt;
  };
  if (!epoxy_has_glx(display)) return fail("GLX: 描画用の接続で GLX が使えません。");
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, wm.info.x11.window, &attributes)) {
    return fail("XGetWindowAttributes: ウィンドウの属性を読めません。");
  }
  const int screen = XScreenNumberOfScreen(attributes.screen);
  if (!epoxy_has_glx_extension(display, screen, "GLX_ARB_create_context_profile")) {
    return fail("GLX_ARB_create_context_profile: コアプロファイルのコンテキストを作れません。");
  }
  // The context's configuration has to be compatible with the window's visual, or making it
  // current on that window fails with BadMatch.
  GLXFBConfig config = config_of_visual(display, screen, XVisualIDFromVisual(attributes.visual));
  if (!config) return fail("glXGetFBConfigs: ウィンドウのビジュアルに合う構成がありません。");
  GLXContext context = glXCreateContextAttribsARB(display, config, nullptr, True, kCoreAttributes);
  if (!context) return fail("glXCreateContextAttribsARB: コンテキストを作れません。");
  WindowContext made;
  made.share = ShareInfo{display, screen, 0};
  made.window = wm.info.x11.window;
  made.context = context;
  // The context must be destroyed before fail closes the connection it was made on. The id stored
  // here replaces the 0 placed in share above.
  if (glXQueryContext(display, context, GLX_FBCONFIG_ID, &made.share.config) != Success) {
    glXDestroyContext(display, context);
    return fail("glXQueryContext: コンテキストの構成を読めません。");
  }
  return made;
}

bool make_current(const WindowContext& c) {
  return glXMakeCurrent(static_cast<Display*>(c.share.display), c.window, static_cast<GLXContext>(c.context));
}

void swap_buffers(const WindowContext& c) { glXSwapBuffers(static_cast<Display*>(c.share.display), c.window); }

// Tries the extensions in a fixed order. The EXT call names the window, while the MESA and SGI
// calls act on the current context, so this context should be current on the calling thread. The
// EXT call returns nothing and therefore counts as set; the other two return 0 on success.
bool set_swap_interval(WindowContext& c, int interval) {
  auto* display = static_cast<Display*>(c.share.display);
  bool set = false;
  if (epoxy_has_glx_extension(display, c.share.screen, "GLX_EXT_swap_control")) {
    glXSwapIntervalEXT(display, c.window, interval);
    set = true;
  } else if (epoxy_has_glx_extension(display, c.share.screen, "GLX_MESA_swap_control")) {
    set = glXSwapIntervalMESA(static_cast<unsigned int>(interval)) == 0;
  } else if (epoxy_has_glx_extension(display, c.share.screen, "GLX_SGI_swap_control")) {
    set = glXSwapIntervalSGI(interval) == 0;
  }
  // Remembered only after success, so a refused request does not change what swap_interval falls
  // back to.
  if (set) c.interval = interval;
  return set;
}

int swap_interval(const WindowContext& c) {
  auto* display = static_cast<Display*>(c.share.display);
  if (epoxy_has_glx_extension(display, c.share.screen, "GLX_EXT_swap_control")) {
    unsigned int interval = 0;
    glXQueryDrawable(display, c.window, GLX_SWAP_INTERVAL_EXT, &interval);
    return static_cast<int>(interval);
  }
  if (epoxy_has_glx_extension(display, c.share.screen, "GLX_MESA_swap_control")) {
    return glXGetSwapIntervalMESA();
  }
  // Reached with the SGI extension alone, which has no query, or with none: after a successful set
  // of 1 this gives 1, and before any set it gives the initial 0.
  return c.interval;
}

void release(const WindowContext& c) {
  auto* display = static_cast<Display*>(c.share.display);
  // GLX puts off deleting a context while it is current, so it is unbound first; a different
  // context current on this thread is left in place.
  if (glXGetCurrentContext() == static_cast<GLXContext>(c.context)) glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, static_cast<GLXContext>(c.context));
}

// Copies of share hold this same display pointer, so contexts made from them must be destroyed
// before this call as well.
void close(const WindowContext& c) { XCloseDisplay(static_cast<Display*>(c.share.display)); }

}  // namespace vxk::graphics::glx
