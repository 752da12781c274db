#pragma once
// PlayerNameEditDialog: a small centred window with a prompt, one text field holding the player's name and
// the buttons Ok and Cancel. It edits its own copy of the name; the settings stage stores it on Ok. Enter in
// the field, or on Ok, decides; Escape cancels.
#include <cstdint>
#include <memory>
#include <string>

#include <vxk/src/graphics/gui_widgets.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>

namespace zorvan_stages::stage05_settings {

enum class PlayerNameEditResult : std::uint8_t { None = 0, Ok = 1, Cancel = 2 };

class PlayerNameEditDialog final : public zorvan_stages_common::GuiDialog {
 public:
  /// The dialog as it opens on `name` (a copy of `Config`'s `PlayerName`), asking for the keyboard focus.
  PlayerNameEditDialog(std::string name, std::string language,
                       std::weak_ptr<const zorvan_resources::MessageCatalog> catalog);

  /// The name being edited; every keystroke changes it.
  std::string name;
  std::string language;
  std::weak_ptr<const zorvan_resources::MessageCatalog> catalog;
  /// Set at opening: the text field takes the keyboard focus in the first drawn frame.
  bool focus_request = true;
  PlayerNameEditResult result = PlayerNameEditResult::None;

  void show(ImGuiContext& context) override;

 private:
  vxk::graphics::GuiFocusGroups focus_;
};

}  // namespace zorvan_stages::stage05_settings
