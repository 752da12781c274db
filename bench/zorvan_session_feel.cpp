// Whole sessions as a new player has them, through a sound server of the benchmark's own (a PulseAudio, or
// PipeWire with its PulseAudio layer and WirePlumber, a null sink recorded from its monitor): the Release program
// started as a process with a fresh HOME and data folder on the display (Xvfb), pinned to a few cores; the first
// start's setup, the title, song selection, a short generated song played with keys typed through the X server,
// a recording program started and stopped beside the game in the menus, and a second song. A reference client of
// the same server puts the recording on the wall clock.
// Prints per session: the breaks the game told and the lines of them for reports without frames missing (from its
// log: a kind of line is logged at most once a second), every widening
// and narrowing of its buffer with its time, the holes in each song's music found in the recording (runs of digital
// silence of 1 ms or more inside it), and press to heard per song (median and spread: each key's sending on
// CLOCK_MONOTONIC to its drum's onset in the recording). Busy: `load` spinning processes on the game's cores until
// the first song's result, then up to 90 s in the menus for a widened buffer to come back before the second song;
// after it, up to 90 s more; when it came back. Not a Google Benchmark.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_session_feel
//       [pulse|pipewire] [quiet|busy] [runs=1] [cores=a,b,c (default: the last three)] [load=4]
// ZORVAN_BENCH_KEEP_RECORDING=1 keeps each session's recording (monitor.raw, float stereo) beside its logs.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vxk/tests/support/reference_clicks.hpp>
#include <vxk/tests/support/sound_server.hpp>
#include <zorvan/tests/support/program_process.hpp>
#include <zorvan/tests/support/x_keyboard.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>

#include "load_measures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vxk::test::SoundServer;
using zorvan::test::ProgramFolder;
using zorvan::test::XKeyboard;

constexpr std::uint32_t kRate = 48000;
constexpr double kBeat = 0.5;  // 120 BPM
// The music from bar 1 to the end of bar 14, the snare on every beat of bars 3 to 14.
constexpr int kMusicBars = 14;
constexpr int kFirstDrumBar = 3;
constexpr int kPressesPerSong = 44;

using namespace zorvan::test::stage_lines;
// The log's words for what the output did.
constexpr std::string_view kToldMarks[] = {"を無音で再生しました。(累計", "出力を待たずに無音を再生しました。(累計",
                                           "音が途切れました。(累計"};
constexpr std::string_view kUnmeasured = "出力の不足を報告しました。音が途切れました。(累計";
constexpr std::string_view kWiden = "に広げま";
constexpr std::string_view kNarrow = "に戻します。";
// Printed as they come: the stream as opened, asks of the server, a narrowing undone, sounds started late.
constexpr std::string_view kShownMarks[] = {
    "サウンドサーバーのバッファ:", "PipeWire のストリーム:", "バッファを広げるよう求めました",
    "戻したバッファがまた途切れた", "途中から再生しました"};

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

/// The song: a quiet tone in both channels (never zero in both at once, so a stretch played as silence shows as
/// digital zeros) and a 10-ms snare loud in both alike, which the reference client's opposite clicks never are.
void write_song(const fs::path& folder) {
  fs::create_directories(folder);
  std::string zvn = "#TITLE Session Feel\n#ARTIST Bench\n#DLEVEL 10\n#BPM 120\n#WAV01 music.wav\n#WAV02 snare.wav\n";
  zvn += "#00101: 01\n";
  for (int bar = kFirstDrumBar; bar <= kMusicBars; ++bar) {
    char line[32];
    std::snprintf(line, sizeof line, "#%03d12: 02020202\n", bar);
    zvn += line;
  }
  char end[32];
  std::snprintf(end, sizeof end, "#%03d50: 01\n", kMusicBars + 2);
  zvn += end;
  std::ofstream(folder / "feel.zvn") << zvn;
  std::vector<float> music(static_cast<std::size_t>(kMusicBars * 4 * kBeat * kRate) * 2);
  for (std::size_t f = 0; f < music.size() / 2; ++f) {
    music[f * 2] = 0.05f * std::sin(static_cast<float>(f) * 0.05f);
    music[f * 2 + 1] = 0.05f * std::cos(static_cast<float>(f) * 0.05f);
  }
  zorvan_core::test::write_wav_samples(folder / "music.wav", music, 2, kRate);
  std::vector<float> snare(static_cast<std::size_t>(kRate / 100) * 2, 0.9f);
  zorvan_core::test::write_wav_samples(folder / "snare.wav", snare, 2, kRate);
}

/// The game's own folder: a copy of the Release program beside a "Demo" folder holding the song alone.
fs::path make_game_folder(const fs::path& base) {
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path program = self.parent_path() / "zorvan" / "zorvan";
  const fs::path game = base / "game";
  fs::create_directories(game);
  fs::copy_file(program, game / "zorvan", fs::copy_options::overwrite_existing);
  write_song(game / "Demo" / "feel");
  return game / "zorvan";
}

/// Spinning processes pinned to `cores` while it lives (the game's cores busy).
class PinnedLoad {
 public:
  PinnedLoad(int count, const std::vector<int>& cores) {
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int c : cores) CPU_SET(c, &set);
        ::sched_setaffinity(0, sizeof set, &set);
        std::atomic<unsigned long> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~PinnedLoad() { stop(); }
  PinnedLoad(const PinnedLoad&) = delete;
  PinnedLoad& operator=(const PinnedLoad&) = delete;
  void stop() {
    for (const pid_t child : children_) ::kill(child, SIGKILL);
    for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
    children_.clear();
  }

 private:
  std::vector<pid_t> children_;
};

/// The game's log read every 100 ms on a thread of its own: each new line with the moment it was seen
/// (seconds since the session's start).
class LogWatch {
 public:
  struct Line {
    double at;
    std::string text;
  };
  LogWatch(const ProgramFolder& folder, std::chrono::steady_clock::time_point start)
      : folder_(folder), start_(start), thread_([this] { loop(); }) {}
  ~LogWatch() {
    stop_ = true;
    thread_.join();
  }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  std::string text() const {
    std::lock_guard lock(m_);
    return text_;
  }
  std::vector<Line> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  /// Waits (at most `limit`) until the log holds `needle` `times` times; false on the time-out or when the
  /// program stopped on an internal error.
  bool wait_for(std::string_view needle, std::size_t times, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string t = text();
      if (count_of(t, needle) >= times) return true;
      if (t.find("panicked!") != std::string::npos) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  /// The moment the `nth` (from 1) line holding `needle` was seen.
  std::optional<double> seen(std::string_view needle, std::size_t nth) const {
    std::lock_guard lock(m_);
    for (const Line& l : lines_) {
      if (l.text.find(needle) != std::string::npos && --nth == 0) return l.at;
    }
    return std::nullopt;
  }

 private:
  void loop() {
    while (!stop_) {
      const std::string all = folder_.log_text();
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      {
        std::lock_guard lock(m_);
        const std::size_t complete = all.rfind('\n');
        if (complete != std::string::npos && complete + 1 > text_.size() && all.starts_with(text_)) {
          std::size_t at = text_.size();
          while (at <= complete) {
            const std::size_t end = all.find('\n', at);
            lines_.push_back({now, all.substr(at, end - at)});
            at = end + 1;
          }
          text_ = all.substr(0, complete + 1);
        }
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  const ProgramFolder& folder_;
  std::chrono::steady_clock::time_point start_;
  mutable std::mutex m_;
  std::string text_;
  std::vector<Line> lines_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// Another program recording from the server (its default source) until ended, as a call or a recorder joins
/// a desktop's server.
pid_t start_recorder(SoundServer::Kind kind, const fs::path& file) {
  std::vector<std::string> args;
  if (kind == SoundServer::Kind::PipeWire) {
    args = {"pw-record", "--rate", "48000", "--channels", "2", file.string() + ".wav"};
  } else {
    args = {"parecord", "--raw", "--format=float32le", "--rate=48000", "--channels=2", file.string() + ".raw"};
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

struct SongFigures {
  std::vector<double> heard_ms;
  std::size_t not_heard = 0;
  std::vector<vxk::test::SilenceRun> holes;
  double music_s = 0.0;
  /// Where each hole begins (seconds of the session).
  std::vector<double> hole_at_s;
  bool played = false;
  double median() const { return heard_ms.empty() ? 0.0 : heard_ms[heard_ms.size() / 2]; }
};

struct SessionFigures {
  bool completed = false;
  std::string why;
  /// The game's running counts (a kind of line is logged at most once a second, with the count so far).
  std::size_t told = 0;
  std::size_t told_lines = 0;
  std::size_t unmeasured_lines = 0;
  std::vector<std::string> buffer_steps;
  std::size_t widenings = 0;
  std::size_t narrowings = 0;
  SongFigures songs[2];
  /// Busy: from the load's end until the buffer was back to the setting (s), none when it did not come back.
  std::optional<double> load_ended_at;
  /// The last widening, and when the buffer was back at the setting after it (seconds of the session).
  std::optional<double> last_widening_at;
  std::optional<double> back_at;
  double load_before = 0.0;
  /// When the songs played and the recorder beside the game ran (seconds of the session).
  std::string timeline;
};

struct Options {
  SoundServer::Kind kind = SoundServer::Kind::PulseAudio;
  bool busy = false;
  int runs = 1;
  std::vector<int> cores;
  int load = 4;
};

/// The running count a line ends with ("(累計 N回)"), 1 where it has none.
std::size_t running_count(const std::string& line) {
  const auto at = line.find("(累計 ");
  if (at == std::string::npos) return 1;
  return std::max<std::size_t>(1, std::strtoul(line.c_str() + at + std::strlen("(累計 "), nullptr, 10));
}

/// The "from" and "to" frames of a widening or narrowing line ("バッファを A frames から B frames に…"), or of
/// the break's widening ("バッファを B frames (… ms) に広げました").
std::pair<int, int> step_frames(const std::string& line) {
  const auto at = line.find("バッファを ");
  if (at == std::string::npos) return {0, 0};
  int from = 0;
  int to = 0;
  if (std::sscanf(line.c_str() + at, "バッファを %dframes から %dframes", &from, &to) == 2) return {from, to};
  if (std::sscanf(line.c_str() + at, "バッファを %dframes", &to) == 1) return {0, to};
  return {0, 0};
}

/// The buffer the first widening started from, and the one the last step left (0 where none).
std::pair<int, int> setting_and_now(const std::vector<LogWatch::Line>& lines) {
  int setting = 0;
  int now = 0;
  for (const auto& l : lines) {
    const auto [from, to] = step_frames(l.text);
    if (l.text.find(kWiden) != std::string::npos && setting == 0 && from > 0) setting = from;
    if (to > 0) now = to;
  }
  return {setting, now};
}

/// Up to 90 s in the menus for a widened buffer to step back to where it opened.
void wait_for_setting(const LogWatch& log) {
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto [setting, now] = setting_and_now(log.lines());
    if (setting == 0 || now <= setting) return;
    std::this_thread::sleep_for(500ms);
  }
}

/// Presses the snare key every half beat or so from `first` on, each sending's moment kept.
std::vector<double> play_song(XKeyboard& keyboard, const LogWatch& log, std::size_t nth) {
  std::vector<double> sent;
  if (!log.wait_for(kPlay, nth, 120s)) return sent;
  keyboard.point_at(960, 540);
  // The lead-in (4.5 s to the music) and the music's first two bars go by; then a press near every chip, a little
  // early and a little off the beat, so that the presses fall on every phase of the server's periods.
  double next = vxk::test::monotonic_seconds() + 8.4;
  for (int k = 0; k < kPressesPerSong; ++k) {
    while (vxk::test::monotonic_seconds() < next) std::this_thread::sleep_for(200us);
    sent.push_back(vxk::test::monotonic_seconds());
    keyboard.press(XKeyboard::kX);
    next += kBeat + 0.0007 * (k % 7);
    if (count_of(log.text(), kResult) >= nth) break;
  }
  return sent;
}

/// Types `key` every `gap` until the log holds `needle` `times` times (at most `limit`).
bool type_until(XKeyboard& keyboard, const LogWatch& log, unsigned long key, std::string_view needle, std::size_t times,
                std::chrono::seconds limit, std::chrono::milliseconds gap) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (count_of(log.text(), needle) >= times) return true;
    keyboard.type(key);
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until && count_of(log.text(), needle) < times) {
      std::this_thread::sleep_for(50ms);
    }
  }
  return count_of(log.text(), needle) >= times;
}

/// From song selection into the song: Enter plays the list's random select (the one song), Down moves on where
/// the cursor is elsewhere.
bool choose_song(XKeyboard& keyboard, const LogWatch& log, std::size_t nth) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (type_until(keyboard, log, XKeyboard::kReturn, kLoading, nth, 3s, 2500ms)) return true;
    keyboard.type(XKeyboard::kDown);
    std::this_thread::sleep_for(1000ms);
  }
  return false;
}

/// The recording's frame at wall-clock moment `t` (along the clock's line).
double frame_at(const vxk::test::RecordingClock& clock, double t) { return (t - clock.at0) / clock.seconds_per_frame; }

/// A song's music within [from, to) of the recording: it ends with the last frame that ends 100 ms of unbroken
/// sound (the result's sounds come after `to`) and begins with the first sound its length before that (the loading
/// screen's own quiet sounds come earlier); its holes inside.
void find_music(const std::vector<float>& stereo, std::size_t from, std::size_t to, SongFigures& song) {
  to = std::min(to, stereo.size() / 2);
  const auto sounds = [&](std::size_t f) { return stereo[f * 2] != 0.0f || stereo[f * 2 + 1] != 0.0f; };
  constexpr std::size_t kStretch = kRate / 10;
  std::optional<std::size_t> last;
  std::size_t run = 0;
  for (std::size_t f = from; f < to; ++f) {
    run = sounds(f) ? run + 1 : 0;
    if (run >= kStretch) last = f + 1;
  }
  if (!last) return;
  constexpr auto kMusicFrames = static_cast<std::size_t>(kMusicBars * 4 * kBeat * kRate);
  std::size_t first = *last > kMusicFrames + kRate / 50 ? *last - kMusicFrames - kRate / 50 : 0;
  first = std::max(first, from);
  while (first < *last && !sounds(first)) ++first;
  song.music_s = static_cast<double>(*last - first) / kRate;
  song.holes = vxk::test::silence_runs(stereo, first, *last, kRate / 1000);
}

SessionFigures run_session(const Options& options, const fs::path& base, const fs::path& program, int index) {
  SessionFigures figures;
  figures.load_before = bench::load_average();
  const fs::path root = base / ("session" + std::to_string(index));
  fs::create_directories(root);
  std::string why;
  auto server = SoundServer::start(options.kind, root, why);
  if (!server) {
    figures.why = "no sound server: " + why;
    return figures;
  }
  const bool pipewire = options.kind == SoundServer::Kind::PipeWire;
  const fs::path recording = root / "monitor.raw";
  if (!server->record(recording)) {
    figures.why = "the recorder did not start";
    return figures;
  }
  vxk::test::ReferenceClicks reference(
      pipewire ? 256 : 240, 1.5,
      pipewire ? vxk::test::ReferenceClicks::Road::PipeWire : vxk::test::ReferenceClicks::Road::PulseAudio);
  if (!reference.why().empty()) {
    figures.why = reference.why();
    return figures;
  }
  XKeyboard keyboard;
  if (!keyboard.ready()) {
    figures.why = "no X server with the test extension";
    return figures;
  }
  ProgramFolder folder(root / "player", program);
  folder.keep();
  std::vector<std::string> env = {"SDL_AUDIODRIVER=", "PULSE_NO_AUTOSPAWN=1"};
  for (const char* name : {"PULSE_SERVER", "PIPEWIRE_RUNTIME_DIR"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  std::optional<PinnedLoad> load;
  if (options.busy) load.emplace(options.load, options.cores);
  // The game inherits the cores it is started on.
  cpu_set_t all;
  CPU_ZERO(&all);
  ::sched_getaffinity(0, sizeof all, &all);
  cpu_set_t game;
  CPU_ZERO(&game);
  for (const int c : options.cores) CPU_SET(c, &game);
  ::sched_setaffinity(0, sizeof game, &game);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = folder.start({}, env);
  ::sched_setaffinity(0, sizeof all, &all);
  if (pid <= 0) {
    figures.why = "the program did not start";
    return figures;
  }
  std::vector<double> pressed[2];
  {
    LogWatch log(folder, start);
    const auto session_s = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto fail = [&](const std::string& what) {
      figures.why = what;
      return false;
    };
    const bool ran = [&] {
      if (!log.wait_for(kTitle, 1, 120s)) return fail("no title");
      std::this_thread::sleep_for(1500ms);
      if (!type_until(keyboard, log, XKeyboard::kReturn, kModeSelect, 1, 60s, 1500ms)) return fail("no mode select");
      // The second mode: the drums sound as they are hit.
      std::this_thread::sleep_for(1500ms);
      keyboard.type(XKeyboard::kDown);
      std::this_thread::sleep_for(1000ms);
      if (!type_until(keyboard, log, XKeyboard::kReturn, kSongSelect, 1, 60s, 1500ms)) return fail("no song select");
      std::this_thread::sleep_for(3s);
      if (!choose_song(keyboard, log, 1)) return fail("the first song did not load");
      pressed[0] = play_song(keyboard, log, 1);
      if (!log.wait_for(kResult, 1, 120s)) return fail("no result of the first song");
      if (load) {
        load->stop();
        figures.load_ended_at = session_s();
      }
      std::this_thread::sleep_for(4s);
      if (!type_until(keyboard, log, XKeyboard::kReturn, kSongSelect, 2, 90s, 3000ms)) return fail("no way back");
      // Another program records from the server for a while, as a desktop's do.
      std::this_thread::sleep_for(2s);
      const double beside_from = session_s();
      const pid_t beside = start_recorder(options.kind, root / "beside");
      std::this_thread::sleep_for(4s);
      figures.timeline += "recorder beside " + std::to_string(beside_from).substr(0, 5) + "–" +
                          std::to_string(session_s()).substr(0, 5) + " s; ";
      if (beside > 0) {
        ::kill(beside, SIGINT);
        ::waitpid(beside, nullptr, 0);
      }
      std::this_thread::sleep_for(3s);
      if (options.busy) wait_for_setting(log);
      if (!choose_song(keyboard, log, 2)) return fail("the second song did not load");
      pressed[1] = play_song(keyboard, log, 2);
      if (!log.wait_for(kResult, 2, 120s)) return fail("no result of the second song");
      std::this_thread::sleep_for(4s);
      type_until(keyboard, log, XKeyboard::kReturn, kSongSelect, 3, 60s, 3000ms);
      // A buffer widened in the second song: whether it comes back in the menus.
      wait_for_setting(log);
      type_until(keyboard, log, XKeyboard::kEscape, kFarewell, 1, 60s, 3000ms);
      return true;
    }();
    figures.completed = ran;
    if (!ProgramFolder::wait_exit(pid, 60s)) {
      if (ran) figures.why = "the program did not end";
    }
    std::this_thread::sleep_for(200ms);
    int setting = 0;
    for (const auto& l : log.lines()) {
      for (const auto mark : kToldMarks) {
        if (l.text.find(mark) != std::string::npos) {
          ++figures.told_lines;
          figures.told = std::max(figures.told, running_count(l.text));
          // A graph that misses period after period logs a line a second: the first ones say what it was.
          if (figures.told_lines <= 8) {
            figures.buffer_steps.push_back(std::to_string(l.at).substr(0, 6) + " s: told: " + l.text.substr(0, 260));
          }
        }
      }
      if (l.text.find(kUnmeasured) != std::string::npos) ++figures.unmeasured_lines;
      for (const auto mark : kShownMarks) {
        if (l.text.find(mark) != std::string::npos) {
          figures.buffer_steps.push_back(std::to_string(l.at).substr(0, 6) + " s: " + l.text.substr(0, 260));
        }
      }
      const bool widen = l.text.find(kWiden) != std::string::npos && l.text.find("バッファを") != std::string::npos;
      const bool narrow = l.text.find(kNarrow) != std::string::npos;
      if (!widen && !narrow) continue;
      const auto [from, to] = step_frames(l.text);
      if (widen) {
        ++figures.widenings;
        figures.last_widening_at = l.at;
        figures.back_at.reset();
        if (setting == 0 && from > 0) setting = from;
      } else {
        ++figures.narrowings;
        if (setting > 0 && to <= setting) figures.back_at = l.at;
      }
      figures.buffer_steps.push_back(std::to_string(l.at).substr(0, 6) + " s: " + l.text.substr(0, 260));
    }
    // Where the songs lie on the wall clock: from their play's start to their result.
    std::vector<float> stereo;
    std::string clock_why;
    const auto clock = reference.finish(*server, recording, stereo, clock_why);
    if (!clock) {
      figures.why += (figures.why.empty() ? "" : "; ") + ("the recording is not on the clock: " + clock_why);
      return figures;
    }
    const double origin = vxk::test::monotonic_seconds() -
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t s = 0; s < 2; ++s) {
      const auto began = log.seen(kPlay, s + 1);
      if (const auto ended = log.seen(kResult, s + 1); began && ended) {
        figures.timeline += "song " + std::to_string(s + 1) + " " + std::to_string(*began).substr(0, 5) + "–" +
                            std::to_string(*ended).substr(0, 5) + " s; ";
      }
      const auto ended = log.seen(kResult, s + 1);
      if (!began || !ended) continue;
      SongFigures& song = figures.songs[s];
      song.played = true;
      const auto from = static_cast<std::size_t>(std::max(0.0, frame_at(*clock, origin + *began)));
      const auto to = static_cast<std::size_t>(std::max(0.0, frame_at(*clock, origin + *ended)));
      find_music(stereo, from, to, song);
      for (const auto& h : song.holes) song.hole_at_s.push_back(clock->at(static_cast<double>(h.start)) - origin);
      for (const auto& h : vxk::test::press_to_heard(stereo, *clock, pressed[s], 0.7f)) {
        if (h) {
          song.heard_ms.push_back(*h);
        } else {
          ++song.not_heard;
        }
      }
      std::sort(song.heard_ms.begin(), song.heard_ms.end());
    }
  }
  // The recording is measured; the logs stay for a person to look at.
  std::error_code ec;
  if (!std::getenv("ZORVAN_BENCH_KEEP_RECORDING")) fs::remove(recording, ec);
  return figures;
}

void print_session(int index, const SessionFigures& f) {
  std::printf("session %d (load %.1f before it)%s%s\n", index, f.load_before,
              f.completed ? "" : ": INCOMPLETE: ", f.completed ? "" : f.why.c_str());
  if (f.completed && !f.why.empty()) std::printf("  note: %s\n", f.why.c_str());
  std::printf(
      "  breaks told %zu (in %zu log lines, %zu of them for reports without frames missing), widenings %zu, narrowings "
      "%zu\n",
      f.told, f.told_lines, f.unmeasured_lines, f.widenings, f.narrowings);
  std::printf("  %s\n", f.timeline.c_str());
  for (const auto& step : f.buffer_steps) std::printf("  %s\n", step.c_str());
  for (std::size_t s = 0; s < 2; ++s) {
    const SongFigures& song = f.songs[s];
    if (!song.played) {
      std::printf("  song %zu: not played\n", s + 1);
      continue;
    }
    double total = 0.0;
    for (const auto& h : song.holes) total += static_cast<double>(h.frames) * 1000.0 / kRate;
    std::printf(
        "  song %zu: %.1f s of music, %zu holes (%.1f ms); press to heard median %.2f ms, %.2f to %.2f ms over %zu "
        "presses, %zu not heard\n",
        s + 1, song.music_s, song.holes.size(), total, song.median(),
        song.heard_ms.empty() ? 0.0 : song.heard_ms.front(), song.heard_ms.empty() ? 0.0 : song.heard_ms.back(),
        song.heard_ms.size(), song.not_heard);
    if (!song.hole_at_s.empty()) {
      std::printf("    holes at (s):");
      for (std::size_t h = 0; h < song.hole_at_s.size() && h < 12; ++h) {
        std::printf(" %.2f (%.1f ms)", song.hole_at_s[h], static_cast<double>(song.holes[h].frames) * 1000.0 / kRate);
      }
      std::printf("\n");
    }
  }
  if (f.load_ended_at) std::printf("  the load ended at %.1f s\n", *f.load_ended_at);
  if (f.last_widening_at) {
    if (f.back_at) {
      std::printf("  the buffer was back at the setting at %.1f s: %.1f s after its last widening", *f.back_at,
                  *f.back_at - *f.last_widening_at);
      if (f.load_ended_at) std::printf(", %.1f s after the load ended", *f.back_at - *f.load_ended_at);
      std::printf("\n");
    } else {
      std::printf("  the buffer did not come back to the setting within 90 s of the menus\n");
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int cpus = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "pipewire") {
      options.kind = SoundServer::Kind::PipeWire;
    } else if (a == "pulse") {
      options.kind = SoundServer::Kind::PulseAudio;
    } else if (a == "busy") {
      options.busy = true;
    } else if (a == "quiet") {
      options.busy = false;
    } else if (a.starts_with("runs=")) {
      options.runs = std::max(1, std::atoi(argv[i] + 5));
    } else if (a.starts_with("load=")) {
      options.load = std::max(1, std::atoi(argv[i] + 5));
    } else if (a.starts_with("cores=")) {
      for (const char* p = argv[i] + 6; *p != '\0';) {
        options.cores.push_back(std::atoi(p));
        while (*p != '\0' && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (options.cores.empty()) {
    for (int c = std::max(0, cpus - 3); c < cpus; ++c) options.cores.push_back(c);
  }
  const fs::path base = fs::temp_directory_path() / ("zorvan-bench-session-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path program = make_game_folder(base);
  std::string cores;
  for (const int c : options.cores) cores += (cores.empty() ? "" : ",") + std::to_string(c);
  std::printf("%s, %s, the game on cores %s, %d session(s)\n",
              options.kind == SoundServer::Kind::PipeWire ? "PipeWire (its own stream, WirePlumber)" : "PulseAudio",
              options.busy ? ("busy (" + std::to_string(options.load) +
                              " spinners on the game's cores until the first "
                              "song's result)")
                                 .c_str()
                           : "quiet",
              cores.c_str(), options.runs);
  std::fflush(stdout);
  int incomplete = 0;
  for (int i = 1; i <= options.runs; ++i) {
    const SessionFigures f = run_session(options, base, program, i);
    print_session(i, f);
    if (!f.completed) ++incomplete;
  }
  // The program's copy goes; the game's logs stay for a person to look at.
  std::error_code ec;
  fs::remove_all(program.parent_path(), ec);
  std::printf("the sessions' folders (the game's logs): %s\n", base.c_str());
  return incomplete == 0 ? 0 : 1;
}
