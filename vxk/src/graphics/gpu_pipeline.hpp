#pragma once
// vxk-private: the quad pipeline's GL objects (the quad and pass-through programs, the shared vertex and
// constant buffers) and the full-target draw of a texture.
#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <memory>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/gl_device.hpp>

namespace vxk::graphics {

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

/// Draws `texture` over the whole of the bound framebuffer's viewport with the given blending (used by the
/// canvas and present). `flip_y` samples bottom-up.
void draw_fullscreen_texture(GpuPipeline& pipeline, GLuint texture, bool blend_over, bool flip_y);

}  // namespace vxk::graphics
