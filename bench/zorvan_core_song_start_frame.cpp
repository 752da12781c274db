// The frame thread's CPU time per frame while the song-start transition (kind 7) runs, against an empty stage,
// in the real program at full screen (1920x1080): first an empty stage, then a stage that draws nothing but the
// transition, closing it, holding the covered screen a few frames (as while a song loads) and opening it, again
// and again. Prints the renderer, the mean, 99th percentile and worst CPU milliseconds of the "update" thread per
// frame for the closing and for the opening (the opening has the filled shapes), over all cycles and from the
// second on (the first pays for the atlas's upload and the renderer's code; song selection stands a second before
// it, as the program's pictures decoded ahead then are), the ratio of each to the empty stage,
// the frames per second held, and the whole process's CPU per frame (the software renderer's threads included).
// Not a Google Benchmark: the program's own loop sets the pace.
// Needs a display with a 1920x1080 screen:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_core_song_start_frame
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "frame_sampler.hpp"
#include <zorvan/tests/support/script_stage.hpp>
#include "zorvan_loader.hpp"

namespace {

using bench::FrameSampler;
using bench::ProcessCpu;
using bench::RendererLine;
using zorvan::CurrentStage;
using zorvan::test::ScriptStage;
using zorvan_core::app_context::AppContext;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWarmUpFrames = 60;
constexpr int kEmptyFrames = 600;
constexpr int kCycles = 24;
/// Frames the covered screen stands between closing and opening, as while a song loads.
constexpr int kClosedFrames = 3;
/// Frames song selection stands before the first closing, as while a player reads the list: the program
/// decodes the transitions' pictures ahead meanwhile, so the first closing shows what a player meets.
constexpr int kBrowseFrames = 60;
constexpr auto kDeadline = std::chrono::minutes(3);

struct Run {
  FrameSampler empty, closing, opening;
  /// The same from the second cycle on: the first pays once for the atlas's upload and the renderer's shader
  /// variants.
  FrameSampler later_closing, later_opening;
  ProcessCpu empty_process, closing_process, opening_process;
  int cycles = 0;
  int closed_frames = 0;
  int browse_frames = 0;
  /// The phase the frame that is ending was drawn with.
  EyeCatchPhase drawn = EyeCatchPhase::Idle;
  bool failed = false;
  Clock::time_point started = Clock::now();
  /// The entity that draws the transition inside the scripted song selection.
  zorvan_core::entity_system::EntityRef eye_catch;
};

/// Song selection as a stage that only shows the transition: it closes, opens, and starts over.
void run_transition(Run& run, AppContext& context) {
  const auto system = context.eye_catch_system;
  const EyeCatchPhase phase = system->read()->phase();
  run.closing.tick(run.drawn == EyeCatchPhase::Closing);
  run.opening.tick(run.drawn == EyeCatchPhase::Opening);
  run.later_closing.tick(run.cycles > 1 && run.drawn == EyeCatchPhase::Closing);
  run.later_opening.tick(run.cycles > 1 && run.drawn == EyeCatchPhase::Opening);
  run.closing_process.tick(run.cycles > 1 && run.drawn == EyeCatchPhase::Closing);
  run.opening_process.tick(run.cycles > 1 && run.drawn == EyeCatchPhase::Opening);
  const auto back_buffer = context.graphics_system->read()->back_buffer();
  if (run.cycles == 0 && run.browse_frames < kBrowseFrames) {
    ++run.browse_frames;
  } else if (system->read()->kind() != EyeCatchKind::SongStart || phase == EyeCatchPhase::Opened) {
    if (run.cycles++ == kCycles) {
      context.close_window();
    } else {
      system->write()->start_close(EyeCatchKind::SongStart, context, back_buffer);
    }
  } else if (phase == EyeCatchPhase::Closed && ++run.closed_frames > kClosedFrames) {
    run.closed_frames = 0;
    system->write()->start_open(context, back_buffer);
  }
  run.drawn = system->read()->phase();
}

zorvan::StageFactory stages_for(Run& run) {
  return [&run](CurrentStage kind, AppContext& context) -> vxk::Result<zorvan::StageSlot> {
    auto script = [&run](ScriptStage& stage, AppContext& ctx) {
      if (Clock::now() - run.started > kDeadline) {
        run.failed = true;
        ctx.close_window();
        return;
      }
      if (zorvan::test::pass_front_stage(stage)) return;
      if (stage.kind == CurrentStage::Setup) {
        if (stage.updates == 1) {
          ctx.config->write()->Fullscreen = true;
          ctx.enter_fullscreen_mode();
        }
        run.empty.tick(stage.updates > kWarmUpFrames);
        run.empty_process.tick(stage.updates > kWarmUpFrames);
        if (run.empty.frames() >= static_cast<std::size_t>(kEmptyFrames)) stage.state = 11;
      } else if (stage.kind == CurrentStage::SelectSong) {
        run_transition(run, ctx);
      }
    };
    if (kind != CurrentStage::SelectSong) return ScriptStage::slot_for(kind, script);
    // The scripted song selection draws the transition through the eye-catch entity, as the real stages do.
    auto cell = zorvan_core::entity_system::make_entity<ScriptStage>(kind, script);
    auto eye_catch = zorvan_core::entity_system::make_entity<zorvan_core::eye_catch::EyeCatchEntity>(
        std::weak_ptr(context.eye_catch_system));
    cell->lock_typed()->base_mut().add_child(
        zorvan_core::entity_system::EntityChild::new_(eye_catch, 0.0, 998.0, true));
    run.eye_catch = eye_catch;
    zorvan::StageSlot slot;
    slot.entity = cell;
    slot.state = [weak = std::weak_ptr(cell)] { return vxk::upgrade_weak_or_panic(weak)->lock_typed()->state; };
    return slot;
  };
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-song-start-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  // Warnings to stderr; of the info lines only the renderer's is kept.
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_level(vxk::log::Level::warn);
  auto renderer = std::make_shared<RendererLine>();
  vxk::log::install_sinks({console, renderer}, vxk::log::Level::info);

  Run run;
  const auto ran = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages_for(run));
  fs::remove_all(root);
  if (!ran || run.failed || run.opening.frames() == 0) {
    std::fprintf(stderr, "the run did not complete (is a display there?)%s\n",
                 ran ? "" : (" " + ran.error().to_string()).c_str());
    return 1;
  }
  std::printf("%s\n", renderer->text().c_str());
  std::printf("back buffer 1920x1080; %d closings and openings of the song-start transition\n", kCycles);
  const auto empty = run.empty.figures();
  bench::print("empty stage", empty, 0.0);
  bench::print("song start, closing", run.closing.figures(), empty.mean);
  bench::print("song start, opening", run.opening.figures(), empty.mean);
  bench::print("closing, 2nd on", run.later_closing.figures(), empty.mean);
  bench::print("opening, 2nd on", run.later_opening.figures(), empty.mean);
  const double empty_process = run.empty_process.mean();
  std::printf("process CPU ms/frame: empty %.3f  closing %.3f (ratio %.2f)  opening %.3f (ratio %.2f), 2nd cycle on\n",
              empty_process, run.closing_process.mean(), run.closing_process.mean() / empty_process,
              run.opening_process.mean(), run.opening_process.mean() / empty_process);
  return 0;
}
