#pragma once
// SettingsResetNotice: a panel at the top of the title screen, shown when a settings file was refused at start
// and replaced by the defaults. It says which file, why (the key, the line and the column the reader named, or
// in words what stands there instead: a folder, a pipe or device, a file it may not read, a huge or empty one)
// and the name of the backup that keeps the old file; the title shows it until the player leaves. It tells
// the same of the data folder's other files set aside or left as they were (the stores, the song cache), and
// says, at every title, when the game runs without sound because the audio device would not open. The text
// goes to the log as well.
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_core/src/stored/db_common/store_file.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage02_title {

class SettingsResetNotice final : public zorvan_stages_common::Widget {
 public:
  /// The panel's layout width and its top edge, in design pixels.
  static constexpr float kWidth = 1600.0f;
  static constexpr float kTop = 40.0f;

  /// Takes the context's notices (the next title shows none) and lays them out in the player's language.
  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  /// The text shown, empty when there is nothing to tell.
  const std::string& text() const { return text_; }

  /// The notice's text: the line on the missing sound when `without_sound`, then for each file refused a
  /// heading, its name and reason, for each file repaired what was changed, and each backup's name; then
  /// each damaged store set aside and where it was kept.
  static std::string compose(const zorvan_resources::MessageCatalog& catalog, std::string_view language,
                             const std::vector<zorvan_core::stored::yaml::ResetNotice>& notices,
                             bool without_sound = false,
                             const std::vector<zorvan_core::stored::db_common::SetAsideStore>& stores = {});

 private:
  std::string text_;
  std::optional<vxk::graphics::TextTexture2D> image_;
};

}  // namespace zorvan_stages::stage02_title
