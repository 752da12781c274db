#pragma once
// completion_rate_update::IconEntity: the label card of the new-best celebration: after a second it fades in
// while it spins and pulses, stays enlarged, then shrinks to its natural size while gliding beside the panel.
#include <optional>

#include <zorvan_stages/src/stage08_result/result_animation.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

class IconEntity final : public AnimatedPart {
 public:
  static constexpr std::string_view kCardJa = "result/completion_card_ja.png";
  static constexpr std::string_view kCardEn = "result/completion_card_en.png";

  IconEntity() = default;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  /// Also writes the current offset back into `offset`.
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  vxk::Result<void> start(const AnimationSystem& animation);

  /// The card for a locale name: Japanese for exactly "ja-JP", else English.
  static std::string_view card_for(std::string_view locale);
  /// (size factor, opacity) for the variables now, with `offset` brought up to date; none before a start.
  std::optional<std::pair<float, float>> frame_values();

 private:
  void release();
  std::optional<Texture2D> texture_;
  Variable angle_;
  Variable pulse_;
  Variable opacity_;
  Variable offset_x_;
  Variable offset_y_;
};

}  // namespace zorvan_stages::stage08_result::completion_rate_update
