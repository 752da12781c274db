/*
 * Edits a folder list held as two parallel lists, paths and check marks, and leaves the player's
 * decision in `result`. The rows go in through set_folders, show draws and edits them each time it
 * is called, and folders() gives them back. Remove is carried out here, while Add, Ok and Cancel
 * are merely reported. show never sets `result` back to None, so a decision stays until other code
 * clears it.
 */
#include "stage05_settings/song_folders_dialog.hpp"

#include <array>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

constexpr vxk::graphics::GuiColor kWhite{255, 255, 255, 255};
constexpr float kMinButtonWidth = 150.0f;

}  // namespace

SongFoldersDialog::SongFoldersDialog(const zorvan_core::app_context::AppContext& context)
    : SongFoldersDialog(context.locale_name, context.message_catalog) {}

SongFoldersDialog::SongFoldersDialog(std::string language,
                                     std::weak_ptr<const zorvan_resources::MessageCatalog> catalog)
    : language(std::move(language)), catalog(std::move(catalog)) {}

void SongFoldersDialog::set_folders(std::span<const SongFolderRow> rows) {
  paths.clear();
  checked.clear();
  for (const auto& row : rows) {
    paths.push_back(row.path);
    checked.push_back(row.ticked ? 1 : 0);
  }
}

std::vector<SongFolderRow> SongFoldersDialog::folders() const {
  // Both lists are public and can be changed apart; pairing them at different lengths would give
  // folders the wrong check marks.
  if (paths.size() != checked.size()) vxk::panic("バグ：フォルダパスのリストとチェックボックスのリストの数が違うぞ！");
  std::vector<SongFolderRow> rows;
  rows.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) rows.push_back({paths[i], checked[i] != 0});
  return rows;
}

void SongFoldersDialog::delete_checked() {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < paths.size() && i < checked.size(); ++i) {
    // Paths {A, B, C} with checks {0, 1, 0} leave {A, C} and checks {0, 0}. Order is kept, and the
    // moved-from strings vanish when `paths` is replaced.
    if (checked[i] == 0) kept.push_back(std::move(paths[i]));
  }
  paths = std::move(kept);
  checked.assign(paths.size(), 0);
}

void SongFoldersDialog::show(ImGuiContext& context) {
  vxk::graphics::GuiUi ui(context);
  // Read before the widgets, so a button clicked in the same frame overwrites this Cancel.
  if (ui.take_key_press(vxk::graphics::GuiKey::Escape)) result = SongFoldersDialogResult::Cancel;
  // Tab's stops in reading order: the folder rows, Append, Remove, Ok, Cancel.
  static constexpr std::array<int, 2> kClosingStops{4, 3};
  focus_.begin(ui);
  // The strong reference lives to the end of the call, keeping the catalog alive while the texts
  // held as string_view are in use. A catalog that is already gone panics.
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  const auto text = [&](std::string_view key) { return texts->get_text(language, key); };
  const std::string_view title = text("SETTINGS_曲読み込みフォルダ_タイトル");

  vxk::graphics::GuiWindowOptions window;
  window.title = title;
  window.min_size = {1000.0f, 0.0f};
  window.fit_content = true;
  window.frame = zorvan_stages_common::GuiHostEntity::dialog_frame(context);
  if (ui.begin_window(window)) {
    ui.label(title, kWhite);
    ui.space(15.0f);
    ui.separator(6.0f);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // `checked` holds bytes, so the check box works on a bool copy that is written back on a
      // change. at() throws if `checked` is shorter than `paths`.
      bool ticked = checked.at(i) != 0;
      // Shown as the player reads it; a name that is not UTF-8 is kept in its text form.
      if (ui.checkbox(vxk::shown_path_text(paths[i]), ticked, "row" + std::to_string(i), kWhite)) {
        checked[i] = ticked ? 1 : 0;
      }
      // All the rows share stop 0, so the whole list is one stop for Tab however many folders it
      // has.
      focus_.item(ui, 0);
    }
    ui.separator(6.0f);
    if (ui.button(text("追加"), kMinButtonWidth, "add")) result = SongFoldersDialogResult::Add;
    // The starting focus is given once: here to Add, or below to Ok when focus_ok is set.
    if (focus_pending_ && !focus_ok) ui.take_focus();
    focus_.item(ui, 1);
    ui.tooltip(text("SETTINGS_曲読み込みフォルダ_新しいパスを追加します"));
    ui.same_line();
    const bool remove = ui.button(text("削除"), kMinButtonWidth, "remove");
    focus_.item(ui, 2);
    ui.tooltip(text("SETTINGS_曲読み込みフォルダ_チェックの付いたパスを削除します"));
    // Listed from right to left: index 0 is Cancel and index 1 is Ok. The tips, the stops {4, 3},
    // the focus index 1 and the test of `clicked` all depend on this order.
    const std::array<std::string_view, 2> closing{text("キャンセル"), text("Ok")};
    const std::array<std::string_view, 2> tips{text("SETTINGS_曲読み込みフォルダ_キャンセル"),
                                               text("SETTINGS_曲読み込みフォルダ_Ok")};
    auto focus = focus_pending_ && focus_ok ? std::optional<std::size_t>(1) : std::nullopt;
    // A Tab move into this row takes precedence over the starting focus.
    if (const auto tabbed = focus_.row_focus(kClosingStops)) focus = tabbed;
    // Cleared inside the window block, so the starting focus stays pending while begin_window
    // returns false.
    focus_pending_ = false;
    if (const auto clicked = ui.buttons_right_to_left(closing, kMinButtonWidth, tips, true, focus)) {
      result = *clicked == 0 ? SongFoldersDialogResult::Cancel : SongFoldersDialogResult::Ok;
    }
    focus_.row(ui, kClosingStops);
    // Left until every row and button has been drawn, so this frame shows the full list and the
    // next one the shortened list.
    if (remove) delete_checked();
  }
  ui.end_window();
  focus_.end();
}

}  // namespace zorvan_stages::stage05_settings
