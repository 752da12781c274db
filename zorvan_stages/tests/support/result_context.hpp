/*
 * Builds the application context a result screen reads and fills it with one finished play. The
 * constructor creates the systems so that each exists before another is built on it, and the
 * destructor disposes of the drum input and audio, then deletes the data folder. give_play needs a
 * context whose play_info is already set. It writes fixed judgement counts there and derives the
 * rates, rank and skill from them. The test must hold the score it returns, because play_info gets
 * only a weak pointer to it.
 */
#pragma once
// A result screen's context on a real display: the window's graphics, SDL's dummy audio, an animation clock
// the test moves and a throw-away AppData folder; and one play to show on it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/sound/zscf_drum_sounds.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

namespace zorvan_stages::test {

using vxk::RwLockEx;
using Graphics = std::shared_ptr<RwLockEx<vxk::graphics::GraphicsSystem>>;

template <class T>
inline std::shared_ptr<RwLockEx<T>> shared(T value) {
  return std::make_shared<RwLockEx<T>>(std::move(value));
}

/// The context a result screen needs, over the window's graphics, SDL's dummy audio and a set clock.
struct ResultContext {
  // The last argument 0 keeps an SDL_AUDIODRIVER already set in the environment; the variable has
  // to be in place before the audio system is created.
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
    // The lambda holds its own shared_ptr to the clock, so writing *now moves the animations. The
    // system timer below gets no such function and does not follow it.
    auto animation = zorvan_core::animation::AnimationSystem::new_([now = now] { return *now; });
    EXPECT_TRUE(animation.has_value());
    context.animation_system = shared(std::move(*animation));
    context.system_timer = std::make_shared<vxk::timer::SystemTimer>();
    auto drums = zorvan_core::drums_input::DrumsInputSystem::new_(context.system_timer, window);
    // The streamed error text is evaluated only when the expectation fails, so error() is not
    // called on a success.
    EXPECT_TRUE(drums.has_value()) << drums.error().to_string();
    context.drums_input_system =
        std::make_shared<RwLockEx<zorvan_core::drums_input::DrumsInputSystem>>(std::move(*drums));
    context.system_sounds = shared(zorvan_core::sound::SystemSounds::new_(*audio));
    context.drum_sounds = shared(zorvan_core::sound::ZscfDrumSounds(*audio));
    auto eye_catch = zorvan_core::eye_catch::EyeCatchSystem::new_(std::weak_ptr(context.animation_system));
    EXPECT_TRUE(eye_catch.has_value());
    context.eye_catch_system = shared(std::move(*eye_catch));
    context.effekseer_system = zorvan_core::app_context::AppContext::new_effekseer_system(*graphics);
  }
  ~ResultContext() {
    zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*context.drums_input_system);
    context.audio_system->dispose();
    std::error_code ec;
    // The error_code overload reports a failed removal through ec; an exception leaving a
    // destructor would end the test process.
    std::filesystem::remove_all(data, ec);
  }
  std::shared_ptr<double> now = std::make_shared<double>(1000.0);
  // The process id keeps test processes running side by side in separate folders. Contexts within
  // one process share the path, so only one should be alive at a time.
  std::filesystem::path data =
      std::filesystem::path(::testing::TempDir()) / ("zorvan-result-gui-" + std::to_string(::getpid()));
  zorvan_core::app_context::AppContext context;
};

/// A play of 820 notes: 700 Perfect, 90 Great, 20 Good, 6 Ok, 4 Miss, max combo 512.
inline std::shared_ptr<RwLockEx<zorvan_core::song_and_score::Score>> give_play(
    zorvan_core::app_context::AppContext& context) {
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
  info->zscf_score = shared(zscformat::score::ZscfScore{});
  auto r = info->play_result.write();
  r->total_notes = 820;
  const std::array<std::uint32_t, 5> counts = {700, 90, 20, 6, 4};
  // The counts add up to 820, matching total_notes, and follow the order of kAll判定種別. The ideal
  // counts get the same values.
  for (std::size_t i = 0; i < 5; ++i) {
    r->判定別ヒット数[zorvan_core::play_result::kAll判定種別[i]] = counts[i];
    r->ideal_judgement_counts[zorvan_core::play_result::kAll判定種別[i]] = counts[i];
  }
  r->judgement_rates = zorvan_core::play_result::judgement_rates_of(r->判定別ヒット数);
  r->max_combo = 512;
  r->ideal_max_combo = 512;
  // The arguments repeat the literals set above, as does the 5.4 passed to skill_of, so change
  // them together.
  r->achievement_rate =
      zorvan_core::play_result::compute_achievement_rate(820, 700, 90, 512, zorvan_core::play_result::AutoPlayFlags{});
  r->rank = zorvan_core::play_result::rank_of(r->achievement_rate);
  r->skill = zorvan_core::play_result::skill_of(5.4, r->achievement_rate);
  r->score = 823456;
  // Cells where i % 7 is 3 get 1, the others 2 to 6: i = 3 gives 1, i = 4 gives 2 + 4 = 6. The
  // ideal map cycles through 3 to 6.
  for (std::size_t i = 0; i < 64; ++i) {
    r->current_count_map->write()->cells[i] = static_cast<std::uint8_t>(i % 7 == 3 ? 1 : 2 + i % 5);
    r->ideal_count_map->write()->cells[i] = static_cast<std::uint8_t>(3 + i % 4);
  }
  return score;
}

}  // namespace zorvan_stages::test
