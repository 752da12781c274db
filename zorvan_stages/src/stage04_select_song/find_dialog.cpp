/*
 * Draws the search dialog for one frame: headings come from the catalog, the typed text and focus
 * state live in the object, and the events end up in result.
 */
#include "find_dialog.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/gui_prompt.hpp>

namespace zorvan_stages::select_song {

void FindDialog::show(ImGuiContext& context) {
  const auto texts = vxk::upgrade_weak_or_panic(catalog);
  vxk::graphics::GuiPromptLayout layout;
  layout.title = texts->get_text(locale, "FINDDIALOG_検索");
  layout.cancel_label = texts->get_text(locale, "キャンセル");
  layout.confirm_label = texts->get_text(locale, "Ok");
  const auto events = vxk::graphics::gui_text_prompt(
      context, zorvan_stages_common::GuiHostEntity::dialog_frame(context), layout, text, focus_pending, focus_);
  // A frame without an event leaves result untouched, so a choice made earlier survives later
  // calls.
  if (events.escape) result = FindDialogResult::Cancel;
  if (events.cancel_clicked) result = FindDialogResult::Cancel;
  // Decided after the cancel button: Ok wins when both happen in one frame.
  if (events.confirm_clicked || events.enter) result = FindDialogResult::Ok;
}

}  // namespace zorvan_stages::select_song
