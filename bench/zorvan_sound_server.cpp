// The demo songs played whole through a real sound server, as a desktop plays them: a PulseAudio of the
// benchmark's own (or PipeWire with its PulseAudio layer) with a null sink, recorded from its monitor. Each song is
// played in the Drummers layout with no lane automatic and nothing hit, so the recording holds the music alone;
// it is compared with the song's own music decoded apart. Prints per song: the runs of digital silence inside the
// music (holes), and how far the music wanders against the chart over the song (drift: where the recording lies
// against the decoded music, every two seconds, from where it lay at the start), and for the holes, whether the
// host of a virtual machine stopped one of the benchmark's processors beside them. Not a Google Benchmark.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_sound_server [busy] [pipewire] [runs]
// busy: a busy loop on every core beside the game; pipewire: PipeWire instead of PulseAudio; runs: how many
// times each song is played (default 1).
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include <vxk/tests/support/busy_cores.hpp>
#include <zorvan/tests/support/program_root.hpp>
#include <zorvan/tests/support/script_stage.hpp>
#include <vxk/tests/support/sound_server.hpp>
#include "zorvan_loader.hpp"

namespace {

namespace fs = std::filesystem;
using zorvan::CurrentStage;
using zorvan::test::ScriptStage;
using zorvan_core::app_context::AppContext;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = vxk::test::SoundServer::kRate;
constexpr auto kDeadline = std::chrono::minutes(6);

using vxk::test::BusyCores;

struct Play {
  fs::path chart;
  bool reached_result = false;
  bool failed = false;
  Clock::time_point started = Clock::now();
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>> song;
};

void choose_chart(Play& play, AppContext& context) {
  {
    auto config = context.config->write();
    config->TimerType = zorvan_core::stored::config::TimerType::Audio;
    config->PlayMode = zorvan_core::stored::config::PlayMode::Drummers;
    config->SaveBestRecord = false;
    for (std::uint8_t k = 1; k <= 9; ++k) {
      config->AutoPlay[static_cast<zorvan_core::stored::config::AutoPlay種別>(k)] = false;
    }
  }
  auto score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  score->write()->score.ScorePath = play.chart.string();
  score->write()->score.Title = play.chart.stem().string();
  play.song = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Song>>();
  play.song->write()->slots[0] = score;
  zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
  auto info = context.play_info->write();
  info->viewer_score = score;
  info->current_song = std::weak_ptr(play.song);
  info->current_score = zorvan_core::song_and_score::WeakScore(score);
}

zorvan::StageFactory stages_for(Play& play) {
  return [&play](CurrentStage kind, AppContext& context) -> vxk::Result<zorvan::StageSlot> {
    if (kind == CurrentStage::Loading || kind == CurrentStage::Play) return zorvan::build_program_stage(kind, context);
    return ScriptStage::slot_for(kind, [&play](ScriptStage& stage, AppContext& ctx) {
      if (Clock::now() - play.started > kDeadline) {
        play.failed = true;
        ctx.close_window();
        return;
      }
      if (zorvan::test::pass_front_stage(stage)) return;
      if (stage.kind == CurrentStage::Setup) {
        stage.state = 11;
      } else if (stage.kind == CurrentStage::SelectSong) {
        if (stage.activations > 1) {
          play.failed = !play.reached_result;
          ctx.close_window();
          return;
        }
        zorvan::test::choose_then_load(stage, ctx, [&] { choose_chart(play, ctx); });
      } else if (stage.kind == CurrentStage::Result || stage.kind == CurrentStage::ResultSimple) {
        play.reached_result = true;
        ctx.close_window();
      }
    });
  };
}

/// The left channel of the song's own music, decoded apart at the mix rate.
std::vector<float> decoded_music(const fs::path& file) {
  auto source = vxk::audio::ClipAudioSource::from_file(file.string(), vxk::audio::AudioFormat::ieee_float(2, kRate),
                                                       std::nullopt, std::nullopt);
  if (!source) return {};
  const auto stereo = (*source)->read_all_samples();
  std::vector<float> left(stereo.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = stereo[i * 2];
  return left;
}

/// The lag (recording frame − music frame) in [from, to] that best lines `window` frames of the music from
/// `at` up with the recording, and how well (normalised correlation).
std::pair<std::int64_t, double> best_lag(const std::vector<float>& music, const std::vector<float>& rec, std::size_t at,
                                         std::size_t window, std::int64_t from, std::int64_t to) {
  std::int64_t best = from;
  double best_score = -2.0;
  double music_energy = 0.0;
  for (std::size_t i = 0; i < window && at + i < music.size(); ++i) music_energy += music[at + i] * music[at + i];
  for (std::int64_t lag = from; lag <= to; ++lag) {
    double dot = 0.0;
    double rec_energy = 0.0;
    for (std::size_t i = 0; i < window && at + i < music.size(); ++i) {
      const std::int64_t r = static_cast<std::int64_t>(at + i) + lag;
      if (r < 0 || static_cast<std::size_t>(r) * 2 >= rec.size()) break;
      const float v = rec[static_cast<std::size_t>(r) * 2];
      dot += music[at + i] * v;
      rec_energy += v * v;
    }
    const double score = music_energy > 0 && rec_energy > 0 ? dot / std::sqrt(music_energy * rec_energy) : -1.0;
    if (score > best_score) {
      best_score = score;
      best = lag;
    }
  }
  return {best, best_score};
}

struct Figures {
  std::size_t holes = 0;
  double hole_ms = 0.0;
  double longest_hole_ms = 0.0;
  double worst_drift_ms = 0.0;
  double end_drift_ms = 0.0;
  double seconds = 0.0;
  bool measured = false;
  /// Where the first holes lie in the music (seconds).
  std::vector<double> hole_times;
  /// Every hole's first frame in the recording, and its length in frames.
  std::vector<std::pair<std::size_t, std::size_t>> hole_frames;
};

Figures measure(const std::vector<float>& music, const std::vector<float>& rec) {
  Figures f;
  const auto first_sound = [](auto&& at, std::size_t n) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < n; ++i) {
      if (std::abs(at(i)) > 1e-4f) return i;
    }
    return std::nullopt;
  };
  const auto m0 = first_sound([&](std::size_t i) { return music[i]; }, music.size());
  const auto r0 = first_sound([&](std::size_t i) { return rec[i * 2]; }, rec.size() / 2);
  if (!m0 || !r0) return f;
  const std::int64_t coarse = static_cast<std::int64_t>(*r0) - static_cast<std::int64_t>(*m0);
  constexpr std::size_t kWindow = kRate / 20;
  const auto start = best_lag(music, rec, *m0 + kRate / 10, kWindow, coarse - kRate / 100, coarse + kRate / 100);
  std::int64_t lag = start.first;
  f.measured = true;
  // Every two seconds where the music sounds: where the recording lies against it now, near where it lay.
  for (std::size_t at = *m0 + 2 * kRate; at + kWindow < music.size(); at += 2 * kRate) {
    double energy = 0.0;
    for (std::size_t i = 0; i < kWindow; ++i) energy += music[at + i] * music[at + i];
    if (energy < 1e-3) continue;
    const auto found = best_lag(music, rec, at, kWindow, lag - kRate / 200, lag + kRate / 200);
    if (found.second < 0.9) continue;
    lag = found.first;
    const double drift = static_cast<double>(lag - start.first) / kRate * 1000.0;
    f.worst_drift_ms = std::max(f.worst_drift_ms, std::abs(drift));
    f.end_drift_ms = drift;
  }
  // Holes: digital silence in the recording where the music has sound.
  const std::size_t end =
      std::min(music.size(),
               static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(rec.size() / 2) - lag)));
  f.seconds = static_cast<double>(end - *m0) / kRate;
  std::size_t run = 0;
  for (std::size_t m = *m0; m < end; ++m) {
    const std::size_t r = static_cast<std::size_t>(static_cast<std::int64_t>(m) + lag);
    const bool silent = rec[r * 2] == 0.0f && rec[r * 2 + 1] == 0.0f && std::abs(music[m]) > 1e-3f;
    if (silent) {
      ++run;
      continue;
    }
    if (run >= kRate / 1000) {
      if (f.hole_times.size() < 8) f.hole_times.push_back(static_cast<double>(m - run - *m0) / kRate);
      f.hole_frames.emplace_back(static_cast<std::size_t>(static_cast<std::int64_t>(m - run) + lag), run);
      ++f.holes;
      f.hole_ms += static_cast<double>(run) * 1000.0 / kRate;
      f.longest_hole_ms = std::max(f.longest_hole_ms, static_cast<double>(run) * 1000.0 / kRate);
    }
    run = 0;
  }
  return f;
}

/// Time the host took from this machine's processors (its steal counts in /proc/stat), sampled every 5 ms on
/// the processors this benchmark may use: a virtual machine whose host stops a processor for tens of
/// milliseconds starves any thread there, whatever its priority, and a hole beside such a stop is the host's.
class StealWatch {
 public:
  StealWatch() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
      for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) cpus_.push_back(c);
      }
    }
    tick_ms_ = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        samples_.push_back({Clock::now(), read()});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~StealWatch() { finish(); }
  StealWatch(const StealWatch&) = delete;
  StealWatch& operator=(const StealWatch&) = delete;

  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  /// The most any one of the processors lost to the host within [from, to), in milliseconds (after `finish`).
  double stolen_ms(Clock::time_point from, Clock::time_point to) const {
    const auto at = [&](Clock::time_point t) {
      return std::lower_bound(samples_.begin(), samples_.end(), t,
                              [](const Sample& s, Clock::time_point v) { return s.at < v; });
    };
    auto a = at(from);
    auto b = at(to);
    if (a == samples_.end() || b == samples_.begin()) return 0.0;
    if (b == samples_.end()) --b;
    double most = 0.0;
    for (std::size_t c = 0; c < cpus_.size() && c < a->steal.size() && c < b->steal.size(); ++c) {
      most = std::max(most, static_cast<double>(b->steal[c] - a->steal[c]) * tick_ms_);
    }
    return most;
  }
  Clock::time_point first() const { return samples_.empty() ? Clock::now() : samples_.front().at; }
  Clock::time_point last() const { return samples_.empty() ? Clock::now() : samples_.back().at; }

 private:
  struct Sample {
    Clock::time_point at;
    std::vector<std::uint64_t> steal;
  };

  std::vector<std::uint64_t> read() const {
    std::vector<std::uint64_t> steal(cpus_.size(), 0);
    std::FILE* f = std::fopen("/proc/stat", "r");
    if (f == nullptr) return steal;
    char line[512];
    while (std::fgets(line, sizeof(line), f) != nullptr) {
      int cpu = -1;
      unsigned long long v[8] = {};
      if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3], &v[4],
                      &v[5], &v[6], &v[7]) != 9) {
        continue;
      }
      const auto it = std::find(cpus_.begin(), cpus_.end(), cpu);
      if (it != cpus_.end()) steal[static_cast<std::size_t>(it - cpus_.begin())] = v[7];
    }
    std::fclose(f);
    return steal;
  }

  std::vector<int> cpus_;
  double tick_ms_ = 10.0;
  std::vector<Sample> samples_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// Holes that lie within 200 ms of each other are one moment: per moment, whether one of the benchmark's
/// processors lost 10 ms or more to the host within the 100 ms before it (or during it); and how many of the
/// play's windows of that length hold such a stop anyway.
void print_host_stops(const Figures& f, const StealWatch& steal, Clock::time_point recording_origin) {
  constexpr double kStopMs = 10.0;
  const auto time_of = [&](std::size_t frame) {
    return recording_origin + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(frame) / kRate));
  };
  std::size_t moments = 0;
  std::size_t beside_stops = 0;
  for (std::size_t i = 0; i < f.hole_frames.size();) {
    std::size_t j = i + 1;
    std::size_t end = f.hole_frames[i].first + f.hole_frames[i].second;
    while (j < f.hole_frames.size() && f.hole_frames[j].first < end + kRate / 5) {
      end = f.hole_frames[j].first + f.hole_frames[j].second;
      ++j;
    }
    ++moments;
    const auto from = time_of(f.hole_frames[i].first) - std::chrono::milliseconds(100);
    if (steal.stolen_ms(from, time_of(end) + std::chrono::milliseconds(20)) >= kStopMs) ++beside_stops;
    i = j;
  }
  std::size_t windows = 0;
  std::size_t with_stop = 0;
  for (auto t = steal.first(); t + std::chrono::milliseconds(120) < steal.last(); t += std::chrono::milliseconds(120)) {
    ++windows;
    if (steal.stolen_ms(t, t + std::chrono::milliseconds(120)) >= kStopMs) ++with_stop;
  }
  std::printf(
      "%-20s the host stopped a processor of ours (10 ms or more) beside %zu of %zu moments of holes; "
      "such a stop lies in %.1f %% of the play's 120-ms windows\n",
      "", beside_stops, moments, windows == 0 ? 0.0 : 100.0 * static_cast<double>(with_stop) / windows);
}

/// The program's folder: the demo songs are the build's, beside the benchmark's program folder.
fs::path demo_folder() {
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  return self.parent_path() / "zorvan" / "Demo";
}

}  // namespace

int main(int argc, char** argv) {
  bool busy = false;
  bool pipewire = false;
  int runs = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "busy") == 0)
      busy = true;
    else if (std::strcmp(argv[i], "pipewire") == 0)
      pipewire = true;
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-sound-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_level(vxk::log::Level::warn);
  vxk::log::install_sinks({console}, vxk::log::Level::info);

  std::string why;
  auto server = vxk::test::SoundServer::start(
      pipewire ? vxk::test::SoundServer::Kind::PipeWire : vxk::test::SoundServer::Kind::PulseAudio, root, why);
  if (!server) {
    std::fprintf(stderr, "no sound server: %s\n", why.c_str());
    return 1;
  }
  ::unsetenv("SDL_AUDIODRIVER");
  std::vector<fs::path> charts;
  for (const auto& song :
       {"open_road/extreme.zvn", "sunday_shuffle/sunday_shuffle.zscf", "iron_comet/iron_comet.zvn"}) {
    charts.push_back(demo_folder() / song);
  }
  std::printf("%s, %s machine, %d run(s) per song\n", pipewire ? "PipeWire (PulseAudio layer)" : "PulseAudio",
              busy ? "every core busy" : "quiet", runs);
  int failures = 0;
  for (const auto& chart : charts) {
    const auto music = decoded_music(chart.parent_path() / "bgm.ogg");
    if (music.empty()) {
      std::fprintf(stderr, "%s: the music does not decode\n", chart.c_str());
      ++failures;
      continue;
    }
    for (int run = 0; run < runs; ++run) {
      Play play;
      play.chart = chart;
      const fs::path recording = root / "monitor.raw";
      // The last play's recording would pass for the new recorder's first write (and give its origin).
      std::error_code gone;
      fs::remove(recording, gone);
      if (!server->record(recording)) {
        std::fprintf(stderr, "the recorder did not start\n");
        return 1;
      }
      // The recording's first frame, as near as the recorder's first write shows it.
      std::error_code ec;
      const auto recording_origin =
          Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(fs::file_size(recording, ec)) / (2 * sizeof(float)) / kRate));
      StealWatch steal;
      {
        std::optional<BusyCores> cores;
        if (busy) cores.emplace();
        const auto ran = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages_for(play));
        if (!ran) std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
      }
      server->stop_recording();
      steal.finish();
      if (!play.reached_result || play.failed) {
        std::fprintf(stderr, "%s: the play did not reach its result\n", chart.filename().c_str());
        ++failures;
        continue;
      }
      const Figures f = measure(music, vxk::test::read_float_stereo(recording));
      if (!f.measured) {
        std::fprintf(stderr, "%s: no music in the recording\n", chart.filename().c_str());
        ++failures;
        continue;
      }
      std::printf(
          "%-20s %5.1f s of music: %zu holes (%.1f ms in all, the longest %.1f ms); drift worst %.2f ms, at the "
          "end %+.2f ms\n",
          chart.filename().c_str(), f.seconds, f.holes, f.hole_ms, f.longest_hole_ms, f.worst_drift_ms, f.end_drift_ms);
      if (!f.hole_times.empty()) {
        std::printf("%-20s holes at (s):", "");
        for (const double t : f.hole_times) std::printf(" %.2f", t);
        std::printf("\n");
        print_host_stops(f, steal, recording_origin);
      }
      std::fflush(stdout);
    }
  }
  server.reset();
  fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
