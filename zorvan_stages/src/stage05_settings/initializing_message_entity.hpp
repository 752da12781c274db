#pragma once
// InitializingMessageEntity: "Initializing...." (初期化中です...), shown while a reset of the settings or of a
// database runs; while another program holds the database, the words that say so (and how to leave) in its
// place.
#include <optional>
#include <string>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages/src/stage05_settings/notice_entity.hpp>
#include <zorvan_stages_common/src/color_panel_entity.hpp>

namespace zorvan_stages::stage05_settings {

class InitializingMessageEntity final : public NoticeEntity {
 public:
  InitializingMessageEntity() : NoticeEntity("settings/initializing_ja.png", "settings/initializing_en.png") {}

  /// Shows `text` in place of the picture; an empty text brings the picture back.
  void set_held_text(const zorvan_stages_common::AppContext& context, std::string text);
  const std::string& held_text() const { return held_text_; }

  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  /// The held text on a dark panel, centred on the target, when there is one; else the picture.
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

 private:
  std::string held_text_;
  std::optional<vxk::graphics::TextTexture2D> held_image_;
  zorvan_stages_common::ColorPanelEntity panel_;
};

}  // namespace zorvan_stages::stage05_settings
