#pragma once
// vxk-private: the GL device (the context on the GL thread, the names dropped elsewhere, the lock around device
// work) under the device layer. Included only by vxk's .cpp files; the GPU objects are in gpu_*.hpp.
//
// The GL context is current on one thread (the thread that made the graphics system). GPU objects may be
// made and dropped on any thread: their GL names are created on the GL thread when first needed there, and
// names of dropped objects are queued and deleted on the GL thread at the next present or use.
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device_types.hpp>
#include <vxk/src/graphics/glx_context.hpp>
#include <vxk/src/sync/recursive_timed_mutex.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

struct SDL_Window;

namespace vxk::graphics {

class GlDevice : public std::enable_shared_from_this<GlDevice> {
 public:
  GlDevice() = default;
  ~GlDevice();
  GlDevice(const GlDevice&) = delete;
  GlDevice& operator=(const GlDevice&) = delete;

  /// Makes a GL 3.3 core context for `window` current on the calling thread: on X11 on a connection of its
  /// own (`glx::WindowContext`), elsewhere, or where that cannot be made, through SDL.
  static Result<std::shared_ptr<GlDevice>> create(SDL_Window* window);

  bool on_gl_thread() const noexcept { return std::this_thread::get_id() == gl_thread_; }
  SDL_Window* window() const noexcept { return window_; }
  bool has_anisotropic() const noexcept { return has_anisotropic_; }
  /// Whether a texture can be cleared in place (`glClearTexImage`).
  bool can_clear_textures() const noexcept { return can_clear_textures_; }

  enum class Kind : std::uint8_t {
    Texture,
    Framebuffer,
    Renderbuffer,
    Sampler,
    Buffer,
    VertexArray,
    Program,
    Sync,
  };
  /// Deletes now on the GL thread, else queues for the GL thread.
  void release(Kind kind, std::uintptr_t name);
  /// Deletes the queued names (GL thread).
  void collect_garbage();

  /// A second context sharing this device's objects, for a thread that fills textures while the GL thread
  /// draws; any thread may make it (it takes the renderer some milliseconds). An error where the window is not on
  /// X11 with a GLX context.
  Result<void*> create_shared_context();
  bool can_share_contexts() const noexcept { return glx_.has_value(); }
  /// Makes a context from `create_shared_context` current on the calling thread, bound to no drawable (none:
  /// lets go of the one current there).
  Result<void> make_shared_context_current(void* context);
  /// Deletes a context from `create_shared_context`, current on no thread (any thread).
  void release_shared_context(void* context);

  /// Shows the window's back buffer (GL thread).
  void swap_buffers();
  /// Asks for swaps held to the display's refresh (`interval` 1) or not (0); false where it cannot be set.
  bool set_swap_interval(int interval);
  /// The swap interval in effect.
  int swap_interval();
  /// Whether the context draws through an X connection of its own rather than SDL's.
  bool has_own_connection() const noexcept { return own_.has_value(); }

  /// Releases the context (GL thread); GPU objects still alive afterwards only drop their names.
  void destroy_context();
  bool alive() const noexcept { return context_ != nullptr; }

  /// The lock around all device work (recursive: device work may nest). Timed and seen by the checks as
  /// every lock of the lock layer: take it with `vxk::lock_with_timeout`.
  sync::RecursiveTimedMutex& multithread() noexcept { return multithread_; }

  /// Counts a draw call, an upload of `bytes` of texels or a present (GL thread).
  void count_draw() noexcept { counters_.draw_calls++; }
  void count_upload(std::size_t bytes) noexcept {
    counters_.texture_uploads++;
    counters_.uploaded_bytes += bytes;
  }
  void count_present() noexcept { counters_.presents++; }
  DeviceCounters counters() const noexcept { return counters_; }

 private:
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  /// What contexts shared with this one are made from (none where GLX cannot make them).
  std::optional<glx::ShareInfo> glx_;
  /// The context on a connection of its own, where it was made so; kept open until the device goes, so that
  /// contexts shared with it can be deleted after it.
  std::optional<glx::WindowContext> own_;
  std::thread::id gl_thread_;
  bool has_anisotropic_ = false;
  bool can_clear_textures_ = false;
  sync::RecursiveTimedMutex multithread_;
  /// Names of dropped objects waiting for the GL thread; `context_` is ended under this lock too.
  sync::MutexEx<std::vector<std::pair<Kind, std::uintptr_t>>> garbage_;
  DeviceCounters counters_;

  /// Whether the device's context has not been released yet (any thread).
  bool context_standing();
};

/// The GL error as text ("GL_INVALID_VALUE"), or "" when none; clears the error flags.
std::string take_gl_error();

}  // namespace vxk::graphics
