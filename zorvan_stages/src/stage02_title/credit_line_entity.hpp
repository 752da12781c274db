#pragma once
// CreditLineEntity: the one-line credit notice at the bottom of the title screen. Three quarters of a second
// after activation it appears with its left edge at x 528 and slides to x 728 within half a second.
#include <optional>

#include <zorvan_stages_common/src/storyboard_recipe.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage02_title {

class CreditLineEntity final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kPicture = "title/credit_line.png";
  /// The notice's top edge in design pixels.
  static constexpr float kTop = 995.0f;

  /// Decodes the notice and schedules its animation; a refused animation call is returned.
  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  /// The notice's left edge now, or none while it is hidden (or before activation).
  std::optional<double> visible_left() const;

 private:
  std::optional<zorvan_stages_common::Texture2D> texture_;
  /// Variables: visible, left.
  std::optional<zorvan_stages_common::ScheduledAnimation> animation_;
};

}  // namespace zorvan_stages::stage02_title
