/*
 * Loads and releases the atlas behind the atlas-drawn parts, and supplies the helpers that place
 * quads, format and split rates, draw a number in two pieces and build storyboard segments.
 * Activation leaves a part without animation variables, so its start has to come afterwards.
 * Positions come in as target pixels with y pointing down; boxed turns a corner into a centre, and
 * centred turns that into an offset from the target's middle with y pointing up.
 */
#include "stage08_result/completion_part.hpp"

#include <algorithm>
#include <cstdio>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_stages::stage08_result {

// Returns success without looking at what the loaders gave, so drawing code has to test both
// optionals, as GaugeEntity::draw does.
vxk::Result<void> AtlasPart::activate(AppContext& context, RenderTargetWeak) {
  check();
  texture.reset();
  texture = zorvan_stages_common::load_texture(context, assets::kAtlas);
  rectangle_map.reset();
  rectangle_map = zorvan_stages_common::load_map(assets::kAtlasMap);
  drop_variables();
  reset_animation();
  return {};
}

vxk::Result<void> AtlasPart::deactivate(AppContext&) {
  check();
  release();
  return {};
}

void AtlasPart::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

void AtlasPart::release() {
  texture.reset();
  rectangle_map.reset();
  storyboard_.reset();
  drop_variables();
}

// Both sizes are needed before either piece can be placed, yet digits holds one text at a time.
// The fraction is measured first so that the integer text is already set for the first draw; the
// fraction is then set again for the second.
void draw_split_number(vxk::graphics::SpriteText& digits, const std::string& integer, const std::string& fraction,
                       float opacity,
                       const std::function<NumberPieces(vxk::graphics::SizeF, vxk::graphics::SizeF)>& place,
                       const AppContext& context, const vxk::graphics::RenderTargetTexture2D& target,
                       const std::optional<Camera>& camera) {
  digits.opacity = std::clamp(opacity, 0.0f, 1.0f);
  digits.set_text(std::string_view(fraction));
  const vxk::graphics::SizeF tail{digits.width(), digits.height()};
  digits.set_text(std::string_view(integer));
  const vxk::graphics::SizeF head{digits.width(), digits.height()};
  const NumberPieces placed = place(head, tail);
  digits.transform.value = placed.head;
  static_cast<void>(digits.draw(*context.graphics_system, &target, zorvan_stages_common::camera_of(camera)));
  digits.set_text(std::string_view(fraction));
  digits.transform.value = placed.tail;
  static_cast<void>(digits.draw(*context.graphics_system, &target, zorvan_stages_common::camera_of(camera)));
}

// On a 1280 × 720 target the point (640, 360) gives a translation of (0, 0), and (0, 0) gives
// (-640, 360).
vxk::math::Matrix4x4 centred(float cx, float cy, float sx, float sy, vxk::graphics::SizeF target) {
  return zorvan_stages_common::scale_translate(sx, sy, cx - target.width * 0.5f, target.height * 0.5f - cy);
}

vxk::math::Matrix4x4 boxed(float x, float y, float w, float h, float sx, float sy, vxk::graphics::SizeF target) {
  return centred(x + sx * w * 0.5f, y + sy * h * 0.5f, sx, sy, target);
}

std::string rate_text(double value) {
  // Adding 0.0 turns a negative zero into zero, so nothing shows "-0.00".
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f%%", value + 0.0);
  return text;
}

// The padding of rate_text stays behind the sign: '-' with 3.25 gives "- 3.25%".
std::string signed_rate_text(char sign, double value) {
  std::string text(1, sign);
  text += rate_text(value);
  return text;
}

std::pair<std::string, std::string> split_at(std::string_view text, std::size_t n) {
  // substr throws when its start lies past the end, so n is cut to the length; a shorter text
  // comes back whole with an empty rest.
  if (n > text.size()) n = text.size();
  return {std::string(text.substr(0, n)), std::string(text.substr(n))};
}

std::pair<std::string, std::string> split_after_point(std::string_view text) {
  const auto point = text.find('.');
  if (point == std::string_view::npos) return {std::string(text), {}};
  return split_at(text, point + 1);
}

// A failure returns at once and leaves the transitions already added in the timeline, so the
// caller should not go on to schedule it.
vxk::Result<void> add_segment(Timeline& timeline, std::initializer_list<const VariablePtr*> variables, double seconds,
                              std::initializer_list<Step> steps) {
  if (variables.size() != steps.size()) vxk::panic("バグ: 変数と遷移の数が違うぞ！");
  auto step = steps.begin();
  for (const VariablePtr* variable : variables) {
    const Step& s = *step++;
    vxk::Result<void> added;
    switch (s.kind) {
      case Step::Kind::Hold: added = timeline.constant(*variable, seconds); break;
      case Step::Kind::Linear: added = timeline.linear(*variable, seconds, s.to); break;
      case Step::Kind::Ease: added = timeline.accelerate_decelerate(*variable, seconds, s.to, s.a, s.d); break;
      case Step::Kind::Cubic: added = timeline.cubic(*variable, seconds, s.to, s.a); break;
    }
    if (!added) return added;
  }
  return {};
}

}  // namespace zorvan_stages::stage08_result
