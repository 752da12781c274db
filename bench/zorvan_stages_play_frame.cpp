// The frame thread's CPU time per frame of the real play stage against an empty stage, in the real program at
// full screen (1920x1080): first an empty stage, then a generated dense chart (chips on every lane, bar lines,
// every panel shown, automatic play so that judgements, combo, flashes and the gauge run) in the Drummers and
// then the Gamers layout. Prints the mean, 99th percentile and worst CPU milliseconds of the "update" thread
// (the one that updates, draws and presents) per frame, the ratio of each play to the empty stage, and the
// frames per second held, with the whole process's CPU (the software renderer's threads included), the draw
// calls and the texture uploads per frame. Not a Google Benchmark: the program's own loop sets the pace.
// Needs a display with a 1920x1080 screen:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_stages_play_frame
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/sound/zscf_drum_sounds.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "frame_sampler.hpp"
#include <zorvan/tests/support/script_stage.hpp>
#include "zorvan_loader.hpp"

namespace {

using bench::FrameSampler;
using bench::print;
using bench::ProcessCpu;
using bench::RendererLine;
using zorvan::CurrentStage;
using zorvan::test::ScriptStage;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::RenderTargetWeak;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWarmUpFrames = 60;
constexpr int kEmptyFrames = 600;
/// The play stage's phase while the song plays.
constexpr std::uint8_t kPlaying = 6;
/// Frames of a play skipped before measuring (the first chips reach the screen, the pools fill).
constexpr int kPlayWarmUpFrames = 60;
constexpr auto kDeadline = std::chrono::minutes(5);

/// A dense chart of `bars` bars at 120 BPM (2 s a bar): sixteenths on the hi-hat, eighths on every other lane.
void write_dense_chart(const fs::path& path, int bars) {
  std::ofstream out(path);
  out << "Title=Dense Frame Bench\nArtist=Bench\nLevel=9.5\n";
  const char* const lanes[] = {"leftcrash", "ride", "china", "splash", "foot",      "snare",
                               "bass",      "tom1", "tom2",  "tom3",   "rightcrash"};
  for (int bar = 0; bar < bars; ++bar) {
    out << "Part=" << bar << ";Lane=hihat;Resolution=16;Chips=";
    for (int i = 0; i < 16; ++i) out << (i ? "," : "") << i;
    out << "\n";
    for (const char* lane : lanes) {
      out << "Part=" << bar << ";Lane=" << lane << ";Resolution=8;Chips=";
      for (int i = 0; i < 8; ++i) out << (i ? "," : "") << i;
      out << "\n";
    }
  }
}

/// Draw calls and texture uploads per measured frame, from the device's counters at the same point of
/// consecutive frames.
class DeviceCount {
 public:
  void tick(bool measure, AppContext& context) {
    const auto now = context.graphics_system->read()->device_counters();
    if (measure && started_) {
      draws_ += now.draw_calls - last_.draw_calls;
      uploads_ += now.texture_uploads - last_.texture_uploads;
      ++frames_;
    }
    started_ = true;
    last_ = now;
  }
  double draws() const { return per_frame(draws_); }
  double uploads() const { return per_frame(uploads_); }

 private:
  double per_frame(std::uint64_t n) const {
    return frames_ > 0 ? static_cast<double>(n) / static_cast<double>(frames_) : 0.0;
  }
  std::uint64_t draws_ = 0, uploads_ = 0;
  vxk::graphics::DeviceCounters last_;
  std::size_t frames_ = 0;
  bool started_ = false;
};

/// The frame thread's figures with the process's CPU and the draws over the same frames.
struct Sampled {
  FrameSampler frame;
  ProcessCpu process;
  DeviceCount device;
  void tick(bool measure, AppContext& context) {
    frame.tick(measure);
    process.tick(measure);
    device.tick(measure, context);
  }
};

void print_sampled(const char* name, const Sampled& s, const Sampled* empty) {
  print(name, s.frame.figures(), empty ? empty->frame.figures().mean : 0.0);
  std::printf("%-22s process CPU ms/frame %7.2f", "", s.process.mean());
  if (empty && empty->process.mean() > 0) std::printf(" (ratio %.2f)", s.process.mean() / empty->process.mean());
  std::printf("  draws/frame %6.1f  texture uploads/frame %5.2f\n", s.device.draws(), s.device.uploads());
}

struct Run {
  fs::path chart;
  Sampled empty;
  Sampled plays[2];  // Drummers, Gamers
  int play_index = -1;
  int play_frames = 0;
  bool failed = false;
  float client_width = 0, client_height = 0;
  Clock::time_point started = Clock::now();
  /// Keeps the chosen song alive for the play.
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>> song;
};

void choose_chart(Run& run, AppContext& context, bool gamers) {
  {
    auto config = context.config->write();
    config->TimerType = zorvan_core::stored::config::TimerType::System;
    config->Scoring = true;
    config->PlayMode =
        gamers ? zorvan_core::stored::config::PlayMode::Gamers : zorvan_core::stored::config::PlayMode::Drummers;
    config->DrumSound = true;
    config->SaveBestRecord = false;
    config->ShowFrame = true;
    config->ShowLane = true;
    config->ShowLanePattern = true;
    config->ShowPartLine = true;
    config->ShowFastSlow = true;
    config->ShowScoreWall = true;
    config->ShowMovieWindow = true;
    config->ShowNextFoot = true;
    for (std::uint8_t k = 1; k <= 9; ++k) {
      config->AutoPlay[static_cast<zorvan_core::stored::config::AutoPlay種別>(k)] = true;
    }
  }
  auto score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  score->write()->score.ScorePath = run.chart.string();
  score->write()->score.Title = "Dense Frame Bench";
  score->write()->score.Duration = 0;
  run.song = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Song>>();
  run.song->write()->slots[0] = score;
  zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
  auto info = context.play_info->write();
  info->viewer_score = score;
  info->current_song = std::weak_ptr(run.song);
  info->current_score = zorvan_core::song_and_score::WeakScore(score);
}

zorvan::StageFactory stages_for(Run& run) {
  return [&run](CurrentStage kind, AppContext& context) -> vxk::Result<zorvan::StageSlot> {
    if (kind == CurrentStage::Loading || kind == CurrentStage::Play) {
      auto slot = zorvan::build_program_stage(kind, context);
      if (slot && kind == CurrentStage::Play) {
        // The frame loop reads the state once a frame, on the frame thread, right after the stage's update.
        auto inner = slot->state;
        slot->state = [&run, &context, inner] {
          const auto phase = inner();
          if (Clock::now() - run.started > kDeadline && !run.failed) {
            run.failed = true;
            context.close_window();
          }
          const bool playing = phase == kPlaying && run.play_index >= 0;
          if (playing) ++run.play_frames;
          if (run.play_index >= 0) {
            run.plays[run.play_index].tick(playing && run.play_frames > kPlayWarmUpFrames, context);
          }
          return phase;
        };
      }
      return slot;
    }
    return ScriptStage::slot_for(kind, [&run](ScriptStage& stage, AppContext& ctx) {
      if (Clock::now() - run.started > kDeadline) {
        run.failed = true;
        ctx.close_window();
        return;
      }
      if (zorvan::test::pass_front_stage(stage)) return;
      switch (stage.kind) {
        case CurrentStage::Setup:
          if (stage.updates == 1) {
            ctx.config->write()->Fullscreen = true;
            ctx.enter_fullscreen_mode();
            zorvan_core::sound::ZscfDrumSounds::load_all(*ctx.drum_sounds);
          }
          run.empty.tick(stage.updates > kWarmUpFrames, ctx);
          if (run.empty.frame.frames() >= static_cast<std::size_t>(kEmptyFrames) && stage.state == 0) {
            const auto client = *ctx.client_rect.read();
            run.client_width = client.right - client.left;
            run.client_height = client.bottom - client.top;
            stage.state = 11;
          }
          break;
        case CurrentStage::SelectSong:
          if (stage.updates == 1 && run.play_index >= 0 && run.plays[run.play_index].frame.frames() == 0) {
            // Back without a play: the chart did not load.
            run.failed = true;
            ctx.close_window();
            break;
          }
          zorvan::test::choose_then_load(stage, ctx, [&] {
            ++run.play_index;
            run.play_frames = 0;
            choose_chart(run, ctx, run.play_index == 1);
          });
          break;
        case CurrentStage::Result:
        case CurrentStage::ResultSimple:
          if (stage.state != 0) break;
          if (run.play_index >= 1) {
            stage.state = 255;
            ctx.close_window();
          } else {
            // Both result stages leave for song selection with these states.
            stage.state = stage.kind == CurrentStage::Result ? 7 : 4;
          }
          break;
        default: break;
      }
    });
  };
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-play-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  fs::create_directories(root / "song");
  // Warnings to stderr; of the info lines only the renderer's is kept.
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_level(vxk::log::Level::warn);
  auto renderer = std::make_shared<RendererLine>();
  vxk::log::install_sinks({console, renderer}, vxk::log::Level::info);

  Run run;
  run.chart = root / "song" / "dense.zscf";
  write_dense_chart(run.chart, 14);
  const auto ran = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages_for(run));
  fs::remove_all(root);
  if (!ran || run.failed || run.plays[1].frame.frames() == 0) {
    std::fprintf(stderr, "the run did not complete (is a display there?)%s\n",
                 ran ? "" : (" " + ran.error().to_string()).c_str());
    return 1;
  }
  std::printf(
      "window client area %.0fx%.0f, back buffer 1920x1080; dense chart: 11 lanes of eighths and "
      "hi-hat sixteenths at 120 BPM\n",
      run.client_width, run.client_height);
  std::printf("%s\n", renderer->text().c_str());
  print_sampled("empty stage", run.empty, nullptr);
  print_sampled("dense chart, Drummers", run.plays[0], &run.empty);
  print_sampled("dense chart, Gamers", run.plays[1], &run.empty);
  return 0;
}
