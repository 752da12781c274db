#pragma once
// FolderReportDialog: the song-folder report on screen. A window with the report's heading, what it lists,
// then every chart or folder that could not be taken, cut or partly loaded, each with its reason in the
// player's language, in a list that scrolls (from the keyboard or the kit too: each entry takes the focus),
// and the button Ok, which has the focus when it opens. Ok (Enter on it) or Escape closes it; Tab goes between
// the list and Ok.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vxk/src/graphics/gui_widgets.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

namespace zorvan_stages_common {

class FolderReportDialog final : public GuiDialog {
 public:
  FolderReportDialog(std::string language, std::weak_ptr<const zorvan_resources::MessageCatalog> catalog,
                     zorvan_core::song_trees::FolderReport report);

  /// Set by Ok or Escape.
  bool closed = false;

  /// The report's lines: the heading line, then each entry's place and reason.
  struct Entry {
    std::string place;
    std::string reason;
  };
  const std::string& heading() const { return heading_; }
  const std::vector<Entry>& entries() const { return entries_; }

  void show(ImGuiContext& context) override;

 private:
  std::string language_;
  std::weak_ptr<const zorvan_resources::MessageCatalog> catalog_;
  std::string heading_;
  std::vector<Entry> entries_;
  vxk::graphics::GuiFocusGroups focus_;
  bool focus_asked_ = false;
  int shown_frames_ = 0;
};

}  // namespace zorvan_stages_common
