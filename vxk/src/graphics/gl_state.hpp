#pragma once
// vxk-private: the device's blend, rasteriser and depth-stencil descriptions applied to GL's state.
#include <vxk/src/graphics/device_types.hpp>

namespace vxk::graphics {

/// Applies a blend description to GL state.
void apply_blend(const BlendDesc& desc);
void apply_rasterizer(const RasterizerDesc& desc);
void apply_depth_stencil(const DepthStencilDesc& desc);

}  // namespace vxk::graphics
