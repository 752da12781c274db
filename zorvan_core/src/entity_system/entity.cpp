/*
 * Locks entities with a time limit and keeps a parent's children in a list with an index from id
 * to position.
 */
#include "entity_system/entity.hpp"

namespace zorvan_core::entity_system {

EntityGuard EntityHandle::lock(std::source_location loc) const {
  if (!mutex_.lock_for(vxk::sync::kLockTimeout, loc)) vxk::panic_timeout(loc);
  return EntityGuard(&mutex_, entity_);
}

// Waits as long as lock() but panics with a fixed message.
EntityGuard EntityHandle::lock_plain(std::source_location loc) const {
  if (!mutex_.lock_for(vxk::sync::kLockTimeout, loc)) vxk::panic("Timeout!", loc);
  return EntityGuard(&mutex_, entity_);
}

EntityChild EntityChild::new_(EntityWeak entity, double update_order, double draw_order, bool enabled,
                              std::source_location loc) {
  EntityId id;
  {
    // The id is read under the entity's lock; lock and strong reference both end with this block,
    // before the weak pointer is moved.
    const EntityRef strong = vxk::upgrade_weak_or_panic(entity, loc);
    const auto child = strong->lock(loc);
    id = child->base().id;
  }
  return EntityChild{std::move(entity), id, update_order, draw_order, enabled};
}

EntityBase::EntityBase() : id(vxk::random_id_bytes()) {}

// Appending may move the list, so child pointers obtained earlier become invalid. The index is
// rebuilt in full; of two children with the same id, the later one is found.
void EntityBase::add_child(EntityChild child) {
  children.push_back(std::move(child));
  child_index.clear();
  for (std::size_t p = 0; p < children.size(); ++p) child_index[children[p].id] = p;
}

std::vector<EntityChild*> EntityBase::children_list() {
  std::vector<EntityChild*> out;
  out.reserve(children.size());
  for (auto& child : children) out.push_back(&child);
  return out;
}

EntityChild* EntityBase::find_child_by_id(const EntityId& child_id) {
  if (child_index.empty()) return nullptr;
  const auto it = child_index.find(child_id);
  if (it == child_index.end()) return nullptr;
  return &children[it->second];
}

EntityChild* EntityBase::child_mut_erased(EntityRef child, const std::source_location& loc) {
  EntityId child_id;
  {
    const auto guard = child->lock(loc);
    child_id = guard->base().id;
  }
  // The strong reference is dropped first; the result points into the children list.
  child.reset();
  return find_child_by_id(child_id);
}

}  // namespace zorvan_core::entity_system
