// The frame thread's CPU time per frame of the real play stage against an empty stage, in the real program at
// full screen (1920x1080): first an empty stage, then a generated dense chart (chips on every lane, bar lines,
// every panel shown, automatic play so that judgements, combo, flashes and the gauge run) in the Drummers and
// then the Gamers layout. Prints the mean, 99th percentile and worst CPU milliseconds of the "update" thread
// (the one that updates, draws and presents) per frame, the ratio of each play to the empty stage, and the
// frames per second held. Not a Google Benchmark: the program's own loop sets the pace.
// Needs a display with a 1920x1080 screen:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_stages_play_frame
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <vxk/core/log.hpp>

#include "support/script_stage.hpp"
#include "zorvan_loader.hpp"

namespace {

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

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

/// Per-frame samples of the frame thread: the CPU time and the wall time between two calls of `tick`, both
/// made at the same point of consecutive frames.
class FrameSampler {
 public:
  void tick(bool measure) {
    const double cpu = thread_cpu_ms();
    const auto wall = Clock::now();
    if (measure && started_) {
      cpu_ms_.push_back(cpu - last_cpu_);
      wall_s_ += std::chrono::duration<double>(wall - last_wall_).count();
    }
    started_ = true;
    last_cpu_ = cpu;
    last_wall_ = wall;
  }
  std::size_t frames() const { return cpu_ms_.size(); }

  struct Figures {
    std::size_t frames = 0;
    double mean = 0, p99 = 0, worst = 0, fps = 0;
  };
  Figures figures() const {
    Figures f;
    if (cpu_ms_.empty()) return f;
    std::vector<double> sorted = cpu_ms_;
    std::sort(sorted.begin(), sorted.end());
    f.frames = sorted.size();
    f.mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size());
    f.p99 = sorted[static_cast<std::size_t>(static_cast<double>(sorted.size() - 1) * 0.99)];
    f.worst = sorted.back();
    f.fps = wall_s_ > 0 ? static_cast<double>(sorted.size()) / wall_s_ : 0.0;
    return f;
  }

 private:
  std::vector<double> cpu_ms_;
  double wall_s_ = 0.0;
  double last_cpu_ = 0.0;
  Clock::time_point last_wall_;
  bool started_ = false;
};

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

struct Run {
  fs::path chart;
  FrameSampler empty;
  FrameSampler plays[2];  // Drummers, Gamers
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
  auto info = context.play_info->write();
  info->reset();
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
          if (run.play_index >= 0) run.plays[run.play_index].tick(playing && run.play_frames > kPlayWarmUpFrames);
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
            ctx.drum_sounds->write()->load_all();
          }
          run.empty.tick(stage.updates > kWarmUpFrames);
          if (run.empty.frames() >= static_cast<std::size_t>(kEmptyFrames) && stage.state == 0) {
            const auto client = *ctx.client_rect.read();
            run.client_width = client.right - client.left;
            run.client_height = client.bottom - client.top;
            stage.state = 11;
          }
          break;
        case CurrentStage::SelectSong:
          if (stage.updates == 1 && run.play_index >= 0 && run.plays[run.play_index].frames() == 0) {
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

void print(const char* name, const FrameSampler::Figures& f, double empty_mean) {
  std::printf("%-22s %5zu frames  CPU ms/frame: mean %7.3f  p99 %7.3f  worst %7.3f  %6.1f fps", name, f.frames, f.mean,
              f.p99, f.worst, f.fps);
  if (empty_mean > 0) std::printf("  ratio %.2f", f.mean / empty_mean);
  std::printf("\n");
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-play-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  fs::create_directories(root / "song");
  vxk::log::set_level(vxk::log::Level::warn);

  Run run;
  run.chart = root / "song" / "dense.zscf";
  write_dense_chart(run.chart, 14);
  const auto ran = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages_for(run));
  fs::remove_all(root);
  if (!ran || run.failed || run.plays[1].frames() == 0) {
    std::fprintf(stderr, "the run did not complete (is a display there?)%s\n",
                 ran ? "" : (" " + ran.error().to_string()).c_str());
    return 1;
  }
  std::printf(
      "window client area %.0fx%.0f, back buffer 1920x1080; dense chart: 11 lanes of eighths and "
      "hi-hat sixteenths at 120 BPM\n",
      run.client_width, run.client_height);
  const auto empty = run.empty.figures();
  print("empty stage", empty, 0.0);
  print("dense chart, Drummers", run.plays[0].figures(), empty.mean);
  print("dense chart, Gamers", run.plays[1].figures(), empty.mean);
  return 0;
}
