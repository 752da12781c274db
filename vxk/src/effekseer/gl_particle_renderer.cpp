/*
 * Draws particle quads with OpenGL for the effect runtime. The backend hands out a device, which
 * decodes pictures into textures, and a renderer, which draws runs of quads with them. Creating
 * these objects makes no GL calls: textures, program and buffers come into being at the first draw
 * that needs them, on the GL thread. A draw must stand between begin and end, which save and
 * restore the GL state around it. The output target is bound separately, before begin, because
 * begin looks at the bound framebuffer to decide on depth testing.
 */
#include "effekseer/gl_particle_renderer.hpp"

#include <optional>

#include "core/log.hpp"
#include "core/numeric.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gl_program.hpp"
#include "graphics/gpu_render_target.hpp"
#include "graphics/image_decode.hpp"
#include "graphics/render_target_texture2d.hpp"
#include "graphics/texture2d.hpp"

namespace vxk::effekseer {
namespace {

namespace particles = effect_glue::particles;
using graphics::GlDevice;

constexpr std::string_view kTarget = "vxk::effekseer::gl_particle_renderer";
/// Particle pictures are small; a larger side is refused before any pixel is decoded.
constexpr float kMaxTextureSide = 4096.0f;

// Matrices arrive in the row-vector layout; read as GLSL's column-major mat4 they are transposed, so that
// `M * v` is right. Framebuffers hold the top row first, hence y is negated; the projection's depth (0..w) is
// mapped to GL's (−w..w).
constexpr const char* kVertexShader = R"(#version 330 core
uniform mat4 view_projection;
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in vec4 color;
out vec2 v_texcoord;
out vec4 v_color;
void main() {
  vec4 p = view_projection * vec4(position, 1.0);
  gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
  v_texcoord = texcoord;
  v_color = color;
}
)";

// Textures hold premultiplied colour; the output stays premultiplied.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D particle;
in vec2 v_texcoord;
in vec4 v_color;
out vec4 color;
void main() {
  vec4 t = texture(particle, v_texcoord);
  color = vec4(t.rgb * v_color.rgb, t.a) * v_color.a;
}
)";

/// The GL state a particle draw changes, as it was before.
struct SavedState {
  // The texture and sampler are those of unit 0, the one unit the particle draw uses;
  // active_texture is the unit that was selected at the time.
  GLint program = 0, vertex_array = 0, array_buffer = 0, active_texture = 0, texture = 0, sampler = 0;
  GLboolean blend = GL_FALSE;
  GLint blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
  GLint blend_equation_rgb = 0, blend_equation_alpha = 0;
  GLboolean color_mask[4] = {};
  GLboolean depth_test = GL_FALSE, depth_mask = GL_FALSE, cull_face = GL_FALSE, scissor_test = GL_FALSE;
  GLint depth_func = 0;
  GLint polygon_mode[2] = {};
  GLint unpack_alignment = 0, unpack_row_length = 0;

  // Leaves unit 0 selected, which the caller must undo through restore.
  static SavedState take() {
    SavedState s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertex_array);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
    // Has to be read before unit 0 is selected in the next line, or the caller's own unit would be
    // lost. The two binding queries after it answer for the selected unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_texture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    glGetIntegerv(GL_SAMPLER_BINDING, &s.sampler);
    s.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blend_dst_alpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blend_equation_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blend_equation_alpha);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.color_mask);
    s.depth_test = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depth_mask);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depth_func);
    s.cull_face = glIsEnabled(GL_CULL_FACE);
    s.scissor_test = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_POLYGON_MODE, s.polygon_mode);
    // The unpack settings are saved because a texture's first use inside a draw uploads its pixels
    // and sets both.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpack_row_length);
    return s;
  }

  void restore() const {
    const auto enable = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    glUseProgram(static_cast<GLuint>(program));
    glBindVertexArray(static_cast<GLuint>(vertex_array));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
    // Unit 0 gets its texture and sampler back first; the caller's unit is selected last, so that
    // the texture bind does not land on it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindSampler(0, static_cast<GLuint>(sampler));
    glActiveTexture(static_cast<GLenum>(active_texture));
    enable(GL_BLEND, blend);
    glBlendFuncSeparate(static_cast<GLenum>(blend_src_rgb), static_cast<GLenum>(blend_dst_rgb),
                        static_cast<GLenum>(blend_src_alpha), static_cast<GLenum>(blend_dst_alpha));
    glBlendEquationSeparate(static_cast<GLenum>(blend_equation_rgb), static_cast<GLenum>(blend_equation_alpha));
    glColorMask(color_mask[0], color_mask[1], color_mask[2], color_mask[3]);
    enable(GL_DEPTH_TEST, depth_test);
    glDepthMask(depth_mask);
    glDepthFunc(static_cast<GLenum>(depth_func));
    enable(GL_CULL_FACE, cull_face);
    enable(GL_SCISSOR_TEST, scissor_test);
    // Core profiles keep one polygon mode for both faces.
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygon_mode[0]));
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row_length);
  }
};

/// The output binding, as it was before.
struct SavedTarget {
  // Drawing and reading framebuffers are kept apart because GL lets them differ; one bind to
  // GL_FRAMEBUFFER would overwrite both.
  GLint draw_framebuffer = 0, read_framebuffer = 0;
  GLint viewport[4] = {};
  GLfloat depth_range[2] = {};

  static SavedTarget take() {
    SavedTarget s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_framebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_framebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetFloatv(GL_DEPTH_RANGE, s.depth_range);
    return s;
  }
  void restore() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glDepthRange(depth_range[0], depth_range[1]);
  }
};

// A picture in one of two states: decoded pixels in memory with id_ 0, or a GL texture with the
// pixels freed. The step from the first to the second happens once, in ensure().
class GlParticleTexture final : public particles::Texture {
 public:
  GlParticleTexture(std::shared_ptr<GlDevice> gl, graphics::DecodedImage image, bool mipmaps, bool srgb)
      : gl_(std::move(gl)),
        width_(image.width),
        height_(image.height),
        pixels_(std::move(image.bgra)),
        mipmaps_(mipmaps),
        srgb_(srgb) {}
  ~GlParticleTexture() override { gl_->release(GlDevice::Kind::Texture, id_); }
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }

  /// The GL name, the pixels uploaded on first use (GL thread, inside a saved-state draw).
  GLuint ensure() const {
    // With the context gone no upload is tried, and a texture that was never uploaded yields 0,
    // GL's name for no texture.
    if (id_ != 0 || !gl_->alive()) return id_;
    glGenTextures(1, &id_);
    // Binds on whichever unit is selected, so the renderer selects unit 0 before it calls here.
    glBindTexture(GL_TEXTURE_2D, id_);
    // The pixels are 4 bytes each with rows packed tightly, so an alignment of 4 adds no padding
    // and a row length of 0 means the picture's own width. Values left by other code would skew
    // the rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // With sRGB storage the sampler converts colour to linear before filtering; alpha is left as
    // it is.
    glTexImage2D(GL_TEXTURE_2D, 0, srgb_ ? GL_SRGB8_ALPHA8 : GL_RGBA8, static_cast<GLsizei>(width_),
                 static_cast<GLsizei>(height_), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels_.data());
    if (mipmaps_) glGenerateMipmap(GL_TEXTURE_2D);
    // The filter has to agree with the levels present: a mipmap filter on a texture with level 0
    // alone makes it incomplete, and it would sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps_ ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The count needs the size, so it comes before the pixels are dropped.
    gl_->count_upload(pixels_.size());
    // GL has its own copy after glTexImage2D, so the memory can go. The picture cannot be uploaded
    // a second time.
    pixels_ = {};
    return id_;
  }

 private:
  std::shared_ptr<GlDevice> gl_;
  std::uint32_t width_;
  std::uint32_t height_;
  // Mutable, like id_, because the renderer sees textures as const and the upload happens during
  // its draw.
  mutable graphics::PictureBytes pixels_;
  bool mipmaps_;
  bool srgb_;
  mutable GLuint id_ = 0;
};

class GlParticleDevice final : public particles::GraphicsDevice {
 public:
  explicit GlParticleDevice(std::shared_ptr<GlDevice> gl) : gl_(std::move(gl)) {}

  std::shared_ptr<particles::Texture> create_texture(std::span<const std::uint8_t> bytes, particles::TextureType,
                                                     bool mipmaps, particles::ColorSpace color_space) override {
    // The size is read ahead of the decoding, so that a picture outside the bounds costs little. A
    // side of 4096 passes, 4097 gives null, and so does a side below 1.
    const auto size = graphics::Texture2D::image_size(bytes);
    if (!size || size->width < 1.0f || size->height < 1.0f || size->width > kMaxTextureSide ||
        size->height > kMaxTextureSide) {
      return nullptr;
    }
    auto image = graphics::decode_image(bytes);
    if (!image) return nullptr;
    // A request for linear colour selects sRGB storage: the file's values stay as they are and
    // become linear when the shader samples them.
    return std::make_shared<GlParticleTexture>(gl_, std::move(*image), mipmaps,
                                               color_space == particles::ColorSpace::Linear);
  }

 private:
  std::shared_ptr<GlDevice> gl_;
};

GLenum depth_function(std::int32_t comparison) {
  // The classic comparison numbering: 1 never … 8 always.
  constexpr GLenum kFunctions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  // The numbering starts at 1, so 4 reads index 3, GL_LEQUAL. Numbers outside 1 to 8, such as 0 or
  // 9, also give GL_LEQUAL.
  return comparison >= 1 && comparison <= 8 ? kFunctions[comparison - 1] : GL_LEQUAL;
}

// Draws in begin, draw, end order. saved_ is both the snapshot to put back and the sign that a
// begin is open; without it draws do nothing.
class GlParticleRenderer final : public particles::Renderer {
 public:
  GlParticleRenderer(std::shared_ptr<GlDevice> gl, std::size_t max_quads, std::int32_t depth_comparison)
      : particles::Renderer(max_quads), gl_(std::move(gl)), depth_function_(depth_function(depth_comparison)) {}
  ~GlParticleRenderer() override {
    gl_->release(GlDevice::Kind::Program, program_);
    gl_->release(GlDevice::Kind::VertexArray, vertex_array_);
    gl_->release(GlDevice::Kind::Buffer, vertex_buffer_);
    gl_->release(GlDevice::Kind::Buffer, index_buffer_);
  }

  // Refuses a second begin before the end, since a new snapshot would hold the renderer's own
  // settings and the caller's would be lost.
  bool begin_rendering() override {
    if (saved_ || !gl_->alive() || !gl_->on_gl_thread()) return false;
    saved_ = SavedState::take();
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    GLint depth = GL_NONE;
    // Framebuffer 0 has no GL_DEPTH_ATTACHMENT point and the query would raise a GL error, so it
    // counts as having no depth and is drawn without a depth test.
    if (framebuffer != 0) {
      glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                            GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depth);
    }
    // Decided once per begin: the target must be bound before it and stay bound until the end.
    depth_ = depth != GL_NONE;
    return true;
  }

  bool end_rendering() override {
    if (!saved_) return false;
    saved_->restore();
    saved_.reset();
    return true;
  }

 protected:
  // Uploads all vertices in one go, sets the state the runs share, then makes one draw call per
  // run, changing just the texture and the blending. Runs must stay within max_quads() quads,
  // where the index buffer ends.
  void draw_quads(std::span<const particles::QuadVertex> vertices, std::span<const particles::QuadRun> runs,
                  const particles::DrawParameter& parameter) override {
    // Only between begin and end, where the state it changes is put back.
    if (!saved_ || !ensure()) return;
    glUseProgram(program_);
    glUniformMatrix4fv(view_projection_location_, 1, GL_FALSE, &parameter.view_projection.values[0][0]);
    // The vertex array remembers the index buffer and the attribute layout, so neither is set
    // again here. The layout refers to the vertex buffer by name and stays valid when its storage
    // is replaced.
    glBindVertexArray(vertex_array_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    // Fresh storage each draw, of the quads' own size: the driver never waits for the previous draw's quads,
    // nor makes room for quads that are not there.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(), GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    // A sampler object bound to the unit would override the filter and wrap modes set on the
    // texture itself.
    glBindSampler(0, 0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (depth_) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(depth_function_);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    // Particles are tested against the scene's depth but write none, so that a translucent quad
    // does not cut away those drawn after it.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    for (const particles::QuadRun& run : runs) {
      // A null texture, or one made by another backend, gives null here, and its run is skipped
      // while the others are still drawn.
      const auto* texture = dynamic_cast<const GlParticleTexture*>(run.texture);
      if (!texture) continue;
      // May upload the picture now, which is why unit 0 is selected above and the unpack state is
      // part of the snapshot.
      glBindTexture(GL_TEXTURE_2D, texture->ensure());
      if (run.blend == particles::BlendMode::Add) {
        // Additive: colour is summed and the target's alpha stays as it was. Source 0.2 on 0.5
        // gives 0.7.
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
      } else {
        // The source is already multiplied by its alpha, hence the factor one. Source 0.3 with
        // alpha 0.5 over 0.8 gives 0.3 + 0.8 * 0.5 = 0.7.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      }
      // Six indices per quad, and the offset is in bytes: a run of 3 quads from quad 10 draws 18
      // indices from byte 10 * 6 * 4 = 240. Widening first_quad first keeps the product from
      // overflowing 32 bits where pointers are 64 bits wide.
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.quad_count * 6), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(std::uintptr_t{run.first_quad} * 6 * sizeof(GLuint)));
      gl_->count_draw();
    }
  }

 private:
  /// The program and buffers, made on first use; false when they cannot be made.
  bool ensure() {
    if (program_ != 0) return true;
    // A failed link is remembered, so the shaders are not compiled again at every draw.
    if (failed_) return false;
    auto program = graphics::link_program(kVertexShader, kFragmentShader);
    if (!program) {
      failed_ = true;
      return false;
    }
    program_ = *program;
    view_projection_location_ = glGetUniformLocation(program_, "view_projection");
    glUseProgram(program_);
    // The sampler's unit is stored in the program, so setting it once is enough. It needs the
    // program in use, hence the call before it.
    glUniform1i(glGetUniformLocation(program_, "particle"), 0);
    // Two triangles per quad over its four corners (top-left, top-right, bottom-left, bottom-right).
    std::vector<GLuint> indices;
    indices.reserve(max_quads() * 6);
    for (GLuint q = 0; q < max_quads(); ++q) {
      // Quad 2 owns vertices 8 to 11 and gets the indices 8, 9, 10 and 10, 9, 11; the shared edge
      // runs from top-right to bottom-left.
      for (const GLuint corner : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(q * 4 + corner);
    }
    glGenVertexArrays(1, &vertex_array_);
    glGenBuffers(1, &vertex_buffer_);
    glGenBuffers(1, &index_buffer_);
    glBindVertexArray(vertex_array_);
    // The index buffer binding is recorded in the bound vertex array, so the vertex array must be
    // bound first.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    constexpr auto kStride = static_cast<GLsizei>(sizeof(particles::QuadVertex));
    glEnableVertexAttribArray(0);
    // The offsets mirror QuadVertex: three floats of position fill bytes 0 to 11, two floats of
    // texture coordinates 12 to 19, and four colour bytes start at 20. A change to that struct
    // must be matched here.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    // GL_TRUE scales the bytes to 0..1, so 255 arrives in the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, reinterpret_cast<const void*>(20));
    if (auto e = graphics::take_gl_error(); !e.empty()) log::error(kTarget, "glBufferData: {}", e);
    return true;
  }

  std::shared_ptr<GlDevice> gl_;
  GLenum depth_function_;
  GLuint program_ = 0;
  GLuint vertex_array_ = 0;
  GLuint vertex_buffer_ = 0;
  GLuint index_buffer_ = 0;
  GLint view_projection_location_ = -1;
  bool failed_ = false;
  bool depth_ = false;
  // Holds a value exactly while a begin is open.
  std::optional<SavedState> saved_;
};

class GlParticleBackend final : public particles::GraphicsBackend {
 public:
  explicit GlParticleBackend(std::shared_ptr<GlDevice> gl) : gl_(std::move(gl)) {}

  std::shared_ptr<particles::GraphicsDevice> create_graphics_device() override {
    if (!gl_ || !gl_->alive()) return nullptr;
    return std::make_shared<GlParticleDevice>(gl_);
  }
  std::shared_ptr<particles::Renderer> create_renderer(std::size_t max_quads, std::int32_t depth_comparison,
                                                       bool) override {
    // Our targets are single-sampled: the multisampling wish changes nothing.
    if (!gl_ || !gl_->alive() || max_quads == 0) return nullptr;
    // No GL objects are made yet; a failing shader link shows later, as draws that do nothing.
    return std::make_shared<GlParticleRenderer>(gl_, max_quads, depth_comparison);
  }

 private:
  std::shared_ptr<GlDevice> gl_;
};

}  // namespace

std::shared_ptr<particles::GraphicsBackend> make_gl_backend(std::shared_ptr<GlDevice> gl) {
  return std::make_shared<GlParticleBackend>(std::move(gl));
}

// Saves the output binding, binds the target, runs the callback and restores. A true result says
// that the context was usable here; the callback is still skipped when the target has no render
// target or it does not bind.
bool with_effect_target(graphics::ImmediateContext& context, const graphics::RenderTargetTexture2D& target,
                        const std::function<void()>& draw) {
  GlDevice& gl = context.gl();
  if (!gl.alive() || !gl.on_gl_thread()) return false;
  const SavedTarget saved = SavedTarget::take();
  if (target.render_target && target.render_target->bind(target.render_target->has_depth())) {
    if (target.viewports.empty()) {
      glViewport(0, 0, 0, 0);
    } else {
      const graphics::Viewport& vp = target.viewports.front();
      // The viewport is kept in floats while GL wants integers; a plain cast of a float outside
      // the integer range would be undefined.
      glViewport(sat_cast<GLint>(vp.top_left_x), sat_cast<GLint>(vp.top_left_y), sat_cast<GLsizei>(vp.width),
                 sat_cast<GLsizei>(vp.height));
      glDepthRange(vp.min_depth, vp.max_depth);
    }
    draw();
  }
  // Also runs after a failed bind, so the caller finds its own framebuffer either way.
  saved.restore();
  return true;
}

}  // namespace vxk::effekseer
