#pragma once
// The device layer under textures and quad drawing: descriptions and pipeline-state objects, the device
// that creates them and the immediate context that device work runs on. OpenGL sits underneath; these
// types keep the classic description fields so that callers state what they want the same way everywhere.
#include <cstdint>
#include <memory>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device_types.hpp>

namespace vxk::graphics {

class GlDevice;
class GpuSampler;

/// Pipeline-state objects: immutable descriptions, applied by the draws that use them.
class SamplerState {
 public:
  explicit SamplerState(const SamplerDesc& desc);
  ~SamplerState();
  SamplerState(const SamplerState&) = delete;
  SamplerState& operator=(const SamplerState&) = delete;
  const SamplerDesc& desc() const noexcept { return desc_; }
  /// The GL sampler object, made on first use (GL thread only).
  GpuSampler& gpu() const;

 private:
  SamplerDesc desc_;
  std::unique_ptr<GpuSampler> gpu_;
};

class BlendState {
 public:
  explicit BlendState(const BlendDesc& desc) : desc_(desc) {}
  const BlendDesc& desc() const noexcept { return desc_; }

 private:
  BlendDesc desc_;
};

class RasterizerState {
 public:
  explicit RasterizerState(const RasterizerDesc& desc) : desc_(desc) {}
  const RasterizerDesc& desc() const noexcept { return desc_; }

 private:
  RasterizerDesc desc_;
};

class DepthStencilState {
 public:
  explicit DepthStencilState(const DepthStencilDesc& desc) : desc_(desc) {}
  const DepthStencilDesc& desc() const noexcept { return desc_; }

 private:
  DepthStencilDesc desc_;
};

/// The device: creates pipeline-state objects. Shared; textures and render targets keep it alive.
class Device {
 public:
  explicit Device(std::shared_ptr<GlDevice> gl);
  Result<std::shared_ptr<SamplerState>> create_sampler_state(const SamplerDesc& desc) const;
  Result<std::shared_ptr<BlendState>> create_blend_state(const BlendDesc& desc) const;
  Result<std::shared_ptr<RasterizerState>> create_rasterizer_state(const RasterizerDesc& desc) const;
  Result<std::shared_ptr<DepthStencilState>> create_depth_stencil_state(const DepthStencilDesc& desc) const;

  const std::shared_ptr<GlDevice>& gl() const noexcept { return gl_; }

 private:
  std::shared_ptr<GlDevice> gl_;
};

/// The immediate context: handed to work run under `GraphicsSystem::with_multithread_lock`, on the thread
/// whose GL context is current.
class ImmediateContext {
 public:
  explicit ImmediateContext(GlDevice& gl) : gl_(&gl) {}
  /// Unbinds everything: no target, no program, default blend and scissor states.
  void clear_state();
  /// Sends the queued GL commands to the driver.
  void flush();
  GlDevice& gl() const noexcept { return *gl_; }

 private:
  GlDevice* gl_;
};

}  // namespace vxk::graphics
