#pragma once
// vxk-private: a GL sampler object made from a sampler description.
#include <epoxy/gl.h>

#include <memory>

#include <vxk/src/graphics/device_types.hpp>
#include <vxk/src/graphics/gl_device.hpp>

namespace vxk::graphics {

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

}  // namespace vxk::graphics
