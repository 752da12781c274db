/*
 * Turns a sampler description into a GL sampler object at the first ensure call, returns that
 * object afterwards, and keeps the device given then as owner so that the destructor can hand the
 * name back to it.
 */
#include "graphics/gpu_sampler.hpp"

#include <algorithm>
#include <cstdint>

namespace vxk::graphics {
namespace {

GLint gl_wrap(AddressMode m) {
  switch (m) {
    case AddressMode::Wrap: return GL_REPEAT;
    case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case AddressMode::Clamp:
    case AddressMode::MirrorOnce: return GL_CLAMP_TO_EDGE;
    case AddressMode::Border: return GL_CLAMP_TO_BORDER;
  }
  return GL_CLAMP_TO_EDGE;
}

}  // namespace

GpuSampler::~GpuSampler() {
  if (id_ != 0 && owner_) owner_->release(GlDevice::Kind::Sampler, id_);
}

GLuint GpuSampler::ensure(GlDevice& gl) {
  if (id_ != 0) return id_;
  owner_ = gl.shared_from_this();
  glGenSamplers(1, &id_);
  // Just MinMagMipPoint gives nearest sampling; other filters, anisotropic included, start from
  // linear, and neither choice reads mip levels.
  GLint min = GL_LINEAR;
  GLint mag = GL_LINEAR;
  if (desc_.filter == Filter::MinMagMipPoint) {
    min = GL_NEAREST;
    mag = GL_NEAREST;
  }
  glSamplerParameteri(id_, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameteri(id_, GL_TEXTURE_MAG_FILTER, mag);
  glSamplerParameteri(id_, GL_TEXTURE_WRAP_S, gl_wrap(desc_.address_u));
  glSamplerParameteri(id_, GL_TEXTURE_WRAP_T, gl_wrap(desc_.address_v));
  glSamplerParameteri(id_, GL_TEXTURE_WRAP_R, gl_wrap(desc_.address_w));
  glSamplerParameterfv(id_, GL_TEXTURE_BORDER_COLOR, desc_.border_color);
  glSamplerParameterf(id_, GL_TEXTURE_LOD_BIAS, desc_.mip_lod_bias);
  // Keeps open-ended limits within GL's own default range of -1000 to 1000.
  glSamplerParameterf(id_, GL_TEXTURE_MIN_LOD, std::max(desc_.min_lod, -1000.0f));
  glSamplerParameterf(id_, GL_TEXTURE_MAX_LOD, std::min(desc_.max_lod, 1000.0f));
  if (desc_.filter == Filter::Anisotropic && gl.has_anisotropic()) {
    // GL rejects values below 1, so 0 becomes 1; 32 becomes 16.
    glSamplerParameterf(id_, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        static_cast<float>(std::clamp<std::uint32_t>(desc_.max_anisotropy, 1, 16)));
  }
  return id_;
}

}  // namespace vxk::graphics
