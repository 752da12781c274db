/*
 * Makes GL framebuffers over a colour texture when they are first needed and copies framebuffer
 * pixels back to memory. Each bind goes through ensure, which first has the texture upload waiting
 * pixels, then makes the framebuffer once and keeps it. A depth renderbuffer is added at the first
 * bind that asks for one, and later binds attach or detach it. The calls need the GL thread.
 */
#include "graphics/gpu_render_target.hpp"

#include "core/log.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::device";

}  // namespace

GpuRenderTarget::GpuRenderTarget(std::shared_ptr<GpuTexture> color) : color_(std::move(color)) {}

GpuRenderTarget::~GpuRenderTarget() {
  const auto& gl = color_->gl();
  if (fbo_ != 0) gl->release(GlDevice::Kind::Framebuffer, fbo_);
  if (depth_ != 0) gl->release(GlDevice::Kind::Renderbuffer, depth_);
}

GLuint GpuRenderTarget::ensure() {
  const GLuint texture = color_->ensure();
  if (texture == 0) return 0;
  // The texture keeps one GL name for life, so a framebuffer made earlier still points at the
  // right storage.
  if (fbo_ != 0) return fbo_;
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log::error(kTarget, "glCheckFramebufferStatus: 0x{:04X}", status);
    glDeleteFramebuffers(1, &fbo_);
    // Zero makes the next call try again instead of handing out the deleted name.
    fbo_ = 0;
  }
  return fbo_;
}

bool GpuRenderTarget::bind(bool with_depth) {
  const GLuint fbo = ensure();
  if (fbo == 0) return false;
  // Must follow ensure, whose upload may have set opacity and bounds that drawing will make
  // untrue.
  color_->forget_contents();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  if (with_depth && depth_ == 0) {
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(width()),
                          static_cast<GLsizei>(height()));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  if (with_depth != depth_attached_ && depth_ != 0) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, with_depth ? depth_ : 0);
    if (with_depth && !depth_attached_ && depth_fresh_) {
      // A depth buffer made now holds what the last clear asked for.
      depth_fresh_ = false;
      // glClear obeys the scissor and the depth mask, so both are opened to reach the whole
      // buffer.
      const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
      glDepthMask(GL_TRUE);
      glDisable(GL_SCISSOR_TEST);
      glClearDepth(depth_clear_value_);
      glClear(GL_DEPTH_BUFFER_BIT);
      if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    depth_attached_ = with_depth;
  }
  return true;
}

void GpuRenderTarget::note_depth_clear(float value) {
  if (depth_ == 0) depth_clear_value_ = value;
}

std::vector<std::uint8_t> read_framebuffer(GLuint fbo, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                           std::uint32_t height) {
  // Widening before the product avoids 32-bit overflow; 1920 x 1080 gives 8,294,400 bytes.
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height),
               GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  return out;
}

}  // namespace vxk::graphics
