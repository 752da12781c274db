#pragma once
// JudgeEntity: the judgement of the latest judged chip of each display lane, at a fixed point of the lane:
// the word rises into place with a small bounce, holds, then squashes flat while fading; a half-transparent
// after-image rises and fades; a Perfect adds a spinning light beam; and, when enabled, the timing difference
// in milliseconds is printed under the word, coloured by the Perfect window, with Fast or Slow beyond 10 ms.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::stage07_play {

using Config = zorvan_core::app_context::Config;
using AnimationVariableRef = std::shared_ptr<vxk::animation::AnimationVariable>;
using StoryboardRef = std::shared_ptr<vxk::animation::Storyboard>;

/// The judgement centre y of each lane, by Gamers layout (the same in both play modes). Built once.
const std::unordered_map<Gamersレーンレイアウト種別, std::unordered_map<表示レーン種別, float>>& JudgeCenterYTable();

/// One lane's judgement display.
struct JudgeLaneStatus {
  enum State : std::uint8_t { Idle = 0, Requested = 1, Animating = 2 };

  std::shared_ptr<vxk::RwLockEx<std::uint8_t>> state;
  std::shared_ptr<vxk::RwLockEx<判定種別>> kind;
  /// Seconds, hit time minus chip time (negative: early).
  std::shared_ptr<vxk::RwLockEx<double>> time_difference;
  AnimationVariableRef offset_y, opacity, scale_x, scale_y;
  StoryboardRef judgement_storyboard;
  AnimationVariableRef after_image_offset_y, after_image_opacity;
  StoryboardRef after_image_storyboard;
  AnimationVariableRef glow_angle, glow_scale_x, glow_scale_y;
  StoryboardRef glow_storyboard;
  float center_x = 0.0f;
  float center_y = 0.0f;
};

/// The millisecond digits and the label under a judgement word.
struct TimingText {
  /// The sprite name of each character ("-_blue", "8_blue", "0_blue").
  std::vector<std::string> glyphs;
  /// "Fast", "Slow" or empty.
  std::string_view label;
};
/// The digits and label of a time difference (seconds) against the Perfect window (seconds).
TimingText timing_text(double time_difference, double perfect_window);

class JudgeEntity final : public PlayScreenEntity {
 public:
  static constexpr std::string_view kEventName = "judge";
  static constexpr std::string_view kWords = "play/judge_words.png";
  static constexpr std::string_view kWordsMap = "play/judge_words.yaml";
  static constexpr std::string_view kDigits = "play/judge_digits.png";
  static constexpr std::string_view kDigitsMap = "play/judge_digits.yaml";

  JudgeEntity();

  /// Whether the digits and the Fast/Slow label are drawn; the play stage writes `ShowFastSlow` and the
  /// scoring switch into it at each activation.
  bool show_fast_slow = true;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  /// A fresh idle status for each of the ten lanes, replacing the table only when all ten were built. Needs
  /// an active entity.
  vxk::Result<void> reset(AppContext& context);
  /// Shows a judgement on a lane from the next update on. A lane without a status (inactive entity) stops
  /// the program.
  void show(表示レーン種別 lane, 判定種別 kind, double time_difference);

  /// The word and digit entries of one frame (each list empty when its sprite list is absent).
  std::pair<std::vector<TextureDrawParam>, std::vector<TextureDrawParam>> layout(const Config& config,
                                                                                 SizeF target) const;
  /// A lane's status (null when the table lacks it).
  const JudgeLaneStatus* status(表示レーン種別 lane) const;

 private:
  std::optional<Texture2D> word_image_;
  std::optional<Texture2D> digit_image_;
  std::optional<RectangleMap> word_sprites_;
  std::optional<RectangleMap> digit_sprites_;
  std::unordered_map<表示レーン種別, JudgeLaneStatus> lane_to_status_;
};

}  // namespace zorvan_stages::stage07_play
