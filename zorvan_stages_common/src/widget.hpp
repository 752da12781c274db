#pragma once
// What every shared stage widget has in common: the entity base, the disposed flag and its checks, the
// disposal of registered children, and the small helpers for built-in pictures and for placing quads given
// in target pixels (origin top-left, y down) in the quad space (origin at the target's centre, y up).
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/math/matrix.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>

namespace zorvan_stages_common {

using vxk::graphics::RectangleMap;
using vxk::graphics::RectF;
using vxk::graphics::SizeF;
using vxk::graphics::Texture2D;
using vxk::graphics::TextureDrawParam;
using vxk::math::Matrix4x4;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::Camera;
using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::EntityCell;
using zorvan_core::entity_system::EntityChild;
using zorvan_core::entity_system::RenderTargetWeak;

/// A point in target pixels (origin top-left, y downwards).
struct PointF {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const PointF&, const PointF&) = default;
};

/// The entity operations every widget shares. Each operation but `is_disposed` and `dispose` checks the flag
/// first; the defaults of `activate`, `deactivate`, `update` and `draw` do nothing else.
class Widget : public zorvan_core::entity_system::Entity {
 public:
  const EntityBase& base() const override;
  EntityBase& base_mut() override;
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  /// Disposes the children and sets the flag; a second call stops the program.
  void dispose() override;

 protected:
  /// Stops the program with "バグ: 既に dispose されているぞ！" once disposed.
  void check(std::source_location loc = std::source_location::current()) const;
  /// Disposes the registered children in registration order (each upgraded and locked) and sets the flag.
  void dispose_children_and_finish(std::source_location loc = std::source_location::current());

  EntityBase base_;
  bool disposed_ = false;
};

/// The bytes of a built-in file ("common/pad_arrows.png").
std::span<const std::uint8_t> builtin(std::string_view name);
/// A texture of a built-in picture; none when it does not decode (silently).
std::optional<Texture2D> load_texture(const AppContext& context, std::string_view name);
/// A built-in rectangle map; none when it does not read.
std::optional<RectangleMap> load_map(std::string_view name);
/// Gives `texture` the point-filtering, clamping sampler of scaled images; keeps its own when that fails.
void use_scaled_image_sampler(const AppContext& context, Texture2D& texture);

/// The camera pointer the texture draws take.
inline const Camera* camera_of(const std::optional<Camera>& camera) { return camera ? &*camera : nullptr; }

/// Scale by (sx, sy), then move by (tx, ty): the rows (sx,0,0,0), (0,sy,0,0), (0,0,1,0), (tx,ty,0,1).
inline Matrix4x4 scale_translate(float sx, float sy, float tx, float ty) {
  Matrix4x4 m = Matrix4x4::scaling(sx, sy, 1.0f);
  m.at(3, 0) = tx;
  m.at(3, 1) = ty;
  return m;
}

/// The translation that centres a quad on the target-pixel point (x, y) of a `target`-sized target.
inline Matrix4x4 centred_at(float x, float y, SizeF target) {
  return Matrix4x4::translation(x - target.width * 0.5f, target.height * 0.5f - y, 0.0f);
}

/// Writes one ETW "draw" marker of the widget (`name`, then "start" or "end").
void draw_marker(std::string_view name, std::string_view state);

}  // namespace zorvan_stages_common
