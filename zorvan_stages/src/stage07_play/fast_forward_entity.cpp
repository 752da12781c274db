/*
 * Shows a short mark driven by one of two counters. show_forward and show_backward each start one
 * counter and clear the other, so at most one runs. layout turns the running counter into two
 * matrices with opacities, and draw applies them in turn to the one picture.
 */
#include "stage07_play/fast_forward_entity.hpp"

#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>

namespace zorvan_stages::stage07_play {

namespace {
/// The f32 sine of π: a backward mark is the forward one turned by exactly this rotation.
constexpr float kSinPi = -8.742278e-8f;
}  // namespace

FastForwardEntity::FastForwardEntity() = default;

vxk::Result<void> FastForwardEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  image_ = load_picture(context, kImage);
  return {};
}

vxk::Result<void> FastForwardEntity::deactivate(AppContext&) {
  check();
  image_.reset();
  return {};
}

void FastForwardEntity::show_forward() {
  check();
  // A call while a mark is still running replaces its counter, so the movement begins again from
  // 0.
  forward_counter_ = new_counter(0, 30, 10);
  backward_counter_.reset();
}

void FastForwardEntity::show_backward() {
  check();
  forward_counter_.reset();
  backward_counter_ = new_counter(0, 30, 10);
}

std::vector<FastForwardEntity::MarkDraw> FastForwardEntity::layout() {
  const auto progress = [](std::optional<Counter>& counter) -> std::optional<float> {
    if (!counter) return std::nullopt;
    if (!counter->is_counting()) {
      counter.reset();
      return std::nullopt;
    }
    return static_cast<float>(counter->value()) / 30.0f;
  };
  const auto forward = progress(forward_counter_);
  const auto backward = progress(backward_counter_);
  std::vector<MarkDraw> draws;
  const auto mark = [&](float p, bool down) {
    // Two copies per mark: one grows while fading slowly, the other keeps its size and fades
    // fully. At p = 0.5 they have scale 2.5 with opacity 0.875, and scale 2 with opacity 0.5; both
    // are shifted by 10.
    for (const auto& [k, opacity] : {std::pair{2.0f + p, 1.0f - p / 4.0f}, std::pair{2.0f, 1.0f - p}}) {
      Matrix4x4 m = Matrix4x4::identity();
      // A half turn combined with the scale k: the diagonal becomes -k, and the sine terms stay
      // tiny but not exactly 0.
      if (down) {
        const float e = -kSinPi * k;
        m.at(0, 0) = -k;
        m.at(0, 1) = -e;
        m.at(1, 0) = e;
        m.at(1, 1) = -k;
      } else {
        m.at(0, 0) = k;
        m.at(1, 1) = k;
      }
      m.at(3, 1) = down ? -20.0f * p : 20.0f * p;
      draws.push_back({m, opacity});
    }
  };
  if (forward) {
    mark(*forward, false);
  } else if (backward) {
    mark(*backward, true);
  }
  return draws;
}

vxk::Result<void> FastForwardEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                          const std::optional<Camera>& camera) {
  check();
  const DrawEvent event(kEventName);
  const auto target = upgrade_target(render_target);
  // Runs before the picture check, so a finished counter is cleared even when there is nothing to
  // draw with.
  const auto draws = layout();
  if (!image_ || !context.graphics_system) return {};
  for (const MarkDraw& d : draws) {
    image_->transform.value = d.world;
    image_->opacity = d.opacity;
    static_cast<void>(image_->draw(*context.graphics_system, target.get(), zorvan_stages_common::camera_of(camera)));
  }
  return {};
}

void FastForwardEntity::dispose() {
  check();
  image_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage07_play
