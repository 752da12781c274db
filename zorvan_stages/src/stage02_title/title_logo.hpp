#pragma once
// TitleLogo: the game's title logo, a still picture, centred on `position` at `scale`. The title stage sets
// both at every activation.
#include <optional>

#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage02_title {

class TitleLogo final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kPicture = "common/title_logo.png";

  /// Decodes the logo again (a picture that does not decode leaves the logo invisible, silently).
  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  /// The logo's centre in design pixels (y downwards) and its scale.
  zorvan_stages_common::PointF position{0.0f, 0.0f};
  zorvan_stages_common::PointF scale{1.0f, 1.0f};

  bool has_texture() const { return texture_.has_value(); }
  /// The world transform of the logo's quad: scaled, then centred on `position`.
  static zorvan_stages_common::Matrix4x4 world(zorvan_stages_common::PointF position,
                                               zorvan_stages_common::PointF scale, zorvan_stages_common::SizeF target);

 private:
  std::optional<zorvan_stages_common::Texture2D> texture_;
};

}  // namespace zorvan_stages::stage02_title
