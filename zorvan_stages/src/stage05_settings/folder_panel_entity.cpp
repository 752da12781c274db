/*
 * Links settings panels into a tree: a folder holds its children strongly and its parent weakly,
 * so the two never keep each other alive.
 */
#include "stage05_settings/folder_panel_entity.hpp"

namespace zorvan_stages::stage05_settings {

FolderPanelEntity::FolderPanelEntity(const WeakResources& resources, PanelColor color, std::string name,
                                     std::string description, const PanelRef& parent)
    : PanelBase(resources, color, std::move(name), std::move(description)), parent_(parent) {
  info_.kind = PanelKind::Folder;
}

PanelRef FolderPanelEntity::parent() const {
  check();
  return parent_.lock();
}

void FolderPanelEntity::dispose() {
  check();
  parent_.reset();
  // Each child is borrowed exclusively here, so none may be borrowed elsewhere meanwhile.
  for (const auto& child : children) child->borrow_mut()->dispose();
  children.clear();
  PanelBase::dispose();
}

}  // namespace zorvan_stages::stage05_settings
