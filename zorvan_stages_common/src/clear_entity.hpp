#pragma once
// ClearEntity: wipes the target it is drawn into (colour, depth and stencil in one call), so whatever was
// drawn before it in the frame is gone.
#include <array>
#include <cstdint>
#include <optional>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class ClearEntity final : public Widget {
 public:
  ClearEntity() = default;

  std::array<float, 4> clear_colour{0.0f, 0.0f, 0.0f, 1.0f};
  float clear_depth = 1.0f;
  std::uint8_t clear_stencil = 0;

  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

  /// Clears `target` under the graphics system's device lock; a disposed graphics system stops the program.
  static void clear_render_target(const vxk::graphics::GraphicsSystem& graphics,
                                  const vxk::graphics::RenderTargetTexture2D& target, std::array<float, 4> colour,
                                  float depth, std::uint8_t stencil);
};

}  // namespace zorvan_stages_common
