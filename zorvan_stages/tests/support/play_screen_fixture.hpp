#pragma once
// Play-screen entities without a display: a context with the default configuration, the play information
// over an audio system on SDL's dummy driver, an animation system and entity counters on clocks the test
// moves by hand, a sized render target, and a chart of chosen chips. Pictures are not made (no graphics
// system); the rectangle maps are the built-in ones, so the entities' frame layouts can be checked as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zscformat/src/score/score.hpp>

#include <zorvan_stages/src/stage07_play/play_screen_entity.hpp>

namespace zorvan_stages::test {

using zorvan_core::app_context::AppContext;
using zorvan_core::app_context::Config;
using zscformat::score::Chip;
using zscformat::score::ChipKind;
using zscformat::score::ZscfScore;

/// One audio system on SDL's dummy driver for the whole test process (the play information needs one).
inline std::shared_ptr<vxk::audio::AudioSystem> screen_audio() {
  static std::shared_ptr<vxk::audio::AudioSystem> audio = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto created = vxk::audio::AudioSystem::create();
    if (!created) ADD_FAILURE() << created.error().to_string();
    return created ? *created : nullptr;
  }();
  return audio;
}

/// A centre and scale read back from a sprite's matrix (no rotation) on a 1920 × 1080 target.
struct Placed {
  float x, y, sx, sy;
};
inline Placed placed(const vxk::math::Matrix4x4& m) {
  return {m.at(3, 0) + 960.0f, 540.0f - m.at(3, 1), m.at(0, 0), m.at(1, 1)};
}

class PlayScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Config::default_();
    c.TimerType = zorvan_core::stored::config::TimerType::System;
    c.PlayMode = zorvan_core::stored::config::PlayMode::Drummers;
    context.config = std::make_shared<vxk::RwLockEx<Config>>(std::move(c));
    audio = screen_audio();
    ASSERT_TRUE(audio);
    context.audio_system = audio;
    context.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::PlayInfo>>(audio);
    auto animation = zorvan_core::animation::AnimationSystem::new_([now = animation_now] { return *now; });
    ASSERT_TRUE(animation.has_value());
    context.animation_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>(std::move(*animation));
    context.system_timer = std::make_shared<vxk::timer::SystemTimer>([now = clock_now] { return *now; });
    context.audio_timer = context.system_timer;
    target->size = {1920.0f, 1080.0f};
  }

  /// The entity's counters run on the test's clock; then the entity tree activates it.
  template <class T>
  void activate(const std::shared_ptr<zorvan_core::entity_system::EntityCell<T>>& cell) {
    cell->lock_typed()->counter_clock = [now = clock_now] { return *now; };
    zorvan_core::entity_system::EntitySystem::activate(context, *cell, target);
  }

  /// Moves the entities' counters and the animations on by `ms`, then brings the animations up to date.
  void advance_ms(double ms) {
    *clock_now += ms / 1000.0;
    *animation_now += ms / 1000.0;
    ASSERT_TRUE(context.animation_system->read()->update().has_value());
  }

  Chip& add_chip(ChipKind kind, double time, std::int32_t volume = 7, std::int32_t bar = 0) {
    Chip chip;
    chip.kind = kind;
    chip.time = time;
    chip.volume = volume;
    chip.bar = bar;
    chips.push_back(chip);
    return chips.back();
  }
  /// Makes `chips` the current chart, every chip shown as the configuration says, first-visible index 0.
  void load_chart() {
    auto chart = std::make_shared<vxk::RwLockEx<ZscfScore>>();
    chart->write()->chips = chips;
    const auto c = context.config->read();
    auto info = context.play_info->write();
    info->zscf_score = chart;
    info->current_score = zorvan_core::song_and_score::WeakScore(score);
    auto states = info->chip_play_states.write();
    states->clear();
    for (const auto& chip : chips) {
      states->emplace(chip.id, zorvan_core::play_info::ChipPlayState::new_(*c, static_cast<std::int32_t>(chip.kind)));
    }
    *info->first_chip_index.write() = 0;
  }
  void edit_config(const std::function<void(Config&)>& edit) {
    auto c = context.config->write();
    edit(*c);
  }

  AppContext context;
  std::shared_ptr<vxk::audio::AudioSystem> audio;
  std::shared_ptr<double> clock_now = std::make_shared<double>(100.0);
  std::shared_ptr<double> animation_now = std::make_shared<double>(10.0);
  std::shared_ptr<vxk::graphics::RenderTargetTexture2D> target =
      std::make_shared<vxk::graphics::RenderTargetTexture2D>();
  std::vector<Chip> chips;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score =
      std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
};

}  // namespace zorvan_stages::test
