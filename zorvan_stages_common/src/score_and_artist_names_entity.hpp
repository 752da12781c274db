#pragma once
// ScoreAndArtistNamesEntity: a song title and an artist name, each black with a white outline, left-aligned
// in its rectangle and squeezed horizontally when wider than it.
#include <optional>
#include <string>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class ScoreAndArtistNamesEntity final : public Widget {
 public:
  ScoreAndArtistNamesEntity() = default;

  /// Left, top, right, bottom in target pixels (the bottom is not used).
  RectF title_rect{782.0f, 409.0f, 1920.0f, 1080.0f};
  RectF artist_rect{782.0f, 520.0f, 1920.0f, 1080.0f};

  /// Only while activated: a missing image stops the program.
  void set_names(const std::string& title, const std::string& artist);
  void set_font_sizes(float title_size, float artist_size);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The world matrix of a `text`-sized image whose left and top edges go to the rectangle's, squeezed to
  /// the rectangle's width less `reserve`.
  static Matrix4x4 place(const RectF& rect, float reserve, SizeF text, SizeF target);

  const std::optional<vxk::graphics::TextTexture2D>& title_image() const { return title_image_; }
  const std::optional<vxk::graphics::TextTexture2D>& artist_image() const { return artist_image_; }

 private:
  void check_images() const;

  std::optional<vxk::graphics::TextTexture2D> title_image_;
  std::optional<vxk::graphics::TextTexture2D> artist_image_;
};

}  // namespace zorvan_stages_common
