/*
 * Loads a locale-dependent card picture and animates it with five variables that share one
 * storyboard. Activation fetches the picture and clears any earlier animation, start builds and
 * schedules the tracks, and draw samples them through frame_values; until a start succeeds, draw
 * returns without drawing. Segment lengths are divided by the speed, so at speed 1 the run takes
 * 1.0 + 0.25 + 3.5 + 0.5 = 5.25 s.
 */
#include "stage08_result/completion_rate_update/icon_entity.hpp"

#include <cmath>

#include <vxk/src/graphics/graphics_system.hpp>

namespace zorvan_stages::stage08_result::completion_rate_update {

std::string_view IconEntity::card_for(std::string_view locale) { return locale == "ja-JP" ? kCardJa : kCardEn; }

void IconEntity::release() {
  texture_.reset();
  storyboard_.reset();
  angle_.reset();
  pulse_.reset();
  opacity_.reset();
  offset_x_.reset();
  offset_y_.reset();
}

vxk::Result<void> IconEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  release();
  texture_ = zorvan_stages_common::load_texture(context, card_for(context.locale_name));
  reset_animation();
  return {};
}

vxk::Result<void> IconEntity::deactivate(AppContext&) {
  check();
  release();
  return {};
}

void IconEntity::dispose() {
  check();
  release();
  dispose_children_and_finish();
}

vxk::Result<void> IconEntity::start(const AnimationSystem& animation) {
  check();
  const double k = speed();
  StoryboardBuilder sb(animation);
  auto angle = sb.variable(0.0);
  auto pulse = sb.variable(1.5);
  auto opacity = sb.variable(0.0);
  // The glide begins wherever offset stands now; frame_values writes to the same field, so a later
  // start continues from the last sampled place.
  auto offset_x = sb.variable(static_cast<double>(offset.x));
  auto offset_y = sb.variable(static_cast<double>(offset.y));
  for (const auto* v : {&angle, &pulse, &opacity, &offset_x, &offset_y}) {
    if (auto r = sb.constant(*v, 1.0 / k); !r) return r;  // A
  }
  // The angle makes one full turn, but only |cos| of it is used: it goes 1, 0, 1, 0, 1, so the
  // card touches its natural size twice on the way instead of rotating.
  if (auto r = sb.linear(angle, 0.25 / k, 6.283185307179586); !r) return r;  // B
  if (auto r = sb.accelerate_decelerate(pulse, 0.25 / k, 0.4, 0.1, 0.9); !r) return r;
  if (auto r = sb.linear(opacity, 0.25 / k, 1.0); !r) return r;
  if (auto r = sb.constant(offset_x, 0.25 / k); !r) return r;
  if (auto r = sb.constant(offset_y, 0.25 / k); !r) return r;
  for (const auto* v : {&angle, &pulse, &opacity, &offset_x, &offset_y}) {
    if (auto r = sb.constant(*v, 3.5 / k); !r) return r;  // C
  }
  if (auto r = sb.constant(angle, 0.5 / k); !r) return r;  // D
  // With the angle resting at a full turn, |cos| is 1, so the size factor falls from 0.4 + 1 = 1.4
  // to 0 + 1 = 1.
  if (auto r = sb.linear(pulse, 0.5 / k, 0.0); !r) return r;
  if (auto r = sb.constant(opacity, 0.5 / k); !r) return r;
  if (auto r = sb.accelerate_decelerate(offset_x, 0.5 / k, 11.0, 0.9, 0.1); !r) return r;
  if (auto r = sb.accelerate_decelerate(offset_y, 0.5 / k, -49.0, 0.9, 0.1); !r) return r;
  auto scheduled = sb.schedule();
  if (!scheduled) return std::unexpected(std::move(scheduled.error()));
  // Members change only after scheduling has succeeded; a failed start leaves the previous
  // variables in place.
  started(std::move(*scheduled));
  angle_ = std::move(angle);
  pulse_ = std::move(pulse);
  opacity_ = std::move(opacity);
  offset_x_ = std::move(offset_x);
  offset_y_ = std::move(offset_y);
  return {};
}

std::optional<std::pair<float, float>> IconEntity::frame_values() {
  if (!storyboard_ || !angle_ || !pulse_ || !opacity_ || !offset_x_ || !offset_y_) return std::nullopt;
  offset = {static_cast<float>(offset_x_->get_value()), static_cast<float>(offset_y_->get_value())};
  const double c = std::abs(std::cos(angle_->get_value()));
  const float s = static_cast<float>(c * pulse_->get_value() + 1.0);
  return std::pair{s, static_cast<float>(opacity_->get_value())};
}

vxk::Result<void> IconEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                   const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_) return {};
  const auto v = frame_values();
  if (!v) return {};
  const auto [s, opacity] = *v;
  const SizeF size = texture_->size;
  const SizeF t = target->size;
  const float cx = position.x + offset.x + size.width * 0.5f;
  const float cy = position.y + offset.y + size.height * 0.5f;
  texture_->opacity = opacity;
  // Position y grows downwards but the transform's y grows upwards from the target's centre, hence
  // the swapped subtraction: at height 1080, cy = 140 gives 540 - 140 = 400.
  texture_->transform.value = zorvan_stages_common::scale_translate(s, s, cx - t.width * 0.5f, t.height * 0.5f - cy);
  static_cast<void>(texture_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate_update
