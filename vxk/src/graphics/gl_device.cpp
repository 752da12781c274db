#include "graphics/gl_device.hpp"

#include <SDL.h>

#include "core/log.hpp"
#include "core/window_x_errors.hpp"
#include "graphics/glx_context.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::device";

void delete_name(GlDevice::Kind kind, std::uintptr_t name) {
  auto n = static_cast<GLuint>(name);
  switch (kind) {
    case GlDevice::Kind::Texture: glDeleteTextures(1, &n); break;
    case GlDevice::Kind::Framebuffer: glDeleteFramebuffers(1, &n); break;
    case GlDevice::Kind::Renderbuffer: glDeleteRenderbuffers(1, &n); break;
    case GlDevice::Kind::Sampler: glDeleteSamplers(1, &n); break;
    case GlDevice::Kind::Buffer: glDeleteBuffers(1, &n); break;
    case GlDevice::Kind::VertexArray: glDeleteVertexArrays(1, &n); break;
    case GlDevice::Kind::Program: glDeleteProgram(n); break;
    case GlDevice::Kind::Sync: glDeleteSync(reinterpret_cast<GLsync>(name)); break;
  }
}

}  // namespace

std::string take_gl_error() {
  std::string out;
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    if (!out.empty()) out += ", ";
    switch (e) {
      case GL_INVALID_ENUM: out += "GL_INVALID_ENUM"; break;
      case GL_INVALID_VALUE: out += "GL_INVALID_VALUE"; break;
      case GL_INVALID_OPERATION: out += "GL_INVALID_OPERATION"; break;
      case GL_INVALID_FRAMEBUFFER_OPERATION: out += "GL_INVALID_FRAMEBUFFER_OPERATION"; break;
      case GL_OUT_OF_MEMORY: out += "GL_OUT_OF_MEMORY"; break;
      default: out += fmt::format("0x{:04X}", e); break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------

Result<std::shared_ptr<GlDevice>> GlDevice::create(SDL_Window* window) {
  auto gl = std::make_shared<GlDevice>();
  gl->window_ = window;
  gl->gl_thread_ = std::this_thread::get_id();
  std::string own_error;
  if (auto own = glx::create_window_context(window, own_error); own && glx::make_current(*own)) {
    gl->own_ = *own;
    gl->context_ = own->context;
  } else if (own) {
    glx::release(*own);
    glx::close(*own);
    own_error = "glXMakeCurrent: 描画用の接続でコンテキストを有効にできません。";
  }
  if (!own_error.empty()) log::info(kTarget, "{} SDL の接続で描画します。", own_error);
  if (!gl->own_) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
      Error err(hresult::E_FAIL, SDL_GetError());
      log::error(kTarget, "SDL_GL_CreateContext: {}", err);
      return fail(std::move(err));
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
      Error err(hresult::E_FAIL, SDL_GetError());
      log::error(kTarget, "SDL_GL_MakeCurrent: {}", err);
      SDL_GL_DeleteContext(context);
      return fail(std::move(err));
    }
    gl->context_ = context;
  }
  if (epoxy_gl_version() < 33) {
    Error err(hresult::E_NOINTERFACE, fmt::format("OpenGL 3.3 が必要です。(OpenGL {})", epoxy_gl_version()));
    log::error(kTarget, "SDL_GL_CreateContext: {}", err);
    gl->destroy_context();
    return fail(std::move(err));
  }
  // Mesa's software rasterizer samples anisotropically even at 1:1, which blurs every quad edge with the
  // transparent border: there the plain linear filter stands in.
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const bool software =
      renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
  // A context shared with this one can be made on any thread only through GLX itself.
  gl->glx_ = gl->own_ ? std::optional(gl->own_->share) : glx::share_info(window, gl->context_);
  gl->has_anisotropic_ = !software && (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                                       epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"));
  gl->can_clear_textures_ = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
  log::info(kTarget, "OpenGL {} ({}, {})", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
            reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  return gl;
}

GlDevice::~GlDevice() {
  if (context_ && on_gl_thread()) destroy_context();
  // A context still current on another thread keeps its connection (as it keeps its objects).
  if (own_ && !context_) glx::close(*own_);
}

void GlDevice::release(Kind kind, std::uintptr_t name) {
  if (name == 0) return;
  if (on_gl_thread()) {
    if (context_) delete_name(kind, name);
    return;
  }
  const auto garbage = garbage_.lock();
  if (context_) garbage->emplace_back(kind, name);
}

void GlDevice::collect_garbage() {
  std::vector<std::pair<Kind, std::uintptr_t>> names;
  {
    const auto garbage = garbage_.lock();
    names.swap(*garbage);
  }
  if (!context_) return;
  for (const auto& [kind, name] : names) delete_name(kind, name);
}

bool GlDevice::context_standing() {
  // Read under the lock that its end is written under: the other threads ask while the GL thread may end it.
  const auto garbage = garbage_.lock();
  return context_ != nullptr;
}

Result<void*> GlDevice::create_shared_context() {
  if (!glx_ || !context_standing()) {
    return fail(hresult::E_NOTIMPL, "共有コンテキストは X11 の GLX の上でだけ作れます。");
  }
  std::string error;
  void* shared = glx::create_shared(*glx_, context_, error);
  if (!shared) return fail(hresult::E_FAIL, error);
  return shared;
}

Result<void> GlDevice::make_shared_context_current(void* context) {
  if (!glx_) return fail(hresult::E_NOTIMPL, "共有コンテキストは X11 の GLX の上でだけ使えます。");
  // Once the X server has gone, Xlib's GLX calls wait for its answer forever: a context is let go of as it is,
  // and none is taken up.
  if (core::x_display_gone()) {
    if (!context) return {};
    return fail(hresult::E_FAIL, "X サーバーとの接続が失われています。");
  }
  // Bound to no drawable: it only fills textures.
  if (!glx::make_current(*glx_, context)) return fail(hresult::E_FAIL, "glXMakeContextCurrent に失敗しました。");
  return {};
}

void GlDevice::release_shared_context(void* context) {
  // SDL's connection may be closed once the device's context is gone; the device's own is open until it goes.
  if (context && glx_ && (own_ || context_standing()) && !core::x_display_gone()) glx::destroy(*glx_, context);
}

void GlDevice::swap_buffers() {
  if (own_) {
    glx::swap_buffers(*own_);
  } else {
    SDL_GL_SwapWindow(window_);
  }
}

bool GlDevice::set_swap_interval(int interval) {
  if (own_) {
    if (glx::set_swap_interval(*own_, interval)) return true;
    log::info(kTarget, "glXSwapInterval({}): スワップ間隔を設定する拡張がありません。", interval);
    return false;
  }
  if (SDL_GL_SetSwapInterval(interval) == 0) return true;
  log::info(kTarget, "SDL_GL_SetSwapInterval({}): {}", interval, SDL_GetError());
  return false;
}

int GlDevice::swap_interval() { return own_ ? glx::swap_interval(*own_) : SDL_GL_GetSwapInterval(); }

void GlDevice::destroy_context() {
  if (!context_) return;
  collect_garbage();
  if (own_) {
    glx::release(*own_);
  } else {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  }
  const auto garbage = garbage_.lock();
  context_ = nullptr;
  garbage->clear();
}

}  // namespace vxk::graphics
