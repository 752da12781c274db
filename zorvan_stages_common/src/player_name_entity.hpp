#pragma once
// PlayerNameEntity: one line of text fitted into an area: natural size when it fits, squeezed on each axis
// on its own when it does not.
#include <optional>
#include <string>

#include <vxk/src/graphics/canvas.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

class PlayerNameEntity final : public Widget {
 public:
  PlayerNameEntity() = default;

  /// Where the name may be drawn: left, top, right, bottom in target pixels.
  RectF area;
  /// Takes effect at the next `activate`.
  vxk::graphics::ColorF colour{1.0f, 1.0f, 1.0f, 1.0f};
  /// Divisors of the fitting test.
  SizeF scale{1.0f, 1.0f};
  /// Takes effect at the next `activate`.
  float font_size = 22.0f;

  void set_name(const std::string& name);
  const std::string& name() const { return name_; }

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// The text image's world matrix for a `text`-sized image in `area` of a `target`-sized target.
  static Matrix4x4 fit(const RectF& area, SizeF scale, SizeF text, SizeF target);

  const std::optional<vxk::graphics::TextTexture2D>& text_image() const { return text_image_; }

 private:
  std::optional<vxk::graphics::TextTexture2D> text_image_;
  std::string name_ = "(no name)";
};

}  // namespace zorvan_stages_common
