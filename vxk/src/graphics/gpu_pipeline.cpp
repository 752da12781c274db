#include "graphics/gpu_pipeline.hpp"

#include "core/log.hpp"
#include "graphics/gl_program.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::device";

constexpr std::size_t kVertexBufferBytes = kVertexBufferVertices * kQuadVertexBytes;

// The quad pipeline. Matrices arrive row-major in the row-vector convention; read as GLSL's column-major
// mat4 they are transposed, so `M * v` computes v · M. Framebuffers keep the top row in row 0 (so textures,
// render targets and read-backs all run top-down like the images), hence y is negated; the depth range of
// the projection (0..w) is mapped to GL's (−w..w) so that near-plane clipping stays where the camera puts it.
constexpr const char* kSimpleListVS = R"(#version 330 core
layout(std140) uniform cbCBuffer {
  mat4 World;
  mat4 View;
  mat4 Projection;
};
layout(location = 0) in vec4 Position;
layout(location = 1) in vec2 Texcoord;
layout(location = 2) in float TexAlpha;
out vec2 vTexcoord;
out float vTexAlpha;
void main() {
  vec4 p = Projection * (View * (World * Position));
  gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
  vTexcoord = Texcoord;
  vTexAlpha = TexAlpha;
}
)";

// Every target is 8-bit unsigned normalised, so the output is clamped to 0..1 before blending by GL itself: the
// shader leaves that out, which keeps it simple enough for the software renderer's faster paths.
constexpr const char* kSimpleListPS = R"(#version 330 core
uniform sampler2D myTex2D;
in vec2 vTexcoord;
in float vTexAlpha;
out vec4 color;
void main() {
  vec4 c = texture(myTex2D, vTexcoord);
  color = c * vTexAlpha;
}
)";

constexpr const char* kBlitVS = R"(#version 330 core
uniform int flip_y;
out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
  uv = p * 0.5 + 0.5;
  if (flip_y != 0) uv.y = 1.0 - uv.y;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

constexpr const char* kBlitPS = R"(#version 330 core
uniform sampler2D source;
in vec2 uv;
out vec4 color;
void main() { color = texture(source, uv); }
)";

}  // namespace

GpuPipeline::~GpuPipeline() {
  gl_->release(GlDevice::Kind::Program, program_);
  gl_->release(GlDevice::Kind::Program, blit_program_);
  gl_->release(GlDevice::Kind::VertexArray, vao_);
  gl_->release(GlDevice::Kind::VertexArray, blit_vao_);
  gl_->release(GlDevice::Kind::Buffer, vbo_);
  gl_->release(GlDevice::Kind::Buffer, ubo_);
}

Result<void> GpuPipeline::ensure() {
  if (program_ != 0) return {};
  if (failed_) return fail(hresult::E_FAIL, "描画パイプラインを生成できませんでした。");
  if (!gl_->alive() || !gl_->on_gl_thread()) {
    return fail(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは描画できません。");
  }
  auto program = link_program(kSimpleListVS, kSimpleListPS);
  if (!program) {
    failed_ = true;
    return fail(program.error());
  }
  auto blit = link_program(kBlitVS, kBlitPS);
  if (!blit) {
    glDeleteProgram(*program);
    failed_ = true;
    return fail(blit.error());
  }
  program_ = *program;
  blit_program_ = *blit;
  const GLuint block = glGetUniformBlockIndex(program_, "cbCBuffer");
  glUniformBlockBinding(program_, block, 0);
  glUseProgram(program_);
  glUniform1i(glGetUniformLocation(program_, "myTex2D"), 0);
  glUseProgram(blit_program_);
  glUniform1i(glGetUniformLocation(blit_program_, "source"), 0);
  blit_flip_location_ = glGetUniformLocation(blit_program_, "flip_y");
  glUseProgram(0);

  glGenVertexArrays(1, &vao_);
  glGenVertexArrays(1, &blit_vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ubo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kQuadVertexBytes, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kQuadVertexBytes, reinterpret_cast<const void*>(16));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, kQuadVertexBytes, reinterpret_cast<const void*>(24));
  glBindVertexArray(0);
  glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
  glBufferData(GL_UNIFORM_BUFFER, 192, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  if (auto e = take_gl_error(); !e.empty()) {
    log::error(kTarget, "glBufferData: {}", e);
    return fail(hresult::E_FAIL, e);
  }
  return {};
}

GLint GpuPipeline::stream_vertices(const void* data, std::size_t count) {
  const std::size_t bytes = count * kQuadVertexBytes;
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  if (stream_offset_ + bytes > kVertexBufferBytes) {
    // Fresh storage: draws already issued keep the old one.
    glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_DYNAMIC_DRAW);
    stream_offset_ = 0;
  }
  glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(stream_offset_), static_cast<GLsizeiptr>(bytes), data);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const auto first = static_cast<GLint>(stream_offset_ / kQuadVertexBytes);
  stream_offset_ += bytes;
  return first;
}

void draw_fullscreen_texture(GpuPipeline& pipeline, GLuint texture, bool blend_over, bool flip_y) {
  glUseProgram(pipeline.blit_program());
  glUniform1i(pipeline.blit_flip_location(), flip_y ? 1 : 0);
  glBindVertexArray(pipeline.blit_vertex_array());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindSampler(0, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (blend_over) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  } else {
    glDisable(GL_BLEND);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace vxk::graphics
