/*
 * Builds render targets around a texture, clears them and reads them back. Both factories end in
 * one helper that ties the framebuffer, canvas bitmap, depth-stencil state and viewport and
 * scissor lists to the same texture, and both clear overloads end in another. Framebuffer work
 * runs under the multithread lock and depends on the calling thread: away from the GL thread,
 * building skips the framebuffer check, clearing does nothing and reading back returns an error.
 */
#include "graphics/render_target_texture2d.hpp"

#include "core/log.hpp"
#include "graphics/canvas.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_render_target.hpp"
#include "graphics/texture_device.hpp"

namespace vxk::graphics {
namespace {

Result<std::shared_ptr<RenderTargetTexture2D>> assemble(const TextureDevice& gs, Texture2D texture,
                                                        std::optional<std::vector<Viewport>> viewports,
                                                        std::optional<std::vector<RectF>> scissor_rects) {
  return gs.with_multithread_lock([&](ImmediateContext&) -> Result<std::shared_ptr<RenderTargetTexture2D>> {
    auto rt = std::make_shared<RenderTargetTexture2D>();
    // Set before the rest because the canvas bitmap and the default viewport and scissor rectangle
    // are computed from it.
    rt->size = texture.size;
    rt->render_target = std::make_shared<GpuRenderTarget>(texture.texture);
    // `ensure` yields 0 when the framebuffer cannot be used. Off the GL thread it is not called,
    // so success there does not prove the framebuffer complete; a later `clear` or `read_pixels`
    // meets the failure instead.
    if (gs.gl()->on_gl_thread() && rt->render_target->ensure() == 0) {
      Error err(hresult::E_FAIL, "フレームバッファが不完全です。");
      vxk::log::error("vxk::graphics::render_target_texture2d", "glCheckFramebufferStatus: {}", err);
      return fail(std::move(err));
    }
    rt->bitmap = CanvasBitmap::for_render_target(rt->render_target, rt->size, gs.dpi());
    rt->depth_stencil_state = *gs.device()->create_depth_stencil_state(DefaultTexture2DResources::depth_stencil_desc());
    // With no list and a size of 640 × 360, the viewport becomes {0, 0, 640, 360} with depth range
    // 0 to 1, and the scissor rectangle {0, 0, 640, 360}.
    rt->viewports = viewports ? std::move(*viewports)
                              : std::vector<Viewport>{{0.0f, 0.0f, rt->size.width, rt->size.height, 0.0f, 1.0f}};
    rt->scissor_rects =
        scissor_rects ? std::move(*scissor_rects) : std::vector<RectF>{{0.0f, 0.0f, rt->size.width, rt->size.height}};
    // Moved last, since the size and the GPU texture are read from `texture` above.
    rt->texture = std::move(texture);
    return rt;
  });
}

}  // namespace

Result<std::shared_ptr<RenderTargetTexture2D>> RenderTargetTexture2D::create(
    const RwLockEx<GraphicsSystem>& graphics, std::uint32_t width, std::uint32_t height,
    std::optional<std::vector<Viewport>> viewports, std::optional<std::vector<RectF>> scissor_rects) {
  TextureDesc desc = TextureDesc::default_desc();
  desc.width = width;
  desc.height = height;
  // Both flags are needed: one to draw into the texture, the other to sample it afterwards.
  desc.bind_flags = bind_flag::kRenderTarget | bind_flag::kShaderResource;
  auto texture = Texture2D::create(graphics, desc);
  if (!texture) return fail(texture.error());
  return TextureDevice::with_read_lock(graphics, [&](const TextureDevice& gs) {
    return assemble(gs, std::move(*texture), std::move(viewports), std::move(scissor_rects));
  });
}

Result<std::shared_ptr<RenderTargetTexture2D>> RenderTargetTexture2D::from_borrowed(
    const GraphicsSystem& graphics, std::shared_ptr<GpuTexture> texture, std::shared_ptr<ShaderResourceView> view,
    std::optional<std::vector<Viewport>> viewports, std::optional<std::vector<RectF>> scissor_rects) {
  Texture2D t = Texture2D::from_texture(graphics, std::move(texture), std::move(view));
  return assemble(texture_device(graphics), std::move(t), std::move(viewports), std::move(scissor_rects));
}

const DrawTarget& draw_target(const RenderTargetTexture2D& target) { return target; }

namespace {

void clear_target(GpuRenderTarget& render_target, const TextureDevice& gs, ImmediateContext& context,
                  std::optional<std::array<float, 4>> color, std::optional<float> depth,
                  std::optional<std::uint8_t> stencil) {
  gs.with_multithread_lock([&](ImmediateContext&) {
    if (!context.gl().on_gl_thread()) return;
    const bool depth_made = render_target.has_depth();
    // Without a depth buffer there is nothing to clear yet, so the value is handed to the render
    // target, and `bind(false)` below does not ask for one. Clearing a fresh target with no depth
    // argument notes 1.0.
    if (!depth_made) render_target.note_depth_clear(depth.value_or(1.0f));
    if (!render_target.bind(depth_made)) return;
    const std::array<float, 4> c = color.value_or(std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f});
    // glClear obeys the scissor test and the write masks, so state left by an earlier draw would
    // otherwise leave parts of the target uncleared.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(depth.value_or(1.0f));
    glClearStencil(stencil.value_or(0));
    // All three buffers are cleared whichever arguments were given: passing only a colour still
    // resets depth to 1.0 and stencil to 0. Bits for a buffer that is not attached have no effect.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  });
}

}  // namespace

void RenderTargetTexture2D::clear(const GraphicsSystem& graphics, ImmediateContext& context,
                                  std::optional<std::array<float, 4>> color, std::optional<float> depth,
                                  std::optional<std::uint8_t> stencil) const {
  clear_target(*render_target, texture_device(graphics), context, color, depth, stencil);
}

void RenderTargetTexture2D::clear(const RwLockEx<GraphicsSystem>& graphics, std::optional<std::array<float, 4>> color,
                                  std::optional<float> depth, std::optional<std::uint8_t> stencil) const {
  TextureDevice::with_read_lock(graphics, [&](const TextureDevice& gs) {
    // `clear_target` takes this lock again on the same thread, so this path relies on it being
    // re-entrant. The outer hold is what supplies the context.
    gs.with_multithread_lock(
        [&](ImmediateContext& context) { clear_target(*render_target, gs, context, color, depth, stencil); });
  });
}

Result<std::vector<std::uint8_t>> RenderTargetTexture2D::read_pixels(const GraphicsSystem& graphics) const {
  const TextureDevice& gs = texture_device(graphics);
  return gs.with_multithread_lock([&](ImmediateContext& context) -> Result<std::vector<std::uint8_t>> {
    if (!context.gl().on_gl_thread()) {
      return fail(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは読み出せません。");
    }
    const GLuint fbo = render_target->ensure();
    if (fbo == 0) return fail(hresult::E_FAIL, "フレームバッファが不完全です。");
    // The extent comes from the render target's own width and height, not from the floating-point
    // `size`.
    return read_framebuffer(fbo, 0, 0, render_target->width(), render_target->height());
  });
}

}  // namespace vxk::graphics
