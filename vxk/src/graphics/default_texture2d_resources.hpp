#pragma once
// The one fixed quad pipeline: shaders, vertex format, the shared vertex and constant buffers, the shared
// pipeline states and the default camera (the plane z = 0 shows one unit as one design pixel, origin at the
// centre, y up).
#include <memory>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/math/camera.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class GpuPipeline;

/// Vertices in the shared vertex buffer: 1000 quads of six.
/// z0 = H ÷ this (4 × tan 20°, the float 0x3FBA5A4E).
inline constexpr float kDefaultCameraDivisor = 1.4558809f;
inline constexpr float kDefaultFieldOfView = 40.0f;

/// The default camera for a target of W × H: eye (0, 0, −2·z0), fov 40°, aspect W/H, near −z0, far z0.
math::Camera make_default_camera(float width, float height);

class DefaultTexture2DResources {
 public:
  /// Creates every member (shaders and buffers are made on the GL thread: at once when called there, else
  /// before the first draw).
  static Result<std::shared_ptr<DefaultTexture2DResources>> create(const Device& device, float width, float height);

  std::shared_ptr<GpuPipeline> pipeline;
  std::shared_ptr<BlendState> normal_blend_state;
  std::shared_ptr<BlendState> additive_blend_state;
  /// Blending off: for batches of opaque texels only, where the normal blend gives the source itself.
  std::shared_ptr<BlendState> opaque_blend_state;
  std::shared_ptr<RasterizerState> rasterizer_state;
  std::shared_ptr<SamplerState> sampler_state;
  /// The shared sampler clamped to the edge texels: the same samples wherever the border is never reached.
  std::shared_ptr<SamplerState> edge_sampler_state;
  /// The shared sampler taking the nearest texel: the same samples wherever texel centres fall on pixel
  /// centres, at a fraction of the linear filter's cost in the software renderer.
  std::shared_ptr<SamplerState> point_sampler_state;
  std::shared_ptr<DepthStencilState> depth_stencil_state;
  std::shared_ptr<RwLockEx<math::Camera>> default_camera;

  /// The descriptions of the shared states.
  static BlendDesc normal_blend_desc();
  static BlendDesc additive_blend_desc();
  static BlendDesc opaque_blend_desc();
  static RasterizerDesc rasterizer_desc();
  static SamplerDesc sampler_desc();
  static DepthStencilDesc depth_stencil_desc();
};

}  // namespace vxk::graphics
