/*
 * Draws a slowly swinging ring with two speaker images over it. Activation loads the images,
 * builds a storyboard of holds and swings for one angle variable and schedules it. Each draw
 * schedules the storyboard again when it has become Ready, then turns the variable's current value
 * into the ring's transform. While swing_ is empty, before activation or after deactivation,
 * nothing is drawn, the speakers included.
 */
#include "preview_back_entity.hpp"

#include <cmath>
#include <numbers>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>

namespace zorvan_stages::select_song {

// A higher animation speed shortens the steps: at speed 2 a step of 10 s takes 5 s.
double PreviewBackEntity::scaled_duration(double seconds) const {
  check();
  return seconds / static_cast<double>(base_.animation_speed);
}

vxk::Result<void> PreviewBackEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  const auto animation = context.animation_system->read();
  ring_image_ = load_texture(context, "select/ring.png");
  right_speakers_image_ = load_texture(context, "select/speakers_right.png");
  left_speakers_image_ = load_texture(context, "select/speakers_left.png");
  constexpr double kPi = std::numbers::pi;
  // One part of the ring's movement: a swing ends at value, an angle in radians, while a hold
  // keeps the current angle and ignores value.
  struct Step {
    bool swing;
    double seconds;
    double value;
  };
  // Takes 42 s at speed 1. The ring goes to 11.25 degrees, back to 0, to -5.625, straight on to
  // -22.5 and back to 0. As it starts and ends at 0, the repeat shows no jump; keep that when
  // changing steps.
  constexpr Step kSteps[] = {{false, 3, 0},        {true, 5, kPi / 16}, {false, 3, 0}, {true, 5, 0}, {false, 3, 0},
                             {true, 5, -kPi / 32}, {true, 5, -kPi / 8}, {false, 3, 0}, {true, 10, 0}};
  Swing swing{animation->manager()->create_storyboard(), animation->manager()->create_animation_variable(0.0)};
  const auto& library = *animation->transition_library();
  for (const Step& step : kSteps) {
    auto transition = step.swing ? library.create_accelerate_decelerate_transition(scaled_duration(step.seconds),
                                                                                   step.value, 0.1, 0.9)
                                 : library.create_constant_transition(scaled_duration(step.seconds));
    if (!transition) return std::unexpected(transition.error());
    if (auto added = swing.storyboard->add_transition(swing.variable, *transition); !added) return added;
  }
  const auto now = animation->timer()->get_time();
  if (!now) return std::unexpected(now.error());
  if (auto scheduled = swing.storyboard->schedule(*now); !scheduled) return scheduled;
  // Stored only after every step and the scheduling have succeeded. An earlier error return leaves
  // swing_ as it was, so draw never meets a half-built storyboard.
  swing_ = std::move(swing);
  return {};
}

vxk::Result<void> PreviewBackEntity::deactivate(AppContext&) {
  check();
  ring_image_.reset();
  right_speakers_image_.reset();
  left_speakers_image_.reset();
  swing_.reset();
  return {};
}

// Rotation by a, then a shift that puts the ring's centre at pixel (730, 286). The shift stands in
// the last row, as for row vectors; on a 1920 x 1080 target it is (-230, 254), with y up.
Matrix4x4 PreviewBackEntity::ring_world(float a, SizeF target) {
  Matrix4x4 m = Matrix4x4::identity();
  m.at(0, 0) = std::cos(a);
  m.at(0, 1) = std::sin(a);
  m.at(1, 0) = -std::sin(a);
  m.at(1, 1) = std::cos(a);
  m.at(3, 0) = 730.0f - target.width / 2.0f;
  m.at(3, 1) = target.height / 2.0f - 286.0f;
  return m;
}

std::optional<double> PreviewBackEntity::angle() const {
  if (!swing_) return std::nullopt;
  return swing_->variable->get_value();
}

vxk::Result<void> PreviewBackEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!swing_) return {};
  const auto animation = context.animation_system->read();
  const auto status = swing_->storyboard->get_status();
  if (!status) return std::unexpected(status.error());
  // Ready means the storyboard is not scheduled or playing, as after a full run, so scheduling it
  // here makes the swing repeat. A failure ends the draw before any image is drawn.
  if (*status == vxk::animation::StoryboardStatus::Ready) {
    const auto now = animation->timer()->get_time();
    if (!now) return std::unexpected(now.error());
    if (auto scheduled = swing_->storyboard->schedule(*now); !scheduled) return scheduled;
  }
  auto& g = *context.graphics_system;
  const SizeF size = target->size;
  if (ring_image_) {
    ring_image_->transform.value = ring_world(static_cast<float>(swing_->variable->get_value()), size);
    static_cast<void>(ring_image_->draw(g, target.get(), camera_of(camera)));
  }
  if (right_speakers_image_) {
    right_speakers_image_->transform.value =
        at_top_left(912.0f, 43.0f, right_speakers_image_->size.width, right_speakers_image_->size.height, size);
    static_cast<void>(right_speakers_image_->draw(g, target.get(), camera_of(camera)));
  }
  if (left_speakers_image_) {
    left_speakers_image_->transform.value =
        at_top_left(356.0f, 257.0f, left_speakers_image_->size.width, left_speakers_image_->size.height, size);
    static_cast<void>(left_speakers_image_->draw(g, target.get(), camera_of(camera)));
  }
  return {};
}

void PreviewBackEntity::dispose() {
  check();
  ring_image_.reset();
  right_speakers_image_.reset();
  left_speakers_image_.reset();
  swing_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::select_song
