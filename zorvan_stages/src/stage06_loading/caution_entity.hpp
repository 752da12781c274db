#pragma once
// CautionEntity: the safety caution of the loading screen (do not swing the sticks widely while playing), in
// Japanese for the locale "ja-JP" and in English for every other locale.
#include <optional>
#include <string_view>

#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage06_loading {

using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::RenderTargetWeak;
using zorvan_stages_common::Texture2D;

class CautionEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kJapanesePicture = "loading/caution_ja.png";
  static constexpr std::string_view kEnglishPicture = "loading/caution_en.png";

  /// The picture a locale name chooses: the Japanese one for exactly "ja-JP".
  static std::string_view picture_for(std::string_view locale_name);
  /// The world transform that puts a `w` × `h` picture's top-left corner at (355, 710) of a W × H target.
  static vxk::math::Matrix4x4 transform_for(float w, float h, float target_width, float target_height);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  bool has_image() const { return image_.has_value(); }

 private:
  std::optional<Texture2D> image_;
};

}  // namespace zorvan_stages::stage06_loading
