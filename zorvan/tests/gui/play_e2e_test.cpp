// A chart played from start to end in the real program on a display (Xvfb): the stages before loading are
// scripted (they choose a generated chart the way song selection does), then the loading stage loads it and
// the play stage plays it with its high-frequency thread, up to the result. Once with automatic play on every
// lane; once with key presses injected at set offsets from the chips, judged by their own time stamps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/play_result.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/sound/zscf_drum_sounds.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_resources/src/assets.hpp>

#include <vxk/tests/support/outside_file_limits.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/script_stage.hpp"
#include "support/program_drive.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

using test::Press;
using test::ScriptStage;
using zorvan_core::判定種別;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::RenderTargetWeak;
using zorvan_core::stored::config::AutoPlay種別;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A background track that is silent but for 2-ms clicks every 0.5 s, in the left channel only: in the mix,
/// the right channel then holds only the drums (which sound in the middle), and left minus right only the clicks.
void write_click_track(const fs::path& path) {
  constexpr std::uint32_t kRate = 48000;
  const std::uint32_t frames = kRate * 6;
  std::vector<std::int16_t> samples(std::size_t{frames} * 2, 0);
  for (std::uint32_t click = 0; click * kRate / 2 < frames; ++click) {
    for (std::uint32_t f = 0; f < kRate / 500; ++f) samples[(std::size_t{click} * kRate / 2 + f) * 2] = 26000;
  }
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-play");
  return r;
}

class PlayEnvironment : public test::InProcessProgramEnvironment {
 public:
  PlayEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    fs::create_directories(root() / "song");
    // One bar (2 s at 120 BPM) of eighth... quarter notes on three lanes, over a background track.
    zorvan_core::test::write_wav(root() / "song" / "bgm.wav", 8.0, 220.0, 48000, 2);
    write_click_track(root() / "song" / "clicks.wav");
    std::ofstream(root() / "song" / "clicks.zscf") << "Title=Click Test\nLevel=4.2\nBgm=clicks.wav\n"
                                                   << "Part=0;Lane=bgm;Resolution=4;Chips=0\n"
                                                   << "Part=0;Lane=snare;Resolution=4;Chips=0,2\n"
                                                   << "Part=0;Lane=bass;Resolution=4;Chips=1,3\n"
                                                   << "Part=0;Lane=hihat;Resolution=4;Chips=0,1,2,3\n";
    std::ofstream(root() / "song" / "chart.zscf") << "Title=Play Test\nArtist=Tests\nLevel=4.2\nBgm=bgm.wav\n"
                                                  << "Part=0;Lane=bgm;Resolution=4;Chips=0\n"
                                                  << "Part=0;Lane=snare;Resolution=4;Chips=0,2\n"
                                                  << "Part=0;Lane=bass;Resolution=4;Chips=1,3\n"
                                                  << "Part=0;Lane=hihat;Resolution=4;Chips=0,1,2,3\n";
    // Key sounds, a movie and a wallpaper of its own, for the play over a slow file system.
    for (int k = 2; k <= 9; ++k) {
      zorvan_core::test::write_wav(root() / "song" / ("k" + std::to_string(k) + ".wav"), 0.3, 200.0 * k);
    }
    const auto copy_asset = [](std::string_view name, const fs::path& to) {
      const auto bytes = zorvan_resources::asset_bytes(name);
      std::ofstream(to, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    copy_asset("common/stage_movie.mp4", root() / "song" / "movie.mp4");
    copy_asset("loading/background.png", root() / "song" / "wall.png");
    std::ofstream slow(root() / "song" / "slow.zvn");
    slow << "#TITLE Slow Files\n#BPM 120\n#WAV01 bgm.wav\n#AVI01 movie.mp4\n#BACKGROUND wall.png\n";
    for (int k = 2; k <= 9; ++k) slow << "#WAV0" << k << " k" << k << ".wav\n";
    slow << "#00101:01\n#00111:02030405\n#00112:06000800\n#00113:00070009\n#00154:01\n";
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PlayEnvironment);

/// What a run saw of the play result.
struct Outcome {
  std::map<判定種別, std::uint32_t> counts;
  std::uint32_t total_notes = 0;
  std::uint32_t max_combo = 0;
  std::uint32_t score = 0;
  bool reached_result = false;
  bool back_to_selection = false;
  std::vector<std::uint8_t> play_phases;
};

struct PlayRun {
  bool auto_play = true;
  std::string chart = "chart.zscf";
  bool gamers = false;
  bool movies = false;
  zorvan_core::stored::config::TimerType timer_type = zorvan_core::stored::config::TimerType::System;
  std::vector<Press> presses;
  Outcome outcome;
  std::mutex m;
  /// The members the injector uses, published by song selection.
  test::HitTarget target;
  std::atomic<bool> published{false};
  std::atomic<bool> done{false};
  /// Set by the injector once it has let the input system go.
  vxk::ManualResetEvent injector_done{false};
  std::chrono::steady_clock::duration linger{};
  /// When set, the file the sound device writes: the run ends only once `linger` more of sound is in it.
  std::optional<fs::path> device_output;
  std::uintmax_t output_at_result = 0;
  std::chrono::steady_clock::time_point result_reached_at;
  /// The kit's sounds, decoded beside the frames as the setup stage does.
  std::thread drums_loader;
  std::atomic<bool> drums_loaded{false};
};

void choose_chart(PlayRun& run, AppContext& context) {
  {
    auto config = context.config->write();
    config->TimerType = run.timer_type;
    config->Scoring = true;
    config->PlayMode =
        run.gamers ? zorvan_core::stored::config::PlayMode::Gamers : zorvan_core::stored::config::PlayMode::Drummers;
    config->DrumSound = true;
    config->SaveBestRecord = false;
    if (run.movies) config->BackgroundMovie = zorvan_core::stored::config::BackgroundMovieType::Full;
    for (std::uint8_t k = 1; k <= 9; ++k) config->AutoPlay[static_cast<AutoPlay種別>(k)] = run.auto_play;
  }
  auto score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  score->write()->score.ScorePath = (root() / "song" / run.chart).string();
  score->write()->score.Title = "Play Test";
  auto song = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Song>>();
  song->write()->slots[0] = score;
  {
    zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
    auto info = context.play_info->write();
    info->viewer_score = score;  // keeps the score alive for the run
    info->current_song = std::weak_ptr(song);
    info->current_score = zorvan_core::song_and_score::WeakScore(score);
  }
  static std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>> keep;
  keep = song;
  run.target = {context.play_info, context.drums_input_system, context.system_timer};
  run.published = true;
}

StageFactory stages_for(PlayRun& run) {
  return [&run](CurrentStage kind, AppContext& context) -> vxk::Result<StageSlot> {
    if (kind == CurrentStage::Loading || kind == CurrentStage::Play) {
      auto slot = build_program_stage(kind, context);
      if (slot && kind == CurrentStage::Play) {
        auto inner = slot->state;
        slot->state = [&run, inner] {
          const auto phase = inner();
          std::lock_guard g(run.m);
          if (run.outcome.play_phases.empty() || run.outcome.play_phases.back() != phase) {
            run.outcome.play_phases.push_back(phase);
          }
          return phase;
        };
      }
      return slot;
    }
    // The stages before loading, scripted: each reports its final state at its first update; song selection
    // first chooses the chart, sets the configuration of the run and closes a transition as the real one does.
    return ScriptStage::slot_for(kind, [&run](ScriptStage& stage, AppContext& ctx) {
      if (test::pass_front_stage(stage)) return;
      switch (stage.kind) {
        case CurrentStage::Setup:
          // The setup stage loads the kit's built-in sounds on a thread of its own and moves on once they are in.
          if (!run.drums_loader.joinable()) {
            run.drums_loader = std::thread([&run, drums = ctx.drum_sounds] {
              zorvan_core::sound::ZscfDrumSounds::load_all(*drums);
              run.drums_loaded = true;
            });
          }
          if (run.drums_loaded) stage.state = 11;
          break;
        case CurrentStage::SelectSong:
          if (stage.activations > 1) {
            // Back from loading: the chart did not load; the run ends here rather than loading again.
            std::lock_guard g(run.m);
            run.outcome.back_to_selection = true;
            run.done = true;  // the injector lets the input go before the context is disposed
            EXPECT_TRUE(run.injector_done.wait_timeout(vxk::Duration::from_secs(10)));
            ctx.close_window();
            break;
          }
          test::choose_then_load(stage, ctx, [&] { choose_chart(run, ctx); });
          break;
        case CurrentStage::Result:
        case CurrentStage::ResultSimple: {
          if (stage.updates == 1) {
            const auto info = ctx.play_info->read();
            const auto result = info->play_result.read();
            std::lock_guard g(run.m);
            for (const auto& [kind, count] : result->判定別ヒット数) run.outcome.counts[kind] = count;
            run.outcome.total_notes = result->total_notes;
            run.outcome.max_combo = result->max_combo;
            run.outcome.score = result->score;
            run.outcome.reached_result = true;
            run.done = true;
            run.result_reached_at = std::chrono::steady_clock::now();
            if (run.device_output) run.output_at_result = fs::file_size(*run.device_output);
          }
          // The sound device is given time to play out what was mixed before the program ends; a device that
          // runs behind the clock (a busy machine) is waited for, within limits.
          bool played_out = std::chrono::steady_clock::now() - run.result_reached_at >= run.linger;
          if (run.device_output) {
            const auto seconds = std::chrono::duration<double>(run.linger).count();
            const auto wanted = run.output_at_result + static_cast<std::uintmax_t>(seconds * 48000.0 * 8.0);
            played_out = fs::file_size(*run.device_output) >= wanted ||
                         std::chrono::steady_clock::now() - run.result_reached_at >= 20s;
          }
          if (played_out && stage.state == 0) {
            stage.state = 255;
            ctx.close_window();
          }
          break;
        }
        default: break;
      }
    });
  };
}

Outcome play(PlayRun& run) {
  std::thread injector([&run] {
    test::inject_presses(run.presses, run.target, run.published, run.done);
    run.injector_done.set();
  });
  const auto result = ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages_for(run));
  run.done = true;
  injector.join();
  if (run.drums_loader.joinable()) run.drums_loader.join();
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().to_string());
  std::lock_guard g(run.m);
  return run.outcome;
}

constexpr std::uint16_t kSnare = 88, kBass = 67, kHiHatClose = 90;

TEST(PlayEndToEnd, SoundsAMovieAndAWallpaperOnASlowFileSystemCostNoStop) {
  // Every file named from outside takes 50 ms to open, as on a slow network share.
  const vxk::test::OutsideFileLimitsScope slow([](vxk::OutsideFileLimits& l) { l.open_delay = 50ms; });
  zorvan_core::test::LogCapture log;
  PlayRun run;
  run.chart = "slow.zvn";
  run.movies = true;
  const Outcome outcome = play(run);
  EXPECT_TRUE(outcome.reached_result);
  EXPECT_FALSE(outcome.back_to_selection);
  const std::string text = log.text();
  EXPECT_EQ(text.find("Timeout!"), std::string::npos);
  EXPECT_EQ(text.find("サウンドの取得または生成に失敗しました。"), std::string::npos);
  EXPECT_EQ(text.find("動画の生成に失敗しました。"), std::string::npos);
}

TEST(PlayEndToEnd, AutomaticPlayOnEveryLaneJudgesEveryNotePerfect) {
  PlayRun run;
  run.auto_play = true;
  const Outcome outcome = play(run);
  ASSERT_TRUE(outcome.reached_result);
  EXPECT_EQ(outcome.total_notes, 8u);
  EXPECT_EQ(outcome.counts.at(判定種別::Perfect), 8u);
  for (const auto kind : {判定種別::Great, 判定種別::Good, 判定種別::Ok, 判定種別::Miss}) {
    EXPECT_EQ(outcome.counts.at(kind), 0u);
  }
  EXPECT_EQ(outcome.max_combo, 8u);
  // The play went through the thread's start, the opening transition, the play's start, the play and the
  // clear, in that order and through no other phase. The stage is looked at once a frame, so a phase that
  // begins and ends within one frame may go unseen; the playing and the cleared ones last many frames.
  const std::vector<std::uint8_t> order{16, 0, 2, 3, 4, 17, 5, 6, 8};
  ASSERT_FALSE(outcome.play_phases.empty());
  std::size_t at = 0;
  for (const auto phase : outcome.play_phases) {
    const auto found = std::find(order.begin() + static_cast<std::ptrdiff_t>(at), order.end(), phase);
    ASSERT_NE(found, order.end()) << "phase " << int{phase} << " out of order or not expected";
    at = static_cast<std::size_t>(found - order.begin()) + 1;
  }
  EXPECT_NE(std::find(outcome.play_phases.begin(), outcome.play_phases.end(), 6), outcome.play_phases.end());
  EXPECT_EQ(outcome.play_phases.back(), 8);
}

TEST(PlayEndToEnd, InjectedHitsAreJudgedByTheirStampsAgainstTheWindows) {
  PlayRun run;
  run.auto_play = false;
  // Bar 0 starts 2 s into the play; its quarters are 0.5 s apart. The default windows: Perfect 49.8 ms,
  // Great 83 ms, Good 99.6 ms, Ok 132.8 ms.
  const double t0 = 2.0, q = 0.5;
  run.presses = {
      {kSnare, t0, +0.030},          // Perfect (late)
      {kHiHatClose, t0, +0.200},     // outside the window: the hi-hat chip at t0 becomes a Miss
      {kBass, t0 + q, +0.090},       // Good (late)
      {kHiHatClose, t0 + q, 0.0},    // Perfect
      {kSnare, t0 + 2 * q, -0.070},  // Great (early), together with the hi-hat below
      {kHiHatClose, t0 + 2 * q, -0.070},
      {kBass, t0 + 3 * q, -0.120},  // Ok (early); the last hi-hat is never hit: Miss
  };
  std::stable_sort(run.presses.begin(), run.presses.end(),
                   [](const Press& a, const Press& b) { return a.chip_time + a.offset < b.chip_time + b.offset; });
  const Outcome outcome = play(run);
  ASSERT_TRUE(outcome.reached_result);
  EXPECT_EQ(outcome.counts.at(判定種別::Perfect), 2u);
  EXPECT_EQ(outcome.counts.at(判定種別::Great), 2u);
  EXPECT_EQ(outcome.counts.at(判定種別::Good), 1u);
  EXPECT_EQ(outcome.counts.at(判定種別::Ok), 1u);
  EXPECT_EQ(outcome.counts.at(判定種別::Miss), 2u);
  EXPECT_EQ(outcome.max_combo, 4u);
}

/// The first frame from `from` whose sample exceeds `threshold` in magnitude.
std::optional<std::size_t> onset(const std::vector<float>& channel, std::size_t from, float threshold) {
  for (std::size_t i = from; i < channel.size(); ++i) {
    if (std::abs(channel[i]) > threshold) return i;
  }
  return std::nullopt;
}

TEST(PlayEndToEnd, DrumSoundsOfAutomaticChipsStartAtTheirChartTimesAgainstTheBackgroundMusic) {
  const fs::path output = root() / "disk_audio.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  PlayRun run;
  run.auto_play = true;
  run.gamers = true;  // every drum of the kit sounds in this layout
  run.chart = "clicks.zscf";
  // The play clock that follows the samples the device has taken, as players have it by default.
  run.timer_type = zorvan_core::stored::config::TimerType::Audio;
  run.linger = 2s;
  run.device_output = output;
  const Outcome outcome = play(run);
  ASSERT_TRUE(outcome.reached_result);

  // The device's stream: 32-bit float, two channels, 48 kHz.
  std::ifstream in(output, std::ios::binary);
  std::vector<float> interleaved((fs::file_size(output)) / sizeof(float));
  in.read(reinterpret_cast<char*>(interleaved.data()),
          static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  std::vector<float> clicks, drums;
  for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
    clicks.push_back(interleaved[i] - interleaved[i + 1]);
    drums.push_back(interleaved[i + 1]);
  }
  constexpr double kRate = 48000.0;
  const auto bgm_start = onset(clicks, 0, 0.3f);
  ASSERT_TRUE(bgm_start) << "no background music in the output";
  // The background music starts with the chart's bar 0, which is also the first quarter of drums; each later
  // quarter lies 0.5 s further in the music.
  std::vector<double> errors_ms;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double expected = static_cast<double>(*bgm_start) + quarter * 0.5 * kRate;
    const auto from = static_cast<std::size_t>(std::max(0.0, expected - 0.1 * kRate));
    // The built-in kit sounds at about -7.5 dB, its softest drum near 0.01 here.
    const auto found = onset(drums, from, 0.008f);
    ASSERT_TRUE(found) << "no drum sound near quarter " << quarter;
    errors_ms.push_back((static_cast<double>(*found) - expected) / kRate * 1000.0);
  }
  std::vector<double> sorted = errors_ms;
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
  const double median = std::abs(sorted[sorted.size() / 2]);
  const double worst = std::abs(sorted.back());
  std::cout << "drum start error per quarter (ms):";
  for (const double e : errors_ms) std::cout << " " << e;
  std::cout << "\nmedian |error| " << median << " ms, max |error| " << worst << " ms\n";
  RecordProperty("drum_start_error_median_ms", std::to_string(median));
  RecordProperty("drum_start_error_max_ms", std::to_string(worst));
  // Each drum starts with its quarter, well inside the tightest judgement window.
  for (const double e : errors_ms) EXPECT_LT(std::abs(e), 49.8);
}

}  // namespace
}  // namespace zorvan
