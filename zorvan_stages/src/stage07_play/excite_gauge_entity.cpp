/*
 * Keeps two values for one bar: the shared target in gauge_value and the animated variable that
 * drawing reads. Activation creates the variable and loads the picture and its cells, then refresh
 * copies the play result's gauge into the target. update schedules a new storyboard when the
 * target differs from where the variable is heading, and draw turns the variable's current value
 * into a single batch entry. update needs an earlier activate and panics without the variable,
 * which deactivate and dispose release.
 */
#include "stage07_play/excite_gauge_entity.hpp"

#include <algorithm>
#include <cmath>

#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/utils/utils.hpp>

#include "stage07_play/panel_form.hpp"

namespace zorvan_stages::stage07_play {

using namespace panel_form;

// NaN is tested first because std::clamp would hand it through, both of its comparisons being
// false. A stored NaN would also never compare equal to the final value in update. For example,
// 1.3 is stored as 1.0 and -0.2 as 0.0.
void ExciteGaugeEntity::set_value(double value) {
  check();
  *gauge_value->write() = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

vxk::Result<void> ExciteGaugeEntity::refresh(AppContext& context) {
  require_active();
  double gauge = 0.0;
  {
    const auto play_info = context.play_info->read();
    gauge = static_cast<double>(play_info->play_result.read()->excite_gauge);
  }
  set_value(gauge);
  return {};
}

std::string_view ExciteGaugeEntity::sprite_of(double shown) {
  if (shown >= 1.0) return "MaxGauge";
  if (shown < 0.25) return "DangerGauge";
  return "NormalGauge";
}

TextureDrawParam ExciteGaugeEntity::bar(const RectangleMap& sprites, double shown, SizeF target) {
  const double v = std::max(shown, 0.0);
  const RectF& sprite = sprites.get(sprite_of(v));
  // With v = 0.5 the length is 0.5 * 556 = 278 and the centre 647 + 139 = 786, so the left edge
  // stays at 647 and only the right one moves. Adding and subtracting kLeft rounds the length as
  // the difference of the two edges.
  const float len = (static_cast<float>(std::min(v, 1.0)) * kFullLength + kLeft) - kLeft;
  return sprite_entry(sprite, kLeft + len / 2.0f, kCentreY, len / sprite.width(), 35.0f / sprite.height(), target);
}

std::optional<double> ExciteGaugeEntity::displayed_value() const {
  if (!displayed_value_) return std::nullopt;
  return displayed_value_->get_value();
}

vxk::Result<void> ExciteGaugeEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  *gauge_value->write() = 0.0;
  const auto animation = context.animation_system->read();
  auto image = load_picture(context, kImage);
  if (image) {
    auto sampler = zorvan_core::utils::Utils::create_sample_state_for_scaled_image(context.graphics_system);
    if (!sampler) return vxk::fail(sampler.error());
    image->sampler_state = std::move(*sampler);
  }
  image_ = std::move(image);
  sprites_ = load_rectangles(kMap);
  // Starts at 0, so a gauge already present in the play result makes the bar grow from empty at
  // the first update.
  displayed_value_ = animation->manager()->create_animation_variable(0.0);
  storyboard_ = animation->manager()->create_storyboard();
  return refresh(context);
}

vxk::Result<void> ExciteGaugeEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  sprites_.reset();
  displayed_value_.reset();
  storyboard_.reset();
  return {};
}

vxk::Result<void> ExciteGaugeEntity::update(AppContext& context, RenderTargetWeak) {
  check();
  const double g = *gauge_value->read();
  if (!displayed_value_) vxk::panic("バグ: 表示値の変数がないぞ！");
  // Compared with where the bar is heading, not where it is: an unchanged target schedules nothing.
  if (g == displayed_value_->get_final_value()) return {};
  const auto animation = context.animation_system->read();
  const auto& library = *animation->transition_library();
  auto storyboard = animation->manager()->create_storyboard();
  auto linear = library.create_linear_transition(0.4, g);
  if (!linear) return vxk::fail(linear.error());
  auto first = library.create_reversal_transition(0.2);
  if (!first) return vxk::fail(first.error());
  auto second = library.create_reversal_transition(0.2);
  if (!second) return vxk::fail(second.error());
  // The order matters: the linear run to the target comes first, then the two reversals, 0.4 + 0.2
  // + 0.2 = 0.8 s in all.
  for (const auto* t : {&*linear, &*first, &*second}) {
    if (auto r = storyboard->add_transition(displayed_value_, *t); !r) return r;
  }
  auto now = animation->timer()->get_time();
  if (!now) return vxk::fail(now.error());
  if (auto r = storyboard->schedule(*now); !r) return r;
  // Replaced only once scheduling has succeeded; an error return above keeps the previous
  // storyboard.
  storyboard_ = std::move(storyboard);
  return {};
}

vxk::Result<void> ExciteGaugeEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  draw_marker("excite_gauge", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (image_ && sprites_) {
    if (!displayed_value_) vxk::panic("バグ: 表示値の変数がないぞ！");
    const TextureDrawParam entry = bar(*sprites_, displayed_value_->get_value(), target->size);
    image_->transform.value = Matrix4x4::identity();
    static_cast<void>(image_->draw_batch({&entry, 1}, *context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker("excite_gauge", "end");
  return {};
}

void ExciteGaugeEntity::dispose() {
  check();
  image_.reset();
  sprites_.reset();
  displayed_value_.reset();
  storyboard_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
