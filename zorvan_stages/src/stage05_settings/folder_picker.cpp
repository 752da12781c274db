#include "stage05_settings/folder_picker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>

namespace zorvan_stages::stage05_settings {
namespace fs = std::filesystem;
namespace {

// A name as the player reads it: a name that is not UTF-8 (Shift_JIS from an archive) decoded.
std::string readable(const std::string& bytes) { return vxk::shown_path_text(vxk::path_to_text(bytes)); }

// Names compared as the player reads them: ASCII letters without case, then byte for byte.
bool name_less(const fs::path& a, const fs::path& b) {
  const std::string x = a.filename().string();
  const std::string y = b.filename().string();
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  const bool less = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [&](char l, char r) {
    return lower(static_cast<unsigned char>(l)) < lower(static_cast<unsigned char>(r));
  });
  const bool greater = std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), [&](char l, char r) {
    return lower(static_cast<unsigned char>(l)) < lower(static_cast<unsigned char>(r));
  });
  return less || (!greater && x < y);
}

}  // namespace

FolderChooserCaptions FolderChooserCaptions::from_catalog(const zorvan_resources::MessageCatalog& catalog,
                                                          std::string_view language) {
  const auto text = [&](std::string_view key) { return std::string(catalog.get_text(language, key)); };
  FolderChooserCaptions c;
  c.title = text("SETTINGS_フォルダ選択_フォルダを選択してください");
  c.places = text("SETTINGS_フォルダ選択_場所");
  c.devices = text("SETTINGS_フォルダ選択_デバイス");
  c.removable_devices = text("SETTINGS_フォルダ選択_リムーバブルデバイス");
  c.home = text("SETTINGS_フォルダ選択_ホーム");
  c.desktop = text("SETTINGS_フォルダ選択_デスクトップ");
  c.documents = text("SETTINGS_フォルダ選択_ドキュメント");
  c.downloads = text("SETTINGS_フォルダ選択_ダウンロード");
  c.audio = text("SETTINGS_フォルダ選択_オーディオ");
  c.pictures = text("SETTINGS_フォルダ選択_ピクチャ");
  c.videos = text("SETTINGS_フォルダ選択_ビデオ");
  c.selected_items = text("SETTINGS_フォルダ選択_SelectedItems");
  c.decide = text("決定");
  c.cancel = text("キャンセル");
  c.reading = text("SETTINGS_フォルダ選択_読み込み中");
  return c;
}

FolderListing list_subfolders(const fs::path& folder) {
  FolderListing listing;
  std::error_code ec;
  auto it = vxk::open_folder_listing(folder, ec, fs::directory_options::skip_permission_denied);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code kind;
    if (it->is_directory(kind)) listing.entries.push_back(path);
  }
  if (ec) listing.error = ec.message();
  std::sort(listing.entries.begin(), listing.entries.end(), name_less);
  return listing;
}

struct FolderChooser::PendingListing {
  vxk::MutexEx<std::optional<FolderListing>> done;
};

void FolderChooser::enter(const fs::path& folder) {
  current = folder;
  entries.clear();
  chosen.clear();
  list_error.clear();
  listing = true;
  pending = std::make_shared<PendingListing>();
  auto thread = vxk::spawn_thread("folder_listing", [arrival = pending, folder] {
    FolderListing listed = list_subfolders(folder);
    *arrival->done.lock() = std::move(listed);
  });
  if (!thread) {
    listing = false;
    pending.reset();
    list_error = thread.error().message();
    return;
  }
  // Not joined: a folder on a mount that no longer answers may keep it for good. It holds only its own copy
  // of the path and where the listing goes, and the chooser never waits for it.
  thread->detach();
}

bool FolderChooser::take_listing() {
  if (!listing || !pending) return false;
  std::optional<FolderListing> listed = std::exchange(*pending->done.lock(), std::nullopt);
  if (!listed) return false;
  entries = std::move(listed->entries);
  list_error = std::move(listed->error);
  listing = false;
  pending.reset();
  return true;
}

void FolderChooser::choose(const fs::path& folder, bool add) {
  if (!add) {
    chosen = {folder};
    return;
  }
  const auto at = std::find(chosen.begin(), chosen.end(), folder);
  if (at != chosen.end()) {
    chosen.erase(at);
  } else {
    chosen.push_back(folder);
  }
}

std::vector<fs::path> FolderChooser::confirmed() const {
  if (!chosen.empty()) return chosen;
  if (current.empty()) return {};
  return {current};
}

struct FolderChooser::PendingPlaces {
  vxk::MutexEx<std::optional<FolderPlaces>> done;
};

void FolderChooser::read_places() {
  pending_places = std::make_shared<PendingPlaces>();
  auto thread = vxk::spawn_thread("folder_places", [arrival = pending_places] {
    FolderPlaces read = FolderPlaces::of_this_user();
    *arrival->done.lock() = std::move(read);
  });
  if (!thread) {
    pending_places.reset();
    return;
  }
  // Not joined, as a listing is not: it holds only where the places go.
  thread->detach();
}

bool FolderChooser::take_places() {
  if (!pending_places) return false;
  std::optional<FolderPlaces> read = std::exchange(*pending_places->done.lock(), std::nullopt);
  if (!read) return false;
  places = std::move(*read);
  pending_places.reset();
  return true;
}

FolderPickerDialog::FolderPickerDialog(const zorvan_core::app_context::AppContext& context)
    : FolderPickerDialog(FolderChooserCaptions::from_catalog(*context.message_catalog, context.locale_name),
                         FolderPlaces::home_only()) {
  // The dialog is made under its stage's lock: the files behind the places are read elsewhere.
  chooser.read_places();
}

FolderPickerDialog::FolderPickerDialog(FolderChooserCaptions captions, FolderPlaces places) {
  chooser.captions = std::move(captions);
  chooser.places = std::move(places);
}

namespace {

using vxk::graphics::GuiAreaFrame;
using vxk::graphics::GuiUi;

constexpr float kText = 20.0f;
constexpr float kPlacesWidth = 330.0f;
// Tab's stops in reading order: the parent button, the places, the folders, then Decide and Cancel.
constexpr int kParentStop = 0;
constexpr int kPlacesStop = 1;
constexpr int kFoldersStop = 2;
constexpr int kDecideStop = 3;
constexpr int kCancelStop = 4;
constexpr vxk::graphics::GuiColor kNoticeRed{200, 0, 0, 255};
// On the dialogs' navy frame: white captions, a light pink notice; the lists are light fields with dark text.
constexpr vxk::graphics::GuiColor kWhite{255, 255, 255, 255};
constexpr vxk::graphics::GuiColor kListFill{242, 245, 250, 255};

// What the player reads for a place: its caption, or the mounted folder with its device.
std::string mount_caption(const MountPoint& mount) {
  return fmt::format("{} ({})", readable(mount.folder.string()), readable(mount.device));
}

// The two lists: light fields in a thin frame.
GuiAreaFrame list_frame(const GuiUi& ui) {
  GuiAreaFrame frame;
  frame.inner_margin = 8.0f;
  frame.fill = kListFill;
  frame.stroke_width = 1.0f;
  frame.stroke = ui.theme_color(vxk::graphics::GuiThemeColor::WidgetStroke);
  return frame;
}

}  // namespace

void FolderPickerDialog::show(ImGuiContext& context) {
  // A decision stands until the stage closes the picker, also through the rest of a frame's GUI input.
  if (state.kind == FolderPickerState::Kind::Cancelled || state.kind == FolderPickerState::Kind::SeveralPaths) return;
  GuiUi ui(context);
  // Taken before the chooser runs, so that nothing inside it sees the key.
  const bool escape = ui.take_key_press(vxk::graphics::GuiKey::Escape);
  take_arrivals();
  Closing closing;
  vxk::graphics::GuiWindowOptions window;
  window.title = chooser.captions.title;
  window.min_size = {chooser.min_width, chooser.min_height};
  window.frame = zorvan_stages_common::GuiHostEntity::dialog_frame(context);
  if (ui.begin_window(window)) {
    focus_.begin(ui);
    ui.set_text_size(kText);
    std::optional<fs::path> go_to;
    show_header(ui, go_to);
    // Below the lists: the chosen folders' line and the buttons.
    const float footer = 2.0f * (ui.interaction_height() + ui.item_spacing_y());
    const float height = std::max(100.0f, ui.available().height - footer);
    show_places(ui, height, go_to);
    ui.same_line();
    show_folders(ui, height, go_to);
    closing = show_footer(ui);
    if (go_to) {
      chooser.enter(*go_to);
      focus_list_ = true;
    }
    // Ended only where it began: a frame without the window keeps the groups the last one saw.
    focus_.end();
  }
  ui.end_window();
  state = next_state(escape || closing.cancelled, closing.decided);
}

void FolderPickerDialog::take_arrivals() {
  if (!chooser.open) {
    chooser.open = true;
    if (chooser.current.empty()) chooser.enter(chooser.places.home);
    // Between the two lists side by side the arrows go over to the other list, to a place the player sees: the
    // toolkit would go to the nearest row, maybe one scrolled out of the list's view.
    focus_.set_arrows({{.group = kPlacesStop, .left = kFoldersStop, .right = kFoldersStop},
                       {.group = kFoldersStop, .left = kPlacesStop, .right = kPlacesStop, .down = kDecideStop}});
  }
  static_cast<void>(chooser.take_listing());
  static_cast<void>(chooser.take_places());
  // Once the folder is listed, its first entry takes the focus (the parent button when it has none).
  if (focus_list_ && !chooser.listing) {
    focus_list_ = false;
    focus_.forget(kFoldersStop);
    focus_.focus(chooser.entries.empty() ? kParentStop : kFoldersStop);
  }
}

void FolderPickerDialog::show_header(GuiUi& ui, std::optional<fs::path>& go_to) {
  ui.label(chooser.captions.title, kWhite);
  ui.space(10.0f);
  if (ui.button("↑", 0.0f, "parent") && chooser.current.has_relative_path()) go_to = chooser.current.parent_path();
  focus_.item(ui, kParentStop);
  ui.same_line();
  ui.label(readable(chooser.current.string()), kWhite);
  ui.separator();
}

void FolderPickerDialog::show_places(GuiUi& ui, float height, std::optional<fs::path>& go_to) {
  ui.begin_area("places", {kPlacesWidth, height}, list_frame(ui), true);
  const auto place = [&](const std::string& caption, const fs::path& folder, std::string_view id) {
    // The current folder's place is marked, not filled: the only entry shown chosen is a chosen folder. The
    // focus comes into the places on it.
    const bool here = folder == chooser.current;
    if (ui.selectable(here ? "▸ " + caption : caption, false, id).clicked) go_to = folder;
    focus_.item(ui, kPlacesStop, here);
  };
  ui.label(chooser.captions.places);
  place(chooser.captions.home, chooser.places.home, "home");
  const std::array<std::pair<const std::optional<fs::path>*, const std::string*>, 6> user_dirs{{
      {&chooser.places.desktop, &chooser.captions.desktop},
      {&chooser.places.documents, &chooser.captions.documents},
      {&chooser.places.downloads, &chooser.captions.downloads},
      {&chooser.places.audio, &chooser.captions.audio},
      {&chooser.places.pictures, &chooser.captions.pictures},
      {&chooser.places.videos, &chooser.captions.videos},
  }};
  for (std::size_t i = 0; i < user_dirs.size(); ++i) {
    if (*user_dirs[i].first) place(*user_dirs[i].second, **user_dirs[i].first, "user" + std::to_string(i));
  }
  const auto mounts = [&](const std::string& heading, const std::vector<MountPoint>& list, std::string_view kind) {
    if (list.empty()) return;
    ui.space(10.0f);
    ui.label(heading);
    for (std::size_t i = 0; i < list.size(); ++i) {
      place(mount_caption(list[i]), list[i].folder, std::string(kind) + std::to_string(i));
    }
  };
  mounts(chooser.captions.devices, chooser.places.devices, "device");
  mounts(chooser.captions.removable_devices, chooser.places.removable, "removable");
  ui.end_area();
}

void FolderPickerDialog::show_folders(GuiUi& ui, float height, std::optional<fs::path>& go_to) {
  ui.begin_area("folders", {ui.available().width, height}, list_frame(ui), true);
  if (chooser.listing) ui.label(chooser.captions.reading);
  if (!chooser.list_error.empty()) ui.wrapped_label(chooser.list_error, kNoticeRed);
  std::optional<std::pair<fs::path, bool>> choice;
  for (std::size_t i = 0; i < chooser.entries.size(); ++i) {
    const fs::path& entry = chooser.entries[i];
    const bool chosen = std::find(chooser.chosen.begin(), chooser.chosen.end(), entry) != chooser.chosen.end();
    const auto click = ui.selectable(readable(entry.filename().string()), chosen, "entry" + std::to_string(i));
    // The list takes the focus on its first chosen folder, else on its first.
    focus_.item(ui, kFoldersStop, chosen);
    // From the keyboard or a kit: the first press chooses an entry, a press on the chosen one opens it.
    if (click.double_clicked || (click.from_navigation && chosen && !click.add)) {
      go_to = entry;
    } else if (click.clicked) {
      choice = {entry, click.add};
    }
  }
  ui.end_area();
  if (choice && !go_to) chooser.choose(choice->first, choice->second);
}

FolderPickerDialog::Closing FolderPickerDialog::show_footer(GuiUi& ui) {
  std::string names;
  for (const auto& folder : chooser.chosen) {
    if (!names.empty()) names += ", ";
    names += readable(folder.filename().string());
  }
  ui.label(fmt::format("{} {}", chooser.captions.selected_items, names), kWhite);
  const std::array<std::string_view, 2> buttons{chooser.captions.cancel, chooser.captions.decide};
  static constexpr std::array<int, 2> kButtonStops{kCancelStop, kDecideStop};
  Closing closing;
  if (const auto clicked = ui.buttons_right_to_left(buttons, 150.0f, {}, false, focus_.row_focus(kButtonStops))) {
    closing.cancelled = *clicked == 0;
    closing.decided = *clicked == 1;
  }
  focus_.row(ui, kButtonStops);
  return closing;
}

FolderPickerState FolderPickerDialog::next_state(bool cancelled, bool decided) const {
  if (cancelled) return {FolderPickerState::Kind::Cancelled, {}};
  if (decided) {
    if (auto paths = chooser.confirmed(); !paths.empty())
      return {FolderPickerState::Kind::SeveralPaths, std::move(paths)};
  }
  return {FolderPickerState::Kind::Open, {}};
}

void add_chosen_folders(std::vector<SongFolderRow>& rows, std::span<const fs::path> chosen) {
  for (const fs::path& path : chosen) {
    // The settings file holds text: a name that is not UTF-8 is kept in its text form, which the scan opens.
    std::string text = vxk::text_of_fs_path(path);
    if (std::any_of(rows.begin(), rows.end(), [&](const SongFolderRow& r) { return r.path == text; })) continue;
    // Unticked: a folder just chosen is one to keep, not one to remove.
    rows.push_back(SongFolderRow{std::move(text), false});
  }
}

}  // namespace zorvan_stages::stage05_settings
