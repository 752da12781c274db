#pragma once
// The real program run inside the test process on a display (Xvfb): its folders under a throw-away root, keys
// pressed on the window through SDL's own event queue as a player's would be, screenshots of the back buffer,
// and drum hits injected into the input system with chosen time stamps. Tests drive it through
// `StageDriver` (support/stage_driver.hpp), or with scripted stages of their own (support/script_stage.hpp).
#include <gtest/gtest.h>

// Keys reach the window through SDL's own event queue.
#include <SDL2/SDL.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/png_file.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <vxk/src/timer/timer.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/play_info.hpp>

#include <vxk/tests/support/temp_folder.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>

#include "stages.hpp"
#include "program_root.hpp"

namespace zorvan::test {

/// A root folder of this test process's own: `name` and the process id under the test's temporary folder (a
/// death test's child's inside its parent's).
inline std::filesystem::path program_root(const std::string& name) { return vxk::test::process_folder(name); }

/// The program's folders under `root`, made afresh: the data folder as "$(AppData)", the root as the
/// program's own folder "$(Exe)", and a runtime folder of the user's own for the viewer channel; no sound
/// device and no message boxes. A test that needs files of its own (songs, say) derives and makes them in
/// `SetUp` after this one's. At tear-down the root goes with everything in it when every test passed; after a
/// failure it stays (logs, screenshots) for a person to look at. The configuration's path is fixed on first
/// use: one root per test process.
class InProcessProgramEnvironment : public ::testing::Environment {
 public:
  explicit InProcessProgramEnvironment(std::filesystem::path root) : root_(std::move(root)) {}

  void SetUp() override { prepare_program_root(root_); }
  void TearDown() override {
    std::error_code ec;
    if (!vxk::test::some_test_failed()) std::filesystem::remove_all(root_, ec);
  }

 private:
  std::filesystem::path root_;
};

/// The same, with one song under "songs/<folder>": five seconds of music and a bar of quarters on the snare,
/// titled `title`.
class SnareBarEnvironment : public InProcessProgramEnvironment {
 public:
  SnareBarEnvironment(std::filesystem::path root, std::string folder, std::string title)
      : InProcessProgramEnvironment(root),
        songs_(root / "songs" / folder),
        folder_(std::move(folder)),
        title_(std::move(title)) {}

  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    std::filesystem::create_directories(songs_);
    zorvan_core::test::write_wav(songs_ / "bgm.wav", 5.0, 220.0, 48000, 2);
    std::ofstream(songs_ / (folder_ + ".zscf")) << "Title=" << title_ << "\nArtist=Tests\nLevel=3.0\nBgm=bgm.wav\n"
                                                << "Part=0;Lane=bgm;Resolution=4;Chips=0\n"
                                                << "Part=0;Lane=snare;Resolution=4;Chips=0,1,2,3\n";
  }

 private:
  std::filesystem::path songs_;
  std::string folder_;
  std::string title_;
};

/// Writes the frame the back buffer holds as a PNG file at `path` and names it in the test log; the error's
/// text when that failed. Called on the frame thread between frames (the buffer then holds the last frame).
inline std::optional<std::string> save_back_buffer(const zorvan_core::app_context::AppContext& context,
                                                   const std::filesystem::path& path) {
  const auto graphics = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(graphics->back_buffer());
  auto pixels = target->read_pixels(*graphics);
  if (!pixels) return "read_pixels: " + pixels.error().to_string();
  const auto w = static_cast<std::uint32_t>(target->size.width), h = static_cast<std::uint32_t>(target->size.height);
  if (auto written = vxk::graphics::write_png(path, w, h, *pixels, w * 4); !written) {
    return "write_png: " + written.error().to_string();
  }
  std::cout << "screenshot: " << path.string() << std::endl;
  return std::nullopt;
}

/// Whether this build checks every memory access as it runs: its timings and memory figures are the
/// checker's, not the program's.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct Key {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
};
// Keyboard keys and pads of the default assignment (Q: left crash, B: tom 2, C: bass).
inline constexpr Key kEnterKey{SDL_SCANCODE_RETURN, SDLK_RETURN};
inline constexpr Key kEscapeKey{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE};
inline constexpr Key kUpKey{SDL_SCANCODE_UP, SDLK_UP};
inline constexpr Key kDownKey{SDL_SCANCODE_DOWN, SDLK_DOWN};
inline constexpr Key kLeftCrashPad{SDL_SCANCODE_Q, SDLK_q};
inline constexpr Key kTom2Pad{SDL_SCANCODE_B, SDLK_b};
inline constexpr Key kBassPad{SDL_SCANCODE_C, SDLK_c};

/// A key-down and a key-up on the program's window.
inline void press_key(const zorvan_core::app_context::AppContext& context, Key key) {
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = context.hwnd.id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key.scancode;
    e.key.keysym.sym = key.keycode;
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
}

/// The last key press the frame just updated polled. A driver that waits for a new one before its next press
/// never puts two presses into one frame, where a menu moves only once, however late the frames come.
inline std::optional<vxk::input::InputEvent> frame_key_press(const zorvan_core::app_context::AppContext& context) {
  const auto events = vxk::upgrade_weak_or_panic(context.drums_input_system->read()->input_events());
  const auto list = events->read();
  const auto last = std::find_if(list->rbegin(), list->rend(), [](const vxk::input::InputEvent& e) {
    return e.key.event_type == vxk::input::InputEventType::KeyboardKey && e.state == vxk::input::InputState::Pressed;
  });
  if (last == list->rend()) return std::nullopt;
  return *last;
}

/// Writes the back buffer (the frame drawn last) to `folder`/`name`.png and names it in the test's log; the
/// path goes to `written`, or what failed to `failures`.
inline void take_screenshot(const zorvan_core::app_context::AppContext& context, const std::filesystem::path& folder,
                            const std::string& name, std::vector<std::string>& written,
                            std::vector<std::string>& failures) {
  const auto path = folder / (name + ".png");
  if (auto error = save_back_buffer(context, path)) {
    failures.push_back(name + ": " + *error);
    return;
  }
  written.push_back(path.string());
}

/// The program's stages, with every state read passing through `driver->on_state(kind, state, context)`;
/// a driver with `on_built(kind, entity)` is also handed each stage entity as it is built.
template <class Driver>
StageFactory driven_stages(std::shared_ptr<Driver> driver) {
  return [driver](CurrentStage kind, zorvan_core::app_context::AppContext& context) -> vxk::Result<StageSlot> {
    auto slot = build_program_stage(kind, context);
    if (!slot) return slot;
    if constexpr (requires { driver->on_built(kind, slot->entity); }) driver->on_built(kind, slot->entity);
    if (!slot->state) return slot;
    slot->state = [driver, kind, read = slot->state, context = &context] {
      return driver->on_state(kind, read(), *context);
    };
    return slot;
  };
}

/// The stage of type T behind a stage entity the factory built (a stage of another type stops the test).
template <class T>
std::shared_ptr<zorvan_core::entity_system::EntityCell<T>> cell_of(
    const zorvan_core::entity_system::EntityWeak& entity) {
  auto cell = std::dynamic_pointer_cast<zorvan_core::entity_system::EntityCell<T>>(vxk::upgrade_weak_or_panic(entity));
  if (!cell) vxk::panic("a stage of another type");
  return cell;
}

/// A drum hit to inject: the key, and its stamp relative to the chip time it aims at.
struct Press {
  std::uint16_t key;
  double chip_time;
  double offset;
};

/// Where injected hits go: the members of a running program's context, published by the test's driver.
struct HitTarget {
  std::shared_ptr<vxk::RwLockEx<zorvan_core::app_context::PlayInfo>> play_info;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::app_context::DrumsInputSystem>> drums;
  std::shared_ptr<vxk::timer::Timer> timer;
};

/// Once `armed` is set (the target published), presses the keys of `presses` (in stamp order) on the play
/// clock, each once the clock has reached its stamp and with that stamp, while a chart is being played.
/// Returns when every key is pressed, when `stop` is set, or after a minute.
inline void inject_presses(const std::vector<Press>& presses, const HitTarget& target, const std::atomic<bool>& armed,
                           const std::atomic<bool>& stop) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!armed && !stop && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::size_t next = 0;
  while (armed && next < presses.size() && !stop && std::chrono::steady_clock::now() < deadline) {
    bool playing = false;
    {
      const auto info = target.play_info->read();
      playing = info->zscf_score && *info->first_chip_index.read() >= 0;
    }
    if (!playing) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    const Press& press = presses[next];
    const double stamp = press.chip_time + press.offset;
    if (target.timer->elapsed() < stamp) {
      std::this_thread::sleep_for(200us);
      continue;
    }
    for (const bool down : {true, false}) {
      vxk::input::RsRawInput r;
      r.kind = vxk::input::RIM_TYPEKEYBOARD;
      r.keyboard.vkey = press.key;
      r.keyboard.flags = down ? 0 : vxk::input::RI_KEY_BREAK;
      target.drums->read()->input_system().lock()->read()->handle_raw_input(r, down ? stamp : stamp + 0.0001);
    }
    ++next;
  }
}

}  // namespace zorvan::test
