// Viewer mode end to end on a display (Xvfb): the program is started with a chart, as a chart editor starts
// it, and runs its own setup and play stages; the editor's side (the real channel client, sending over the
// real socket) then starts a play of the chart, stops it, starts it again from a bar, and after the chart
// file has changed on disk starts it once more, which reloads it. Automatic play judges the chips, so a
// running play shows in the judgement counts. Screenshots of the playing screen are named in the test log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/viewer/pipeline_client.hpp>
#include <zorvan_stages/src/stage07_play/play_stage/play_stage.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/stage_driver.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;
using zorvan_core::viewer::CommandLineOptions;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-viewer-play");
  return r;
}
fs::path chart_path() { return root() / "song" / "chart.zscf"; }

/// `bars` bars at 120 BPM (2 s each) with `lanes` (lane word and its quarter positions) in every bar.
void write_chart(std::int32_t bars, const std::vector<std::pair<std::string, std::string>>& lanes) {
  std::ofstream out(chart_path());
  out << "Title=Viewer Test\nLevel=3.0\nBgm=bgm.wav\nPart=0;Lane=bgm;Resolution=4;Chips=0\n";
  for (std::int32_t bar = 0; bar < bars; ++bar) {
    for (const auto& [lane, chips] : lanes) {
      out << "Part=" << bar << ";Lane=" << lane << ";Resolution=4;Chips=" << chips << "\n";
    }
  }
}

/// The song folder with a background track for the charts the test writes.
class ViewerEnvironment : public test::InProcessProgramEnvironment {
 public:
  ViewerEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    fs::create_directories(root() / "song");
    zorvan_core::test::write_wav(root() / "song" / "bgm.wav", 12.0, 220.0, 48000, 2);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ViewerEnvironment);

/// What the play stage showed at its last update, read on the frame thread.
struct Seen {
  std::uint8_t phase = 255;
  // Every judgement of the play so far (automatic play judges by the clock: a busy machine may make one late).
  std::uint32_t judged = 0;
  std::uint32_t total_notes = 0;
  std::int32_t first_chip = -1;
  double start_position = -1.0;
  std::size_t drum_chips = 0;     // drum chips of the loaded chart
  std::int32_t first_bar = 0;     // bar of the chip the play starts at
  std::int32_t bar_before = -99;  // bar of the chip before it (-99: none)
  double first_chip_time = -1.0;
  std::string notice;  // the line left of the lanes
};

/// The test's side of the run: the editor's requests on a thread of their own, the frame thread's view of
/// the play stage, screenshots on request and the window's close.
struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}
  std::mutex m;
  Seen seen;
  std::vector<std::uint8_t> phases;  // every change of the play stage's phase
  std::string shot_wanted;
  std::uint32_t shot_after_judged = 0;  // the screenshot waits for this many judgements of the play

  void observe_play(std::uint8_t phase, AppContext& context) {
    Seen now;
    now.phase = phase;
    now.notice = test::cell_of<zorvan_stages::stage07_play::play_stage::PlayStage>(entities[CurrentStage::Play])
                     ->lock_typed()
                     ->viewer_notice();
    {
      const auto info = context.play_info->read();
      {
        const auto result = info->play_result.read();
        for (const auto& [kind, count] : result->判定別ヒット数) now.judged += count;
        now.total_notes = result->total_notes;
      }
      now.first_chip = *info->first_chip_index.read();
      now.start_position = *info->play_start_position.read();
      if (info->zscf_score) {
        const auto chart = info->zscf_score->read();
        for (const auto& chip : chart->chips) now.drum_chips += zscformat::score::is_drum_kind(chip.kind) ? 1 : 0;
        if (now.first_chip >= 0 && static_cast<std::size_t>(now.first_chip) < chart->chips.size()) {
          const auto i = static_cast<std::size_t>(now.first_chip);
          now.first_bar = chart->chips[i].bar;
          now.first_chip_time = chart->chips[i].time;
          if (i > 0) now.bar_before = chart->chips[i - 1].bar;
        }
      }
    }
    std::lock_guard g(m);
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    seen = now;
    if (!shot_wanted.empty() && phase == 6 && now.judged >= shot_after_judged) {
      screenshot(context, shot_wanted);
      shot_wanted.clear();
    }
  }

  /// Called on the frame thread after every update of a stage with the state it read, which it passes on;
  /// closes the window once asked to.
  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    begin_state(stage, context);
    if (stage == CurrentStage::Setup && state == 0) {
      // Automatic play on every lane: the play judges its chips by itself.
      auto config = context.config->write();
      for (std::uint8_t k = 1; k <= 9; ++k) {
        config->AutoPlay[static_cast<zorvan_core::stored::config::AutoPlay種別>(k)] = true;
      }
    }
    if (stage == CurrentStage::Play) observe_play(state, context);
    return state;
  }

  /// Waits (at most `limit`) until `done` holds for what was seen; whether it did.
  bool wait_until(const std::function<bool(const Seen&, const std::vector<std::uint8_t>&)>& done,
                  std::chrono::seconds limit) {
    return test::wait_until(
        [&] {
          std::lock_guard g(m);
          return done(seen, phases);
        },
        limit);
  }
  Seen snapshot() {
    std::lock_guard g(m);
    return seen;
  }
  std::size_t phase_count() {
    std::lock_guard g(m);
    return phases.size();
  }
  void want_screenshot(std::string name, std::uint32_t after_judged) {
    std::lock_guard g(m);
    shot_wanted = std::move(name);
    shot_after_judged = after_judged;
  }
};

/// The editor's request, as a further start with these arguments would forward it.
void request(Driver& driver, std::vector<std::string> args) {
  args.insert(args.begin(), "zorvan");
  auto sent = zorvan_core::viewer::pipeline_client::send_options(CommandLineOptions::parse(args));
  if (!sent) {
    std::lock_guard g(driver.m);
    driver.failures.push_back("send_options: " + sent.error().to_string());
  } else if (!*sent) {
    std::lock_guard g(driver.m);
    driver.failures.push_back("send_options: no running instance answered");
  }
}

bool phase_after(const std::vector<std::uint8_t>& phases, std::size_t from, std::uint8_t phase) {
  for (std::size_t i = from; i < phases.size(); ++i) {
    if (phases[i] == phase) return true;
  }
  return false;
}

TEST(ViewerPlayEndToEnd, EditorStartsStopsStartsFromABarAndReloadsAChangedChart) {
  // Three bars of six notes each: bar b starts 2 s + 2 s × b into the play (a lead-in bar comes first).
  const std::vector<std::pair<std::string, std::string>> first_lanes = {{"snare", "0,2"}, {"hihat", "0,1,2,3"}};
  write_chart(3, first_lanes);
  zorvan_core::test::LogCapture log;
  auto driver = std::make_shared<Driver>();

  std::thread editor([&driver] {
    Driver& d = *driver;
    const auto fail = [&d](std::string what) {
      std::lock_guard g(d.m);
      d.failures.push_back(std::move(what));
    };
    const auto phase_is = [](std::uint8_t p) { return [p](const Seen& s, const auto&) { return s.phase == p; }; };
    // The play screen waits for commands.
    if (!d.wait_until(phase_is(13), 90s)) return fail("the play stage never waited for commands");

    // 1. A play from the start: the play thread judges chips as the clock passes them.
    request(d, {chart_path().string()});
    if (!d.wait_until([](const Seen& s, const auto&) { return s.phase == 6 && s.judged >= 6; }, 30s)) {
      return fail("the first play did not run");
    }
    const Seen first = d.snapshot();
    EXPECT_EQ(first.drum_chips, 18u);
    EXPECT_EQ(first.total_notes, 18u);
    EXPECT_EQ(first.start_position, 0.0);  // from the first chip of the lead-in bar
    d.want_screenshot("viewer_playing_first", 6);
    if (!d.wait_until([&d](const Seen&, const auto&) { return d.shot_wanted.empty(); }, 10s)) fail("no screenshot");

    // 2. Stop: the play ends at once and the stage waits again; nothing is judged any more.
    const std::size_t before_stop = d.phase_count();
    request(d, {"-s"});
    if (!d.wait_until(
            [before_stop](const Seen& s, const auto& phases) { return s.phase == 13 && phases.size() > before_stop; },
            20s)) {
      return fail("the stop was not obeyed");
    }
    const Seen stopped = d.snapshot();
    EXPECT_LT(stopped.judged, 18u) << "the play ran to its end before the stop";
    EXPECT_EQ(stopped.first_chip, -1);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(d.snapshot().judged, stopped.judged);
    EXPECT_EQ(d.snapshot().phase, 13);

    // 3. From bar 2: positioned at that bar's first chip, 6 s in; only its six notes are judged (each once, whatever
    // its judgement), then the chart's end leads back to waiting.
    std::size_t from = d.phase_count();
    request(d, {"-N2", chart_path().string()});
    if (!d.wait_until(
            [from](const Seen& s, const auto& phases) { return s.phase == 6 && phase_after(phases, from, 14); }, 30s)) {
      return fail("the play from bar 2 did not start");
    }
    const Seen at_bar = d.snapshot();
    EXPECT_EQ(at_bar.first_bar, 2);
    EXPECT_LT(at_bar.bar_before, 2);
    EXPECT_DOUBLE_EQ(at_bar.start_position, at_bar.first_chip_time);
    EXPECT_NEAR(at_bar.start_position, 6.0, 1e-9);
    if (!d.wait_until([](const Seen& s, const auto&) { return s.phase == 13; }, 30s)) {
      return fail("the play from bar 2 did not end");
    }
    EXPECT_EQ(d.snapshot().judged, 6u);

    // 4. The chart changes on disk: two bars of eight notes. A play request reloads it.
    write_chart(2, {{"snare", "0,2"}, {"bass", "1,3"}, {"hihat", "0,1,2,3"}});
    from = d.phase_count();
    request(d, {chart_path().string()});
    if (!d.wait_until(
            [from](const Seen& s, const auto& phases) { return s.phase == 6 && phase_after(phases, from, 14); }, 30s)) {
      return fail("the reloaded chart did not play");
    }
    EXPECT_EQ(d.snapshot().drum_chips, 16u);
    EXPECT_EQ(d.snapshot().total_notes, 16u);
    // Taken once its first bar is played, so that the play's own numbers are on screen.
    d.want_screenshot("viewer_playing_reloaded", 8);
    if (!d.wait_until([](const Seen& s, const auto&) { return s.phase == 13; }, 30s)) {
      return fail("the reloaded chart's play did not end");
    }
    const Seen reloaded = d.snapshot();
    EXPECT_EQ(reloaded.judged, 16u);
    EXPECT_EQ(reloaded.start_position, 0.0);

    // 5. A chart that does not load: the screen says so in words, naming the file (never by a code), and waits
    // for the next command.
    from = d.phase_count();
    request(d, {(chart_path().parent_path() / "missing.zscf").string()});
    if (!d.wait_until([](const Seen& s, const auto&) { return s.notice.find("missing.zscf") != std::string::npos; },
                      30s)) {
      return fail("a chart that did not load was not told on the screen");
    }
    const std::string refused = d.snapshot().notice;
    EXPECT_NE(refused.find("The chart could not be loaded:\nthe file is gone\n"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("0x"), std::string::npos) << refused;

    // 6. A chart whose sound file is missing plays without it, and the screen says so, naming the chart and the
    // sound, in place of the last chart's line.
    const fs::path soundless = chart_path().parent_path() / "soundless.zscf";
    std::ofstream(soundless) << "Title=Soundless\nLevel=2.0\nBgm=gone.wav\nPart=0;Lane=bgm;Resolution=4;Chips=0\n"
                             << "Part=0;Lane=snare;Resolution=4;Chips=0,2\n";
    request(d, {soundless.string()});
    if (!d.wait_until([](const Seen& s, const auto&) { return s.notice.find("soundless.zscf") != std::string::npos; },
                      30s)) {
      return fail("a chart that plays without its sounds was not told on the screen");
    }
    const std::string told = d.snapshot().notice;
    EXPECT_NE(told.find("The chart plays without some of its sounds"), std::string::npos) << told;
    EXPECT_NE(told.find("gone.wav"), std::string::npos) << told;
    EXPECT_EQ(told.find("missing.zscf"), std::string::npos) << told;
  });

  const std::vector<std::string> start_args = {"zorvan", chart_path().string()};
  auto options = CommandLineOptions::parse(start_args);
  ASSERT_TRUE(options.asks_for_play_operation());
  std::thread run_watch([&editor, &driver] {
    editor.join();
    driver->ask_to_close();
  });
  const auto restart = test::run_life(driver, options);
  run_watch.join();
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_FALSE(*restart);
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;

  const std::string text = log.text();
  std::size_t at = 0;
  for (const char* line :
       {"起動ステージを開始します。", "パイプラインクライアントと接続しました。", "譜面ファイルを読み込みます。[",
        "曲の読み込みに成功しました。", "演奏を終了します。", "演奏を終了しました。", "譜面ファイルを読み込みます。[",
        "曲の読み込みに成功しました。", "譜面ファイルを読み込みます。[", "曲の読み込みに成功しました。"}) {
    const auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + 1;
  }
  EXPECT_EQ(text.find("タイトルステージを開始します。"), std::string::npos);
  EXPECT_EQ(text.find("Timeout!"), std::string::npos);
  EXPECT_EQ(driver->screenshots.size(), 2u);
  for (const auto& shot : driver->screenshots) EXPECT_GT(fs::file_size(shot), 10'000u) << shot;
}

}  // namespace
}  // namespace zorvan
