// The menus left alone, in the real program at full screen (1920x1080) with the demo songs, side by side with
// an empty stage in the same process: the whole process's CPU per second (the software renderer's threads and
// the movie decoder included) and the frames drawn per second of
//   - an empty stage (a scripted stage that draws nothing, every frame drawn: what any frame costs);
//   - the title, left alone once it has rested;
//   - song selection, left alone once it has rested;
// the resident memory at each, and the frames of the song-start transition when a song is chosen (the first
// closing frame, the worst one and the mean of the others, wall time from one frame's update to the next).
// Two lives of the program: the first with every stage real, the second with a scripted empty stage.
// With the argument "busy", a spinning process runs on every core meanwhile (the machine under load).
// Needs a display with a 1920x1080 screen:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_idle_menus [busy]
#include <SDL.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "frame_rest.hpp"
#include "frame_sampler.hpp"
#include "load_measures.hpp"
#include "program_driver.hpp"
#include <zorvan/tests/support/script_stage.hpp>
#include "zorvan_loader.hpp"

namespace {

using bench::RendererLine;
using zorvan::CurrentStage;
using zorvan::test::ScriptStage;
using zorvan_core::app_context::AppContext;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kWarmUpSeconds = 2.0;
constexpr double kMeasureSeconds = 8.0;
/// How long a menu stands before it is measured: long enough for it to rest.
constexpr double kSettleSeconds = zorvan::FrameRest::kQuietSeconds + 2.0;
constexpr auto kDeadline = std::chrono::minutes(4);
constexpr double kPressGap = 0.7;
/// The states the stages wait for the player in.
constexpr std::uint8_t kTitleWaitInput = 3;
constexpr std::uint8_t kSelecting = 2;
constexpr std::uint8_t kFadeOutToLoading = 6;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::uint64_t presents(const AppContext& context) {
  return context.graphics_system->read()->device_counters().presents;
}

/// What a screen costs over a stretch of time.
struct Window {
  double cpu_per_second = 0;
  double drawn_per_second = 0;
  double resident_mb = 0;
  bench::ResidentKinds kinds;
  /// The heap in use (the software renderer's pictures are in it too).
  double heap_used_mb = 0;
  bool done = false;
};

/// Measures one stretch: begun once, ended once `kMeasureSeconds` have passed.
class Measure {
 public:
  /// Call every frame; true once the measurement is over.
  bool tick(const AppContext& context, Window& out) {
    if (out.done) return true;
    if (!started_) {
      started_ = true;
      start_ = Clock::now();
      cpu_ = bench::process_cpu_seconds();
      presents_ = presents(context);
      return false;
    }
    const double wall = seconds_since(start_);
    if (wall < kMeasureSeconds) return false;
    out.cpu_per_second = (bench::process_cpu_seconds() - cpu_) / wall;
    out.drawn_per_second = static_cast<double>(presents(context) - presents_) / wall;
    out.resident_mb = bench::resident_bytes() / 1048576.0;
    out.kinds = bench::resident_kinds();
    const struct mallinfo2 heap = mallinfo2();
    out.heap_used_mb = static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0;
    out.done = true;
    return true;
  }

 private:
  bool started_ = false;
  Clock::time_point start_;
  double cpu_ = 0;
  std::uint64_t presents_ = 0;
};

struct Run {
  Window empty, title, select;
  Measure empty_measure, title_measure, select_measure;
  /// Each frame drawn while the song-start transition closes, in order: the frame thread's CPU milliseconds
  /// and the wall milliseconds (the present's pacing included) from its update to the next.
  std::vector<double> transition_cpu, transition_wall;
  bool failed = false;
  bool reached_loading = false;
  Clock::time_point started = Clock::now();
  Clock::time_point entered;
  CurrentStage visiting = CurrentStage::Unset;
  Clock::time_point last_frame;
  double last_frame_cpu = 0;
  bool last_frame_closing = false;
  Clock::time_point pressed;
};

void press_enter(const AppContext& context) { bench::press_key(context, SDL_SCANCODE_RETURN, SDLK_RETURN); }

void press_now_and_then(Run& run, const AppContext& context) {
  if (std::chrono::duration<double>(Clock::now() - run.pressed).count() < kPressGap) return;
  run.pressed = Clock::now();
  press_enter(context);
}

/// The second life: a scripted setup stage that draws nothing, measured, then the end.
zorvan::StageFactory empty_stages(Run& run) {
  return [&run](CurrentStage kind, AppContext&) -> vxk::Result<zorvan::StageSlot> {
    return ScriptStage::slot_for(kind, [&run](ScriptStage& stage, AppContext& ctx) {
      if (stage.kind != CurrentStage::Setup) return;
      if (stage.updates == 1) {
        ctx.config->write()->Fullscreen = true;
        ctx.enter_fullscreen_mode();
        run.entered = Clock::now();
      }
      if (seconds_since(run.entered) > kWarmUpSeconds && run.empty_measure.tick(ctx, run.empty)) ctx.close_window();
    });
  };
}

/// Called with every state the program reads (once a frame, right after the stage's update).
std::uint8_t on_state(Run& run, CurrentStage kind, std::uint8_t state, AppContext& context) {
  const auto now = Clock::now();
  const double cpu = bench::thread_cpu_ms();
  if (run.last_frame_closing) {
    run.transition_cpu.push_back(cpu - run.last_frame_cpu);
    run.transition_wall.push_back(std::chrono::duration<double, std::milli>(now - run.last_frame).count());
  }
  run.last_frame = now;
  run.last_frame_cpu = cpu;
  run.last_frame_closing =
      context.eye_catch_system->read()->phase() == zorvan_core::eye_catch::EyeCatchPhase::Closing &&
      kind == CurrentStage::SelectSong && state == kFadeOutToLoading;
  if (kind != run.visiting) {
    run.visiting = kind;
    run.entered = now;
  }
  if (now - run.started > kDeadline) {
    run.failed = true;
    context.close_window();
    return state;
  }
  switch (kind) {
    case CurrentStage::Setup:
      if (!context.config->read()->Fullscreen) {
        context.config->write()->Fullscreen = true;
        context.enter_fullscreen_mode();
      }
      break;
    case CurrentStage::Title:
      if (state == kTitleWaitInput && seconds_since(run.entered) > kSettleSeconds &&
          run.title_measure.tick(context, run.title)) {
        press_now_and_then(run, context);
      }
      break;
    case CurrentStage::ModeSelect:
      if (seconds_since(run.entered) > 1.0) press_now_and_then(run, context);
      break;
    case CurrentStage::SelectSong:
      if (state == kSelecting && seconds_since(run.entered) > kSettleSeconds &&
          run.select_measure.tick(context, run.select)) {
        press_now_and_then(run, context);
      }
      break;
    case CurrentStage::Loading:
      run.reached_loading = true;
      context.close_window();
      break;
    default: break;
  }
  return state;
}

/// The first life: every stage real, driven through the window's keys.
zorvan::StageFactory real_stages(Run& run) {
  return bench::watched_stages([&run](CurrentStage kind, std::uint8_t state, AppContext& context) {
    return on_state(run, kind, state, context);
  });
}

void print_window(const char* name, const Window& w, const Window* empty) {
  std::printf("%-28s process CPU %6.1f %% of a core", name, 100.0 * w.cpu_per_second);
  if (empty && empty->cpu_per_second > 0)
    std::printf(" (%.2fx the empty stage)", w.cpu_per_second / empty->cpu_per_second);
  std::printf("  %5.1f frames drawn/s\n", w.drawn_per_second);
  // The empty stage runs after a whole life of the real stages in this process: its memory says nothing.
  if (!empty) return;
  constexpr double kMb = 1048576.0;
  std::printf(
      "%-28s resident %6.1f MB: heap in use %5.1f MB (the software renderer's pictures included), other "
      "anonymous %5.1f MB (free heap kept, compiled shaders, stacks), files %5.1f MB, shared %4.1f MB\n",
      "", w.resident_mb, w.heap_used_mb, w.kinds.anonymous / kMb - w.heap_used_mb, w.kinds.files / kMb,
      w.kinds.shared / kMb);
}

}  // namespace

int main(int argc, char** argv) {
  const bool busy = argc > 1 && std::strcmp(argv[1], "busy") == 0;
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-idle-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  std::error_code copied;
  fs::copy(ZORVAN_DEMO_FOLDER, root / "Demo", fs::copy_options::recursive, copied);
  if (copied) {
    std::fprintf(stderr, "the demo songs could not be copied from %s: %s\n", ZORVAN_DEMO_FOLDER,
                 copied.message().c_str());
    return 1;
  }
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_level(vxk::log::Level::warn);
  auto renderer = std::make_shared<RendererLine>();
  vxk::log::install_sinks({console, renderer}, vxk::log::Level::info);

  Run run;
  bool ok = false;
  {
    bench::BusyCores load(busy);
    // The real stages first, so that the memory they hold is the program's own after a start.
    const auto first = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, real_stages(run));
    const auto second =
        first ? zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, empty_stages(run)) : first;
    ok = first && second && !run.failed && run.empty.done && run.title.done && run.select.done && run.reached_loading;
  }
  fs::remove_all(root);
  if (!ok) {
    std::fprintf(stderr, "the run did not complete (is a display there?)\n");
    return 1;
  }
  std::printf("%s\n", renderer->text().c_str());
  std::printf("%s machine, load average %.2f; 1920x1080, demo songs\n",
              busy ? "every core busy:" : "as it is:", bench::load_average());
  print_window("empty stage", run.empty, nullptr);
  print_window("title, left alone", run.title, &run.empty);
  print_window("song selection, left alone", run.select, &run.empty);
  const auto summary = [](const char* what, const std::vector<double>& frames) {
    if (frames.empty()) return;
    const double worst = *std::max_element(frames.begin(), frames.end());
    const double others = frames.size() > 1 ? std::accumulate(frames.begin() + 1, frames.end(), 0.0) /
                                                  static_cast<double>(frames.size() - 1)
                                            : 0.0;
    std::printf("    %-36s first %6.1f ms  worst %6.1f ms  the others %6.1f ms mean\n", what, frames.front(), worst,
                others);
  };
  std::printf("song-start transition, closing: %zu frames\n", run.transition_cpu.size());
  summary("frame thread CPU per frame", run.transition_cpu);
  summary("wall time per frame (pacing included)", run.transition_wall);
  return 0;
}
