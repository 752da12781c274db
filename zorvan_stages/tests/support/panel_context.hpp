#pragma once
// A context for the play screen's panels without a display: the default configuration, the play information
// on an audio system with SDL's dummy driver, an animation system on a clock the test sets, a play clock set
// by hand and the panels' render target size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>

namespace zorvan_stages::test {

/// A play clock that reads what the test last set.
class HandTimer final : public vxk::timer::Timer {
 public:
  double now = 0.0;
  double elapsed() override { return now; }
  void pause() override {}
  void resume() override {}
  void reset() override { now = 0.0; }
  void reset_to(double seconds) override { now = seconds; }
};

class PanelContext {
 public:
  PanelContext() {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto audio = vxk::audio::AudioSystem::create();
    EXPECT_TRUE(audio.has_value());
    audio_ = audio ? *audio : nullptr;
    context.audio_system = audio_;
    context.locale_name = "en-US";
    context.config =
        std::make_shared<vxk::RwLockEx<zorvan_core::app_context::Config>>(zorvan_core::app_context::Config::default_());
    context.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::PlayInfo>>(audio_);
    auto animation = zorvan_core::animation::AnimationSystem::new_([clock = clock] { return *clock; });
    EXPECT_TRUE(animation.has_value());
    context.animation_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>(std::move(*animation));
    context.system_timer = timer;
    context.audio_timer = timer;
    target->size = {1920.0f, 1080.0f};
  }
  ~PanelContext() {
    context.animation_system->write()->dispose();
    if (audio_) audio_->dispose();
  }
  PanelContext(const PanelContext&) = delete;
  PanelContext& operator=(const PanelContext&) = delete;

  /// Moves the animation clock and advances every storyboard to it.
  void animate_to(double seconds) {
    *clock = seconds;
    EXPECT_TRUE(context.animation_system->read()->update().has_value());
  }

  zorvan_core::app_context::AppContext context;
  std::shared_ptr<double> clock = std::make_shared<double>(100.0);
  std::shared_ptr<HandTimer> timer = std::make_shared<HandTimer>();
  std::shared_ptr<vxk::graphics::RenderTargetTexture2D> target =
      std::make_shared<vxk::graphics::RenderTargetTexture2D>();

 private:
  std::shared_ptr<vxk::audio::AudioSystem> audio_;
};

}  // namespace zorvan_stages::test
