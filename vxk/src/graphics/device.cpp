/*
 * Hands out pipeline states as shared objects that hold a description, and makes the immediate
 * context's GL calls. The create methods return no error of their own and never consult the GL
 * device. Resetting and flushing silently do nothing off the GL thread or once the context has
 * ended.
 */
#include "graphics/device.hpp"

#include "core/numeric.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_sampler.hpp"

namespace vxk::graphics {

RectI to_rect_i(const RectF& r) {
  return {sat_cast<std::int32_t>(r.left), sat_cast<std::int32_t>(r.top), sat_cast<std::int32_t>(r.right),
          sat_cast<std::int32_t>(r.bottom)};
}

SamplerState::SamplerState(const SamplerDesc& desc) : desc_(desc), gpu_(std::make_unique<GpuSampler>(desc)) {}
// Defined here because the header only forward-declares GpuSampler, and unique_ptr needs the
// complete type to delete it.
SamplerState::~SamplerState() = default;
GpuSampler& SamplerState::gpu() const { return *gpu_; }

Device::Device(std::shared_ptr<GlDevice> gl) : gl_(std::move(gl)) {}

Result<std::shared_ptr<SamplerState>> Device::create_sampler_state(const SamplerDesc& desc) const {
  return std::make_shared<SamplerState>(desc);
}

Result<std::shared_ptr<BlendState>> Device::create_blend_state(const BlendDesc& desc) const {
  return std::make_shared<BlendState>(desc);
}

Result<std::shared_ptr<RasterizerState>> Device::create_rasterizer_state(const RasterizerDesc& desc) const {
  return std::make_shared<RasterizerState>(desc);
}

Result<std::shared_ptr<DepthStencilState>> Device::create_depth_stencil_state(const DepthStencilDesc& desc) const {
  return std::make_shared<DepthStencilState>(desc);
}

void ImmediateContext::clear_state() {
  if (!gl_->on_gl_thread() || !gl_->alive()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindSampler(0, 0);
  // glBindTexture acts on the active unit, so unit 0 is selected first; textures bound to other
  // units stay bound.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  // The write masks also limit glClear, so a mask left by a draw would make later clears skip
  // channels or depth.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void ImmediateContext::flush() {
  if (gl_->on_gl_thread() && gl_->alive()) glFlush();
}

}  // namespace vxk::graphics
