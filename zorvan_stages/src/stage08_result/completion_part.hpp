#pragma once
// What every animated part of the two completion-rate displays shares: its place (`position` + `offset`,
// target pixels), its storyboard with the finished flag, and the two questions its owner asks of it
// (`is_animating`, `skip_animation`). Also the small helpers the parts draw and format with.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/animation/animation.hpp>
#include <vxk/core/error.hpp>
#include <vxk/graphics/device.hpp>
#include <vxk/math/matrix.hpp>
#include <zorvan_core/animation/animation_system.hpp>
#include <zorvan_core/eye_catch/eye_catch.hpp>
#include <zorvan_stages_common/widget.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_core::animation::AnimationSystem;
using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::RenderTargetWeak;
using zorvan_stages_common::PointF;
using VariablePtr = std::shared_ptr<vxk::animation::AnimationVariable>;
using StoryboardPtr = std::shared_ptr<vxk::animation::Storyboard>;

/// Built-in files of the completion-rate displays.
namespace assets {
inline constexpr std::string_view kAtlas = "result/completion_atlas.png";
inline constexpr std::string_view kAtlasMap = "result/completion_atlas.yaml";
inline constexpr std::string_view kDigits = "result/digits51_italic.png";
inline constexpr std::string_view kDigitsMap = "result/digits51_italic.yaml";
inline constexpr std::string_view kMax = "result/max.png";
inline constexpr std::string_view kCardJa = "result/completion_card_ja.png";
inline constexpr std::string_view kCardEn = "result/completion_card_en.png";
/// The label card for a locale: the Japanese one only for exactly "ja-JP".
inline std::string_view card_for_locale(std::string_view locale_name) {
  return locale_name == "ja-JP" ? kCardJa : kCardEn;
}
}  // namespace assets

/// One animated part: a widget with a place and a storyboard.
class CompletionPart : public zorvan_stages_common::Widget {
 public:
  /// Top-left anchor in target pixels, written by the owner.
  PointF position;
  /// Added to `position`; written by the owner (and, for the gliding parts, by every draw).
  PointF offset;

  /// True while the finished flag is clear, a storyboard is held and its status reads other than Ready.
  bool is_animating() const;
  /// When the finished flag is clear: sets it and finishes the storyboard (if any) with deadline 0.0,
  /// returning that call's error. Nothing once the flag is set.
  vxk::Result<void> skip_animation();
  bool animation_finished() const noexcept { return animation_finished_; }
  const StoryboardPtr& storyboard() const noexcept { return storyboard_; }

 protected:
  /// Drops the storyboard (the part's own variables are released by the part).
  void release_storyboard() noexcept { storyboard_.reset(); }
  /// Keeps a storyboard that was built and scheduled; the part then animates.
  void started(StoryboardPtr storyboard) {
    storyboard_ = std::move(storyboard);
    animation_finished_ = false;
  }
  /// The entity's speed factor as a double (durations are divided by it where the part says so).
  double speed() const noexcept { return static_cast<double>(base_.animation_speed); }

  StoryboardPtr storyboard_;
  bool animation_finished_ = true;
};

/// The current value of a variable, or `fallback` when there is none.
inline double value_or(const VariablePtr& variable, double fallback) {
  return variable ? variable->get_value() : fallback;
}

/// Scale by (sx, sy), then move the quad's centre to the target-pixel point (cx, cy) of a target of `target`.
vxk::math::Matrix4x4 centred(float cx, float cy, float sx, float sy, vxk::graphics::SizeF target);
/// A `w` × `h` quad drawn at scale (sx, sy) with the top-left corner of its scaled box at (x, y).
vxk::math::Matrix4x4 boxed(float x, float y, float w, float h, float sx, float sy, vxk::graphics::SizeF target);

/// A rate as the numbers show it: two decimals, right-aligned in five characters, then "%". A negative zero
/// is written as zero.
std::string rate_text(double value);
/// The difference as its numbers show it: `sign`, the value as `rate_text` writes it.
std::string signed_rate_text(char sign, double value);
/// The first `n` characters and the rest.
std::pair<std::string, std::string> split_at(std::string_view text, std::size_t n);
/// Up to and including the first '.', and the rest; a text without a point is all head.
std::pair<std::string, std::string> split_after_point(std::string_view text);

/// One variable's transition within a segment of a storyboard.
struct Step {
  enum class Kind : std::uint8_t { Hold, Linear, Ease, Cubic };
  Kind kind = Kind::Hold;
  double to = 0.0;
  /// Ease: acceleration and deceleration ratios; cubic: `a` is the final velocity.
  double a = 0.0;
  double d = 0.0;
};
inline constexpr Step hold() { return {}; }
inline constexpr Step linear(double to) { return {Step::Kind::Linear, to}; }
inline constexpr Step ease(double to, double acceleration, double deceleration) {
  return {Step::Kind::Ease, to, acceleration, deceleration};
}
inline constexpr Step cubic(double to, double final_velocity) { return {Step::Kind::Cubic, to, final_velocity}; }

using zorvan_core::eye_catch::Timeline;
/// Adds one segment of `seconds` (divided by the timeline's speed): `steps[i]` on `variables[i]`, in order.
vxk::Result<void> add_segment(Timeline& timeline, std::initializer_list<const VariablePtr*> variables, double seconds,
                              std::initializer_list<Step> steps);

/// Frames of 59.97 Hz, in seconds at speed factor `speed`.
inline double frames(double n, double speed) { return n / 59.97 / speed; }

}  // namespace zorvan_stages::stage08_result
