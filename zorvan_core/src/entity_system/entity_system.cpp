#include "entity_system/entity_system.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_core::entity_system {
namespace {

constexpr std::string_view kTarget = "zorvan_core::entity_system";

std::int64_t total_order_key(double v) noexcept {
  auto bits = std::bit_cast<std::int64_t>(v);
  // Negative values count downwards once their magnitude bits are flipped.
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

RenderTargetWeak target_in_force(const EntityBase& base, const RenderTargetWeak& received) {
  if (base.render_target) return RenderTargetWeak(base.render_target);
  return received;
}

/// The weak handles of the records, copied so that the list may change while children are visited.
std::vector<EntityWeak> child_handles(const EntityBase& base) {
  std::vector<EntityWeak> out;
  out.reserve(base.children.size());
  for (const auto& child : base.children) out.push_back(child.entity);
  return out;
}

/// One stop of a visit: a child (held for the visit) or, without one, the entity itself.
struct Visit {
  double key;
  EntityRef child;
};

/// The stops of a visit, by the chosen order key: the enabled children, then the entity itself with +0.0.
/// Children are told apart by their handles, which spares locking each one to read its id.
template <class KeyOf>
std::vector<Visit> visiting_list(const EntityBase& base, KeyOf key_of) {
  std::vector<Visit> list;
  list.reserve(base.children.size() + 1);
  for (const auto& child : base.children) {
    if (!child.enabled) continue;
    list.push_back({key_of(child), vxk::upgrade_weak_or_panic(child.entity)});
  }
  list.push_back({+0.0, nullptr});
  std::stable_sort(list.begin(), list.end(),
                   [](const Visit& a, const Visit& b) { return total_order_less(a.key, b.key); });
  return list;
}

/// Whether `child` is still one of the records (the entity's own step may have changed them).
bool still_child(const EntityBase& base, const EntityRef& child) {
  return std::any_of(base.children.begin(), base.children.end(),
                     [&](const EntityChild& c) { return c.entity.lock() == child; });
}

}  // namespace

bool total_order_less(double a, double b) noexcept { return total_order_key(a) < total_order_key(b); }

void EntitySystem::activate(AppContext& context, const EntityHandle& entity, RenderTargetWeak render_target) {
  auto guard = entity.lock_plain();
  if (guard->base().active) vxk::panic("バグ: 活性化状態でactivate()が呼び出されたぞ！");
  const RenderTargetWeak target = target_in_force(guard->base(), render_target);
  for (const auto& handle : child_handles(guard->base())) {
    const EntityRef child = vxk::upgrade_weak_or_panic(handle);
    activate(context, *child, target);
  }
  guard->base_mut().active = true;
  if (auto r = guard->activate(context, target); !r) {
    vxk::log::error(kTarget, "エンティティの活性化に失敗しました。{}", r.error().message());
  }
}

void EntitySystem::deactivate(AppContext& context, const EntityHandle& entity) {
  auto guard = entity.lock_plain();
  if (!guard->base().active) return;
  for (const auto& handle : child_handles(guard->base())) {
    const EntityRef child = vxk::upgrade_weak_or_panic(handle);
    deactivate(context, *child);
  }
  guard->base_mut().active = false;
  if (auto r = guard->deactivate(context); !r) {
    vxk::log::error(kTarget, "エンティティの非活性化に失敗しました。{}", r.error().message());
  }
}

void EntitySystem::update(AppContext& context, const EntityHandle& entity, RenderTargetWeak render_target) {
  auto guard = entity.lock_plain();
  if (!guard->base().active) vxk::panic("バグ: 非活性化状態でupdate()が呼び出されたぞ！");
  const RenderTargetWeak target = target_in_force(guard->base(), render_target);
  const auto visits = visiting_list(guard->base(), [](const EntityChild& c) { return c.update_order; });
  for (const auto& visit : visits) {
    if (!visit.child) {
      if (auto r = guard->update(context, target); !r) {
        vxk::log::error(kTarget, "エンティティの進行に失敗しました。{}", r.error().message());
      }
      continue;
    }
    if (still_child(guard->base(), visit.child)) update(context, *visit.child, target);
  }
}

void EntitySystem::draw(AppContext& context, const EntityHandle& entity, RenderTargetWeak render_target,
                        const std::optional<Camera>& camera) {
  auto guard = entity.lock_plain();
  if (!guard->base().active) vxk::panic("バグ: 非活性化状態でdraw()が呼び出されたぞ！");
  const RenderTargetWeak target = target_in_force(guard->base(), render_target);
  const std::optional<Camera> camera_in_force = guard->base().camera ? guard->base().camera : camera;
  const auto visits = visiting_list(guard->base(), [](const EntityChild& c) { return c.draw_order; });
  for (const auto& visit : visits) {
    if (!visit.child) {
      if (auto r = guard->draw(context, target, camera_in_force); !r) {
        vxk::log::error(kTarget, "エンティティの描画に失敗しました。{}", r.error().message());
      }
      continue;
    }
    if (still_child(guard->base(), visit.child)) draw(context, *visit.child, target, camera_in_force);
  }
}

}  // namespace zorvan_core::entity_system
