#pragma once
// Entities: every stage and every element on the screen. An entity object lives in an `EntityCell` (the
// object together with a timed mutex of the lock layer) held through shared handles; its owner keeps a
// strong handle in a typed member and registers a weak one with its parent's `EntityBase`. Every access to
// an entity's state, its `EntityBase` included, happens while the cell's mutex is held.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/math/camera.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk::graphics {
class RenderTargetTexture2D;
}

namespace zorvan_core::app_context {
class AppContext;
}

namespace zorvan_core::entity_system {

using app_context::AppContext;
using vxk::graphics::RenderTargetTexture2D;
using vxk::math::Camera;

/// A weak reference to the render target an entity draws into.
using RenderTargetWeak = std::weak_ptr<RenderTargetTexture2D>;

/// An entity's identity: 16 random bytes, compared as a whole.
using EntityId = std::array<std::uint8_t, 16>;
using EntityIdHash = vxk::RandomIdHash;

class EntityBase;

/// The operation set every entity implements, in this order.
class Entity {
 public:
  virtual ~Entity() = default;
  virtual const EntityBase& base() const = 0;
  virtual EntityBase& base_mut() = 0;
  /// Creates what the entity needs on screen.
  virtual vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) = 0;
  /// Releases what `activate` created.
  virtual vxk::Result<void> deactivate(AppContext& context) = 0;
  /// Advances the entity by one frame.
  virtual vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) = 0;
  virtual vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                                 const std::optional<Camera>& camera) = 0;
  virtual bool is_disposed() const = 0;
  /// Disposes the registered children (each under its own lock), releases what the entity holds and sets
  /// the flag `is_disposed` reports; a second call stops the program.
  virtual void dispose() = 0;
};

/// The entity part of a cell, seen through its mutex. The lock is held while the guard lives.
class EntityGuard {
 public:
  EntityGuard(EntityGuard&& o) noexcept
      : lock_(std::exchange(o.lock_, nullptr)), entity_(std::exchange(o.entity_, nullptr)) {}
  EntityGuard& operator=(EntityGuard&&) = delete;
  ~EntityGuard() {
    if (lock_) lock_->unlock();
  }
  Entity& operator*() const noexcept { return *entity_; }
  Entity* operator->() const noexcept { return entity_; }

 private:
  friend class EntityHandle;
  EntityGuard(vxk::sync::TimedMutex* lock, Entity* entity) : lock_(lock), entity_(entity) {}
  vxk::sync::TimedMutex* lock_;
  Entity* entity_;
};

/// An entity of any kind together with its mutex: what parents register and traversals drive.
class EntityHandle {
 public:
  EntityHandle(const EntityHandle&) = delete;
  EntityHandle& operator=(const EntityHandle&) = delete;
  virtual ~EntityHandle() = default;

  /// Locks within 6 s, else stops with "Timeout!" and the caller's file and line.
  [[nodiscard]] EntityGuard lock(std::source_location loc = std::source_location::current()) const;
  /// Locks within 6 s, else stops with the plain text "Timeout!" (the traversals' lock).
  [[nodiscard]] EntityGuard lock_plain(std::source_location loc = std::source_location::current()) const;

 protected:
  EntityHandle() = default;
  void bind(Entity& entity) noexcept { entity_ = &entity; }
  vxk::sync::TimedMutex& mutex() const noexcept { return mutex_; }
  Entity* entity() const noexcept { return entity_; }

 private:
  mutable vxk::sync::TimedMutex mutex_;
  Entity* entity_ = nullptr;
};

using EntityRef = std::shared_ptr<EntityHandle>;
using EntityWeak = std::weak_ptr<EntityHandle>;

/// A cell holding an entity of type T; its typed guard gives the entity's own type.
template <class T>
class EntityCell final : public EntityHandle {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (cell_) cell_->mutex().unlock();
    }
    T& operator*() const noexcept { return cell_->value_; }
    T* operator->() const noexcept { return &cell_->value_; }

   private:
    friend class EntityCell;
    explicit Guard(const EntityCell* cell) : cell_(cell) {}
    const EntityCell* cell_;
  };

  template <class... Args>
  explicit EntityCell(Args&&... args) : value_(std::forward<Args>(args)...) {
    bind(value_);
  }

  /// Locks within 6 s, else stops with "Timeout!" and the caller's file and line.
  [[nodiscard]] Guard lock_typed(std::source_location loc = std::source_location::current()) const {
    if (!mutex().lock_for(vxk::sync::kLockTimeout, loc)) vxk::panic_timeout(loc);
    return Guard(this);
  }

 private:
  mutable T value_;
};

/// A new entity of type T in its own cell.
template <class T, class... Args>
std::shared_ptr<EntityCell<T>> make_entity(Args&&... args) {
  return std::make_shared<EntityCell<T>>(std::forward<Args>(args)...);
}

/// One registration of a child in its parent's list.
struct EntityChild {
  EntityWeak entity;
  /// The child's id, read from the child when the record was made.
  EntityId id{};
  double update_order = 0.0;
  double draw_order = 0.0;
  /// false: update and draw skip the child and its subtree; activation and deactivation still reach it.
  bool enabled = true;

  /// Takes over the weak handle and reads the child's id under the child's lock. A child that is gone stops
  /// with "バグ: 弱参照が既に外れているぞ！", a lock not had within 6 s with "Timeout!" (both with the
  /// caller's position).
  static EntityChild new_(EntityWeak entity, double update_order, double draw_order, bool enabled,
                          std::source_location loc = std::source_location::current());
};

/// The record every entity carries and hands out through `base` and `base_mut`.
class EntityBase {
 public:
  /// No children, no camera, a fresh id, no render target, animation speed 1.0, inactive.
  EntityBase();

  std::vector<EntityChild> children;
  /// When present, this entity and its subtree are drawn with it instead of the inherited camera.
  std::optional<Camera> camera;
  /// Child id → position in `children` of the last record with that id.
  std::unordered_map<EntityId, std::size_t, EntityIdHash> child_index;
  EntityId id;
  /// When present, this entity and its subtree draw into it instead of the inherited target.
  std::shared_ptr<RenderTargetTexture2D> render_target;
  /// Entities divide the durations of their transitions by it.
  float animation_speed = 1.0f;
  bool active = false;

  /// Appends the record and rebuilds the index (a repeated id then points at the later record).
  void add_child(EntityChild child);
  /// One reference per record, in registration order.
  std::vector<EntityChild*> children_list();
  /// The record of `id`, or nothing when no record has it.
  EntityChild* find_child_by_id(const EntityId& id);
  /// The record of a child, looked up by the id read from the child under its lock (the child's own `base`,
  /// so a disposed child may stop the program); nothing when it is not registered.
  template <class T>
  EntityChild* child_mut(std::shared_ptr<EntityCell<T>> child,
                         std::source_location loc = std::source_location::current()) {
    return child_mut_erased(std::move(child), loc);
  }
  /// Sets `enabled` of a child's record; nothing happens when the child is not registered.
  template <class T>
  void set_child_enabled(const std::shared_ptr<EntityCell<T>>& child, bool enabled,
                         std::source_location loc = std::source_location::current()) {
    if (EntityChild* record = child_mut_erased(child, loc)) record->enabled = enabled;
  }
  /// Replaces the render target, releasing the one held before.
  void set_render_target(std::shared_ptr<RenderTargetTexture2D> target) { render_target = std::move(target); }

 private:
  EntityChild* child_mut_erased(EntityRef child, const std::source_location& loc);
};

}  // namespace zorvan_core::entity_system
