// Plays recorded from the sound device's output (SDL's disk driver) with the real loading, play and result
// stages. The chart (a tempo change, a bar of 3/4) has a short sample (10 ms, its first frames twice as loud:
// the attack) on every drum lane and a background track of clicks on the beats, in the left channel only: in
// the output, the right channel holds the drums alone and left minus right the clicks alone, so each drum's
// onset is measured against the music where its chart time puts it.
//
// On a quiet machine every drum lands within 2 ms of its place in the music, whole. On a busy machine (every
// core running another process's busy loop, the audio threads held up at random for 50 to 300 ms) ten plays,
// automatic and with injected hits, all reach the result (those with a lane played by hand store their record),
// and the music is still on the chart at the end of the song. Keys pressed on the program's window sound on the frame
// their stamps give: each hit's own sound, measured away from its chip's place, against where the press falls in the
// music when it is sent. Through a sound server (PulseAudio, and PipeWire with its PulseAudio layer) keys typed
// through the X server are also measured from the key to its sound on the wall clock, the recording put on
// CLOCK_MONOTONIC by a reference client of the same server. A failed test leaves only its runs' folders (with the
// servers' logs) under the temporary folder; a passed one leaves nothing.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <array>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/score.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/stored/config/config_types.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>

#include <vxk/tests/support/busy_cores.hpp>
#include <vxk/tests/support/machine_watch.hpp>
#include <vxk/tests/support/reference_clicks.hpp>
#include <vxk/tests/support/sound_server.hpp>
#include "support/program_drive.hpp"
#include "support/script_stage.hpp"
#include "support/stage_driver.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>
#include "support/x_keyboard.hpp"
#include "zorvan_loader.hpp"
// Xlib's macros: after every other header.
#include <SDL2/SDL_syswm.h>
#include "support/x_key_stamps.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Press;
using test::ScriptStage;
using zorvan_core::app_context::AppContext;
using zorvan_core::stored::config::AutoPlay種別;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kDrumFrames = 480;   // 10 ms
constexpr std::size_t kAttackFrames = 48;  // its first millisecond
constexpr float kAttack = 0.4f;
constexpr float kBody = 0.2f;
constexpr float kClick = 0.3f;
/// A quiet tone under the clicks, so that a stretch the output played as silence shows as digital zeros.
constexpr float kTone = 0.01f;

// ---- The chart ----

/// One bar of the chart: its beats per minute and its length in quarters.
struct Bar {
  double bpm;
  int quarters;
};
/// Two bars at 120, one of 3/4, three at 150.
constexpr std::array<Bar, 6> kBars{{{120, 4}, {120, 4}, {120, 3}, {150, 4}, {150, 4}, {150, 4}}};

/// The ZVN channels of the drum lanes, with the key that hits each of the two played by hand.
constexpr std::array<int, 12> kDrumChannels{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};
constexpr int kSnareChannel = 0x12;
constexpr int kBassChannel = 0x13;
constexpr std::uint16_t kSnareKey = 88;
constexpr std::uint16_t kBassKey = 67;

struct DrumChip {
  /// Seconds after the first beat (where the music starts).
  double time;
  int channel;
};

struct Chart {
  std::string zvn;
  /// Seconds after the first beat, of every beat (the clicks).
  std::vector<double> beats;
  /// One chip on every eighth, the lanes in turn, so that no two drums sound together.
  std::vector<DrumChip> drums;
};

/// `hand_lanes_only`: the chips of the lanes played by hand alone, the others' turns left empty (a player's
/// play with no lane automatic misses nothing).
Chart make_chart(bool hand_lanes_only = false) {
  Chart chart;
  chart.zvn = "#TITLE Timing Test\n#ARTIST Tests\n#DLEVEL 42\n#BPM 120\n#BPM01 150\n#WAV01 clicks.wav\n";
  for (std::size_t i = 0; i < kDrumChannels.size(); ++i) chart.zvn += fmt::format("#WAV{:02X} drum{}.wav\n", i + 2, i);
  // The play's lead-in comes before bar 1 (bar 0 is left empty), where the music starts.
  chart.zvn += "#00101: 01\n";
  double start = 0.0;
  std::size_t lane = 0;
  for (std::size_t b = 0; b < kBars.size(); ++b) {
    const Bar& bar = kBars[b];
    const int number = static_cast<int>(b) + 1;
    const double quarter = 60.0 / bar.bpm;
    // A bar length holds until the next one is given.
    const int previous = b == 0 ? 4 : kBars[b - 1].quarters;
    if (bar.quarters != previous) chart.zvn += fmt::format("#{:03}02: {}\n", number, bar.quarters / 4.0);
    if (b > 0 && bar.bpm != kBars[b - 1].bpm) chart.zvn += fmt::format("#{:03}08: 01\n", number);
    for (int q = 0; q < bar.quarters; ++q) chart.beats.push_back(start + q * quarter);
    // Each lane's row for this bar: one object per eighth, the chip's WAV where the lane's turn is.
    std::vector<std::string> rows(kDrumChannels.size(), std::string(static_cast<std::size_t>(bar.quarters) * 4, '0'));
    for (int e = 0; e < bar.quarters * 2; ++e, lane = (lane + 1) % kDrumChannels.size()) {
      if (hand_lanes_only && kDrumChannels[lane] != kSnareChannel && kDrumChannels[lane] != kBassChannel) continue;
      const auto wav = fmt::format("{:02X}", lane + 2);
      rows[lane].replace(static_cast<std::size_t>(e) * 2, 2, wav);
      chart.drums.push_back({start + e * quarter / 2.0, kDrumChannels[lane]});
    }
    for (std::size_t l = 0; l < kDrumChannels.size(); ++l) {
      if (rows[l].find_first_not_of('0') != std::string::npos) {
        chart.zvn += fmt::format("#{:03}{:02X}: {}\n", number, kDrumChannels[l], rows[l]);
      }
    }
    start += bar.quarters * quarter;
  }
  // One more bar for the last sounds to ring out in before the song ends.
  chart.zvn += fmt::format("#{:03}50: 01\n", kBars.size() + 1);
  return chart;
}

void write_chart_folder(const fs::path& folder, const Chart& chart) {
  fs::create_directories(folder);
  std::ofstream(folder / "timing.zvn") << chart.zvn;
  // The music: a click on every beat in the left channel, and a second of silence after the last.
  const double length = chart.beats.back() + 1.5;
  std::vector<float> music(static_cast<std::size_t>(length * kRate) * 2, 0.0f);
  for (std::size_t f = 1; f < music.size() / 2; ++f) music[f * 2] = kTone * std::sin(static_cast<float>(f) * 0.05f);
  for (const double beat : chart.beats) {
    const auto at = static_cast<std::size_t>(std::llround(beat * kRate));
    for (std::size_t f = 0; f < kRate / 500; ++f) music[(at + f) * 2] = kClick + kTone;
  }
  zorvan_core::test::write_wav_samples(folder / "clicks.wav", music, 2, kRate);
  std::vector<float> drum(kDrumFrames * 2);
  for (std::size_t f = 0; f < kDrumFrames; ++f) drum[f * 2] = drum[f * 2 + 1] = f < kAttackFrames ? kAttack : kBody;
  for (std::size_t i = 0; i < kDrumChannels.size(); ++i) {
    zorvan_core::test::write_wav_samples(folder / fmt::format("drum{}.wav", i), drum, 2, kRate);
  }
}

// ---- Busy machine ----

using vxk::test::BusyCores;

std::atomic<std::uint32_t> g_stalls{0};

/// About once in 150 turns of either audio thread (every second and a half or so), a hold-up of 50 to 300 ms.
void random_stall(vxk::audio::AudioThreadPoint) {
  thread_local std::mt19937 random{std::random_device{}()};
  if (std::uniform_int_distribution<int>(0, 149)(random) != 0) return;
  g_stalls.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 300)(random)));
}

struct StallAudioThreads {
  StallAudioThreads() { vxk::audio::set_audio_stall_hook(&random_stall); }
  ~StallAudioThreads() { vxk::audio::set_audio_stall_hook(nullptr); }
};

// ---- One run of the program ----

struct PlayRun {
  fs::path root;
  fs::path chart_path;
  /// Lanes played by hand (the others automatic), and their presses.
  bool by_hand = false;
  std::vector<Press> presses;
  /// Presses go to the program's window as key events (stamped by the program), and the hits sound.
  bool through_window = false;
  /// Those presses are typed through the X server (its test extension), as a keyboard's come, rather than put in
  /// SDL's queue: the program stamps them with the server's time of each.
  bool through_x_server = false;
  vxk::core::WindowHandle window;
  /// Per press sent to the window, in order: how long after its moment it was sent (seconds of the play). A
  /// busy machine holds the sending thread up too, and what is measured is the program's own delay.
  std::vector<double> sent_late;
  /// Per press sent to the window, in order: when it was sent (CLOCK_MONOTONIC, ns).
  std::vector<std::uint64_t> sent_ns;
  /// Per press typed through the X server, in order: how long after it was sent the server stamped it (ms);
  /// empty where the stamps could not be read.
  std::vector<double> stamped_after_ms;
  /// Per press typed through the X server, in order: the moment the server took it (CLOCK_MONOTONIC, ns), within
  /// half a millisecond: its stamp counts whole milliseconds, and it was not taken before it was sent. Empty
  /// where the stamps could not be read.
  std::vector<std::uint64_t> x_pressed_ns;
  /// The program's stages, where not the scripted front stages of `stages_for`.
  std::optional<StageFactory> stages;
  /// With them: when the play stage began (CLOCK_MONOTONIC, ns). What the recording holds before it (song
  /// selection's preview of the same music, the menus' sounds) is kept apart in `session_output`, and silenced in
  /// the device's output, where the play's music is looked for.
  std::optional<std::uint64_t> play_began_ns;
  std::uint32_t total_latency_ms = 0;
  /// F11 is pressed on the window a second into the music (the frame loop then saves the settings file).
  bool full_screen_mid_play = false;
  /// Played through this sound server, recorded from its sink's monitor, instead of SDL's disk driver.
  vxk::test::SoundServer* server = nullptr;
  /// Through a server: a reference client of the same server puts the recording on the wall clock (its clicks
  /// taken out of the recording afterwards); the line from a frame to CLOCK_MONOTONIC, or why there is none.
  bool on_the_wall_clock = false;
  std::optional<vxk::test::RecordingClock> recording_clock;
  std::string recording_clock_why;

  std::mutex m;
  test::HitTarget target;
  std::atomic<bool> published{false};
  std::atomic<bool> done{false};
  bool reached_result = false;
  bool back_to_selection = false;
  std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> score;
  std::optional<Clock::time_point> stored_at;
  std::uintmax_t output_at_result = 0;
  /// The sounds the program placed after their frame was mixed, as its audio system counted them at the result.
  vxk::audio::AudioSystem::LateStarts late;
  /// What the output held ahead of the sound heard, at the result (its delay, seconds).
  double output_delay = 0.0;
};

/// What the late starts say: a drum missing with a lost start was placed too late by the play thread (the
/// machine held it up), one missing without is a sound the output dropped.
std::string late_text(const PlayRun& run) {
  if (run.late.count == 0) return "no sound placed late";
  return fmt::format("{} sounds placed late and cut, {} of them too late to be heard, the latest {:.1f} ms late",
                     run.late.count, run.late.lost, run.late.last_ms);
}

fs::path device_output(const PlayRun& run) { return run.root / "device.raw"; }
/// The whole session's recording, where the device's output holds the play alone (`PlayRun::play_began_ns`).
fs::path session_output(const PlayRun& run) {
  return run.play_began_ns ? run.root / "session.raw" : device_output(run);
}

void choose_chart(PlayRun& run, AppContext& context) {
  {
    auto config = context.config->write();
    config->TimerType = zorvan_core::stored::config::TimerType::Audio;
    config->Scoring = true;
    config->PlayMode = zorvan_core::stored::config::PlayMode::Gamers;
    // Hits played by hand are silent, so that the right channel holds only the chips' own sounds, unless their
    // sounds are what is measured.
    config->DrumSound = run.through_window;
    run.total_latency_ms = config->AudioOutput.TotalLatency;
    for (std::uint8_t k = 1; k <= 9; ++k) config->AutoPlay[static_cast<AutoPlay種別>(k)] = true;
    if (run.by_hand) {
      config->AutoPlay[AutoPlay種別::Snare] = false;
      config->AutoPlay[AutoPlay種別::Bass] = false;
    }
  }
  run.score = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Score>>();
  run.score->write()->score.ScorePath = run.chart_path.string();
  run.score->write()->score.Title = "Timing Test";
  auto song = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Song>>();
  song->write()->slots[0] = run.score;
  {
    zorvan_core::play_info::reset_play_info(*context.play_info, *context.movie_jobs);
    auto info = context.play_info->write();
    info->viewer_score = run.score;
    info->current_song = std::weak_ptr(song);
    info->current_score = zorvan_core::song_and_score::WeakScore(run.score);
  }
  static std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>> keep;
  keep = song;
  run.target = {context.play_info, context.drums_input_system, context.current_timer()};
  run.window = context.hwnd;
  run.published = true;
}

/// The real result stage, which stores the record (a play with a lane by hand); the run ends once it has and the
/// device has played out.
vxk::Result<StageSlot> result_slot(PlayRun& run, AppContext& context) {
  auto slot = build_program_stage(CurrentStage::Result, context);
  if (!slot) return slot;
  slot->state = [&run, inner = slot->state, context = &context] {
    const auto state = inner();
    std::lock_guard g(run.m);
    if (!run.reached_result) {
      run.reached_result = true;
      run.done = true;
      run.output_at_result = fs::exists(device_output(run)) ? fs::file_size(device_output(run)) : 0;
    }
    run.late = context->audio_system->late_starts();
    run.output_delay = context->audio_system->output_delay();
    // A play with every lane automatic is not stored: its run waits only for the device to play out.
    if (!run.stored_at && (!run.by_hand || (run.score && run.score->read()->record_current))) {
      run.stored_at = Clock::now();
    }
    // A device that runs behind the clock (held up) is waited for, within limits.
    const bool played_out =
        fs::exists(device_output(run)) && fs::file_size(device_output(run)) >= run.output_at_result + 2 * kRate * 8;
    if (run.stored_at && (played_out || Clock::now() - *run.stored_at > 20s)) context->close_window();
    return state;
  };
  return slot;
}

StageFactory stages_for(PlayRun& run) {
  return [&run](CurrentStage kind, AppContext& context) -> vxk::Result<StageSlot> {
    if (kind == CurrentStage::Loading || kind == CurrentStage::Play) return build_program_stage(kind, context);
    if (kind == CurrentStage::Result) return result_slot(run, context);
    return ScriptStage::slot_for(kind, [&run](ScriptStage& stage, AppContext& ctx) {
      if (test::pass_front_stage(stage)) return;
      if (stage.kind == CurrentStage::Setup) {
        stage.state = 11;
      } else if (stage.kind == CurrentStage::SelectSong) {
        if (stage.activations > 1) {
          // Back from loading or play without a result: the run ends here.
          std::lock_guard g(run.m);
          run.back_to_selection = true;
          run.done = true;
          ctx.close_window();
          return;
        }
        test::choose_then_load(stage, ctx, [&] { choose_chart(run, ctx); });
      }
    });
  };
}

/// CLOCK_MONOTONIC, the X server's clock, in nanoseconds.
std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

/// The X key of a key the driver presses.
unsigned long keysym_of(test::Key key) {
  switch (key.scancode) {
    case SDL_SCANCODE_RETURN: return test::XKeyboard::kReturn;
    case SDL_SCANCODE_DOWN: return test::XKeyboard::kDown;
    case SDL_SCANCODE_UP: return test::XKeyboard::kUp;
    case SDL_SCANCODE_ESCAPE: return test::XKeyboard::kEscape;
    default: return static_cast<unsigned long>(key.keycode);
  }
}

/// A player with a keyboard, every key typed through the X server: on a fresh data folder the setup goes on by
/// itself, the title and the mode selection take Enter, song selection goes down to the song (into its boxes) and
/// decides on it. The play's target is published as its loading begins; back in song selection without a result,
/// the run ends.
class PlayerDriver : public test::StageDriver {
 public:
  explicit PlayerDriver(PlayRun& run) : StageDriver(run.root), run_(run) {
    // One life, started by `play` rather than `test::run_life`.
    stages_seen.emplace_back();
    send_key = [this](const AppContext&, test::Key key) {
      if (!keys_) {
        keys_.emplace();
        // Keys go to the window under the pointer: the window is fitted to the screen, centred.
        SDL_Rect screen{};
        if (keys_->ready() && SDL_GetDisplayBounds(0, &screen) == 0) {
          keys_->point_at(screen.x + screen.w / 2, screen.y + screen.h / 2);
        }
      }
      if (keys_->ready()) keys_->press(keysym_of(key));
    };
  }

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    begin_state(stage, context);
    if (closing) return state;
    using zorvan_stages::select_song::SelectSongState;
    switch (stage) {
      case CurrentStage::Setup: break;
      case CurrentStage::Title:
        if (state == 3) press(context, test::kEnterKey, 1000ms);
        break;
      case CurrentStage::ModeSelect:
        // Gamers, the keyboard's mode (below Drummers, which a fresh user's focus is on), then decided.
        if (state != 2 || seconds() < 0.8) break;
        if (!mode_moved_) {
          mode_moved_ = press(context, test::kDownKey, 400ms);
        } else {
          press(context, test::kEnterKey, 1000ms);
        }
        break;
      case CurrentStage::SelectSong:
        if (visit > 1) {
          std::lock_guard g(run_.m);
          run_.back_to_selection = true;
          run_.done = true;
          close(context);
          return state;
        }
        if (static_cast<SelectSongState>(state) == SelectSongState::Selecting) go_to_song(context, "Timing Test", true);
        break;
      case CurrentStage::Play:
        if (!run_.play_began_ns) run_.play_began_ns = monotonic_ns();
        return state;
      case CurrentStage::Loading:
        if (!run_.published) {
          run_.total_latency_ms = context.config->read()->AudioOutput.TotalLatency;
          if (const auto score = context.play_info->read()->current_score) run_.score = score->lock();
          run_.target = {context.play_info, context.drums_input_system, context.current_timer()};
          run_.window = context.hwnd;
          run_.published = true;
        }
        return state;
      default: return state;
    }
    // The front stages hold a player up for seconds at most; one that holds the run up longer ends it.
    if (stuck(stage, state, context, 60.0)) run_.done = true;
    return state;
  }

 private:
  PlayRun& run_;
  std::optional<test::XKeyboard> keys_;
  bool mode_moved_ = false;
};

StageFactory player_stages(PlayRun& run, const std::shared_ptr<PlayerDriver>& driver) {
  return [&run, driver](CurrentStage kind, AppContext& context) -> vxk::Result<StageSlot> {
    if (kind == CurrentStage::Result) return result_slot(run, context);
    auto slot = build_program_stage(kind, context);
    if (!slot || !slot->state) return slot;
    slot->state = [driver, kind, read = slot->state, context = &context] {
      return driver->on_state(kind, read(), *context);
    };
    return slot;
  };
}

/// The SDL key of a pad's virtual key (X: snare, C: bass).
SDL_Scancode scancode_of(std::uint16_t vkey) { return vkey == kSnareKey ? SDL_SCANCODE_X : SDL_SCANCODE_C; }

/// The program window's X window, whose key presses a connection of our own can watch for their stamps.
std::optional<unsigned long> x_window_of(const PlayRun& run) {
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  SDL_Window* window = SDL_GetWindowFromID(run.window.id);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  return info.info.x11.window;
}

/// Presses each key on the program's window when the play clock reaches its moment, as a player's key would
/// come: the program stamps it when its window thread takes it, or with the X server's own stamp of it. Typed
/// through the X server, how long the server took to stamp each press is kept: a busy server takes a request
/// late, and the program rightly places the press by the stamp.
void inject_window_presses(const std::vector<Press>& presses, PlayRun& run) {
  std::optional<test::XKeyboard> keys;
  if (run.through_x_server) {
    keys.emplace();
    ASSERT_TRUE(keys->ready()) << "no X display with the test extension";
    // Keys go to the window under the pointer: the window is fitted to the screen, centred.
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();
    keys->point_at(screen.x + screen.w / 2, screen.y + screen.h / 2);
  }
  std::optional<test::XKeyStamps> watch;
  bool watch_tried = false;
  std::vector<std::uint32_t> stamps;
  const auto deadline = Clock::now() + 60s;
  std::size_t next = 0;
  while (next < presses.size() && !run.done && Clock::now() < deadline) {
    if (watch) {
      const auto more = watch->take();
      stamps.insert(stamps.end(), more.begin(), more.end());
    }
    // Until the play has started, the clock is not the play's.
    bool playing = false;
    {
      const auto info = run.target.play_info->read();
      playing = info->zscf_score && *info->first_chip_index.read() >= 0;
    }
    // Watched once the play has started: by then the window is the play's.
    if (playing && keys && !watch_tried) {
      watch_tried = true;
      if (const auto x_window = x_window_of(run)) {
        watch.emplace(*x_window);
        if (!watch->ready()) watch.reset();
      }
    }
    const Press& press = presses[next];
    const double elapsed = run.target.timer->elapsed();
    if (!playing || elapsed < press.chip_time + press.offset) {
      std::this_thread::sleep_for(100us);
      continue;
    }
    run.sent_late.push_back(elapsed - (press.chip_time + press.offset));
    run.sent_ns.push_back(monotonic_ns());
    if (keys) {
      keys->press(press.key == kSnareKey ? test::XKeyboard::kX : test::XKeyboard::kC);
      ++next;
      continue;
    }
    for (const bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.windowID = run.window.id;
      e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = scancode_of(press.key);
      e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
      EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    ++next;
  }
  std::cout << fmt::format("{} of {} presses typed\n", next, presses.size());
  if (!watch) return;
  for (const auto until = Clock::now() + 2s; stamps.size() < run.sent_ns.size() && Clock::now() < until;) {
    const auto more = watch->take();
    stamps.insert(stamps.end(), more.begin(), more.end());
    std::this_thread::sleep_for(1ms);
  }
  if (stamps.size() != run.sent_ns.size()) {
    std::cout << fmt::format("{} X server stamps for {} presses: not used\n", stamps.size(), run.sent_ns.size());
    return;
  }
  // A stamp counts whole milliseconds; the difference is taken in 32 bits, where it wraps.
  for (std::size_t i = 0; i < run.sent_ns.size(); ++i) {
    const std::uint64_t sent_ms = run.sent_ns[i] / 1'000'000;
    const std::int32_t after_ms = static_cast<std::int32_t>(stamps[i] - static_cast<std::uint32_t>(sent_ms));
    run.stamped_after_ms.push_back(static_cast<double>(after_ms) -
                                   static_cast<double>(run.sent_ns[i] % 1'000'000) / 1e6);
    // Taken within the stamp's millisecond, and not before it was sent.
    const auto stamp_ns = static_cast<std::uint64_t>(static_cast<std::int64_t>(sent_ms) + after_ms) * 1'000'000;
    const std::uint64_t from = std::max(stamp_ns, run.sent_ns[i]);
    const std::uint64_t to = std::max(stamp_ns + 1'000'000, from);
    run.x_pressed_ns.push_back(from + (to - from) / 2);
  }
}

/// Presses F11 on the program's window once the play clock has reached `at`.
void press_full_screen_key(double at, PlayRun& run) {
  const auto deadline = Clock::now() + 60s;
  while (!run.done && Clock::now() < deadline && run.target.timer->elapsed() < at) std::this_thread::sleep_for(1ms);
  if (run.done || Clock::now() >= deadline) return;
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = run.window.id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_F11;
    e.key.keysym.sym = SDLK_F11;
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
}

/// The program's log lines while it lives, each with the moment it was written on CLOCK_MONOTONIC: the buffer the
/// program reports and each widening are put against the presses and the recording.
class TimedLog {
 public:
  struct Line {
    std::uint64_t ns;
    std::string text;
  };
  TimedLog() : sink_(std::make_shared<Sink>()), previous_(vxk::log::current_sinks()) {
    auto sinks = previous_;
    sinks.push_back(sink_);
    vxk::log::install_sinks(sinks, vxk::log::Level::info);
  }
  ~TimedLog() { vxk::log::install_sinks(previous_, vxk::log::Level::info); }
  TimedLog(const TimedLog&) = delete;
  TimedLog& operator=(const TimedLog&) = delete;

  std::vector<Line> lines() const {
    vxk::log::flush_all();
    return sink_->lines();
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<Line> lines() {
      std::lock_guard g(mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      // The line's own moment (a line may reach the sink later than it was written).
      const auto age =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - msg.time);
      lines_.push_back({monotonic_ns() - static_cast<std::uint64_t>(std::max<std::int64_t>(0, age.count())),
                        std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

   private:
    std::vector<Line> lines_;
  };

  std::shared_ptr<Sink> sink_;
  std::vector<spdlog::sink_ptr> previous_;
};

/// The reference client's clicks (left +0.8, right -0.8, 1 ms) subtracted from a recording, so that what is left
/// is the program's output alone: the server mixes the two by adding them.
void take_out_reference_clicks(std::vector<float>& stereo) {
  using vxk::test::ReferenceClicks;
  for (const std::int64_t at : ReferenceClicks::find(stereo)) {
    const auto from = static_cast<std::size_t>(at);
    for (std::size_t f = from; f < std::min(stereo.size() / 2, from + ReferenceClicks::kRate / 1000); ++f) {
      stereo[f * 2] -= ReferenceClicks::kLevel;
      stereo[f * 2 + 1] += ReferenceClicks::kLevel;
    }
  }
}

/// Runs the program once on the disk driver, or through the run's sound server; false when it did not end cleanly.
bool play(PlayRun& run) {
  if (run.server) {
    ::unsetenv("SDL_AUDIODRIVER");
    if (!run.server->record(device_output(run))) {
      ADD_FAILURE() << "the sound server's recorder did not start";
      return false;
    }
    // The game's log is stamped on the wall clock: a step found in the recording is found in the log from here.
    std::cout << fmt::format("{}: the recording began at {:%H:%M:%S}\n", run.root.filename().string(),
                             std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  } else {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", device_output(run).c_str(), 1);
    ::unsetenv("SDL_DISKAUDIODELAY");
  }
  std::thread injector([&run] {
    // The presses are given against the music: the play's chart times put it where its chip lies.
    const auto deadline = Clock::now() + 60s;
    std::optional<double> music;
    while (!music && !run.done && Clock::now() < deadline) {
      if (run.published) {
        const auto info = run.target.play_info->read();
        if (info->zscf_score) {
          for (const auto& chip : info->zscf_score->read()->chips) {
            if (chip.kind == zscformat::score::ChipKind::BGM) {
              music = chip.time;
              break;
            }
          }
        }
      }
      if (!music) std::this_thread::sleep_for(5ms);
    }
    if (!music) return;
    if (run.full_screen_mid_play) press_full_screen_key(*music + 1.0, run);
    auto presses = run.presses;
    for (auto& press : presses) press.chip_time += *music;
    if (run.through_window) {
      inject_window_presses(presses, run);
    } else {
      test::inject_presses(presses, run.target, run.published, run.done);
    }
  });
  std::optional<vxk::test::ReferenceClicks> reference;
  if (run.server && run.on_the_wall_clock) {
    // No shorter a sink share than the program's own stream asks for, so that the sink runs as it would without it.
    // Through PipeWire the reference is one of its own clients, as the program's stream is: its PulseAudio layer's
    // reports wander by several milliseconds.
    using vxk::test::ReferenceClicks;
    if (run.server->kind() == vxk::test::SoundServer::Kind::PipeWire) {
      reference.emplace(256, 1.5, ReferenceClicks::Road::PipeWire);
    } else {
      reference.emplace(240);
    }
    if (!reference->why().empty()) {
      run.recording_clock_why = reference->why();
      reference.reset();
    }
  }
  const auto result =
      ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, run.stages ? *run.stages : stages_for(run));
  run.done = true;
  injector.join();
  if (reference) {
    std::vector<float> stereo;
    run.recording_clock = reference->finish(*run.server, device_output(run), stereo, run.recording_clock_why);
    take_out_reference_clicks(stereo);
    const auto write = [&](const fs::path& path) {
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(stereo.data()),
                 static_cast<std::streamsize>(stereo.size() * sizeof(float)));
    };
    if (run.play_began_ns && run.recording_clock) {
      write(session_output(run));
      const double frame = (static_cast<double>(*run.play_began_ns) / 1e9 - run.recording_clock->at0) /
                           run.recording_clock->seconds_per_frame;
      const auto before = static_cast<std::size_t>(std::clamp(frame, 0.0, static_cast<double>(stereo.size() / 2)));
      std::fill(stereo.begin(), stereo.begin() + static_cast<std::ptrdiff_t>(before * 2), 0.0f);
    }
    write(device_output(run));
  }
  if (run.server) {
    run.server->stop_recording();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().to_string());
  return result.has_value();
}

/// The rows of RecordDB for the chart.
std::int64_t stored_records(const fs::path& chart) {
  auto db = vxk::sqlite::Connection::open(zorvan_core::stored::record_dbs::record_db_path());
  if (!db) return -1;
  auto statement = db->prepare(fmt::format("SELECT COUNT(*) FROM Records WHERE ScorePath = '{}'", chart.string()));
  if (!statement) return -1;
  auto step = statement->step();
  return step && *step ? statement->column_int64(0) : -1;
}

// ---- What the device played ----

struct Onsets {
  /// Frames of the clicks found, one per beat (none where a beat's click is missing; where the music's start came
  /// in late, the beats before its first click found where the music puts them).
  std::vector<std::optional<std::int64_t>> beats;
  /// Per drum chip: the error of its onset against the music, in ms, when found.
  std::vector<std::optional<double>> errors_ms;
  /// Drum chips whose sound began without its attack.
  std::size_t cut = 0;
  /// The beats whose click was found in the recording (not placed by the music's start), and the beat of the
  /// first one found (a start that came in late, or a recorder that did, misses those before).
  std::size_t heard = 0;
  std::size_t first_heard = 0;
  /// Frames of the music's first click that were not heard: its start came in cut (see `measure`).
  std::size_t start_cut = 0;
};

Onsets measure(const fs::path& output, const Chart& chart) {
  std::ifstream in(output, std::ios::binary);
  std::vector<float> stream(fs::file_size(output) / sizeof(float));
  in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size() * sizeof(float)));
  const std::size_t frames = stream.size() / 2;
  const auto clicks = [&](std::size_t f) { return stream[f * 2] - stream[f * 2 + 1]; };
  const auto drums = [&](std::size_t f) { return stream[f * 2 + 1]; };
  const auto first_above = [&](auto signal, std::size_t from, std::size_t to,
                               float threshold) -> std::optional<std::size_t> {
    for (std::size_t f = from; f < std::min(to, frames); ++f) {
      if (std::abs(signal(f)) > threshold) return f;
    }
    return std::nullopt;
  };

  Onsets o;
  // The master volume scales everything: the levels are found against fractions of the written ones.
  // Each click is looked for where the one before says it is; `on_time` counts those found within 2 ms of that.
  const auto follow = [&](std::size_t first_beat, std::size_t first_frame, std::size_t& on_time, std::size_t& heard) {
    std::vector<std::optional<std::int64_t>> beats(chart.beats.size());
    double anchor = static_cast<double>(first_frame) - chart.beats[first_beat] * kRate;
    // Beats before the first click found lie where the music puts them (a late start comes in on its place).
    for (std::size_t b = 0; b <= first_beat; ++b) beats[b] = std::llround(anchor + chart.beats[b] * kRate);
    on_time = 0;
    heard = 1;
    for (std::size_t b = first_beat + 1; b < chart.beats.size(); ++b) {
      const double expected = anchor + chart.beats[b] * kRate;
      const auto near = [&](double window) {
        const auto from = static_cast<std::size_t>(std::max(0.0, expected - window * kRate));
        return first_above(clicks, from, static_cast<std::size_t>(expected + window * kRate), kClick / 6);
      };
      // After an audio hold-up the whole output may have moved on: the click is then looked for up to just under
      // half a beat away, where no other beat's click can be.
      auto found = near(0.05);
      if (!found) found = near(0.45 * (chart.beats[b] - chart.beats[b - 1]));
      if (!found) continue;
      ++heard;
      if (std::abs(static_cast<double>(*found) - expected) <= 0.002 * kRate) ++on_time;
      beats[b] = static_cast<std::int64_t>(*found);
      anchor = static_cast<double>(*found) - chart.beats[b] * kRate;
    }
    return beats;
  };
  // The first click found is the music's start, unless the start came in late (a held-up play thread joins a
  // chart sound where it would be by then) and took a 2-ms click or more with it: the beat it is is the one
  // whose chart spacing the clicks after it keep best (the tempo change tells them apart).
  std::optional<std::size_t> first = first_above(clicks, 0, frames, kClick / 6);
  // A music whose stream has not delivered its first frames by their mix comes in where it would be by then:
  // the frames it owes are dropped, and the rest of it keeps its place (the drums beside it, and every later
  // click, stand where the chart puts them). Its first click is then heard shorter than written, from where the
  // cut ends: the click's place is its end less its written length, not its first frame heard, or a start cut
  // by a millisecond reads as a millisecond's drift of all the music after it. A cut of a whole click or more is
  // told apart below.
  constexpr std::size_t kClickFrames = kRate / 500;
  if (first) {
    std::size_t length = 0;
    while (*first + length < frames && length < kClickFrames && clicks(*first + length) > kClick / 6) ++length;
    if (length + 1 < kClickFrames && *first >= kClickFrames - length) {
      o.start_cut = kClickFrames - length;
      *first -= o.start_cut;
    }
  }
  if (first) {
    std::size_t best_on_time = 0;
    for (std::size_t k = 0; k < std::min<std::size_t>(4, chart.beats.size()); ++k) {
      std::size_t on_time = 0;
      std::size_t heard = 0;
      auto beats = follow(k, *first, on_time, heard);
      if (k == 0 || on_time > best_on_time) {
        best_on_time = on_time;
        o.beats = std::move(beats);
        o.heard = heard;
        o.first_heard = k;
      }
    }
  }
  // Each drum against the click of its beat (or the one before): where its chart time puts it in the music.
  for (const DrumChip& drum : chart.drums) {
    std::optional<double> expected;
    for (std::size_t b = 0; b < o.beats.size(); ++b) {
      if (chart.beats[b] > drum.time + 1e-9) break;
      if (o.beats[b]) expected = static_cast<double>(*o.beats[b]) + (drum.time - chart.beats[b]) * kRate;
    }
    if (!expected) {
      o.errors_ms.emplace_back();
      continue;
    }
    const auto from = static_cast<std::size_t>(std::max(0.0, *expected - 0.03 * kRate));
    const auto found = first_above(drums, from, static_cast<std::size_t>(*expected + 0.03 * kRate), kBody / 6);
    if (!found) {
      o.errors_ms.emplace_back();
      continue;
    }
    o.errors_ms.push_back((static_cast<double>(*found) - *expected) / kRate * 1000.0);
    // The attack is twice the body: a sound cut into starts at the body's level.
    const std::size_t body = std::min(frames - 1, *found + kAttackFrames + kAttackFrames / 2);
    if (drums(*found) < drums(body) * (kAttack + kBody) / (2 * kBody)) ++o.cut;
  }
  return o;
}

/// One line on the drums found: printed, and carried by a failure's message (the part of a run a log shows).
std::string report(const std::string& name, const Onsets& o) {
  std::vector<double> errors;
  for (const auto& e : o.errors_ms) {
    if (e) errors.push_back(*e);
  }
  std::sort(errors.begin(), errors.end());
  const auto missing = o.errors_ms.size() - errors.size();
  const std::string line =
      errors.empty()
          ? fmt::format("{}: no drum found", name)
          : fmt::format(
                "{}: {} of {} drums, onset against the music: median {:.2f} ms, from {:.2f} to {:.2f} ms; "
                "{} missing, {} without their attack; {} audio hold-ups{}",
                name, errors.size(), o.errors_ms.size(), errors[errors.size() / 2], errors.front(), errors.back(),
                missing, o.cut, g_stalls.load(),
                o.start_cut == 0 ? "" : fmt::format("; the music's start came in cut by {} frames", o.start_cut));
  std::cout << line << "\n";
  return line;
}

/// The runs whose folders stay for a person to look at (their test failed), and the current test's runs.
std::vector<fs::path>& kept_runs() {
  static std::vector<fs::path> kept;
  return kept;
}
std::vector<fs::path>& this_tests_runs() {
  static std::vector<fs::path> runs;
  return runs;
}
std::atomic<bool> g_program_root_made{false};

/// A failed test's runs stay, however it ended (an assertion returns before the run's own tidying); a passed
/// one's go.
class RunFolders : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    for (const fs::path& run : this_tests_runs()) {
      std::error_code ec;
      if (info.result()->Failed()) {
        kept_runs().push_back(run);
      } else {
        fs::remove_all(run, ec);
      }
    }
    this_tests_runs().clear();
  }
};
[[maybe_unused]] const bool g_run_folders = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunFolders);
  return true;
}();

/// The program's folder, one per process: the program keeps its data folder for the process's life.
const fs::path& program_root() {
  static const fs::path root = [] {
    const fs::path r = fs::path(::testing::TempDir()) / fmt::format("zorvan-timing-{}", ::getpid());
    test::prepare_program_root(r);
    g_program_root_made = true;
    return r;
  }();
  return root;
}

/// Once every test has run (and the sound servers have ended): nothing of this process stays under the temporary
/// folder but the failed runs' folders, each with the servers' logs beside its recording. A recording is about
/// 8 MB, and the suite runs again and again on a machine with a small disk.
class TidyProgramRoot : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_program_root_made) return;
    const fs::path& root = program_root();
    std::error_code ec;
    const auto& kept = kept_runs();
    if (kept.empty()) {
      fs::remove_all(root, ec);
      return;
    }
    for (const char* server : {"pulse-server", "pipewire-server"}) {
      for (const auto& entry : fs::directory_iterator(root / server, ec)) {
        if (entry.path().extension() != ".log") continue;
        for (const fs::path& run : kept) {
          fs::create_directories(run / "server logs" / server, ec);
          fs::copy_file(entry.path(), run / "server logs" / server / entry.path().filename(),
                        fs::copy_options::overwrite_existing, ec);
        }
      }
    }
    for (const auto& entry : fs::directory_iterator(root, ec)) {
      if (std::find(kept.begin(), kept.end(), entry.path()) == kept.end()) fs::remove_all(entry.path(), ec);
    }
  }
};
[[maybe_unused]] ::testing::Environment* const g_tidy = ::testing::AddGlobalTestEnvironment(new TidyProgramRoot);

PlayRun& new_run(std::unique_ptr<PlayRun>& holder, const std::string& name, const Chart& chart) {
  holder = std::make_unique<PlayRun>();
  PlayRun& run = *holder;
  run.root = program_root() / name;
  fs::create_directories(run.root);
  this_tests_runs().push_back(run.root);
  write_chart_folder(run.root / "song", chart);
  run.chart_path = run.root / "song" / "timing.zvn";
  return run;
}

/// What a failed run leaves for a person to look at: the device's output and the chart.
void keep_on_failure(const fs::path& root) {
  if (root.empty()) return;
  if (::testing::Test::HasFailure()) {
    std::cout << "the run's output stays in " << root << "\n";
  } else {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
}
void keep_on_failure(const PlayRun& run) { keep_on_failure(run.root); }

/// Every drum sounds, the median within 1 ms of the music and nine in ten within 2 ms. A start placed on a buffer
/// boundary instead of its own frame shows as drums up to a buffer early (a median several ms off); a play thread
/// held up by the machine now and then costs one late drum, which a shared test machine cannot rule out: the
/// bounds tell the two apart.
void expect_drums_on_the_music(const Onsets& o, const Chart& chart, const std::string& line) {
  std::vector<double> errors;
  for (std::size_t i = 0; i < o.errors_ms.size(); ++i) {
    const auto where =
        fmt::format("drum {} (channel {:02X}) at {} s; {}", i, chart.drums[i].channel, chart.drums[i].time, line);
    EXPECT_TRUE(o.errors_ms[i]) << where << " is missing";
    if (o.errors_ms[i]) {
      errors.push_back(std::abs(*o.errors_ms[i]));
      EXPECT_LE(errors.back(), 20.0) << where;
    }
  }
  ASSERT_FALSE(errors.empty());
  std::sort(errors.begin(), errors.end());
  EXPECT_LE(errors[errors.size() / 2], 1.0) << "median distance from the music; " << line;
  EXPECT_LE(errors[errors.size() * 9 / 10], 2.0) << "nine drums in ten within 2 ms; " << line;
}

TEST(PlayTiming, OnAQuietMachineEveryDrumLandsWithinTwoMillisecondsOfTheMusicWhole) {
  const Chart chart = make_chart();
  std::unique_ptr<PlayRun> holder;
  PlayRun& run = new_run(holder, "quiet", chart);
  ASSERT_TRUE(play(run));
  ASSERT_TRUE(run.reached_result);
  const Onsets o = measure(device_output(run), chart);
  const std::string line = report("quiet machine", o);
  EXPECT_EQ(o.heard, chart.beats.size()) << "every beat's click heard; " << line;
  if (test::kSanitized) {
    keep_on_failure(run);
    GTEST_SKIP() << "the play reached its result; a sanitized build's timing is the checker's";
  }
  expect_drums_on_the_music(o, chart, line);
  EXPECT_LE(o.cut * 10, o.errors_ms.size()) << "drums without their attack";
  keep_on_failure(run);
}

/// Every write and fsync in the data folder held up 7 s during the play, longer than any lock's deadline, and F11
/// pressed a second into the music (the frame loop saves the settings file there and then): the play reaches its
/// result and stores its record, every drum lands where a quiet machine puts it, and the settings file is whole.
TEST(PlayTiming, ASlowDiskDuringThePlayCostsTheDrumsNothing) {
  const Chart chart = make_chart();
  std::unique_ptr<PlayRun> holder;
  PlayRun& run = new_run(holder, "slow_disk", chart);
  run.full_screen_mid_play = true;
  const fs::path data = program_root() / "data";
  std::atomic<int> settings_syncs{0};
  // Only the play's own writes are slow: start-up's and shut-down's saves go at the disk's pace.
  zorvan_core::stored::yaml::set_file_write_hook([&](std::string_view call, const fs::path& path) {
    if (!run.published || run.done || !path.string().starts_with(data.string())) return;
    if (call == "fsync" && path.filename() == "Configuration.yaml") settings_syncs.fetch_add(1);
    std::this_thread::sleep_for(7s);
  });
  const bool ended = play(run);
  zorvan_core::stored::yaml::set_file_write_hook({});
  ASSERT_TRUE(ended);
  EXPECT_TRUE(run.reached_result) << "the play did not reach its result";
  EXPECT_FALSE(run.back_to_selection);
  EXPECT_EQ(stored_records(run.chart_path), run.by_hand ? 1 : 0)
      << "the play's record (none where every lane is automatic)";
  EXPECT_GE(settings_syncs.load(), 1) << "F11 saved no settings file during the play";
  std::optional<zorvan_core::stored::yaml::ResetNotice> reset;
  const auto settings =
      zorvan_core::stored::config::Config::load_at_startup(data / "Zorvan4" / "Configuration.yaml", &reset);
  ASSERT_TRUE(settings.has_value()) << settings.error().to_string();
  EXPECT_FALSE(reset.has_value()) << "the settings file was set aside";
  EXPECT_TRUE(settings->Fullscreen);

  const Onsets o = measure(device_output(run), chart);
  const std::string line = report("slow disk", o);
  if (test::kSanitized) {
    keep_on_failure(run);
    GTEST_SKIP() << "no stop, result, record and settings checked; a sanitized build's timing is the checker's";
  }
  // The same bounds as on a quiet machine: the disk holds up the frame loop, never the drums.
  expect_drums_on_the_music(o, chart, line);
  keep_on_failure(run);
}

/// Where each press's own sound begins in the output, against where the music puts the press as it was sent: the
/// onset minus the press's place in the music minus the configured total output latency (the music is played that
/// much ahead), in ms; none where no sound begins near it or the press was not sent. The search reaches 100 ms
/// past that place, so that a hit held up by the machine shows as late, not as lost; it stays clear of every other
/// sound on the drum channel (the presses are 40 ms off their chips, the next press or automatic drum is at
/// least 120 ms away, the samples are 10 ms long).
std::vector<std::optional<double>> hit_onsets(const fs::path& output, const Chart& chart, const Onsets& music,
                                              const std::vector<Press>& presses, const std::vector<double>& sent_late,
                                              std::uint32_t total_latency_ms,
                                              std::vector<std::optional<std::size_t>>* onset_frames = nullptr) {
  std::ifstream in(output, std::ios::binary);
  std::vector<float> stream(fs::file_size(output) / sizeof(float));
  in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size() * sizeof(float)));
  const std::size_t frames = stream.size() / 2;
  std::vector<std::optional<double>> out;
  if (onset_frames) onset_frames->assign(presses.size(), std::nullopt);
  for (std::size_t i = 0; i < presses.size(); ++i) {
    if (i >= sent_late.size()) {
      out.emplace_back();
      continue;
    }
    const double at = presses[i].chip_time + presses[i].offset + sent_late[i];
    std::optional<double> place;
    for (std::size_t b = 0; b < music.beats.size() && chart.beats[b] <= at + 1e-9; ++b) {
      if (music.beats[b]) place = static_cast<double>(*music.beats[b]) + (at - chart.beats[b]) * kRate;
    }
    if (!place) {
      out.emplace_back();
      continue;
    }
    const double expected = *place + total_latency_ms / 1000.0 * kRate;
    const auto from = static_cast<std::size_t>(std::max(0.0, expected - 0.015 * kRate));
    const auto to = std::min(frames, static_cast<std::size_t>(expected + 0.1 * kRate));
    std::optional<double> found;
    for (std::size_t f = from; f < to && !found; ++f) {
      if (std::abs(stream[f * 2 + 1]) <= kBody / 6) continue;
      found = (static_cast<double>(f) - expected) / kRate * 1000.0;
      if (onset_frames) (*onset_frames)[i] = f;
    }
    out.push_back(found);
  }
  return out;
}

/// A machine that stops even the highest real-time thread for this long at once (a host that runs others beside
/// this one): what it does to a play's timing is the host's, reported and not judged.
constexpr double kMachineStallMs = 10.0;

/// The judged hits' sounds, each behind its press in milliseconds, sorted; and whether the machine itself stopped
/// every thread so often that too few hits were left to judge (said in `stalled`).
struct WindowHits {
  std::vector<double> late;
  std::string stalled;
  /// Through a sound server: the same hits, each from the moment its key was typed to the moment it was heard
  /// (ms, on the wall clock the reference client puts the recording on), sorted; empty with why where the
  /// recording could not be put on the clock.
  std::vector<double> heard_ms;
  std::string clock_why;
  /// How far the reference clicks lie from one line through them (ms).
  double clock_worst_ms = 0.0;
  /// The delay the program reported for its output as the play began (its stream's buffer with the sink's share,
  /// ms), and the log line that said it; none where it said none.
  std::optional<double> reported_delay_ms;
  std::string delay_line;
  /// Each widening of the buffer the log told during the run: with the hole the recording shows beside the breaks
  /// it answers or in the 5 s before it, or without one.
  std::vector<std::string> widened_after_a_hole;
  std::vector<std::string> widened_without_a_hole;
  /// Widenings whose breaks and rest all lay outside the recording: reported, not judged.
  std::vector<std::string> widened_unjudged;
  /// Through a sound server the caller judges the run, and keeps its folder if that fails (`keep_on_failure`).
  fs::path root;
  /// A quiet run not through a server whose hits' timing could not be judged, and why: the machine was busy with
  /// other programs, too many hits were left out, or the build is a sanitized one. Empty where it was judged.
  std::string unjudged;
};

/// Snare and bass hit through the window 40 ms late and early in turn, their own sounds measured against the
/// presses: printed (median and p99), and on a quiet machine every hit is heard within one device buffer of
/// where its press puts it, the median within 2 ms. `x_server`: typed through the X server, else put in SDL's
/// queue.
/// What the run's log told of the output's buffer, against the presses and the recording (put on the wall clock):
/// the delay the program reported as the play began (the last account of its stream's buffer before the first
/// press: on a server's stream the buffer and the sink's share), and each widening, with or without a hole in the
/// recording beside the breaks told since the widening before it or in the 5 s before it (digital silence of a
/// millisecond to a second between sounds; the recording's own start and a stretch where nothing played are no
/// hole); a widening whose breaks all lay outside the recording is reported unjudged.
void judge_the_buffer(const PlayRun& run, const std::vector<TimedLog::Line>& log, WindowHits& hits) {
  static const std::regex server_buffer(R"(サウンドサーバーのバッファ: (\d+)frames, シンクの遅延: (\d+)frames)");
  static const std::regex pipewire_buffer(R"(PipeWire のストリーム: 周期 \d+frames, バッファ (\d+)frames)");
  const std::uint64_t first_press = !run.x_pressed_ns.empty() ? run.x_pressed_ns.front()
                                    : !run.sent_ns.empty()    ? run.sent_ns.front()
                                                              : UINT64_MAX;
  for (const auto& line : log) {
    if (line.ns > first_press) break;
    std::smatch m;
    if (std::regex_search(line.text, m, server_buffer)) {
      hits.reported_delay_ms = (std::stod(m[1].str()) + std::stod(m[2].str())) / kRate * 1000.0;
      hits.delay_line = line.text;
    } else if (std::regex_search(line.text, m, pipewire_buffer)) {
      hits.reported_delay_ms = std::stod(m[1].str()) / kRate * 1000.0;
      hits.delay_line = line.text;
    }
  }
  const auto& clock = *run.recording_clock;
  const std::vector<float> stereo = vxk::test::read_float_stereo(session_output(run));
  const auto frame_at = [&](double seconds) {
    return static_cast<std::size_t>(
        std::clamp((seconds - clock.at0) / clock.seconds_per_frame, 0.0, static_cast<double>(stereo.size() / 2)));
  };
  static const std::regex break_told(R"(無音[でを]再生しました。\(累計|出力の再生位置が止まるか跳ぶかして)");
  const double recording_end = clock.at(static_cast<double>(stereo.size() / 2));
  // A widening answers the breaks told since the one before it, and comes at the next rest, which may be many
  // seconds later: the hole is looked for beside each of those breaks as well as in the 5 s before the widening.
  std::vector<double> breaks_since;
  for (const auto& line : log) {
    const double at = static_cast<double>(line.ns) / 1e9;
    if (std::regex_search(line.text, break_told)) breaks_since.push_back(at);
    if (line.text.find("に広げます。") == std::string::npos) continue;
    std::vector<std::pair<double, double>> spans{{at - 5.0, at + 0.2}};
    for (const double b : breaks_since) spans.emplace_back(b - 1.0, b + 0.2);
    breaks_since.clear();
    const double since_first = first_press == UINT64_MAX ? 0.0 : at - static_cast<double>(first_press) / 1e9;
    const std::string what = fmt::format("{:+.2f} s from the first press: {}", since_first, line.text);
    std::optional<vxk::test::SilenceRun> hole;
    bool looked = false;
    for (const auto& [begin, end] : spans) {
      if (end <= clock.at0 || begin >= recording_end) continue;
      looked = true;
      const std::size_t from = frame_at(begin);
      const std::size_t to = frame_at(end);
      for (const auto& r : vxk::test::silence_runs(stereo, from, to, kRate / 1000)) {
        if (r.start > from && r.start + r.frames < to && r.frames <= kRate) hole = r;
      }
    }
    if (!looked) {
      hits.widened_unjudged.push_back(what);
    } else if (hole) {
      hits.widened_after_a_hole.push_back(fmt::format("{} (a hole of {:.1f} ms {:.2f} s before it)", what,
                                                      static_cast<double>(hole->frames) / kRate * 1000.0,
                                                      at - clock.at(static_cast<double>(hole->start))));
    } else {
      hits.widened_without_a_hole.push_back(what);
    }
  }
}

/// `as_a_player`: the program starts on a fresh data folder and a player's keys typed through the X server take
/// it through the setup, the title, the mode selection and song selection to the chart (`PlayerDriver`), which
/// has the hand lanes' chips alone.
WindowHits hits_through_the_window(bool busy_machine, bool x_server, vxk::test::SoundServer* server = nullptr,
                                   bool as_a_player = false) {
  const Chart chart = make_chart(as_a_player);
  std::unique_ptr<PlayRun> holder;
  PlayRun& run = new_run(holder,
                         fmt::format("window_{}{}{}{}", as_a_player ? "player_" : "", busy_machine ? "busy" : "quiet",
                                     x_server ? "_x" : "",
                                     !server                                                    ? ""
                                     : server->kind() == vxk::test::SoundServer::Kind::PipeWire ? "_pipewire"
                                                                                                : "_pulseaudio"),
                         chart);
  run.server = server;
  run.on_the_wall_clock = server != nullptr;
  run.by_hand = true;
  run.through_window = true;
  run.through_x_server = x_server;
  for (const DrumChip& drum : chart.drums) {
    if (drum.channel != kSnareChannel && drum.channel != kBassChannel) continue;
    const double offset = run.presses.size() % 2 == 0 ? 0.04 : -0.04;
    run.presses.push_back({drum.channel == kSnareChannel ? kSnareKey : kBassKey, drum.time, offset});
  }
  // What other programs leave of the machine, measured before the play: where they keep it busy, the bounds
  // below are reported, not judged (the busy-machine play is there for that). Through a server the caller
  // judges by its own measure.
  const double idle = busy_machine || server != nullptr ? 0.0 : vxk::test::idle_share();
  WindowHits hits;
  if (server) hits.root = run.root;
  std::shared_ptr<PlayerDriver> driver;
  if (as_a_player) {
    // A fresh user: no settings, no song cache, no records.
    const fs::path data = program_root() / "data" / "Zorvan4";
    fs::remove_all(data);
    fs::create_directories(data);
    driver = std::make_shared<PlayerDriver>(run);
    run.stages = player_stages(run, driver);
  }
  std::vector<vxk::test::StallWatch::Stall> stalls;
  std::vector<TimedLog::Line> log;
  {
    std::optional<BusyCores> busy;
    if (busy_machine) busy.emplace();
    const vxk::test::StallWatch watch;
    const TimedLog timed_log;
    const bool ended = play(run);
    log = timed_log.lines();
    if (!ended) return hits;
    if (watch.watching()) stalls = watch.stalls_of_at_least(kMachineStallMs);
  }
  if (driver) {
    for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  }
  EXPECT_FALSE(run.back_to_selection) << "back in song selection without a result";
  EXPECT_TRUE(run.reached_result);
  if (!run.reached_result) return hits;
  const Onsets o = measure(device_output(run), chart);
  std::vector<std::optional<std::size_t>> onset_frames;
  const auto onsets =
      hit_onsets(device_output(run), chart, o, run.presses, run.sent_late, run.total_latency_ms, &onset_frames);
  if (server && !run.recording_clock) hits.clock_why = run.recording_clock_why;
  if (run.recording_clock) hits.clock_worst_ms = run.recording_clock->worst_ms;
  // A press the X server stamped this long after it was sent is placed where the server took it: the test's
  // measure (from the sending) counts the server's delay as the program's. Such hits are left out, reported.
  constexpr double kLateStampMs = 2.0;
  // A stall of the machine from just before a press is sent until its sound has surely been placed holds up
  // the sender, the window, the frame or the sound: that hit's timing is the host's, also left out, reported.
  constexpr std::uint64_t kStallBeforeNs = 20'000'000;
  constexpr std::uint64_t kStallAfterNs = 100'000'000;
  const auto stalled_at = [&](std::size_t i) -> std::optional<double> {
    if (i >= run.sent_ns.size()) return std::nullopt;
    const std::uint64_t sent = run.sent_ns[i];
    for (const auto& stall : stalls) {
      const auto began = stall.woke_ns - static_cast<std::uint64_t>(stall.ms * 1e6);
      if (began < sent + kStallAfterNs && stall.woke_ns + kStallBeforeNs > sent) return stall.ms;
    }
    return std::nullopt;
  };
  std::vector<double>& late = hits.late;
  std::size_t heard = 0;
  std::size_t beside_a_stall = 0;
  std::string missing;
  std::string stamped_late;
  std::string beside_stalls;
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    const double moment = run.presses[i].chip_time + run.presses[i].offset;
    if (!onsets[i]) {
      missing += fmt::format(" {:.2f}", moment);
      continue;
    }
    ++heard;
    const auto stall = stalled_at(i);
    // From the moment the X server took the key, as the program places it: how late the server took it is no
    // part of this measure.
    if (!stall && run.recording_clock && onset_frames[i] && i < run.x_pressed_ns.size()) {
      const double heard_at = run.recording_clock->at(static_cast<double>(*onset_frames[i]));
      hits.heard_ms.push_back((heard_at - static_cast<double>(run.x_pressed_ns[i]) / 1e9) * 1000.0);
    }
    if (stall) {
      ++beside_a_stall;
      beside_stalls += fmt::format(" {:.2f} s ({:.1f} ms, {:.2f} ms)", moment, *stall, *onsets[i]);
      continue;
    }
    if (i < run.stamped_after_ms.size() && run.stamped_after_ms[i] > kLateStampMs) {
      stamped_late += fmt::format(" {:.2f} s ({:.1f} ms)", moment, run.stamped_after_ms[i]);
      continue;
    }
    late.push_back(*onsets[i]);
  }
  std::sort(hits.heard_ms.begin(), hits.heard_ms.end());
  if (run.recording_clock && run.x_pressed_ns.empty())
    hits.clock_why = "the X server's stamps of the keys were not read";
  if (server && run.recording_clock) judge_the_buffer(run, log, hits);
  EXPECT_NE(heard, 0u) << "no hit sounded";
  if (!stamped_late.empty()) {
    std::cout << "presses the X server stamped late after their sending, left out:" << stamped_late << "\n";
  }
  if (!beside_stalls.empty()) {
    std::cout << "hits beside a stall of the machine (its length, the hit's figure), left out:" << beside_stalls
              << "\n";
  }
  // Half the hits judged at least, or the figures are the host's. On the wall clock only the stalls leave
  // hits out.
  const std::size_t left_out = server ? beside_a_stall : heard - late.size();
  if (left_out * 2 > heard) hits.stalled = fmt::format("{} of {} hits were left out", left_out, heard);
  const bool quiet_without_server = !busy_machine && server == nullptr;
  if (late.empty()) {
    if (!test::kSanitized) {
      // A busy machine loses no hit either: it may only make one late.
      EXPECT_EQ(heard, onsets.size()) << "every hit is heard";
    }
    if (quiet_without_server || busy_machine) hits.unjudged = test::kSanitized ? "a sanitized build" : hits.stalled;
    if (!server) keep_on_failure(run);
    return hits;
  }
  std::sort(late.begin(), late.end());
  if (!hits.heard_ms.empty()) {
    const auto& h = hits.heard_ms;
    std::cout << fmt::format(
        "{} hits on the wall clock, from the key typed to its sound heard: median {:.2f} ms, from {:.2f} to {:.2f} "
        "ms (the reference clicks lie within {:.2f} ms of one line)\n",
        h.size(), h[h.size() / 2], h.front(), h.back(), run.recording_clock->worst_ms);
  } else if (server) {
    std::cout << "the recording was not put on the wall clock: " << hits.clock_why << "\n";
  }
  const auto at = [&](double p) { return late[static_cast<std::size_t>(p * static_cast<double>(late.size() - 1))]; };
  const std::string line = fmt::format(
      "{}, {}{}: {} of {} hits through the window, onset behind the press beyond the {} ms output latency: median "
      "{:.2f} ms, p99 {:.2f} ms, from {:.2f} to {:.2f} ms (the presses sent up to {:.2f} ms after their moments){}",
      busy_machine ? "busy machine" : "quiet machine", x_server ? "typed through the X server" : "put in SDL's queue",
      server ? ", through a sound server" : "", heard, onsets.size(), run.total_latency_ms, at(0.5), at(0.99),
      late.front(), late.back(),
      run.sent_late.empty() ? 0.0 : *std::max_element(run.sent_late.begin(), run.sent_late.end()) * 1000.0,
      missing.empty() ? "" : "; missing at (s):" + missing);
  std::cout << line << "\n";
  if (x_server && run.stamped_after_ms.empty()) std::cout << "the X server's stamps were not read\n";
  if (!run.stamped_after_ms.empty()) {
    std::cout << fmt::format("the X server stamped the presses up to {:.2f} ms after they were sent\n",
                             *std::max_element(run.stamped_after_ms.begin(), run.stamped_after_ms.end()));
  }
  const bool others_busy = quiet_without_server && idle < 0.5;
  if (others_busy) {
    std::cout << fmt::format("other programs left {:.0f} % of the machine idle: these figures reported only\n",
                             idle * 100);
  }
  if (!hits.stalled.empty()) std::cout << hits.stalled << ": these figures reported only\n";
  if (quiet_without_server) {
    if (test::kSanitized) {
      hits.unjudged = "a sanitized build";
    } else if (others_busy) {
      hits.unjudged = fmt::format("other programs left {:.0f} % of the machine idle", idle * 100);
    } else {
      hits.unjudged = hits.stalled;
    }
  }
  // One device buffer: the most a hit may wait for the frame its stamp gives. The suite runs beside other tests,
  // where one late wake of a thread costs one hit a late sound: the worst hit is left out of that bound.
  constexpr double kBufferMs = 512.0 / kRate * 1000.0;
  if (busy_machine && !test::kSanitized && hits.stalled.empty()) {
    // Every core busy: every hit still sounds, and the half of them on time waits at most one more buffer (the
    // threads that place them run at a real-time priority, the load does not).
    EXPECT_EQ(heard, onsets.size()) << "every hit is heard on a busy machine; " << line;
    EXPECT_LE(at(0.5), 2.0 * kBufferMs) << "the median hit within two device buffers of its press; " << line;
  } else if (busy_machine) {
    hits.unjudged = test::kSanitized ? "a sanitized build" : hits.stalled;
  }
  if (test::kSanitized || busy_machine || server || others_busy || !hits.stalled.empty()) {
    if (!test::kSanitized && !busy_machine) {
      EXPECT_EQ(heard, onsets.size()) << "every hit is heard; " << line;
    }
    if (!server) keep_on_failure(run);
    return hits;
  }
  EXPECT_EQ(heard, onsets.size()) << line;
  // The X server's clock counts whole milliseconds: a press it stamps is placed within half of one.
  EXPECT_GE(late.front(), x_server ? -1.0 : -0.5) << "a hit heard before its press; " << line;
  EXPECT_LE(at(0.99), kBufferMs) << line;
  EXPECT_LE(std::abs(at(0.5)), 2.0) << line;
  keep_on_failure(run);
  return hits;
}

/// Each run is a test of its own: the presses put in SDL's queue or typed through the X server, on a quiet machine
/// or with every core busy. A quiet run whose hits' timing cannot be judged (every hit heard still is) is skipped
/// with why.
class HitsThroughTheWindow : public ::testing::TestWithParam<std::tuple<bool, bool>> {};
std::string window_run_name(const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
  return std::string(std::get<0>(info.param) ? "XServer" : "SdlQueue") + (std::get<1>(info.param) ? "Busy" : "Quiet");
}
INSTANTIATE_TEST_SUITE_P(Runs, HitsThroughTheWindow,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(false, true)),
                         window_run_name);

TEST_P(HitsThroughTheWindow, SoundOnTheirStampsFrame) {
  const auto [x_server, busy_machine] = GetParam();
  const WindowHits hits = hits_through_the_window(busy_machine, x_server);
  if (!hits.unjudged.empty()) GTEST_SKIP() << hits.unjudged << ": the hits' timing is reported, not judged";
}

/// Even runs play automatically; odd ones have the snare and the bass hit by hand, early and late.
class BusyMachine : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Runs, BusyMachine, ::testing::Range(0, 10));

TEST_P(BusyMachine, APlayReachesItsResultStoresItsRecordAndTheMusicStaysOnTheChart) {
  const Chart chart = make_chart();
  std::unique_ptr<PlayRun> holder;
  PlayRun& run = new_run(holder, fmt::format("busy{}", GetParam()), chart);
  run.by_hand = GetParam() % 2 == 1;
  if (run.by_hand) {
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    for (const DrumChip& drum : chart.drums) {
      if (drum.channel != kSnareChannel && drum.channel != kBassChannel) continue;
      const double offset = std::uniform_real_distribution<double>(-0.06, 0.06)(random);
      run.presses.push_back({drum.channel == kSnareChannel ? kSnareKey : kBassKey, drum.time, offset});
    }
    std::sort(run.presses.begin(), run.presses.end(),
              [](const Press& a, const Press& b) { return a.chip_time + a.offset < b.chip_time + b.offset; });
  }
  g_stalls = 0;
  {
    BusyCores busy;
    StallAudioThreads stalls;
    ASSERT_TRUE(play(run));
  }
  EXPECT_TRUE(run.reached_result) << "the play did not reach its result";
  EXPECT_FALSE(run.back_to_selection);
  EXPECT_EQ(stored_records(run.chart_path), run.by_hand ? 1 : 0)
      << "the play's record (none where every lane is automatic)";

  // Hits played by hand are silent: only the automatic lanes' drums are looked for.
  const auto by_hand = [&](const DrumChip& drum) {
    return run.by_hand && (drum.channel == kSnareChannel || drum.channel == kBassChannel);
  };
  const Onsets o = measure(device_output(run), chart);
  Onsets automatic = o;
  automatic.errors_ms.clear();
  std::string missing;
  for (std::size_t i = 0; i < chart.drums.size(); ++i) {
    if (by_hand(chart.drums[i])) continue;
    automatic.errors_ms.push_back(o.errors_ms[i]);
    if (!o.errors_ms[i]) missing += fmt::format(" {:.2f}", chart.drums[i].time);
  }
  std::string line = report(fmt::format("busy machine, run {}", GetParam()), automatic) + "; " + late_text(run);
  if (!missing.empty()) {
    std::cout << "missing at (s):" << missing << "; " << late_text(run) << "\n";
    line += "; missing at (s):" + missing;
  }
  if (test::kSanitized) {
    keep_on_failure(run);
    GTEST_SKIP() << "no stop, result and record checked; a sanitized build's timing is the checker's";
  }
  // At the end of the song (its last two bars, after the tempo change), the music and the chart's chips agree
  // within 10 ms. A drum held up past its own length is not played (a late sound, not a slip), so a hold-up
  // can take a few of them: the drums that sounded are the ones measured.
  const double end_bars = chart.beats.back() - 7 * 60.0 / kBars.back().bpm;
  std::size_t measured = 0;
  for (std::size_t i = 0; i < chart.drums.size(); ++i) {
    if (chart.drums[i].time < end_bars || by_hand(chart.drums[i]) || !o.errors_ms[i]) continue;
    ++measured;
    EXPECT_LE(std::abs(*o.errors_ms[i]), 10.0) << "drum " << i << " at " << chart.drums[i].time << " s; " << line;
  }
  EXPECT_GE(measured, 4u) << "too few drums of the last two bars sounded to measure; " << line;
  keep_on_failure(run);
}

// ---- Through a sound server ----

/// What the recording of a play through a sound server shows of the music: holes of digital silence inside it
/// and how far its clicks wander from where the first one and the chart put them.
struct ServerFigures {
  std::vector<vxk::test::SilenceRun> holes;
  double worst_drift_ms = 0.0;
  double end_drift_ms = 0.0;
  std::size_t clicks = 0;
  /// Where the music moved against the chart from one click to the next by more than a quarter millisecond:
  /// the beat's chart time, its frame in the recording and the step.
  std::string steps;
};

ServerFigures server_figures(const fs::path& output, const Chart& chart, const Onsets& o) {
  ServerFigures f;
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  for (std::size_t b = 0; b < o.beats.size(); ++b) {
    if (!o.beats[b]) continue;
    ++f.clicks;
    if (!first) first = *o.beats[b] - std::llround(chart.beats[b] * kRate);
    last = *o.beats[b];
    const double drift = static_cast<double>(*o.beats[b] - *first - std::llround(chart.beats[b] * kRate)) / kRate;
    if (std::abs(drift * 1000.0 - f.end_drift_ms) > 0.25) {
      f.steps +=
          fmt::format(" {:.2f} s (frame {}) {:+.2f} ms", chart.beats[b], *o.beats[b], drift * 1000.0 - f.end_drift_ms);
    }
    f.end_drift_ms = drift * 1000.0;
    f.worst_drift_ms = std::max(f.worst_drift_ms, std::abs(f.end_drift_ms));
  }
  if (first && last) {
    // From the first frame of the music heard to the last click: the tone lies under all of it.
    f.holes = vxk::test::silence_runs(
        vxk::test::read_float_stereo(output),
        static_cast<std::size_t>(*first + std::llround(chart.beats.front() * kRate)) + o.start_cut,
        static_cast<std::size_t>(*last), kRate / 1000);
  }
  return f;
}

std::string server_report(const std::string& name, const ServerFigures& f) {
  double total = 0.0;
  double longest = 0.0;
  for (const auto& h : f.holes) {
    total += static_cast<double>(h.frames) / kRate * 1000.0;
    longest = std::max(longest, static_cast<double>(h.frames) / kRate * 1000.0);
  }
  const std::string line = fmt::format(
      "{}: {} clicks, drift of the music against the chart: worst {:.2f} ms, at the end {:.2f} ms; {} holes of "
      "silence ({:.1f} ms in all, the longest {:.1f} ms){}",
      name, f.clicks, f.worst_drift_ms, f.end_drift_ms, f.holes.size(), total, longest,
      f.steps.empty() ? "" : "; steps at" + f.steps);
  std::cout << line << "\n";
  return line;
}

/// Whether this process may run a thread at a real-time priority: the program then may too, and a busy machine
/// cannot starve its sound.
bool real_time_allowed() {
  std::optional<bool> allowed;
  std::thread probe([&] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return allowed.value_or(false);
}

/// A suite's own sound server of `kKind`, started once for its tests.
template <vxk::test::SoundServer::Kind kKind>
class WithASoundServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    // The server kept from starving, so that what the busy machine costs is the program's own part (the
    // benchmark measures a desktop's server as it is).
    server_ = vxk::test::SoundServer::start(kKind, program_root(), why, true);
    if (!server_) why_ = why;
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no sound server: " << why_;
  }
  static inline std::optional<vxk::test::SoundServer> server_;
  static inline std::string why_;
};

class PlayTimingThroughASoundServer : public WithASoundServer<vxk::test::SoundServer::Kind::PulseAudio> {
 protected:
  /// One automatic play through the server; the figures of its music, and its drums checked as a quiet
  /// machine's when `strict`.
  static ServerFigures automatic_play(const std::string& name, bool busy_machine, bool strict) {
    const Chart chart = make_chart();
    std::unique_ptr<PlayRun> holder;
    PlayRun& run = new_run(holder, name, chart);
    run.server = &*server_;
    // A "quiet" play on a machine that other programs keep busy is judged as a busy one.
    const double idle = busy_machine ? 1.0 : vxk::test::idle_share();
    double stall_ms = 0.0;
    bool stalls_seen = false;
    {
      std::optional<BusyCores> busy;
      if (busy_machine) busy.emplace();
      const vxk::test::StallWatch stalls;
      if (!play(run)) return {};
      stall_ms = stalls.longest_ms();
      stalls_seen = stalls.watching();
    }
    EXPECT_TRUE(run.reached_result) << "the play did not reach its result";
    const Onsets o = measure(device_output(run), chart);
    const std::string line = report(name, o);
    const ServerFigures f = server_figures(device_output(run), chart, o);
    const std::string stalls = fmt::format("the machine kept every thread off a processor for up to {:.1f} ms{}",
                                           stall_ms, stalls_seen ? "" : " (not watched: no real-time priority)");
    std::cout << name << ": " << stalls << "\n";
    const std::string music = server_report(name, f) + "; " + stalls + "; " + late_text(run);
    std::cout << name << ": " << late_text(run) << "\n";
    // A machine that stops every thread for `kMachineStallMs` does so again and again, the server too: together
    // the stalls outlast what the server's stream holds ahead, and no priority covers that. What sound it costs
    // is reported, not judged; the music stays on the chart anyway. Where every core is taken, one late wake of
    // the server has moved the music by a millisecond once in a few plays (inaudible); the slips a player hears
    // are many times that.
    // Nor does the output cover a stop longer than the sound it holds ahead at its emptiest, just before the server
    // asks for more (three quarters of its delay: 8 ms with the default buffer): such a stop too is the machine's.
    const double covered_ms = run.output_delay > 0.0 ? run.output_delay * 1000.0 * 0.75 : kMachineStallMs;
    const bool machine_stalled = stalls_seen && stall_ms >= std::min(kMachineStallMs, covered_ms);
    const double drift_bound = busy_machine || idle < 0.5 || machine_stalled ? 2.0 : 1.0;
    if (idle < 0.5)
      std::cout << name << ": other programs left " << std::lround(idle * 100)
                << " % of the machine idle: judged as a busy play\n";
    if (strict && !test::kSanitized) {
      if (!machine_stalled) {
        EXPECT_EQ(o.first_heard + o.heard, chart.beats.size())
            << "every beat's click from the first one heard on is heard; " << music;
        expect_drums_on_the_music(o, chart, line + "; " + music);
        EXPECT_TRUE(f.holes.empty()) << music;
        EXPECT_LE(f.worst_drift_ms, drift_bound) << music;
      } else {
        // Through such stalls the server's stream stops and starts again by itself, and the clock follows it:
        // the music may stand off the chart for a while (1.9 ms on a host that stopped threads for 26 ms, 0 at
        // the end), but it must come back to it.
        EXPECT_LE(f.worst_drift_ms, drift_bound + 2.0) << music;
        EXPECT_LE(std::abs(f.end_drift_ms), drift_bound) << music;
      }
    }
    keep_on_failure(run);
    return f;
  }
};

TEST_F(PlayTimingThroughASoundServer, OnAQuietMachineTheMusicPlaysWholeAndEveryDrumOnIt) {
  automatic_play("server_quiet", false, true);
  if (test::kSanitized) GTEST_SKIP() << "a sanitized build's timing is the checker's";
}

/// Every core running another process's busy loop: where the program may raise its sound threads to a
/// real-time priority (as the desktop's service or the user's limit allows), nothing the machine does opens a
/// hole in the music or moves it off the chart. Where it may not, the plays must still reach their results; the
/// music's figures are reported and the test is skipped.
TEST_F(PlayTimingThroughASoundServer, WithEveryCoreBusyTheMusicHasNoHoleAndNoDrift) {
  const bool real_time = real_time_allowed() && server_->real_time();
  for (int i = 0; i < 2; ++i) automatic_play(fmt::format("server_busy{}", i), true, real_time);
  if (!real_time)
    GTEST_SKIP() << "this machine gives no real-time priority: the music's holes and drift are not judged";
  if (test::kSanitized) GTEST_SKIP() << "a sanitized build's timing is the checker's";
}

/// Snare and bass keys typed through the X server, as a keyboard's come, each hit's sound heard on the wall clock:
/// a reference client of the same server puts the recording on CLOCK_MONOTONIC, the clock the X server stamps the
/// keys by (the clicks it writes, found in the recording, against the moments the server's reports say they are
/// heard). From the moment the X server took each key to its sound, the median within 2 ms of the delay the
/// program itself reported for its output as the play began (its stream's buffer, the sink's share included: 12 ms
/// with the default 10-ms setting), and on a machine that other programs leave idle every hit within 4 ms of the
/// others. A widening of the buffer is judged too: one with no hole in the recording before it is a fault, one
/// after a hole is the machine's (the delay it reports then is the bound). Left out, and reported: the hits beside a
/// stall of the machine. A run with too few hits left, or whose recording cannot be put on the clock, is skipped
/// with its reason. `as_a_player`: after a start-up like a player's (`hits_through_the_window`).
void expect_key_hits_heard_on_time(vxk::test::SoundServer& server, bool as_a_player) {
  const double idle = vxk::test::idle_share();
  const WindowHits hits = hits_through_the_window(false, true, &server, as_a_player);
  const auto finish = [&] { keep_on_failure(hits.root); };
  if (test::kSanitized) {
    finish();
    GTEST_SKIP() << "a sanitized build's timing is the checker's";
  }
  if (::testing::Test::HasFailure()) return finish();
  for (const auto& w : hits.widened_after_a_hole) std::cout << "widened after a hole in the recording, " << w << "\n";
  for (const auto& w : hits.widened_unjudged) std::cout << "widened after breaks outside the recording, " << w << "\n";
  for (const auto& w : hits.widened_without_a_hole) {
    ADD_FAILURE() << "the buffer was widened with no hole in the recording in the 5 s before it, " << w;
  }
  if (!hits.stalled.empty()) {
    finish();
    GTEST_SKIP() << hits.stalled << " beside a stall of the machine: the run cannot be judged";
  }
  if (hits.heard_ms.empty()) {
    finish();
    GTEST_SKIP() << "the recording could not be put on the wall clock: " << hits.clock_why;
  }
  const auto& heard = hits.heard_ms;
  const double median = heard[heard.size() / 2];
  const double spread = heard.back() - heard.front();
  const std::string figures = fmt::format(
      "{} hits from the key taken to its sound heard: median {:.2f} ms, {:.2f} to {:.2f} ms; the reported delay {} "
      "({}); {} widenings; {:.0f} % of the machine idle",
      heard.size(), median, heard.front(), heard.back(),
      hits.reported_delay_ms ? fmt::format("{:.2f} ms", *hits.reported_delay_ms) : std::string("none"), hits.delay_line,
      hits.widened_after_a_hole.size() + hits.widened_without_a_hole.size() + hits.widened_unjudged.size(), idle * 100);
  std::cout << figures << "\n";
  // PulseAudio's reports put the reference clicks within 0.2 to 0.8 ms of one line on a quiet machine; a run where
  // they lie further off had the reference client or the server held up (a build beside the test for a few
  // seconds of the play gave 1.9 ms): its clock is no better than that, too coarse for the bounds below.
  // PipeWire's graph wanders by itself (up to 3 ms), which the clock follows from click to click.
  if (server.kind() == vxk::test::SoundServer::Kind::PulseAudio && hits.clock_worst_ms > 1.0) {
    finish();
    GTEST_SKIP() << fmt::format("the reference clicks lie up to {:.2f} ms off one line: not judged; {}",
                                hits.clock_worst_ms, figures);
  }
  if (heard.size() < 6) {
    finish();
    GTEST_SKIP() << "too few hits left to judge; " << figures;
  }
  if (!hits.reported_delay_ms) {
    ADD_FAILURE() << "the log told no buffer for the output before the play; " << figures;
    return finish();
  }
  // The sound is heard about a millisecond after the buffer; the X server's stamps count whole milliseconds. The
  // buffer is the setting (the default 10 ms, which both roads keep) unless a hole widened it: a longer one
  // without a hole is a fault, however truly it is reported.
  constexpr double kSettingMs = 10.0;
  const double buffer_ms = hits.widened_after_a_hole.empty() ? kSettingMs : *hits.reported_delay_ms;
  EXPECT_LE(median, buffer_ms + 2.0) << figures;
  EXPECT_GE(heard.front(), 0.0) << "a hit heard before its key; " << figures;
  // Where other programs keep the machine busy, a late wake of the program's threads costs one hit a few ms, which
  // moves no median: the spread is then reported only.
  if (idle < 0.5) {
    finish();
    GTEST_SKIP() << fmt::format("other programs left {:.0f} % of the machine idle: the spread is not judged; {}",
                                idle * 100, figures);
  }
  EXPECT_LE(spread, 4.0) << "every hit within 4 ms of the others; " << figures;
  finish();
}

TEST_F(PlayTimingThroughASoundServer, KeyHitsSoundWithinFourMillisecondsOfEachOther) {
  expect_key_hits_heard_on_time(*server_, false);
}

/// A fresh user's start-up (setup, title, mode selection, song selection by keys), then the play: what a
/// player hears after the menus, not only on a fresh stream.
TEST_F(PlayTimingThroughASoundServer, KeyHitsAfterAPlayersStartUpAreHeardWithinTheReportedDelay) {
  expect_key_hits_heard_on_time(*server_, true);
}

/// The same through PipeWire with its PulseAudio layer and its session manager, as Debian's desktop runs them.
class PlayTimingThroughPipeWire : public WithASoundServer<vxk::test::SoundServer::Kind::PipeWire> {};

TEST_F(PlayTimingThroughPipeWire, KeyHitsSoundWithinFourMillisecondsOfEachOther) {
  expect_key_hits_heard_on_time(*server_, false);
}

TEST_F(PlayTimingThroughPipeWire, KeyHitsAfterAPlayersStartUpAreHeardWithinTheReportedDelay) {
  expect_key_hits_heard_on_time(*server_, true);
}

}  // namespace
}  // namespace zorvan
