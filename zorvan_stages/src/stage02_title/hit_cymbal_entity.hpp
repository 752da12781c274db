#pragma once
// HitCymbalEntity: the title's prompt to start. Two seconds after activation a dark band opens out sideways
// from its centre while the prompt text, in the player's language, fades in and drops 20 pixels into place.
#include <optional>

#include <zorvan_stages_common/src/storyboard_recipe.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage02_title {

class HitCymbalEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kBand = "title/hit_cymbal_band.png";
  static constexpr std::string_view kPromptJa = "title/hit_cymbal_ja.png";
  static constexpr std::string_view kPromptEn = "title/hit_cymbal_en.png";

  /// The prompt picture for a locale: Japanese exactly for "ja-JP".
  static std::string_view prompt_picture(std::string_view locale_name);

  /// Decodes the pictures and schedules the animation; a refused animation call is returned.
  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  /// Band and prompt, only when both pictures and the animation are there.
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  /// Centre of band and prompt in design pixels.
  zorvan_stages_common::PointF position{0.0f, 0.0f};

  struct Values {
    double band_scale = 0.0;
    double prompt_offset = 0.0;
    double prompt_opacity = 0.0;
  };
  /// The animation's values now (none before activation).
  std::optional<Values> values() const;

 private:
  std::optional<zorvan_stages_common::Texture2D> band_;
  std::optional<zorvan_stages_common::Texture2D> prompt_;
  /// Variables: band scale, prompt offset, prompt opacity.
  std::optional<zorvan_stages_common::ScheduledAnimation> animation_;
};

}  // namespace zorvan_stages::stage02_title
