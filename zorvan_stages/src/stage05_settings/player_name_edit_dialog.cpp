/*
 * Draws the name window once per frame and turns keys and clicks into result, which the settings
 * stage acts on. Escape is read first, then the prompt, the field and the buttons follow inside
 * one focus round from begin to end. Typing goes straight into name, so result alone tells whether
 * the edit counts.
 */
#include "stage05_settings/player_name_edit_dialog.hpp"

#include <algorithm>
#include <array>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/gui_widgets.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

constexpr vxk::graphics::GuiColor kWhite{255, 255, 255, 255};
constexpr float kWidth = 500.0f;
constexpr float kMargin = 15.0f;

}  // namespace

PlayerNameEditDialog::PlayerNameEditDialog(std::string name, std::string language,
                                           std::weak_ptr<const zorvan_resources::MessageCatalog> catalog)
    : name(std::move(name)), language(std::move(language)), catalog(std::move(catalog)) {}

void PlayerNameEditDialog::show(ImGuiContext& context) {
  vxk::graphics::GuiUi ui(context);
  if (ui.take_key_press(vxk::graphics::GuiKey::Escape)) result = PlayerNameEditResult::Cancel;
  // Tab's stops: the field, Ok, Cancel.
  static constexpr std::array<int, 2> kButtonStops{2, 1};
  focus_.begin(ui);
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  const std::string_view prompt = texts->get_text(language, "SETTINGS_プレイヤー名を入力してください");

  vxk::graphics::GuiWindowOptions window;
  window.title = prompt;
  window.min_size = {kWidth, 0.0f};
  window.fit_content = true;
  window.frame = zorvan_stages_common::GuiHostEntity::dialog_frame(context);
  if (ui.begin_window(window)) {
    ui.set_text_size(30.0f);
    ui.label(prompt, kWhite);
    // At least 470 wide (500 less 15 on both sides); a longer prompt widens the field with it.
    // Measured while the text size is still the prompt's 30.
    const float width = std::max(ui.text_width(prompt), kWidth - 2.0f * kMargin);
    ui.space(15.0f);
    ui.set_text_size(40.0f);
    const bool tabbed = focus_.take(0);
    ui.text_field("name", name, width, 40.0f, focus_request || tabbed);
    focus_.item(ui, 0);
    // Cleared inside the drawn branch, so a frame where begin_window returns false keeps the
    // request for a later one.
    focus_request = false;
    // Enter in the field decides, as in the search: the name is done.
    const bool entered = ui.confirmed_with_enter();
    ui.space(15.0f);
    ui.set_text_size(30.0f);
    const std::array<std::string_view, 2> buttons{texts->get_text(language, "キャンセル"),
                                                  texts->get_text(language, "Ok")};
    // Index 0 is Cancel, rightmost and Tab stop 2; index 1 is Ok, to its left and stop 1.
    if (const auto clicked = ui.buttons_right_to_left(buttons, 150.0f, {}, false, focus_.row_focus(kButtonStops))) {
      result = *clicked == 0 ? PlayerNameEditResult::Cancel : PlayerNameEditResult::Ok;
    }
    focus_.row(ui, kButtonStops);
    // Enter gives way to a Cancel that Escape or a click has set.
    if (entered && result == PlayerNameEditResult::None) result = PlayerNameEditResult::Ok;
  }
  ui.end_window();
  focus_.end();
}

}  // namespace zorvan_stages::stage05_settings
