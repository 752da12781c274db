#pragma once
// SimpleLogoEntity: a leaf entity that draws the program's logo near the bottom right of its render target
// (the setup stage and the fade-with-logo transition show it). The texture exists only while the entity is
// active: activation loads it from the built-in PNG, deactivation drops it.
#include <optional>

#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>

namespace zorvan_core {

class SimpleLogoEntity final : public entity_system::Entity {
 public:
  /// Where the logo's centre is drawn, in render-target pixels from the top-left corner, y downwards.
  static constexpr float kX = 1608.0f;
  static constexpr float kY = 982.0f;

  /// Inactive, without a texture (nothing is loaded before activation).
  SimpleLogoEntity() = default;

  // Every operation but `is_disposed` stops the program with "バグ: 既に dispose されているぞ！" once disposed;
  // the others always succeed: a failed load is logged and a failed draw dropped.
  const entity_system::EntityBase& base() const override;
  entity_system::EntityBase& base_mut() override;
  /// Loads the logo texture; on failure it is logged and the entity draws nothing until activated again.
  vxk::Result<void> activate(app_context::AppContext& context, entity_system::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(app_context::AppContext& context) override;
  vxk::Result<void> update(app_context::AppContext& context, entity_system::RenderTargetWeak render_target) override;
  /// Draws the logo, when loaded, centred at (kX, kY) of the target. A target that is gone stops the program.
  vxk::Result<void> draw(app_context::AppContext& context, entity_system::RenderTargetWeak render_target,
                         const std::optional<entity_system::Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;

  /// Where the logo's centre is drawn and at which opacity (clamped to 0…1 when drawn); its owner writes them
  /// under the entity's lock.
  void set_position(float x, float y) noexcept { x_ = x, y_ = y; }
  void set_opacity(float opacity) noexcept { opacity_ = opacity; }
  /// The logo's scale around its centre (1.0 as built).
  void set_scale(float scale) noexcept { scale_ = scale; }
  float x() const noexcept { return x_; }
  float y() const noexcept { return y_; }
  float opacity() const noexcept { return opacity_; }
  float scale() const noexcept { return scale_; }

  /// The one quad of a draw: the whole texture, centred at (x, y) of a `target`-sized render target given
  /// from its top-left corner with y downwards, at `opacity` clamped to 0…1, scaled by `scale` around its centre.
  static vxk::graphics::TextureDrawParam draw_param(vxk::graphics::SizeF target, vxk::graphics::SizeF texture, float x,
                                                    float y, float opacity, float scale = 1.0f);

 private:
  void check_disposed() const;

  entity_system::EntityBase base_;
  std::optional<vxk::graphics::Texture2D> texture_;
  float x_ = kX;
  float y_ = kY;
  float opacity_ = 1.0f;
  float scale_ = 1.0f;
  bool disposed_ = false;
};

}  // namespace zorvan_core
