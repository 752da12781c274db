// Key presses on a real window (Xvfb) come out of the drums input system as drum events: the window thread
// stamps each input record and queues it, a frame thread converts the stamps to the play clock and hands
// the records to the input system, then runs the drum update, as the application shell does.
#include <gtest/gtest.h>

// The player's keyboard is played through SDL's own event queue, from the window thread.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <vxk/src/core/window.hpp>
#include <vxk/src/input/raw_input.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/timer/system_timer.hpp>

#include <vxk/tests/support/fake_input.hpp>
#include "drums_input/drums_input_system.hpp"

namespace zorvan_core::drums_input {
namespace {

using namespace std::chrono_literals;
using vxk::core::WindowMessage;
namespace wm = vxk::core::wm;

struct Shell {
  vxk::core::Window* window = nullptr;
  std::shared_ptr<vxk::timer::SystemTimer> shared_timer = std::make_shared<vxk::timer::SystemTimer>();
  std::shared_ptr<vxk::timer::SystemTimer> play_clock = std::make_shared<vxk::timer::SystemTimer>();
  vxk::MutexEx<std::vector<std::pair<double, vxk::input::RsRawInput>>> queue;
  std::optional<DrumsInputSystem> drums;
  std::atomic<bool> ready{false};
  bool pressed = false;
};

void push_key(SDL_Scancode scancode, SDL_Keycode keycode, bool down, std::uint32_t window_id) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window_id;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = keycode;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

std::optional<std::intptr_t> handler(void* context, const WindowMessage& m) {
  auto& shell = *static_cast<Shell*>(context);
  if (m.msg == wm::WM_PAINT && !shell.pressed) {
    shell.pressed = true;
    auto drums =
        DrumsInputSystem::new_(shell.play_clock, shell.window->handle(),
                               vxk::input::test::fake_midi_options(std::make_shared<vxk::input::test::FakeMidiBus>()));
    EXPECT_TRUE(drums);
    if (!drums) {
      static_cast<void>(shell.window->request_destroy());
      return std::nullopt;
    }
    shell.drums.emplace(std::move(*drums));
    shell.ready = true;
    const std::uint32_t id = shell.window->handle().id;
    // X (snare), C (bass), M (right crash): press and release each.
    for (const auto& [scancode, keycode] :
         {std::pair{SDL_SCANCODE_X, SDLK_x}, std::pair{SDL_SCANCODE_C, SDLK_c}, std::pair{SDL_SCANCODE_M, SDLK_m}}) {
      push_key(scancode, keycode, true, id);
      push_key(scancode, keycode, false, id);
    }
  }
  if (m.msg == wm::WM_INPUT) {
    // Stamped when read, then read and copied, as the window procedure does.
    const double stamp = shell.shared_timer->elapsed();
    if (auto record = vxk::input::RawInput::get_raw_input_data(m))
      shell.queue.lock()->emplace_back(stamp, std::move(*record));
  }
  return std::nullopt;
}

TEST(DrumsInputWindow, KeyPressesBecomeDrumEventsWithIncreasingTimes) {
  vxk::core::Window window;
  Shell shell;
  shell.window = &window;
  window.handler = &handler;
  window.context = &shell;

  std::vector<DrumInputEvent> seen;
  std::thread frames([&] {
    vxk::RwLockEx<stored::key_config::KeyConfig> keys(stored::key_config::KeyConfig::default_());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!shell.ready && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Both clocks run on the same source: their difference, read once, moves every stamp by the same amount
    // (read afresh for each batch, a thread held up between the two reads would shift one batch alone).
    const double offset = shell.play_clock->elapsed() - shell.shared_timer->elapsed();
    while (shell.ready && std::chrono::steady_clock::now() < deadline) {
      std::vector<std::pair<double, vxk::input::RsRawInput>> records;
      records.swap(*shell.queue.lock());
      auto input = shell.drums->input_system().lock();
      for (const auto& [stamp, record] : records) {
        // The stamp on the shared timer, moved onto the play clock.
        const double time = offset + std::max(stamp, 0.0);
        input->read()->handle_raw_input(record, time);
      }
      shell.drums->update(keys);
      for (const auto& e : *shell.drums->drum_events().lock()->read()) seen.push_back(e);
      if (seen.size() >= 6) break;
      std::this_thread::sleep_for(2ms);
    }
    static_cast<void>(window.request_destroy());
  });
  ASSERT_TRUE(vxk::core::Windows::run(window, "Zorvan", "drums input", 320, 240));
  frames.join();
  if (shell.drums) shell.drums->dispose().finish();

  ASSERT_EQ(seen.size(), 6u);
  const DrumsInputType expected[] = {DrumsInputType::Snare, DrumsInputType::Snare,      DrumsInputType::Bass,
                                     DrumsInputType::Bass,  DrumsInputType::RightCrash, DrumsInputType::RightCrash};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].drums_input_type, expected[i]) << i;
    EXPECT_EQ(seen[i].input_event.state, i % 2 == 0 ? InputState::Pressed : InputState::Released) << i;
    if (i > 0) {
      EXPECT_GT(seen[i].input_event.time, seen[i - 1].input_event.time) << i;
    }
  }
}

}  // namespace
}  // namespace zorvan_core::drums_input
