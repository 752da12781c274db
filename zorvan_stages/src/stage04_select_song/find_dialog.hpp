#pragma once
// FindDialog: the window in which the player types a search condition: a heading, a one-line field and the
// buttons Ok and Cancel. Enter in the field confirms, Escape cancels, Tab goes from the field to the buttons.
#include <cstdint>
#include <memory>
#include <string>

#include <vxk/src/graphics/gui_widgets.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

namespace zorvan_stages::select_song {

enum class FindDialogResult : std::uint8_t { None = 0, Ok = 1, Cancel = 2 };

class FindDialog final : public zorvan_stages_common::GuiDialog {
 public:
  FindDialog(std::string locale, std::weak_ptr<const zorvan_resources::MessageCatalog> catalog)
      : locale(std::move(locale)), catalog(std::move(catalog)) {}

  std::string text;
  std::string locale;
  std::weak_ptr<const zorvan_resources::MessageCatalog> catalog;
  bool focus_pending = true;
  FindDialogResult result = FindDialogResult::None;

  void show(ImGuiContext& context) override;

 private:
  vxk::graphics::GuiFocusGroups focus_;
};

}  // namespace zorvan_stages::select_song
