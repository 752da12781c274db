// How long a key press takes from the X server to the window thread, the way a keyboard drummer's presses
// come: keys sent through the X server's test extension at random gaps reach the program's own window loop
// (`Windows::run`), which takes each one as it does in play. Two runs on the same window:
//   - the window alone (the anchor: the server's and the loop's own delay);
//   - the window while a frame loop on a second thread clears and presents a 1920 × 1080 back buffer at the
//     display's rate, as every stage does.
// For each it prints the delay from the moment a press is sent to the moment the window loop hands it to the
// window's owner (median, 90th and 99th percentile, worst), and the presses taken of those sent. A hit sound
// can only start once its press is taken: a press later than the audio path's room is heard late.
// Needs a display with the test extension:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24"
//   build/<preset>/bench/bench_vxk_window_input_delivery
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <vxk/src/core/heap.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/core/window_private.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan/tests/support/x_keyboard.hpp>

namespace {

using vxk::graphics::GraphicsSystem;
using zorvan::test::XKeyboard;
using namespace std::chrono_literals;

constexpr int kPresses = 300;

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Run {
  bool presenting = false;
  vxk::core::Window* window = nullptr;
  std::mutex mutex;
  std::vector<double> sent;
  std::vector<double> taken;
  std::atomic<bool> up{false};
  std::atomic<bool> done{false};
  std::atomic<bool> graphics_failed{false};
  std::atomic<int> frames{0};
};

std::optional<std::intptr_t> on_message(void* context, const vxk::core::WindowMessage& m) {
  auto& run = *static_cast<Run*>(context);
  if (m.msg == vxk::core::wm::WM_PAINT) run.up = true;
  if (m.msg == vxk::core::wm::WM_KEYDOWN) {
    const double at = now_ms();
    std::lock_guard lock(run.mutex);
    run.taken.push_back(at);
  }
  return std::nullopt;
}

/// Clears and presents the back buffer at the display's rate until the run is done.
void frame_loop(Run& run) {
  auto made = GraphicsSystem::create_shared(run.window->handle(), 1920.0f, 1080.0f, true, 1);
  if (!made) {
    run.graphics_failed = true;
    return;
  }
  auto graphics = *made;
  while (!run.done) {
    static_cast<void>(GraphicsSystem::wait_for_frame_latency(*graphics));
    {
      const auto g = graphics->read();
      g->reset_draw_context();
      g->with_multithread_lock([&](vxk::graphics::ImmediateContext& immediate) {
        vxk::upgrade_weak_or_panic(g->back_buffer())->clear(*g, immediate);
      });
    }
    vxk::graphics::GraphicsSystem::present(*graphics);
    ++run.frames;
  }
  graphics->write()->dispose();
}

/// Sends the presses once the window is up.
void send_presses(Run& run, XKeyboard& keys) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!run.up && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  keys.point_at(960, 540);
  // Let the frame loop settle before the first press.
  std::this_thread::sleep_for(1500ms);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(30, 110);
  for (int i = 0; i < kPresses && std::chrono::steady_clock::now() < deadline + 60s; ++i) {
    const double at = now_ms();
    keys.press(XKeyboard::kX);
    {
      std::lock_guard lock(run.mutex);
      run.sent.push_back(at);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
  }
  std::this_thread::sleep_for(300ms);
}

bool measure(bool presenting, XKeyboard& keys) {
  vxk::core::Window window;
  Run run;
  run.presenting = presenting;
  run.window = &window;
  window.handler = &on_message;
  window.context = &run;
  std::thread frames;
  std::thread sender([&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!run.up && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (presenting && run.up) frames = std::thread([&] { frame_loop(run); });
    send_presses(run, keys);
    // The window goes only once nothing presents into it any more.
    run.done = true;
    if (frames.joinable()) frames.join();
    static_cast<void>(run.window->request_destroy());
  });
  const auto result = vxk::core::Windows::run(window, "Bench", "bench", 1920.0f, 1080.0f);
  run.done = true;
  sender.join();
  if (!result || run.graphics_failed) {
    std::fprintf(stderr, "the window or its graphics could not be made\n");
    return false;
  }
  std::vector<double> delays;
  for (std::size_t i = 0; i < std::min(run.sent.size(), run.taken.size()); ++i) {
    delays.push_back(run.taken[i] - run.sent[i]);
  }
  std::sort(delays.begin(), delays.end());
  const auto at = [&](double p) {
    return delays.empty() ? 0.0 : delays[static_cast<std::size_t>(p * static_cast<double>(delays.size() - 1))];
  };
  std::printf("%-40s median %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  worst %6.2f ms  (%zu of %zu taken",
              presenting ? "window with the frame loop presenting" : "window alone", at(0.5), at(0.9), at(0.99),
              delays.empty() ? 0.0 : delays.back(), run.taken.size(), run.sent.size());
  if (presenting) std::printf(", %d frames", run.frames.load());
  std::printf(")\n");
  return true;
}

}  // namespace

int main() {
  vxk::log::set_level(vxk::log::Level::off);
  // The heap as the program's entry sets it: the frames' memory is kept for the next frame.
  vxk::core::keep_freed_memory_for_reuse();
  XKeyboard keys;
  if (!keys.ready()) {
    std::fprintf(stderr, "bench_vxk_window_input_delivery needs an X display with the test extension\n");
    return 1;
  }
  std::printf("key press sent → taken by the window loop\n");
  if (!measure(false, keys)) return 1;
  if (!measure(true, keys)) return 1;
  return 0;
}
