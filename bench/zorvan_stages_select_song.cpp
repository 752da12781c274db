// Song selection over a large library: 10,000 generated songs (Japanese and English titles) at the top of
// the tree, the stage run frame by frame on a real window as the program runs it, first idle, then with
// "down" held (a move every frame). Prints the mean, 99th percentile and worst frame time of both runs.
// Needs a display: run under xvfb-run (Mesa's software renderer makes every frame slower than a GPU would).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <thread>
#include <vector>

#include <vxk/core/window.hpp>

#include "stage04_select_song/select_song_stage.hpp"
#include "support/select_song_world.hpp"

namespace {

using namespace std::chrono_literals;
using zorvan_stages::select_song::SelectSongStage;
using zorvan_stages::select_song::SelectSongState;
using Clock = std::chrono::steady_clock;

struct Stats {
  double mean = 0, p99 = 0, worst = 0;
};

Stats stats_of(std::vector<double> ms) {
  Stats s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  s.p99 = ms[static_cast<std::size_t>(static_cast<double>(ms.size() - 1) * 0.99)];
  s.worst = ms.back();
  return s;
}

int run(const zorvan_stages::test::Shared<vxk::graphics::GraphicsSystem>& graphics, vxk::core::WindowHandle window) {
  namespace t = zorvan_stages::test;
  const auto folder = std::filesystem::temp_directory_path() / "zorvan-bench-select-song";
  std::filesystem::create_directories(folder);
  t::World world(graphics, window, "ja-JP", folder / "audio.raw");
  if (!world.complete()) return 1;
  const auto built = Clock::now();
  t::build_library(world.context, {10000, 0, {}});
  std::printf("library of 10000 songs built in %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - built).count());
  if (!world.close_screen()) return 1;
  auto stage = zorvan_core::entity_system::make_entity<SelectSongStage>(
      world.context.eye_catch_system, world.context.animation_system, world.context.audio_system);
  zorvan_core::entity_system::EntitySystem::activate(world.context, *stage, graphics->read()->back_buffer());
  const auto deadline = Clock::now() + 30s;
  while (stage->lock_typed()->state != SelectSongState::Selecting && Clock::now() < deadline) world.frame(*stage);
  t::press(world.context, 80);  // the keyboard's entry in the key assignment
  world.frame(*stage);

  const auto measure = [&](int frames, bool hold_down) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      if (hold_down) t::press(world.context, t::kDown);
      const auto start = Clock::now();
      world.frame(*stage);
      graphics->read()->present();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return stats_of(std::move(ms));
  };
  const Stats idle = measure(200, false);
  const Stats moving = measure(600, true);
  std::printf("idle frames:        mean %6.2f ms  p99 %6.2f ms  worst %6.2f ms\n", idle.mean, idle.p99, idle.worst);
  std::printf("holding down:       mean %6.2f ms  p99 %6.2f ms  worst %6.2f ms\n", moving.mean, moving.p99, moving.worst);
  std::printf("worst frame while scrolling: %.2f ms (aim 16.7 ms)\n", moving.worst);
  zorvan_core::entity_system::EntitySystem::deactivate(world.context, *stage);
  stage->lock_typed()->dispose();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main() {
  vxk::core::Window window;
  int result = 1;
  std::thread frame([&] {
    const auto deadline = Clock::now() + 20s;
    while (!window.handle() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    if (window.handle()) {
      auto graphics = vxk::graphics::GraphicsSystem::create_shared(window.handle(), 1920.0f, 1080.0f, false, 1);
      if (graphics) {
        result = run(*graphics, window.handle());
        (*graphics)->write()->dispose();
      }
    }
    static_cast<void>(window.request_destroy());
  });
  static_cast<void>(vxk::core::Windows::run(window, "ClassOfZorvanBench", "song selection bench", 480.0f, 270.0f));
  frame.join();
  return result;
}
