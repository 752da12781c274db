#pragma once
// SongFoldersDialog: the list of folders the song scan reads, each with a check box, and the buttons Add,
// Delete, Cancel and Ok. It edits the list the settings stage hands it (`set_folders`) and reports the
// player's decision in `result`; adding a folder is a round trip through the stage and its folder picker.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vxk/src/graphics/gui_widgets.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

namespace zorvan_stages::stage05_settings {

/// One folder of the list being edited.
struct SongFolderRow {
  /// As stored in `SongPath` (folder variables such as "$(Exe)" unexpanded).
  std::string path;
  /// The check box: marks the row for Delete.
  bool ticked = false;
  friend bool operator==(const SongFolderRow&, const SongFolderRow&) = default;
};

enum class SongFoldersDialogResult : std::uint8_t { None = 0, Add = 1, Ok = 2, Cancel = 3 };

class SongFoldersDialog final : public zorvan_stages_common::GuiDialog {
 public:
  /// An empty dialog with the application's language and catalog.
  explicit SongFoldersDialog(const zorvan_core::app_context::AppContext& context);
  SongFoldersDialog(std::string language, std::weak_ptr<const zorvan_resources::MessageCatalog> catalog);

  /// The folder paths in the order shown.
  std::vector<std::string> paths;
  /// The check box of each path (0 or 1), parallel to `paths`.
  std::vector<std::uint8_t> checked;
  std::string language;
  std::weak_ptr<const zorvan_resources::MessageCatalog> catalog;
  SongFoldersDialogResult result = SongFoldersDialogResult::None;
  /// Where the focus starts: on Add, or on Ok (back from the folder picker with folders added).
  bool focus_ok = false;

  /// Replaces the paths and checks by the rows', in order.
  void set_folders(std::span<const SongFolderRow> rows);
  /// The rows (path and check) in order; lists of different lengths stop the program.
  std::vector<SongFolderRow> folders() const;
  /// Delete: keeps the unchecked paths in order, every check cleared.
  void delete_checked();

  void show(ImGuiContext& context) override;

 private:
  bool focus_pending_ = true;
  vxk::graphics::GuiFocusGroups focus_;
};

}  // namespace zorvan_stages::stage05_settings
