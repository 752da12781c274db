#pragma once
// ScoreTitlePanelEntity: in the right-hand column, which chart is being played: a plate, the chart's preview
// in a 100 × 100 square, and its title and artist as outlined white text, compressed when wider than the plate.
#include <optional>
#include <string_view>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages/src/stage07_play/panel_form.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage07_play {

class ScoreTitlePanelEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kPanel = "play/title_panel.png";
  static constexpr std::string_view kDefaultPreview = "play/default_preview.png";

  PointF position{1451.0f, 165.0f};
  PointF preview_offset{12.0f, 30.0f};
  SizeF preview_size{100.0f, 100.0f};
  PointF title_offset{118.0f, 30.0f};
  SizeF title_size{316.0f, 35.0f};
  PointF artist_offset{118.0f, 75.0f};
  SizeF artist_size{316.0f, 24.0f};

  /// Rebuilds the title and artist images from the loaded chart. Needs the entity active; without a chart it
  /// stops the program, except in a viewer play, where nothing changes.
  vxk::Result<void> refresh(AppContext& context);

  /// The placement of a text `text` wide and `height` high at `offset`: at its natural size when it fits
  /// `max_width`, else compressed horizontally to it.
  Matrix4x4 text_placement(PointF offset, float max_width, SizeF text, SizeF target) const;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const std::optional<vxk::graphics::TextTexture2D>& title_image() const { return title_image_; }
  const std::optional<vxk::graphics::TextTexture2D>& artist_image() const { return artist_image_; }

 private:
  std::optional<Texture2D> panel_image_;
  std::optional<Texture2D> default_preview_image_;
  std::optional<vxk::graphics::TextTexture2D> title_image_;
  std::optional<vxk::graphics::TextTexture2D> artist_image_;
};

}  // namespace zorvan_stages::stage07_play
