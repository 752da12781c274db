#pragma once
// FolderPanelEntity: an item that holds other items, the root of the settings tree and every sub-menu. It
// looks like a plain panel; the panel list shows its children and moves its focus index, and its action
// (installed by the tree builder) opens it.
#include <cstddef>
#include <vector>

#include <zorvan_stages/src/stage05_settings/panel_base.hpp>

namespace zorvan_stages::stage05_settings {

class FolderPanelEntity final : public PanelBase {
 public:
  /// Keeps only a weak link to `parent` (none for the root).
  FolderPanelEntity(const WeakResources& resources, PanelColor color, std::string name, std::string description,
                    const PanelRef& parent);

  /// The folder that holds this one, when there is one and it is still alive.
  PanelRef parent() const;

  /// Disposes the subtree (each child lent out exclusively), then the folder itself.
  void dispose() override;

  /// The items in display order, and the one the cursor is on; the panel list keeps it in range.
  std::vector<PanelRef> children;
  std::size_t focus = 0;

 private:
  PanelWeak parent_;
};

}  // namespace zorvan_stages::stage05_settings
