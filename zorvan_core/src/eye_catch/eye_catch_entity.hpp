#pragma once
// EyeCatchEntity: puts the shared eye-catch system into a stage's entity tree, so that the current
// transition is updated and drawn as part of that stage, at the draw order the stage gives it. It owns
// nothing of the system: it reaches it through a weak reference and takes the system's lock for each call.
#include <memory>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>

namespace zorvan_core::eye_catch {

class EyeCatchEntity final : public entity_system::Entity {
 public:
  explicit EyeCatchEntity(std::weak_ptr<vxk::RwLockEx<EyeCatchSystem>> system) : system_(std::move(system)) {}

  const EntityBase& base() const override { return base_; }
  EntityBase& base_mut() override { return base_; }
  /// Activation and deactivation leave the system alone: a running transition goes on.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  /// Forwards to the system under its write lock; a system that is gone stops the program.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  /// Disposes the entity's children; the system itself belongs to the application context.
  void dispose() override;

 private:
  std::shared_ptr<vxk::RwLockEx<EyeCatchSystem>> system() const;

  EntityBase base_;
  std::weak_ptr<vxk::RwLockEx<EyeCatchSystem>> system_;
  bool disposed_ = false;
};

}  // namespace zorvan_core::eye_catch
