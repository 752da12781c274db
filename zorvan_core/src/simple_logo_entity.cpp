/*
 * Shows one image as a single textured quad while the entity is active. Activation fills the
 * optional texture, drawing only reads it, and deactivation and disposal empty it, so an empty
 * texture is the one state in which a draw has nothing to show. Position, opacity and scale are
 * read anew at each draw, so a change made between two frames appears in the next one.
 */
#include "simple_logo_entity.hpp"

#include <algorithm>
#include <array>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_resources/src/assets.hpp>

#include "app_context/app_context.hpp"

namespace zorvan_core {
namespace {

constexpr std::string_view kTarget = "zorvan_core::simple_logo_entity";

}  // namespace

void SimpleLogoEntity::check_disposed() const {
  if (disposed_) vxk::panic_disposed();
}

const entity_system::EntityBase& SimpleLogoEntity::base() const {
  check_disposed();
  return base_;
}

entity_system::EntityBase& SimpleLogoEntity::base_mut() {
  check_disposed();
  return base_;
}

vxk::Result<void> SimpleLogoEntity::activate(app_context::AppContext& context, entity_system::RenderTargetWeak) {
  check_disposed();
  auto texture = vxk::graphics::Texture2D::from_file_bytes(*context.graphics_system,
                                                           zorvan_resources::asset_bytes("core/logo.png"));
  if (!texture) {
    vxk::log::error(kTarget, "Texture2D::from_file_bytes に失敗しました。{}", texture.error());
    // The entity may still hold the texture of an earlier activation; dropping it keeps a failed
    // load from showing the old image. Success is returned all the same, so a missing logo does
    // not fail the caller.
    texture_.reset();
    return {};
  }
  texture_ = std::move(*texture);
  return {};
}

vxk::Result<void> SimpleLogoEntity::deactivate(app_context::AppContext&) {
  check_disposed();
  texture_.reset();
  return {};
}

vxk::Result<void> SimpleLogoEntity::update(app_context::AppContext&, entity_system::RenderTargetWeak) {
  check_disposed();
  return {};
}

vxk::graphics::TextureDrawParam SimpleLogoEntity::draw_param(vxk::graphics::SizeF target, vxk::graphics::SizeF texture,
                                                             float x, float y, float opacity, float scale) {
  // The quad space has its origin at the target's centre with y upwards.
  vxk::math::Matrix4x4 world = vxk::math::Matrix4x4::scaling(scale, scale, 1.0f);
  // Row 3 holds the translation, and it is written after the scaling, so the scale does not move
  // the centre. On a 1920×1080 target the default position (1608, 982) becomes x = 1608 − 960 =
  // 648 and y = 540 − 982 = −442, to the right of and below the middle.
  world.at(3, 0) = x - target.width / 2.0f;
  world.at(3, 1) = target.height / 2.0f - y;
  return {world, std::clamp(opacity, 0.0f, 1.0f), vxk::graphics::RectF{0.0f, 0.0f, texture.width, texture.height}};
}

vxk::Result<void> SimpleLogoEntity::draw(app_context::AppContext& context,
                                         entity_system::RenderTargetWeak render_target,
                                         const std::optional<entity_system::Camera>& camera) {
  check_disposed();
  const auto graphics = context.graphics_system->read();
  // The target is upgraded before the texture is looked at, so a target that is gone stops the
  // program even when there is no logo to draw.
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_) return {};
  const std::array params{draw_param(target->size, texture_->size, x_, y_, opacity_, scale_)};
  // A failed draw is tried again next frame.
  static_cast<void>(texture_->draw_batch_locked(params, *graphics, target.get(), camera ? &*camera : nullptr));
  return {};
}

void SimpleLogoEntity::dispose() {
  check_disposed();
  texture_.reset();
  // Children are held weakly but disposed from here, so their owners must keep them alive until
  // this call; one that is already gone stops the program.
  for (const auto& child : base_.children) {
    const auto strong = vxk::upgrade_weak_or_panic(child.entity);
    strong->lock()->dispose();
  }
  disposed_ = true;
}

}  // namespace zorvan_core
