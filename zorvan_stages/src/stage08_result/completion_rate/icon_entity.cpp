/*
 * Shows the label card for the current locale and makes it appear with a squash and stretch about
 * its centre. Activation loads the card and clears the scales, start builds the storyboard and
 * publishes new ones, and draw needs the card and both scales. There is no fade: the card stays
 * hidden during the wait because its vertical scale is 0.
 */
#include "stage08_result/completion_rate/icon_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages::stage08_result::completion_rate {

using zorvan_stages_common::camera_of;

void IconEntity::release() {
  scale_x.reset();
  scale_y.reset();
  storyboard_.reset();
}

vxk::Result<void> IconEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  image.reset();
  // The locale is read only here, so a change of language shows after the next activation.
  image = zorvan_stages_common::load_texture(context, assets::card_for_locale(context.locale_name));
  release();
  animation_finished_ = true;
  return {};
}

vxk::Result<void> IconEntity::deactivate(AppContext&) {
  check();
  image.reset();
  release();
  return {};
}

void IconEntity::dispose() {
  check();
  image.reset();
  release();
  dispose_children_and_finish();
}

vxk::Result<void> IconEntity::start(const AnimationSystem& animation) {
  check();
  // The one-second wait is fixed; the squash and stretch counts frames of the speed factor.
  Timeline timeline(animation, 1.0);
  const auto new_x = timeline.variable(2.0);
  const auto new_y = timeline.variable(0.0);
  // frames already divides by this factor, which is why the timeline above runs at 1.0; giving it
  // the factor too would divide these times twice and shorten the wait as well.
  const double k = speed();
  if (auto r = timeline.hold({&new_x, &new_y}, 1.0); !r) return r;
  // The two scales move in opposite directions, x 2.0, 0.9, 1.1, 1.0 against y 0.0, 1.1, 0.9, 1.0.
  // The 5 + 5 + 2 frames last about 0.2 seconds at speed 1.
  if (auto r = timeline.linear(new_x, frames(5, k), 0.9); !r) return r;
  if (auto r = timeline.linear(new_y, frames(5, k), 1.1); !r) return r;
  if (auto r = timeline.linear(new_x, frames(5, k), 1.1); !r) return r;
  if (auto r = timeline.linear(new_y, frames(5, k), 0.9); !r) return r;
  if (auto r = timeline.linear(new_x, frames(2, k), 1.0); !r) return r;
  if (auto r = timeline.linear(new_y, frames(2, k), 1.0); !r) return r;
  if (auto r = timeline.schedule_now(); !r) return r;
  started(timeline.storyboard());
  scale_x = new_x;
  scale_y = new_y;
  return {};
}

// Half the unscaled size is added, so the centre stays put while the card deforms: a 200 × 80 card
// is centred on (x0 + 100, y0 + 40) at any scale.
vxk::math::Matrix4x4 IconEntity::transform(vxk::graphics::SizeF size, float sx, float sy,
                                           vxk::graphics::SizeF target) const {
  return centred(position.x + offset.x + size.width / 2.0f, position.y + offset.y + size.height / 2.0f, sx, sy, target);
}

vxk::Result<void> IconEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                   const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!image || !scale_x || !scale_y) return {};
  image->transform.value = transform(image->size, static_cast<float>(value_or(scale_x, 1.0)),
                                     static_cast<float>(value_or(scale_y, 1.0)), target->size);
  static_cast<void>(image->draw(*context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

}  // namespace zorvan_stages::stage08_result::completion_rate
