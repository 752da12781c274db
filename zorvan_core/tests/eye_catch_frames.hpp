#pragma once
// A test context whose animation system runs on a clock the test sets: `at(t)` moves the clock to t seconds
// after the start and runs the animation manager's update, as the frame loop does before the transitions'.
#include <gtest/gtest.h>

#include <memory>

#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "animation/animation_system.hpp"
#include "app_context/app_context.hpp"

namespace zorvan_core::test {

class Frames {
 public:
  static constexpr double kStart = 100.0;

  Frames() : now_(std::make_shared<double>(kStart)) {
    auto system = animation::AnimationSystem::new_([now = now_] { return *now; });
    EXPECT_TRUE(system.has_value());
    context.animation_system = std::make_shared<vxk::RwLockEx<animation::AnimationSystem>>(std::move(*system));
  }

  void at(double t) {
    *now_ = kStart + t;
    EXPECT_TRUE(context.animation_system->read()->update().has_value());
  }

  /// A render target that only carries its size (for the starts that lay out by it).
  static std::shared_ptr<vxk::graphics::RenderTargetTexture2D> sized_target(float w, float h) {
    auto target = std::make_shared<vxk::graphics::RenderTargetTexture2D>();
    target->size = {w, h};
    return target;
  }

  app_context::AppContext context;

 private:
  std::shared_ptr<double> now_;
};

}  // namespace zorvan_core::test
