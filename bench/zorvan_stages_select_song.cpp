// Song selection over a large library: 10,000 generated songs (Japanese and English titles) at the top of
// the tree, the stage run frame by frame on a real window as the program's frame loop runs it (frame-latency
// wait, update, draw-context reset, clear, draw, present). Three runs on the same window and GL context:
//   - the empty stage: the frame alone, nothing drawn (what the song selection's frame rate is held against);
//   - the song selection idle;
//   - the song selection with "down" held (a move every frame).
// For each it prints the frames per second, the wall time per frame (with and without the present's pacing
// sleep, which holds the rate where vertical sync does not), the frame thread's CPU time and the whole
// process's CPU time per frame (the software renderer's threads and the movie decoder included), each as mean,
// 99th percentile and worst; then the slowest frames with what happened in them.
// Needs a display: run under xvfb-run (Mesa's software renderer makes every frame slower than a GPU would).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/heap.hpp>
#include <vxk/src/core/window.hpp>
#include <zorvan_core/src/animation/animation_system.hpp>

#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/tests/support/select_song_world.hpp>

namespace {

using namespace std::chrono_literals;
using zorvan_core::entity_system::EntitySystem;
using zorvan_stages::select_song::SelectSongStage;
using zorvan_stages::select_song::SelectSongState;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 30;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

double cpu_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

/// One frame's figures.
struct Frame {
  const char* run = "";
  int index = 0;
  double wall = 0;     // start of the frame to the end of its present
  double work = 0;     // the same without the present's pacing sleep
  double thread = 0;   // the frame thread's CPU time
  double process = 0;  // the whole process's CPU time
  double update = 0, draw = 0, present = 0;
  vxk::graphics::DeviceCounters device;
};

struct Stats {
  double mean = 0, p99 = 0, worst = 0;
};

Stats stats_of(const std::vector<Frame>& frames, double Frame::*field) {
  std::vector<double> v;
  for (const auto& f : frames) v.push_back(f.*field);
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  s.p99 = v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * 0.99)];
  s.worst = v.back();
  return s;
}

double fps_of(const std::vector<Frame>& frames) {
  double total = 0;
  for (const auto& f : frames) total += f.wall;
  return total > 0 ? 1000.0 * static_cast<double>(frames.size()) / total : 0.0;
}

void print_run(const char* name, const std::vector<Frame>& frames) {
  std::printf("%-28s %6.1f fps\n", name, fps_of(frames));
  const auto row = [&](const char* what, double Frame::*field) {
    const Stats s = stats_of(frames, field);
    std::printf("    %-34s mean %6.2f ms  p99 %6.2f ms  worst %6.2f ms\n", what, s.mean, s.p99, s.worst);
  };
  row("wall time per frame", &Frame::wall);
  row("wall time without pacing sleep", &Frame::work);
  row("frame thread CPU time", &Frame::thread);
  row("process CPU time (all threads)", &Frame::process);
}

class Runner {
 public:
  Runner(zorvan_stages::test::World& world, const zorvan_stages::test::Shared<vxk::graphics::GraphicsSystem>& graphics)
      : world_(world), graphics_(graphics) {}

  /// One frame as the program's loop runs it; `stage` none: the empty stage.
  Frame frame(const zorvan_core::entity_system::EntityHandle* stage) {
    auto& context = world_.context;
    Frame f;
    const auto device0 = graphics_->read()->device_counters();
    const double thread0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = Clock::now();
    static_cast<void>(vxk::graphics::GraphicsSystem::wait_for_frame_latency(*graphics_));
    if (stage) {
      static_cast<void>(context.animation_system->read()->update());
      EntitySystem::update(context, *stage, graphics_->read()->back_buffer());
    }
    const auto t1 = Clock::now();
    {
      const auto g = graphics_->read();
      g->reset_draw_context();
      g->with_multithread_lock([&](vxk::graphics::ImmediateContext& immediate) {
        vxk::upgrade_weak_or_panic(g->back_buffer())->clear(*g, immediate);
      });
    }
    if (stage) EntitySystem::draw_root(context, *stage);
    const auto t2 = Clock::now();
    vxk::graphics::GraphicsSystem::present(*graphics_);
    const auto t3 = Clock::now();
    const double pacing = graphics_->read()->last_pacing_wait().as_secs_f64() * 1e3;
    const auto device1 = graphics_->read()->device_counters();
    f.wall = ms_between(t0, t3);
    f.work = f.wall - pacing;
    f.thread = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread0;
    f.process = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process0;
    f.update = ms_between(t0, t1);
    f.draw = ms_between(t1, t2);
    f.present = ms_between(t2, t3) - pacing;
    f.device = {device1.draw_calls - device0.draw_calls, device1.texture_uploads - device0.texture_uploads,
                device1.uploaded_bytes - device0.uploaded_bytes};
    return f;
  }

  std::vector<Frame> run(const char* name, int frames, const zorvan_core::entity_system::EntityHandle* stage,
                         bool hold_down) {
    for (int i = 0; i < kWarmUp; ++i) frame(stage);
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
      if (hold_down) zorvan_stages::test::press(world_.context, zorvan_stages::test::kDown);
      Frame f = frame(stage);
      f.run = name;
      f.index = i;
      out.push_back(f);
    }
    return out;
  }

 private:
  zorvan_stages::test::World& world_;
  const zorvan_stages::test::Shared<vxk::graphics::GraphicsSystem>& graphics_;
};

/// The slowest frames of the song selection, with where their time went and what the device did in them.
void print_slowest(std::vector<Frame> frames, std::size_t count) {
  std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.work > b.work; });
  std::printf("slowest frames (wall time without pacing sleep):\n");
  for (std::size_t i = 0; i < std::min(count, frames.size()); ++i) {
    const Frame& f = frames[i];
    std::printf(
        "    %-13s #%-4d %6.2f ms: update %6.2f, draw %6.2f, present %6.2f; frame thread CPU %6.2f ms; "
        "%3llu draws, %2llu uploads (%.1f MB)\n",
        f.run, f.index, f.work, f.update, f.draw, f.present, f.thread,
        static_cast<unsigned long long>(f.device.draw_calls), static_cast<unsigned long long>(f.device.texture_uploads),
        static_cast<double>(f.device.uploaded_bytes) / 1e6);
  }
}

int run(const zorvan_stages::test::Shared<vxk::graphics::GraphicsSystem>& graphics, vxk::core::WindowHandle window) {
  namespace t = zorvan_stages::test;
  // One folder per run: two runs at once must not remove each other's files.
  const auto folder =
      std::filesystem::temp_directory_path() / ("zorvan-bench-select-song-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Leaving the stage saves the configuration into the data folder: the bench's own, which exists.
  vxk::FolderVariables::set("AppData", folder.string());
  t::World world(graphics, window, "ja-JP", folder / "audio.raw");
  if (!world.complete()) return 1;
  Runner runner(world, graphics);
  const std::vector<Frame> empty = runner.run("empty", 300, nullptr, false);

  const auto built = Clock::now();
  t::build_library(world.context, {10000, 0, {}});
  std::printf("library of 10000 songs built in %.0f ms\n", ms_between(built, Clock::now()));
  if (!world.close_screen()) return 1;
  auto stage = zorvan_core::entity_system::make_entity<SelectSongStage>(
      world.context.eye_catch_system, world.context.animation_system, world.context.audio_system);
  EntitySystem::activate(world.context, *stage, graphics->read()->back_buffer());
  const auto deadline = Clock::now() + 30s;
  while (stage->lock_typed()->state != SelectSongState::Selecting && Clock::now() < deadline) runner.frame(&*stage);
  t::press(world.context, 80);  // the keyboard's entry in the key assignment
  runner.frame(&*stage);

  const std::vector<Frame> idle = runner.run("idle", 300, &*stage, false);
  const std::vector<Frame> moving = runner.run("holding down", 600, &*stage, true);
  print_run("empty stage", empty);
  print_run("song selection, idle", idle);
  print_run("song selection, holding down", moving);
  std::printf("holding down keeps %.0f%% of the empty stage's frame rate (%.1f of %.1f fps)\n",
              100.0 * fps_of(moving) / std::max(fps_of(empty), 1e-9), fps_of(moving), fps_of(empty));
  std::printf("worst frame while scrolling: %.2f ms without pacing sleep, %.2f ms wall (aim %.1f ms)\n",
              stats_of(moving, &Frame::work).worst, stats_of(moving, &Frame::wall).worst, kFrameBudgetMs);
  std::vector<Frame> stage_frames = idle;
  stage_frames.insert(stage_frames.end(), moving.begin(), moving.end());
  print_slowest(std::move(stage_frames), 8);

  EntitySystem::deactivate(world.context, *stage);
  stage->lock_typed()->dispose();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main() {
  // The heap as the program's entry sets it: the frames' memory is kept for the next frame.
  vxk::core::keep_freed_memory_for_reuse();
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
