// On a real display (Xvfb), on an animation clock the test sets: the result screen of one play drawn as the
// frame loop draws it (children first activated, a frame of updates, then the tree drawn into a full-size
// target) once the opening animations are over, written as a PNG for a person to look at, with a few
// pixel checks; and the first play of a chart shown as a new best.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include <vxk/core/folder_variables.hpp>
#include <vxk/core/window.hpp>
#include <vxk/graphics/graphics_system.hpp>
#include <vxk/graphics/png_file.hpp>
#include <vxk/graphics/render_target_texture2d.hpp>
#include <vxk/timer/system_timer.hpp>
#include <zorvan_core/entity_system/entity_system.hpp>
#include <zorvan_resources/message_catalog.hpp>

#include "stage08_result/result_stage.hpp"
#include "../../../zorvan_core/tests/support/graphics_window.hpp"

namespace zorvan_stages::stage08_result {
namespace {

using namespace std::chrono_literals;
using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::RenderTargetTexture2D;
using zorvan_core::判定種別;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_test::Graphics;
using zorvan_test::with_graphics_window;

template <class T>
std::shared_ptr<RwLockEx<T>> shared(T value) {
  return std::make_shared<RwLockEx<T>>(std::move(value));
}

/// The context a result screen needs, over the window's graphics, SDL's dummy audio and a set clock.
struct ResultContext {
  ResultContext(const Graphics& graphics, vxk::core::WindowHandle window) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    vxk::FolderVariables::set("AppData", data.string());
    std::filesystem::create_directories(data);
    context.locale_name = "en-US";
    context.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    context.graphics_system = graphics;
    context.config = shared(zorvan_core::app_context::Config::default_());
    context.key_config = shared(zorvan_core::app_context::KeyConfig::default_());
    auto audio = vxk::audio::AudioSystem::create();
    EXPECT_TRUE(audio.has_value());
    context.audio_system = *audio;
    context.play_info = std::make_shared<RwLockEx<zorvan_core::app_context::PlayInfo>>(*audio);
    auto animation = zorvan_core::animation::AnimationSystem::new_([now = now] { return *now; });
    EXPECT_TRUE(animation.has_value());
    context.animation_system = shared(std::move(*animation));
    context.system_timer = std::make_shared<vxk::timer::SystemTimer>();
    auto drums = zorvan_core::drums_input::DrumsInputSystem::new_(context.system_timer, window);
    EXPECT_TRUE(drums.has_value()) << drums.error().to_string();
    context.drums_input_system = std::make_shared<RwLockEx<zorvan_core::drums_input::DrumsInputSystem>>(std::move(*drums));
    context.system_sounds = shared(zorvan_core::sound::SystemSounds::new_(*audio));
    context.drum_sounds = shared(zorvan_core::sound::ZscfDrumSounds(*audio));
    auto eye_catch = zorvan_core::eye_catch::EyeCatchSystem::new_(std::weak_ptr(context.animation_system));
    EXPECT_TRUE(eye_catch.has_value());
    context.eye_catch_system = shared(std::move(*eye_catch));
    context.effekseer_system = shared(zorvan_core::app_context::EffekseerSystem{});
  }
  ~ResultContext() {
    context.drums_input_system->write()->dispose();
    context.audio_system->dispose();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
  std::shared_ptr<double> now = std::make_shared<double>(1000.0);
  std::filesystem::path data =
      std::filesystem::path(::testing::TempDir()) / ("zorvan-result-gui-" + std::to_string(::getpid()));
  zorvan_core::app_context::AppContext context;
};

/// A play of 820 notes: 700 Perfect, 90 Great, 20 Good, 6 Ok, 4 Miss, max combo 512.
std::shared_ptr<RwLockEx<zorvan_core::song_and_score::Score>> give_play(zorvan_core::app_context::AppContext& context) {
  zorvan_core::song_and_score::Score s;
  s.score.Key = 777;
  s.score.ScorePath = "Demo/open_road/extreme.zvn";
  s.score.Title = "Open Road";
  s.score.Artist = "Zorvan Demo Band";
  s.score.Level = 5.4;
  s.label = "EXTREME";
  auto score = shared(std::move(s));
  auto info = context.play_info->write();
  info->current_score = std::weak_ptr(score);
  info->zscf_score = shared(zscformat::score::v007::ZscfScore{});
  auto r = info->play_result.write();
  r->total_notes = 820;
  const std::array<std::uint32_t, 5> counts = {700, 90, 20, 6, 4};
  for (std::size_t i = 0; i < 5; ++i) {
    r->判定別ヒット数[zorvan_core::play_result::kAll判定種別[i]] = counts[i];
    r->ideal_judgement_counts[zorvan_core::play_result::kAll判定種別[i]] = counts[i];
  }
  r->judgement_rates = zorvan_core::play_result::judgement_rates_of(r->判定別ヒット数);
  r->max_combo = 512;
  r->ideal_max_combo = 512;
  r->achievement_rate =
      zorvan_core::play_result::compute_achievement_rate(820, 700, 90, 512, zorvan_core::play_result::AutoPlayFlags{});
  r->rank = zorvan_core::play_result::rank_of(r->achievement_rate);
  r->skill = zorvan_core::play_result::skill_of(5.4, r->achievement_rate);
  r->score = 823456;
  for (std::size_t i = 0; i < 64; ++i) {
    r->current_count_map->write()->cells[i] = static_cast<std::uint8_t>(i % 7 == 3 ? 1 : 2 + i % 5);
    r->ideal_count_map->write()->cells[i] = static_cast<std::uint8_t>(3 + i % 4);
  }
  return score;
}

TEST(ResultScreenGui, TheScreenOfOnePlayAfterItsAnimations) {
  with_graphics_window("result screen test", [](const Graphics& graphics, vxk::core::WindowHandle window) {
    ResultContext rc(graphics, window);
    auto& context = rc.context;
    const auto score = give_play(context);
    auto target = RenderTargetTexture2D::create(*graphics, 1920, 1080);
    ASSERT_TRUE(target.has_value());
    auto stage = make_entity<ResultStage>(std::weak_ptr(context.eye_catch_system));
    ASSERT_TRUE(context.animation_system->read()->update().has_value());
    EntitySystem::activate(context, *stage, *target);
    // The first play of the chart is a new best, recorded and celebrated.
    EXPECT_TRUE(stage->lock_typed()->best_updated());
    EXPECT_TRUE(score->read()->record_current);
    // Frames of 1/60 s until the stage waits (the celebration ends after about 5.4 s), at most 10 s.
    int frames = 0;
    while (stage->lock_typed()->phase() != ResultPhase::Waiting && frames < 600) {
      *rc.now += 1.0 / 60.0;
      ASSERT_TRUE(context.animation_system->read()->update().has_value());
      EntitySystem::update(context, *stage, *target);
      ++frames;
    }
    EXPECT_EQ(stage->lock_typed()->phase(), ResultPhase::Waiting);
    EXPECT_NEAR(frames / 60.0, 5.42, 0.1);
    *rc.now += 0.5;
    ASSERT_TRUE(context.animation_system->read()->update().has_value());
    EntitySystem::update(context, *stage, *target);
    (*target)->clear(*graphics);
    EntitySystem::draw(context, *stage, *target, std::nullopt);
    auto pixels = (*target)->read_pixels(*graphics->read());
    ASSERT_TRUE(pixels.has_value());
    const auto path = std::filesystem::path(::testing::TempDir()) / "result_screen.png";
    ASSERT_TRUE(vxk::graphics::write_png(path, 1920, 1080, *pixels, 1920 * 4).has_value());
    std::cout << "picture for review: " << path.string() << std::endl;
    ::testing::Test::RecordProperty("result_screen", path.string());
    const auto rgba = [&](int x, int y) {
      const auto* p = pixels->data() + (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
      return std::array<int, 4>{p[2], p[1], p[0], p[3]};
    };
    // The result parameters' plate: mostly white.
    const auto plate = rgba(1357 + 300, 600 + 20);
    EXPECT_GT(plate[0] + plate[1] + plate[2], 600);
    // The side panel: dark blue at the left.
    const auto side = rgba(100, 900);
    EXPECT_GT(side[2], side[0]);
    EXPECT_LT(side[0], 120);
    EntitySystem::deactivate(context, *stage);
    stage->lock_typed()->dispose();
  });
}

}  // namespace
}  // namespace zorvan_stages::stage08_result
