#pragma once
// FolderPickerDialog: the folder chooser of the settings stage, our own on the immediate-mode GUI. It lists
// the places of the user's folders, the mounted devices and the removable ones, shows folders only, lets the
// player choose several at once and reports them in order on "決定", or the cancellation (button or Escape).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

#include <zorvan_stages/src/stage05_settings/folder_places.hpp>
#include <zorvan_stages/src/stage05_settings/song_folders_dialog.hpp>

namespace zorvan_stages::stage05_settings {

/// The chooser's state at the end of the last frame.
struct FolderPickerState {
  enum class Kind : std::uint8_t { Open, Closed, OnePath, SeveralPaths, Cancelled };
  Kind kind = Kind::Closed;
  /// `OnePath`: the path; `SeveralPaths`: the chosen folders in the chooser's order.
  std::vector<std::filesystem::path> paths;
  friend bool operator==(const FolderPickerState&, const FolderPickerState&) = default;
};

/// The texts of the chooser, looked up once in the catalog.
struct FolderChooserCaptions {
  std::string title;
  std::string places;
  std::string devices;
  std::string removable_devices;
  std::string home;
  std::string desktop;
  std::string documents;
  std::string downloads;
  std::string audio;
  std::string pictures;
  std::string videos;
  std::string selected_items;
  std::string decide;
  std::string cancel;
  /// Shown while the current folder is being listed.
  std::string reading;

  static FolderChooserCaptions from_catalog(const zorvan_resources::MessageCatalog& catalog, std::string_view language);
};

/// A folder's visible sub-folders, sorted by name (hidden ones left out), or why it could not be listed.
struct FolderListing {
  std::vector<std::filesystem::path> entries;
  /// "" when the folder could be listed.
  std::string error;
};

/// Lists `folder`: a blocking call (a lost network mount may not answer for long), made off the frame thread.
FolderListing list_subfolders(const std::filesystem::path& folder);

/// The chooser itself: where it is, what it lists, what is chosen.
struct FolderChooser {
  FolderChooserCaptions captions;
  FolderPlaces places;
  /// The minimum window size, in GUI points.
  float min_width = 1000.0f;
  float min_height = 700.0f;
  bool open = false;
  /// The folder listed on the right.
  std::filesystem::path current;
  /// Its sub-folders, sorted by name (hidden ones left out).
  std::vector<std::filesystem::path> entries;
  /// The chosen folders, in the order they were chosen.
  std::vector<std::filesystem::path> chosen;
  /// Why the current folder could not be listed ("" when it could).
  std::string list_error;
  /// The current folder is being listed: `entries` are not known yet.
  bool listing = false;

  /// Makes `folder` the current folder and lists it on a thread of its own; the choice is emptied. Never waits:
  /// the listing is taken by `take_listing`.
  void enter(const std::filesystem::path& folder);
  /// Takes the current folder's listing once it is done (every frame asks); whether it was taken. Never waits.
  bool take_listing();
  /// A click on an entry: alone it chooses only that folder, with `add` it adds or removes it.
  void choose(const std::filesystem::path& folder, bool add);
  /// The folders "決定" confirms: the chosen ones, or the current folder when none is chosen.
  std::vector<std::filesystem::path> confirmed() const;

  /// Reads this user's places on a thread of its own (the user-dirs file and the mounts table may not answer
  /// at once); until they arrive only the home folder is offered. Never waits.
  void read_places();
  /// Takes the places once they are read (every frame asks); whether they were taken. Never waits.
  bool take_places();

  struct PendingListing;
  /// Where the listing of the current folder arrives; a listing of a folder left meanwhile goes nowhere.
  std::shared_ptr<PendingListing> pending;
  struct PendingPlaces;
  /// Where the places read by `read_places` arrive.
  std::shared_ptr<PendingPlaces> pending_places;
};

class FolderPickerDialog final : public zorvan_stages_common::GuiDialog {
 public:
  /// The chooser with the catalog's captions in the application's language and the places of this user.
  explicit FolderPickerDialog(const zorvan_core::app_context::AppContext& context);
  FolderPickerDialog(FolderChooserCaptions captions, FolderPlaces places);

  FolderChooser chooser;
  FolderPickerState state;

  void show(ImGuiContext& context) override;

 private:
  /// How the buttons of the frame closed the chooser.
  struct Closing {
    bool decided = false;
    bool cancelled = false;
  };
  /// Opens the chooser at its first frame; takes the listing and the places that have come, and asks the focus
  /// for the listed folder.
  void take_arrivals();
  /// The title, the parent button and the current folder.
  void show_header(vxk::graphics::GuiUi& ui, std::optional<std::filesystem::path>& go_to);
  /// The places on the left, `height` high; a click goes to one.
  void show_places(vxk::graphics::GuiUi& ui, float height, std::optional<std::filesystem::path>& go_to);
  /// The current folder's sub-folders on the right; a click chooses one, a second press goes into it.
  void show_folders(vxk::graphics::GuiUi& ui, float height, std::optional<std::filesystem::path>& go_to);
  /// The chosen folders' line and the closing buttons.
  Closing show_footer(vxk::graphics::GuiUi& ui);
  /// The state the frame leaves: cancelled, decided (with something to confirm), else still open.
  FolderPickerState next_state(bool cancelled, bool decided) const;

  /// The folder list's first entry (the parent button when it has none) takes the focus once it is listed: at
  /// opening and after entering a folder.
  bool focus_list_ = true;
  /// Tab's stops: the parent button, the places, the folders, Decide, Cancel; Left and Right go from one list
  /// to the other.
  vxk::graphics::GuiFocusGroups focus_;
};

/// Adds the chosen folders to the list being edited: each one's path in its text form (`vxk::path_to_text`:
/// a name that is not UTF-8 goes through unchanged), unless a row with exactly that text is listed already,
/// appended unticked.
void add_chosen_folders(std::vector<SongFolderRow>& rows, std::span<const std::filesystem::path> chosen);

}  // namespace zorvan_stages::stage05_settings
