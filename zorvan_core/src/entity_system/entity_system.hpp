#pragma once
// The four traversals that drive an entity tree, and the root entry points that run them against the
// swap chain's current back buffer. They keep the `active` flags; failures of an entity's own operation
// are logged and the traversal goes on; broken invariants stop the program.
//
// Visiting order of update and draw: every enabled child and the entity itself, by order key in the total
// order of 64-bit floats (-NaN < -inf < … < -0.0 < +0.0 < … < +inf < +NaN), stably; the entity takes key
// +0.0 and comes after its children of equal key.
#include <optional>

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>

namespace zorvan_core::entity_system {

class EntitySystem {
 public:
  /// Activates the children (all of them, in registration order), sets `active`, then the entity's own
  /// `activate`. An active entity stops the program.
  static void activate(AppContext& context, const EntityHandle& entity, RenderTargetWeak render_target);
  /// Does nothing on an inactive entity; otherwise deactivates the children, clears `active`, then the
  /// entity's own `deactivate`.
  static void deactivate(AppContext& context, const EntityHandle& entity);
  static void update(AppContext& context, const EntityHandle& entity, RenderTargetWeak render_target);
  static void draw(AppContext& context, const EntityHandle& entity, RenderTargetWeak render_target,
                   const std::optional<Camera>& camera);

  /// The traversals with the back buffer of the context's graphics system. The graphics system is
  /// read-locked only to copy the back buffer's handle: a stage's update saves files and waits for its
  /// workers, which no guard may outlast. (Templates over the context, so that the entity system, which the
  /// context's members are built on, does not include the context.)
  template <class Context>
  static void activate_root(Context& context, const EntityHandle& entity) {
    activate(context, entity, back_buffer_of(context));
  }
  template <class Context>
  static void update_root(Context& context, const EntityHandle& entity) {
    update(context, entity, back_buffer_of(context));
  }
  /// Draws with no camera.
  template <class Context>
  static void draw_root(Context& context, const EntityHandle& entity) {
    draw(context, entity, back_buffer_of(context), std::nullopt);
  }

 private:
  template <class Context>
  static RenderTargetWeak back_buffer_of(Context& context) {
    return context.graphics_system->read()->back_buffer();
  }
};

/// The ascending total order of 64-bit floats (IEEE 754 totalOrder): a < b.
bool total_order_less(double a, double b) noexcept;

}  // namespace zorvan_core::entity_system
