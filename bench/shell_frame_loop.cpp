// The frame loop's cost for an empty stage against the bare swap loop (frame-latency wait, draw-context
// reset, clear, present) on the same window, GL context and thread: frames per second and the frame
// thread's CPU time per frame. Needs a display (xvfb-run -a bench/bench_shell_frame_loop).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <vxk/src/core/folder_variables.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/thread.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>

#include <zorvan/tests/support/script_stage.hpp>
#include "zorvan_loader.hpp"

namespace {

using zorvan::CurrentStage;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::RenderTargetWeak;

// Updates let pass before timing starts. The clocks are read in update 30 and again in update 330,
// so exactly 300 whole frames lie between them; the bare loop runs the same number.
constexpr int kWarmUp = 30;
constexpr int kFrames = 300;

// Counts the calling thread alone, so both readings of one measure must come from the same thread.
// Work done on other threads, a software renderer's for instance, stays out of the figure.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}
// The steady clock's epoch is arbitrary: only the difference between two readings means anything.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Measure {
  double fps = 0.0;
  double cpu_ms_per_frame = 0.0;
};

// Filled from inside the stage while the window lives, and read by the benchmark after the run
// returns. `done` is set last, so true means both measures are there.
struct Results {
  Measure shell;
  Measure bare;
  bool done = false;
};

/// An empty stage that times the frames around it, then the bare swap loop, then closes the window.
class TimingStage final : public zorvan_core::entity_system::Entity {
 public:
  explicit TimingStage(Results* results) : results_(results) {}
  const EntityBase& base() const override { return base_; }
  EntityBase& base_mut() override { return base_; }
  vxk::Result<void> activate(AppContext&, RenderTargetWeak) override { return {}; }
  vxk::Result<void> deactivate(AppContext&) override { return {}; }
  vxk::Result<void> draw(AppContext&, RenderTargetWeak,
                         const std::optional<zorvan_core::entity_system::Camera>&) override {
    return {};
  }
  bool is_disposed() const override { return disposed_; }
  void dispose() override { disposed_ = true; }
  std::uint8_t state() const { return 0; }

  // Counts frames by its own calls. After update 330 neither branch matches, so further updates
  // while the window closes change nothing.
  vxk::Result<void> update(AppContext& context, RenderTargetWeak) override {
    ++frame_;
    if (frame_ == kWarmUp) {
      wall0_ = wall_seconds();
      cpu0_ = thread_cpu_seconds();
    } else if (frame_ == kWarmUp + kFrames) {
      // Taken before the bare loop, whose time would otherwise count as the shell's.
      results_->shell = measure(wall0_, cpu0_);
      // Runs all its frames inside this one update, which keeps it on the thread, window and GL
      // context just measured.
      bare_loop(context);
      context.close_window();
    }
    return {};
  }

 private:
  // Turns two start readings into per-frame figures: 300 frames in 5 s of wall time with 0.6 s of
  // CPU give 60 fps and 2 ms a frame.
  static Measure measure(double wall0, double cpu0) {
    const double wall = wall_seconds() - wall0;
    const double cpu = thread_cpu_seconds() - cpu0;
    return Measure{kFrames / wall, cpu * 1000.0 / kFrames};
  }

  void bare_loop(AppContext& context) {
    const auto graphics = context.graphics_system->read();
    const double wall0 = wall_seconds();
    const double cpu0 = thread_cpu_seconds();
    for (int i = 0; i < kFrames; ++i) {
      static_cast<void>(graphics->wait_for_frame_latency());
      graphics->reset_draw_context();
      graphics->with_multithread_lock([&](vxk::graphics::ImmediateContext& immediate) {
        // The back buffer is held weakly, so it is upgraded afresh for each frame, inside the
        // lock.
        vxk::upgrade_weak_or_panic(graphics->back_buffer())->clear(*graphics, immediate);
      });
      graphics->present();
    }
    results_->bare = measure(wall0, cpu0);
    results_->done = true;
  }

  Results* results_;
  EntityBase base_;
  int frame_ = 0;
  double wall0_ = 0.0;
  double cpu0_ = 0.0;
  bool disposed_ = false;
};

void BM_FrameLoopEmptyStage(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-" + std::to_string(::getpid()));
  // The process id in the folder's name keeps benchmarks running at the same time apart.
  zorvan::test::prepare_program_root(root);
  vxk::log::set_level(vxk::log::Level::warn);

  Results results;
  for (auto _ : state) {
    const auto stages = [&](CurrentStage kind, AppContext& context) -> vxk::Result<zorvan::StageSlot> {
      // Only the Setup stage is replaced; other kinds are built as in the program.
      if (kind != CurrentStage::Setup) return zorvan::build_program_stage(kind, context);
      auto cell = zorvan_core::entity_system::make_entity<TimingStage>(&results);
      zorvan::StageSlot slot;
      slot.entity = cell;
      // Captures `cell` by value, since the function is called after this lambda has returned.
      slot.state = [cell] { return cell->lock_typed()->state(); };
      return slot;
    };
    auto ran = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages);
    // A run can return without error yet end before update 330; `done` catches that case.
    if (!ran || !results.done) {
      state.SkipWithError("the window life did not complete (is a display there?)");
      // SkipWithError does not leave the loop by itself. The clean-up below still runs.
      break;
    }
  }
  fs::remove_all(root);
  state.counters["shell_fps"] = results.shell.fps;
  state.counters["shell_cpu_ms_per_frame"] = results.shell.cpu_ms_per_frame;
  state.counters["bare_fps"] = results.bare.fps;
  state.counters["bare_cpu_ms_per_frame"] = results.bare.cpu_ms_per_frame;
  // Stays 0 when the bare loop gave no figure; 3 ms against 2 ms gives 1.5.
  state.counters["cpu_ratio_shell_to_bare"] =
      results.bare.cpu_ms_per_frame > 0.0 ? results.shell.cpu_ms_per_frame / results.bare.cpu_ms_per_frame : 0.0;
  std::printf("frame loop, empty stage: %.1f fps, %.3f ms CPU of \"update\" per frame\n", results.shell.fps,
              results.shell.cpu_ms_per_frame);
  std::printf("bare swap loop:          %.1f fps, %.3f ms CPU per frame\n", results.bare.fps,
              results.bare.cpu_ms_per_frame);
}
// One iteration is a whole window life, which already averages over its 300 frames.
BENCHMARK(BM_FrameLoopEmptyStage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
