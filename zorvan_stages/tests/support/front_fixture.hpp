#pragma once
// The front stages on a display (Xvfb): an application context with the graphics system of a test window,
// the configuration (its file in a throw-away data folder), the drums input system over a fake MIDI bus with
// keys pressed by hand, the animation system and the transitions on a clock the test moves, and sound
// players on SDL's dummy driver. A test runs its frames inside `on_screen`, on a frame thread of its own
// while the window's message loop runs on the test's thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_core/src/sound/zscf_drum_sounds.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

#include <vxk/tests/support/fake_input.hpp>
#include <vxk/tests/support/temp_folder.hpp>
#include <zorvan_core/tests/support/graphics_window.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>

namespace zorvan_stages::test {

namespace vk {
constexpr std::uint16_t Enter = 13, Escape = 27, Up = 0x26, Down = 0x28, LeftCrash = 81, Tom1 = 86, Tom2 = 66;
}

/// The data folder of the whole test process (the configuration's path is fixed on its first use); its root
/// goes when the process ends with every test passed.
inline const std::filesystem::path& app_data() {
  static const vxk::test::TempFolder root("zorvan-front");
  static const std::filesystem::path folder = [] {
    std::filesystem::create_directories(root.path() / "AppData");
    vxk::FolderVariables::set("Exe", root.path().string());
    vxk::FolderVariables::set("AppData", (root.path() / "AppData").string());
    return root.path() / "AppData";
  }();
  return folder;
}

/// One audio system on SDL's dummy driver for the whole test process.
inline std::shared_ptr<vxk::audio::AudioSystem> front_audio() {
  static std::shared_ptr<vxk::audio::AudioSystem> audio = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto created = vxk::audio::AudioSystem::create();
    if (!created) ADD_FAILURE() << created.error().to_string();
    return created ? *created : nullptr;
  }();
  return audio;
}

class FrontFixture : public ::testing::Test {
 protected:
  using AppContext = zorvan_core::app_context::AppContext;

  void SetUp() override {
    app_data();
    context.locale_name = "en-US";
    context.version = "4.14.0";
    context.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    context.command_line_options = std::make_shared<zorvan_core::viewer::CommandLineOptions>();
    context.config =
        std::make_shared<vxk::RwLockEx<zorvan_core::app_context::Config>>(zorvan_core::app_context::Config::default_());
    context.key_config = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::KeyConfig>>(
        zorvan_core::app_context::KeyConfig::default_());
    make_animation();
    auto drums = zorvan_core::drums_input::DrumsInputSystem::new_(input_clock, vxk::input::test::test_window(),
                                                                  vxk::input::test::fake_midi_options(bus));
    ASSERT_TRUE(drums) << drums.error().to_string();
    context.drums_input_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::drums_input::DrumsInputSystem>>(std::move(*drums));
    audio = front_audio();
    context.system_sounds = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::SystemSounds>>(
        zorvan_core::app_context::SystemSounds::new_(audio));
    context.drum_sounds = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::ZscfDrumSounds>>(audio);
    context.songs_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::SongsInfo>>(
        zorvan_core::app_context::SongsInfo::new_());
    context.background_update = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::BackgroundUpdate>>(
        zorvan_core::app_context::BackgroundUpdate::new_(context.config, context.graphics_system));
  }

  /// The animation and transition systems, bound to the calling thread.
  void make_animation() {
    auto animation = zorvan_core::animation::AnimationSystem::new_([now = now_] { return *now; });
    ASSERT_TRUE(animation);
    context.animation_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>(std::move(*animation));
    auto eye_catch = zorvan_core::eye_catch::EyeCatchSystem::new_(context.animation_system);
    ASSERT_TRUE(eye_catch);
    context.eye_catch_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>>(std::move(*eye_catch));
  }

  void TearDown() override {
    if (context.background_update) {
      auto stopping = context.background_update->write()->begin_stop();
      stopping.wait();
    }
    if (context.drums_input_system)
      zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*context.drums_input_system);
  }

  /// Runs `body` on a frame thread with the graphics system of a test window and the transitions activated;
  /// releases both afterwards.
  template <class Body>
  void on_screen(Body body) {
    zorvan_test::with_graphics("front stages test", [&](const zorvan_test::Graphics& graphics) {
      context.graphics_system = graphics;
      target = vxk::upgrade_weak_or_panic(context.graphics_system->read()->back_buffer());
      make_animation();
      context.eye_catch_system->read()->activate(context);
      body();
      target.reset();
      context.eye_catch_system->write()->dispose();
      context.graphics_system.reset();
    });
  }

  /// Moves the animation clock to `t` seconds after the start and runs the animation manager's update.
  void at(double t) {
    *now_ = kStart + t;
    ASSERT_TRUE(context.animation_system->read()->update().has_value());
  }
  double elapsed() const { return *now_ - kStart; }

  /// A key press (and its release) for the next input poll.
  void press(std::uint16_t virtual_key) {
    input_time += 0.001;
    for (const bool down : {true, false}) {
      vxk::input::RsRawInput r;
      r.kind = vxk::input::RIM_TYPEKEYBOARD;
      r.keyboard.vkey = virtual_key;
      r.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
      context.drums_input_system->read()->input_system().lock()->read()->handle_raw_input(r, input_time);
    }
    input_clock->set(input_time + 0.001);
  }

  /// One frame of a stage tree as the application runs it: the animation clock a frame further, the
  /// transitions, then the stage's update and draw.
  void frame(const zorvan_core::entity_system::EntityHandle& stage, double step = 1.0 / 60.0) {
    at(elapsed() + step);
    context.eye_catch_system->write()->update(context, target);
    zorvan_core::entity_system::EntitySystem::update(context, stage, target);
    context.graphics_system->read()->reset_draw_context();
    zorvan_core::entity_system::EntitySystem::draw(context, stage, target, std::nullopt);
  }
  void activate(const zorvan_core::entity_system::EntityHandle& stage) {
    zorvan_core::entity_system::EntitySystem::activate(context, stage, target);
  }
  /// Deactivates `stage` and lets the save writer write what the deactivation asked for.
  void deactivate(const zorvan_core::entity_system::EntityHandle& stage) {
    zorvan_core::entity_system::EntitySystem::deactivate(context, stage);
    EXPECT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
  }

  /// Frames until `done` holds (sleeping `pause` between them, for stages that wait on threads), at most
  /// `limit` of them; whether it held.
  template <class Done>
  bool frames_until(const zorvan_core::entity_system::EntityHandle& stage, Done done, int limit = 2000,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      frame(stage);
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return done();
  }

  static constexpr double kStart = 100.0;
  std::shared_ptr<double> now_ = std::make_shared<double>(kStart);
  std::shared_ptr<vxk::input::test::ManualTimer> input_clock = std::make_shared<vxk::input::test::ManualTimer>(1.0);
  double input_time = 1.0;
  std::shared_ptr<vxk::input::test::FakeMidiBus> bus = std::make_shared<vxk::input::test::FakeMidiBus>();
  std::shared_ptr<vxk::audio::AudioSystem> audio;
  std::shared_ptr<vxk::graphics::RenderTargetTexture2D> target;
  AppContext context;
};

}  // namespace zorvan_stages::test
