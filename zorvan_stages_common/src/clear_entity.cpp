/*
 * Clears a render target's colour, depth and stencil between a start and an end marker, using a
 * static helper that can also be called directly with other values.
 */
#include "clear_entity.hpp"

namespace zorvan_stages_common {

void ClearEntity::clear_render_target(const vxk::graphics::GraphicsSystem& graphics,
                                      const vxk::graphics::RenderTargetTexture2D& target, std::array<float, 4> colour,
                                      float depth, std::uint8_t stencil) {
  // The immediate context arrives as the lambda's argument, so the clear has to happen inside the
  // lambda, while the lock is held.
  graphics.with_multithread_lock(
      [&](vxk::graphics::ImmediateContext& context) { target.clear(graphics, context, colour, depth, stencil); });
}

vxk::Result<void> ClearEntity::draw(AppContext& context, RenderTargetWeak render_target, const std::optional<Camera>&) {
  check();
  draw_marker("clear", "start");
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  clear_render_target(*graphics, *target, clear_colour, clear_depth, clear_stencil);
  draw_marker("clear", "end");
  return {};
}

}  // namespace zorvan_stages_common
