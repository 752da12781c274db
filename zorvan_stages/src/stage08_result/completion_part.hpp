#pragma once
// What the animated parts of the two completion-rate displays share besides the common state of
// `AnimatedPart`: their built-in files, storyboards given as segments, quad placement and the rate texts.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <vxk/src/animation/animation.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/sprite_text.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/math/matrix.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>
#include <zorvan_stages/src/stage08_result/result_animation.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage08_result {

using zorvan_core::animation::AnimationSystem;
using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::PointF;
using zorvan_stages_common::RenderTargetWeak;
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

/// A part drawn from the completion atlas: the atlas and its rectangle map are loaded when it is activated and
/// let go, with the storyboard and the part's animation variables, when it is deactivated or disposed.
class AtlasPart : public AnimatedPart {
 public:
  std::optional<vxk::graphics::Texture2D> texture;
  std::optional<vxk::graphics::RectangleMap> rectangle_map;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  void dispose() override;

 protected:
  /// Lets go of the part's animation variables.
  virtual void drop_variables() = 0;

 private:
  void release();
};

/// What the two completion-rate displays share: the parts both have (`P` names their types) are children at
/// fixed draw orders, placed by offsets from the display's position and started together on the first update
/// after each activation.
template <class P>
class CompletionDisplay : public zorvan_stages_common::Widget {
 public:
  template <class T>
  using Cell = std::shared_ptr<EntityCell<T>>;

  CompletionDisplay()
      : panel(make<typename P::Panel>(10.0)),
        icon(make<typename P::Icon>(60.0)),
        difference_number(make<typename P::DiffNum>(70.0)),
        completion_number(make<typename P::Num>(80.0)),
        star(make<typename P::Star>(90.0)),
        gauge(make<typename P::Gauge>(90.0)) {}

  Cell<typename P::Panel> panel;
  Cell<typename P::Icon> icon;
  Cell<typename P::DiffNum> difference_number;
  Cell<typename P::Num> completion_number;
  Cell<typename P::Star> star;
  Cell<typename P::Gauge> gauge;
  PointF position;
  bool start_pending = true;

  void set_position(float x, float y) {
    check();
    position = {x, y};
  }

 protected:
  template <class T>
  Cell<T> make(double draw_order) {
    auto cell = zorvan_core::entity_system::make_entity<T>();
    base_.add_child(EntityChild::new_(cell, 0.0, draw_order, true));
    return cell;
  }
  template <class T>
  void place(const Cell<T>& part, float dx, float dy) {
    auto p = part->lock_typed();
    p->position = position;
    p->offset = {dx, dy};
  }
  /// Whether none of the parts is animating (each locked in turn, in the order given).
  template <class... T>
  static bool none_animating(const Cell<T>&... parts) {
    return (!parts->lock_typed()->is_animating() && ...);
  }
  /// Skips every part's animation, in the order given.
  template <class... T>
  static void skip_all(const Cell<T>&... parts) {
    (static_cast<void>(parts->lock_typed()->skip_animation()), ...);
  }
};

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

/// Where the two pieces of a number go: the integer part (head) and the fraction (tail).
struct NumberPieces {
  vxk::math::Matrix4x4 head;
  vxk::math::Matrix4x4 tail;
};
/// Draws a number in two pieces with `digits` at `opacity` (clamped to 0..1): `integer` and `fraction` where
/// `place`, given the sizes of the two texts (head, tail), puts them.
void draw_split_number(vxk::graphics::SpriteText& digits, const std::string& integer, const std::string& fraction,
                       float opacity,
                       const std::function<NumberPieces(vxk::graphics::SizeF, vxk::graphics::SizeF)>& place,
                       const AppContext& context, const vxk::graphics::RenderTargetTexture2D& target,
                       const std::optional<Camera>& camera);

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
