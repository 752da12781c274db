#pragma once
// vxk-private: the GL objects behind the device layer. Included only by vxk's .cpp files.
//
// The GL context is current on one thread (the thread that made the graphics system). GPU objects may be
// made and dropped on any thread: their GL names are created on the GL thread when first needed there, and
// names of dropped objects are queued and deleted on the GL thread at the next present or use.
#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device_types.hpp>
#include <vxk/src/graphics/glx_context.hpp>
#include <vxk/src/graphics/pixel_contents.hpp>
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

/// A GL texture with its description. Pixels given off the GL thread wait here until the GL thread uploads.
class GpuTexture {
 public:
  GpuTexture(std::shared_ptr<GlDevice> gl, const TextureDesc& desc);
  ~GpuTexture();
  GpuTexture(const GpuTexture&) = delete;
  GpuTexture& operator=(const GpuTexture&) = delete;

  const TextureDesc& desc() const noexcept { return desc_; }
  const std::shared_ptr<GlDevice>& gl() const noexcept { return gl_; }

  /// Replaces the contents with tightly packed premultiplied BGRA rows, top row first. From any thread.
  void set_pixels(std::vector<std::uint8_t> bgra);
  /// The same with what the rows hold already found (`scan_contents` of them).
  void set_pixels(std::vector<std::uint8_t> bgra, PixelContents contents);
  /// On the GL thread, uploads rows of premultiplied BGRA (`stride` bytes apart, a multiple of 4) straight
  /// from the caller's memory, replacing any pixels still waiting; false (nothing done) elsewhere. `opaque`:
  /// every alpha is known to be 255, and the pixels are not scanned again.
  bool upload_now(const std::uint8_t* bgra, std::uint32_t stride, bool opaque = false);
  /// The same on a thread whose current context shares the device's objects, into a texture that the GL
  /// thread neither draws nor reads until it is handed over there through a lock (which orders what this
  /// sets before the GL thread's reads). Not counted as an upload of the GL thread. False when GL reports an
  /// error (logged by the caller) or the device is gone.
  bool upload_shared(const std::uint8_t* bgra, std::uint32_t stride, bool opaque);
  /// Whether every texel uploaded is known to have full alpha (never for a render target). GL thread, after
  /// `ensure`.
  bool opaque() const noexcept { return opaque_; }
  /// The smallest rectangle of texels holding every texel with a non-zero byte: outside it the texture is
  /// transparent black (empty when all of it is). The whole texture when unknown (a render target). GL
  /// thread, after `ensure`.
  const RectI& content_bounds() const noexcept { return bounds_; }
  /// Disjoint rectangles of texels outside which every texel lies more than a texel away from one with a
  /// non-zero byte: the parts of the picture a quad over it must cover (`find_content_pieces`).
  /// Empty when unknown (only the bounds are then known). GL thread, after `ensure`.
  const std::vector<RectI>& content_pieces() const noexcept { return pieces_; }
  /// The squares of texels that hold content (`find_content_cells`); unknown (none) where only the bounds
  /// are known. GL thread, after `ensure`.
  const ContentCells& content_cells() const noexcept { return cells_; }
  /// Drawing into the texture makes its contents unknown (GL thread).
  void forget_contents() noexcept {
    opaque_ = false;
    bounds_ = whole();
    pieces_.clear();
    cells_ = {};
  }
  /// The GL name with the latest pixels uploaded (GL thread only); 0 when the GL context is gone.
  GLuint ensure();

 private:
  std::shared_ptr<GlDevice> gl_;
  TextureDesc desc_;
  /// Makes the texture on first use and fills it (`bgra` null: transparent black), rows `row_pixels` apart.
  void upload(const std::uint8_t* bgra, std::uint32_t row_pixels);
  /// The same without counting it.
  void fill(const std::uint8_t* bgra, std::uint32_t row_pixels);
  /// Takes what is known of `bgra`'s texels as `upload_now` uploads them.
  void note_streamed(const std::uint8_t* bgra, std::uint32_t stride, bool opaque);

  RectI whole() const noexcept {
    return {0, 0, static_cast<std::int32_t>(desc_.width), static_cast<std::int32_t>(desc_.height)};
  }

  GLuint id_ = 0;
  bool opaque_ = false;
  RectI bounds_ = whole();
  std::vector<RectI> pieces_;
  ContentCells cells_;
  /// Pixels given off the GL thread, with what they hold, until the GL thread uploads them.
  struct Pending {
    std::optional<std::vector<std::uint8_t>> pixels;
    PixelContents contents;
  };
  sync::MutexEx<Pending> pending_;
};

/// The side of the squares `find_content_pieces` sorts a picture into.
inline constexpr std::uint32_t kContentPieceSide = 32;

/// The pieces of a picture of `width` × `height` BGRA texels (rows `stride` bytes apart) that quads over it
/// must cover: the squares of `side` texels holding a non-zero byte within a texel of them, joined along rows
/// and then down into rectangles. Empty for a picture too small to be worth sorting (one square).
std::vector<RectI> find_content_pieces(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride, std::uint32_t side = kContentPieceSide);

/// A framebuffer over a colour texture with a 32-bit float depth buffer. The depth buffer is made and
/// attached only for drawing that uses it: a framebuffer without one lets the software renderer take its
/// faster paths.
class GpuRenderTarget {
 public:
  explicit GpuRenderTarget(std::shared_ptr<GpuTexture> color);
  ~GpuRenderTarget();
  GpuRenderTarget(const GpuRenderTarget&) = delete;
  GpuRenderTarget& operator=(const GpuRenderTarget&) = delete;

  const std::shared_ptr<GpuTexture>& color() const noexcept { return color_; }
  std::uint32_t width() const noexcept { return color_->desc().width; }
  std::uint32_t height() const noexcept { return color_->desc().height; }
  /// The framebuffer name, made on first use (GL thread); 0 when it cannot be made.
  GLuint ensure();
  /// Binds the framebuffer for drawing, with the depth buffer attached or not; false when it cannot be made.
  bool bind(bool with_depth = false);
  /// Whether the depth buffer is made (it is cleared with the colour from then on).
  bool has_depth() const noexcept { return depth_ != 0; }
  /// A clear of a depth buffer not made yet: the value it will start with.
  void note_depth_clear(float value);

 private:
  std::shared_ptr<GpuTexture> color_;
  GLuint fbo_ = 0;
  GLuint depth_ = 0;
  bool depth_attached_ = false;
  bool depth_fresh_ = true;
  float depth_clear_value_ = 1.0f;
};

class GpuSampler {
 public:
  explicit GpuSampler(const SamplerDesc& desc) : desc_(desc) {}
  ~GpuSampler();
  GLuint ensure(GlDevice& gl);

 private:
  SamplerDesc desc_;
  std::shared_ptr<GlDevice> owner_;
  GLuint id_ = 0;
};

/// The size of one vertex of the quad pipeline (position, texcoord, opacity, padding).
inline constexpr GLsizei kQuadVertexBytes = 32;

/// The quad pipeline's GL objects: program, vertex array, the shared vertex buffer and the constant buffer.
class GpuPipeline {
 public:
  explicit GpuPipeline(std::shared_ptr<GlDevice> gl) : gl_(std::move(gl)) {}
  ~GpuPipeline();
  /// Compiles and links on first use (GL thread).
  Result<void> ensure();
  GLuint program() const noexcept { return program_; }
  GLuint vertex_array() const noexcept { return vao_; }
  GLuint vertex_buffer() const noexcept { return vbo_; }
  GLuint constant_buffer() const noexcept { return ubo_; }
  const std::shared_ptr<GlDevice>& gl() const noexcept { return gl_; }
  /// Whether the constant buffer must be filled with `constants` (they differ from what it holds); they are
  /// taken as its contents.
  bool take_constants(const std::array<float, 48>& constants) {
    if (has_constants_ && constants == constants_) return false;
    constants_ = constants;
    has_constants_ = true;
    return true;
  }
  /// Writes `count` vertices into the shared vertex buffer after those of the draws before, and gives the
  /// index of the first; a full buffer starts over on fresh storage. Appending spares the software renderer
  /// a new allocation at every draw (GL thread).
  GLint stream_vertices(const void* data, std::size_t count);
  /// A full-target pass-through program (position in clip space, texcoord), for compositing and present.
  GLuint blit_program() const noexcept { return blit_program_; }
  GLuint blit_vertex_array() const noexcept { return blit_vao_; }
  GLint blit_flip_location() const noexcept { return blit_flip_location_; }

 private:
  std::shared_ptr<GlDevice> gl_;
  GLuint program_ = 0;
  GLuint blit_program_ = 0;
  GLuint blit_vao_ = 0;
  GLint blit_flip_location_ = -1;
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLuint ubo_ = 0;
  bool failed_ = false;
  std::size_t stream_offset_ = 0;
  std::array<float, 48> constants_{};
  bool has_constants_ = false;
};

/// The swap chain's GL side: the design-size back buffer, present (stretched over the drawable, vertical
/// sync or a frame limiter), the fence ring of the frame-latency wait and the frame statistics.
class GpuSwapChain {
 public:
  GpuSwapChain(std::shared_ptr<GlDevice> gl, std::shared_ptr<GpuTexture> back_buffer, std::uint32_t max_latency,
               float refresh_rate);
  ~GpuSwapChain();

  const std::shared_ptr<GpuTexture>& back_buffer() const noexcept { return back_buffer_; }
  /// kWaitObject0, kWaitTimeout or kWaitFailed (GL thread).
  std::uint32_t wait_for_frame_latency(std::chrono::milliseconds timeout);
  /// Where the frame limiter holds the next present (none with vertical sync, or when behind), and the
  /// limiter's schedule moved on: the caller sleeps until then with no lock held, then notes how long.
  std::optional<std::chrono::steady_clock::time_point> next_present_deadline();
  void note_pacing_wait(std::chrono::steady_clock::duration slept) noexcept { last_pacing_wait_ = slept; }
  /// Blits the back buffer to the window and swaps (GL thread); it never sleeps.
  void present(GLuint back_buffer_fbo);
  /// When the frame after the last present or rest is due, a refresh period after it (now when that has
  /// passed, and more than a period behind starts afresh from now); the rest that waits for it counts as that
  /// frame.
  std::chrono::steady_clock::time_point take_rest_deadline();
  std::uint32_t last_present_count() const noexcept { return present_count_; }
  /// How long the last present slept to hold the frame rate (zero with vertical sync, or when behind).
  std::chrono::steady_clock::duration last_pacing_wait() const noexcept { return last_pacing_wait_; }
  /// The last present whose frame the GPU has finished, and the refresh count when that was seen.
  Result<FrameStatistics> frame_statistics();

 private:
  struct Frame {
    std::uint32_t count;
    GLsync fence;
  };
  void retire_finished();
  std::uint32_t refresh_count_now() const;

  std::shared_ptr<GlDevice> gl_;
  std::shared_ptr<GpuTexture> back_buffer_;
  std::uint32_t max_latency_;
  double period_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_swap_{};
  std::chrono::steady_clock::time_point next_deadline_{};
  /// The last present's swap or the last rest's deadline: where the next rest's deadline is counted from.
  std::chrono::steady_clock::time_point last_frame_{};
  double interval_average_ = 0.0;
  std::uint32_t measured_ = 0;
  bool limiter_ = false;
  std::chrono::steady_clock::duration last_pacing_wait_{};
  std::vector<Frame> frames_;
  std::uint32_t present_count_ = 0;
  std::uint32_t displayed_count_ = 0;
  std::uint32_t displayed_refresh_ = 0;
};

/// Applies a blend description to GL state.
void apply_blend(const BlendDesc& desc);
void apply_rasterizer(const RasterizerDesc& desc);
void apply_depth_stencil(const DepthStencilDesc& desc);

/// A program of a vertex and a fragment shader in GLSL (GL thread); a compile or link failure is logged and
/// returned.
Result<GLuint> link_program(const char* vs_source, const char* ps_source);

/// The GL error as text ("GL_INVALID_VALUE"), or "" when none; clears the error flags.
std::string take_gl_error();

/// Reads a framebuffer's pixels as premultiplied BGRA, top row first (the framebuffers hold the top row in
/// row 0).
std::vector<std::uint8_t> read_framebuffer(GLuint fbo, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                           std::uint32_t height);

/// Draws `texture` over the whole of the bound framebuffer's viewport with the given blending (used by the
/// canvas and present). `flip_y` samples bottom-up.
void draw_fullscreen_texture(GpuPipeline& pipeline, GLuint texture, bool blend_over, bool flip_y);

}  // namespace vxk::graphics
