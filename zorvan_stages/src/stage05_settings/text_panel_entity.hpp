#pragma once
// TextPanelEntity: a panel with a value text on the right part of its strip. Alone it shows a value changed
// elsewhere (the player name); the choice lists and the number panels build on it and let it draw theirs.
#include <string>
#include <string_view>

#include <zorvan_stages/src/stage05_settings/panel_base.hpp>

namespace zorvan_stages::stage05_settings {

class TextPanelEntity : public PanelBase {
 public:
  TextPanelEntity(const WeakResources& resources, PanelColor color, std::string name, std::string description,
                  std::string value_text);

  /// A new value image of the value text (34 px, white); a failure is returned and keeps the old image.
  vxk::Result<void> create_value_image(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics);
  /// Replaces the value text and its image (nothing when the text is the same); a failed image is logged.
  void set_value_text(std::string_view text, const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics);
  const std::string& value_text() const { return value_text_; }
  const std::optional<vxk::graphics::TextTexture2D>& value_image() const { return value_image_; }

  /// The value image first (its failure is returned and the title is not made), then the title.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  /// The value image takes the value text (rendered again only when it differs).
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  /// The strip and title, then the value centred in the value rectangle, squeezed to its 300 px.
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

 protected:
  std::optional<vxk::graphics::TextTexture2D> value_image_;
  std::string value_text_;
};

}  // namespace zorvan_stages::stage05_settings
