/*
 * Shows a picture turned by a step that a looping counter takes from the given clock. Activation
 * loads the picture and starts a new counter; each draw reads the step and builds the matrix from
 * it. A placement, once set, stays through deactivation and a new activation.
 */
#include "loading_spinner_entity.hpp"

#include <cmath>
#include <numbers>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>

namespace zorvan_stages_common {

// The counter is built from the member, as the parameter has been moved from; this relies on
// clock_ being declared before step_counter_. The counter stands stopped until activation replaces
// it.
LoadingSpinnerEntity::LoadingSpinnerEntity(vxk::timer::TimeSource clock)
    : clock_(std::move(clock)), step_counter_(vxk::timer::Counter::new_stopped(clock_)) {}

vxk::Result<void> LoadingSpinnerEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  spinner_image_ = load_texture(context, kPicture);
  step_counter_ = vxk::timer::Counter(0, 8, vxk::Duration::from_millis(100), clock_);
  return {};
}

vxk::Result<void> LoadingSpinnerEntity::deactivate(AppContext&) {
  check();
  spinner_image_.reset();
  return {};
}

Matrix4x4 LoadingSpinnerEntity::rotation_for_step(std::int32_t v) {
  // Step 0 gives no turn and step 8 gives -320 degrees, so the wrap back to 0 is one more turn of
  // 40 degrees and shows no jump.
  const float theta = -2.0f * std::numbers::pi_v<float> * static_cast<float>(v) / 9.0f;
  return Matrix4x4::rotation_z(theta);
}

vxk::Result<void> LoadingSpinnerEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                             const std::optional<Camera>& camera) {
  check();
  draw_marker("loading_spinner", "start");
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (spinner_image_) {
    spinner_image_->transform.value = rotation_for_step(step_counter_.loop_value());
    if (placement_) {
      // The move comes last: the turn is about the origin, so a picture moved first would swing
      // round the target's centre.
      spinner_image_->transform.value = Matrix4x4::scaling(placement_->scale, placement_->scale, 1.0f) *
                                        spinner_image_->transform.value *
                                        centred_at(placement_->x, placement_->y, target->size);
    }
    static_cast<void>(spinner_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  draw_marker("loading_spinner", "end");
  return {};
}

void LoadingSpinnerEntity::dispose() {
  check();
  spinner_image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
