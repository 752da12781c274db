#pragma once
// The particle runtime's graphics backend on the program's GL device: textures decoded from image-file bytes
// (uploaded with mipmaps on the GL thread), and a renderer that puts each draw's quads into one vertex buffer
// and draws them with a texture × colour shader, premultiplied or additive blending. Drawing happens only on
// the GL thread; every piece of GL state a draw touches is put back as it was.
#include <functional>
#include <memory>

#include <effect_glue/src/particles/graphics.hpp>

namespace vxk::graphics {
class GlDevice;
class ImmediateContext;
class RenderTargetTexture2D;
}  // namespace vxk::graphics

namespace vxk::effekseer {

/// The backend on `gl`.
std::shared_ptr<effect_glue::particles::GraphicsBackend> make_gl_backend(std::shared_ptr<graphics::GlDevice> gl);

/// Runs `draw` with `target` bound as GL's output (its framebuffer with its depth buffer when it has one, its
/// first viewport; none: nothing is rasterised) and afterwards puts back the framebuffer, viewport and depth
/// range it found. False, without running `draw`, when there is no GL context on this thread.
bool with_effect_target(graphics::ImmediateContext& context, const graphics::RenderTargetTexture2D& target,
                        const std::function<void()>& draw);

}  // namespace vxk::effekseer
