#include "graphics/glx_context.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>

namespace vxk::graphics::glx {

std::optional<ShareInfo> share_info(SDL_Window* window, void* context) {
  SDL_SysWMinfo wm{};
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = wm.info.x11.display;
  if (!epoxy_has_glx(display) || glXGetCurrentContext() != static_cast<GLXContext>(context)) return std::nullopt;
  ShareInfo info{display, 0, 0};
  if (glXQueryContext(display, static_cast<GLXContext>(context), GLX_FBCONFIG_ID, &info.config) != Success ||
      glXQueryContext(display, static_cast<GLXContext>(context), GLX_SCREEN, &info.screen) != Success ||
      !epoxy_has_glx_extension(display, info.screen, "GLX_ARB_create_context_profile")) {
    return std::nullopt;
  }
  return info;
}

void* create_shared(const ShareInfo& info, void* context, std::string& error) {
  auto* display = static_cast<Display*>(info.display);
  const int wanted[] = {GLX_FBCONFIG_ID, info.config, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, info.screen, wanted, &count);
  if (!configs || count < 1) {
    if (configs) XFree(configs);
    error = "glXChooseFBConfig: 描画用コンテキストの構成が見つかりません。";
    return nullptr;
  }
  // The version the window asks for: the renderer gives the same context as to the device.
  const int attributes[] = {
      GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 3, GLX_CONTEXT_PROFILE_MASK_ARB,
      GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  GLXContext shared =
      glXCreateContextAttribsARB(display, configs[0], static_cast<GLXContext>(context), True, attributes);
  XFree(configs);
  if (!shared) error = "glXCreateContextAttribsARB: 共有コンテキストを作れません。";
  return shared;
}

bool make_current(const ShareInfo& info, void* context) {
  return glXMakeContextCurrent(static_cast<Display*>(info.display), None, None, static_cast<GLXContext>(context));
}

void destroy(const ShareInfo& info, void* context) {
  glXDestroyContext(static_cast<Display*>(info.display), static_cast<GLXContext>(context));
}

}  // namespace vxk::graphics::glx
