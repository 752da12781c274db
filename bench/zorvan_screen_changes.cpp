// The gaps between frames on screen at each screen change of the real program at full screen (1920x1080),
// every stage real, keys pressed on the window: title → mode select → song selection → its quick config → settings →
// song selection → song loading → play (a short generated chart, played automatically) → result → song selection →
// title → the quit. For each change (from the press that asks for it, or 1.5 s before an automatic one, to
// 1.5 s after the next screen came) it prints the worst gap between two presents and what the frame thread did
// in that frame: the wait for the swap chain, the work before the stages (animations, transitions, GUI), the
// stages' updates with their switch, the drawing and the present; then the gaps at rest (the play, the menus
// outside every change) as their median and 99th percentile. The frames are timed through the program's own
// trace marks of the main loop, caught by a trace sink on the frame thread.
// With the argument "busy", a spinning process runs on every core meanwhile (the machine under load); with
// "detail", each worst frame's times on the monotonic clock (for a profiler's samples) and the frame thread's log
// lines in it follow, debug lines included.
// Needs a display with a 1920x1080 screen:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_screen_changes [busy]
// With "side-by-side [cores=N] [first=K] [size=WxH] [runs=R] [rest=S] PROGRAM_A PROGRAM_B [PROGRAM_C]", two or
// three program files (builds) are walked at once from outside instead, each on an Xvfb of its own (display :4CC,
// CC its first core; 1920x1080 unless `size` says) pinned with it to N cores of its own (two by default), the first
// side's from core K on (4 by default), the next side's after them: the start's first frame, the memory at rest on the
// title, on song selection (left alone S seconds, 60 by default) and after a play, the peak of a 1,200-sound
// chart, the first frame after each change began and the longest gap in it, the chart's load (its time and the
// longest gap while it ran) and the quit (`side_by_side_programs.hpp`). Each of R runs moves every program to the
// next side's cores; each program keeps its cache folder from run to run (the first run compiles Mesa's shaders,
// as a player's first session does), and several runs end with each program's medians over the runs after the
// first.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/picture_prefetch.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

#include "frame_sampler.hpp"
#include "load_measures.hpp"
#include "program_driver.hpp"
#include "side_by_side_programs.hpp"
#include <zorvan/tests/support/program_root.hpp>
#include <zorvan_core/tests/support/wav_files.hpp>
#include "zorvan_loader.hpp"

namespace {

using bench::RendererLine;
using zorvan::CurrentStage;
using zorvan_core::app_context::AppContext;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kDeadline = std::chrono::minutes(5);
/// How long after a change's next screen came its frames count to the change.
constexpr auto kAfter = std::chrono::milliseconds(1500);
/// Where no press asked for a change, how long before the switch its frames count.
constexpr auto kBefore = std::chrono::milliseconds(1500);
constexpr std::string_view kSongTitle = "Bench Song";

/// One pass of the frame loop, as its trace marks timed it.
struct Frame {
  Clock::time_point begin;        // mainloop 0
  Clock::time_point waited;       // mainloop 3: the swap chain's wait is over
  Clock::time_point stages;       // the first stage pass
  Clock::time_point stages_done;  // update 9999
  Clock::time_point draw_begin, draw_end;
  Clock::time_point progressed;  // mainloop 4
  Clock::time_point end;         // the next mainloop 0: the present is over
  bool drawn = false;
  std::vector<CurrentStage> updated;
  int got = 0;
};

struct Change {
  std::string name;
  Clock::time_point begin, switched, end;
};

const char* stage_name(CurrentStage s) {
  switch (s) {
    case CurrentStage::Setup: return "setup";
    case CurrentStage::Title: return "title";
    case CurrentStage::ModeSelect: return "mode select";
    case CurrentStage::SelectSong: return "song selection";
    case CurrentStage::Settings: return "settings";
    case CurrentStage::Loading: return "song loading";
    case CurrentStage::Play: return "play";
    case CurrentStage::Result: return "result";
    case CurrentStage::ResultSimple: return "result";
    case CurrentStage::Exit: return "exit";
    default: return "other";
  }
}

struct Run {
  std::thread::id frame_thread;
  /// Set once `frame_thread` is written: the trace sink hears every thread.
  std::atomic<bool> frame_thread_known{false};
  std::vector<Frame> frames;
  std::optional<Frame> current;
  std::vector<Change> changes;
  std::optional<Clock::time_point> trigger;
  CurrentStage visiting = CurrentStage::Unset;
  std::map<CurrentStage, int> visits;
  Clock::time_point entered;
  Clock::time_point pressed;
  int step = 0;
  bool failed = false;
  bool quit_asked = false;
  Clock::time_point started = Clock::now();
  /// When the program's life returned.
  Clock::time_point ended;
};

Run* g_run = nullptr;

/// The frame thread's log lines with their times, for the worst frames' story.
class FrameThreadLines final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Line {
    Clock::time_point at;
    std::string text;
  };
  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!g_run->frame_thread_known.load(std::memory_order_acquire) || std::this_thread::get_id() != g_run->frame_thread)
      return;
    if (lines_.size() < 200'000)
      lines_.push_back(Line{Clock::now(), std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<Line> lines_;
};

void on_trace(const vxk::log::TraceEvent& e) {
  Run& run = *g_run;
  if (!run.frame_thread_known.load(std::memory_order_acquire) || std::this_thread::get_id() != run.frame_thread) return;
  const auto now = Clock::now();
  const std::string state = e.fields.empty() ? std::string() : e.fields.front().second;
  if (e.event == "mainloop" && state == "0") {
    if (run.current) {
      run.current->end = now;
      run.frames.push_back(std::move(*run.current));
    }
    run.current = Frame{};
    run.current->begin = now;
    return;
  }
  if (!run.current) return;
  Frame& f = *run.current;
  if (e.event == "mainloop" && state == "3") f.waited = now;
  if (e.event == "mainloop" && state == "4") f.progressed = now;
  if (e.event == "update" && state == "0" && f.stages == Clock::time_point{}) f.stages = now;
  if (e.event == "update" && state == "9999") f.stages_done = now;
  if (e.event == "draw" && e.fields.size() == 2 && e.fields[0].second == "zorvan") {
    if (e.fields[1].second == "start") {
      f.draw_begin = now;
      f.drawn = true;
    } else {
      f.draw_end = now;
    }
  }
}

/// The built-in pictures the frame thread decoded itself, with when.
struct OwnDecode {
  Clock::time_point at;
  std::string name;
};
vxk::MutexEx<std::vector<OwnDecode>> g_own_decodes;

std::string asset_name_of(std::span<const std::uint8_t> bytes) {
  for (const auto name : zorvan_resources::asset_names()) {
    const auto asset = zorvan_resources::asset_bytes(name);
    if (asset.data() == bytes.data() && asset.size() == bytes.size()) return std::string(name);
  }
  return fmt::format("({} bytes)", bytes.size());
}

void on_own_decode(std::span<const std::uint8_t> bytes) {
  if (!g_run->frame_thread_known.load(std::memory_order_acquire) || std::this_thread::get_id() != g_run->frame_thread)
    return;
  g_own_decodes.lock()->push_back(OwnDecode{Clock::now(), asset_name_of(bytes)});
}

double seconds_in(const Run& run) { return std::chrono::duration<double>(Clock::now() - run.entered).count(); }

/// Presses a key at most every `gap` (a press the stage missed is sent again); the first press of a change
/// starts its frames.
bool press_every(Run& run, const AppContext& context, SDL_Scancode scancode, SDL_Keycode key,
                 std::chrono::milliseconds gap, bool starts_change = true) {
  const auto now = Clock::now();
  if (now - run.pressed < gap) return false;
  run.pressed = now;
  if (starts_change && !run.trigger) run.trigger = now;
  bench::press_key(context, scancode, key);
  return true;
}

std::pair<zorvan_core::song_trees::NodeType, std::string> focused_row(const AppContext& context) {
  const auto info = context.songs_info->read();
  const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
  if (zorvan_stages_common::song_list::focus_count(tree) == 0) return {zorvan_core::song_trees::NodeType::Root, ""};
  const auto node = vxk::upgrade_weak_or_panic(tree.focused_node());
  const auto n = node->read();
  return {n->node_type, n->title_of(true, tree.difficulty_level)};
}

/// Called with every state the program reads (once a frame per stage updated, right after its update).
std::uint8_t on_state(Run& run, CurrentStage kind, std::uint8_t state, AppContext& context) {
  const auto now = Clock::now();
  if (!run.frame_thread_known) {
    run.frame_thread = std::this_thread::get_id();
    run.frame_thread_known.store(true, std::memory_order_release);
  }
  if (run.current) run.current->updated.push_back(kind);
  if (kind != run.visiting) {
    if (run.visiting != CurrentStage::Unset && run.visiting != CurrentStage::Setup) {
      run.changes.push_back(Change{std::string(stage_name(run.visiting)) + " → " + stage_name(kind),
                                   run.trigger.value_or(now - kBefore), now, now + kAfter});
    }
    run.trigger.reset();
    run.visiting = kind;
    ++run.visits[kind];
    run.entered = now;
    run.step = 0;
  }
  if (now - run.started > kDeadline) {
    run.failed = true;
    context.close_window();
    return state;
  }
  const int visit = run.visits[kind];
  switch (kind) {
    case CurrentStage::Setup:
      if (!context.config->read()->Fullscreen) {
        context.config->write()->Fullscreen = true;
        context.enter_fullscreen_mode();
      }
      break;
    case CurrentStage::Title:
      // The prompt comes in after 2.25 s; the first visit goes on to the menus, the second quits.
      if (state != 3 || seconds_in(run) < 3.0) break;
      if (visit == 1) {
        press_every(run, context, SDL_SCANCODE_RETURN, SDLK_RETURN, std::chrono::milliseconds(1500));
      } else {
        run.quit_asked = true;
        press_every(run, context, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, std::chrono::milliseconds(1500));
      }
      break;
    case CurrentStage::ModeSelect:
      if (state != 2 || seconds_in(run) < 1.0) break;
      if (run.step == 0) {
        bench::press_key(context, SDL_SCANCODE_UP, SDLK_UP);  // the Drummers mode
        run.pressed = now;
        run.step = 1;
      } else {
        press_every(run, context, SDL_SCANCODE_RETURN, SDLK_RETURN, std::chrono::milliseconds(1000));
      }
      break;
    case CurrentStage::SelectSong: {
      if (visit == 1) {
        // On to the settings through the quick config (the bass pad twice opens it), as its entry does.
        if (run.step == 0 && state == 2 && seconds_in(run) > 3.0) {
          bench::press_key(context, SDL_SCANCODE_SPACE, SDLK_SPACE);
          bench::press_key(context, SDL_SCANCODE_SPACE, SDLK_SPACE);
          run.pressed = now;
          run.step = 1;
        } else if (run.step == 1 && state == 2 && now - run.pressed > std::chrono::seconds(2)) {
          run.step = 0;  // the menu did not open: again
        } else if (run.step == 1 && state == 3 && now - run.pressed > std::chrono::milliseconds(1200)) {
          if (!run.trigger) run.trigger = now;
          return 9;
        }
        break;
      }
      if (state != 2 || seconds_in(run) < 3.0) break;
      if (visit == 3) {
        press_every(run, context, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, std::chrono::milliseconds(1500));
        break;
      }
      const auto [type, title] = focused_row(context);
      if (type == zorvan_core::song_trees::NodeType::Song && title == kSongTitle) {
        if (press_every(run, context, SDL_SCANCODE_RETURN, SDLK_RETURN, std::chrono::milliseconds(1500))) {
          auto config = context.config->write();
          for (auto& [lane, on] : config->AutoPlay) on = true;
          // One lane the chart has no chip on is left to the player, so that the play is stored.
          config->AutoPlay[zorvan_core::stored::config::AutoPlay種別::LeftCrash] = false;
        }
      } else {
        press_every(run, context, SDL_SCANCODE_DOWN, SDLK_DOWN, std::chrono::milliseconds(250), false);
      }
      break;
    }
    case CurrentStage::Settings:
      if (state != 1 || seconds_in(run) < 2.0) break;
      if (!run.trigger) run.trigger = now;
      return 18;
    case CurrentStage::Result:
    case CurrentStage::ResultSimple:
      if (state != 2 || seconds_in(run) < 6.5) break;
      press_every(run, context, SDL_SCANCODE_RETURN, SDLK_RETURN, std::chrono::milliseconds(1500));
      break;
    default: break;
  }
  return state;
}

zorvan::StageFactory real_stages(Run& run) {
  return bench::watched_stages([&run](CurrentStage kind, std::uint8_t state, AppContext& context) {
    return on_state(run, kind, state, context);
  });
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// The gap a drawn frame ends on screen: from the last drawn frame's present to its own.
struct Gap {
  double ms = 0;
  std::size_t frame = 0;
};

std::vector<Gap> gaps(const std::vector<Frame>& frames) {
  std::vector<Gap> out;
  std::optional<Clock::time_point> last;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].drawn) continue;
    if (last) out.push_back(Gap{ms(frames[i].end - *last), i});
    last = frames[i].end;
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * p)];
}

void write_song(const fs::path& root) {
  const fs::path song = root / "Bench Song";
  fs::create_directories(song);
  zorvan_core::test::write_wav(song / "bgm.wav", 8.0, 220.0, 48000, 2);
  std::ofstream chart(song / "bench.zscf");
  chart << "Title=" << kSongTitle << "\nArtist=Zorvan Bench\nLevel=5.00\nBgm=bgm.wav\n"
        << "Part=0;Lane=bgm;Resolution=4;Chips=0\n";
  for (int bar = 0; bar < 2; ++bar) {
    chart << "Part=" << bar << ";Lane=hihat;Resolution=8;Chips=0,1,2,3,4,5,6,7\n"
          << "Part=" << bar << ";Lane=snare;Resolution=4;Chips=1,3\n"
          << "Part=" << bar << ";Lane=bass;Resolution=4;Chips=0,2\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "side-by-side") == 0) {
    // Each side on a display of its own, pinned with it to cores of its own, from `first=` on.
    int cores = 2, first = 4, runs = 1;
    std::string size = "1920x1080";
    std::vector<std::string> programs;
    bench::side_by_side::Pace pace;
    for (int i = 2; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg.starts_with("cores=")) {
        cores = std::max(1, std::atoi(argv[i] + 6));
      } else if (arg.starts_with("first=")) {
        first = std::max(0, std::atoi(argv[i] + 6));
      } else if (arg.starts_with("runs=")) {
        runs = std::max(1, std::atoi(argv[i] + 5));
      } else if (arg.starts_with("size=")) {
        size = std::string(arg.substr(5));
      } else if (arg.starts_with("rest=")) {
        pace.title_rest = pace.song_selection_rest = std::chrono::seconds(std::max(5, std::atoi(argv[i] + 5)));
      } else if (programs.size() < 3) {
        programs.emplace_back(arg);
      }
    }
    if (programs.size() < 2) {
      std::fprintf(stderr, "side-by-side needs two or three programs\n");
      return 2;
    }
    std::vector<bench::side_by_side::Side> sides;
    for (std::size_t n = 0; n < programs.size(); ++n) {
      std::vector<int> at;
      for (int c = 0; c < cores; ++c) at.push_back(first + static_cast<int>(n) * cores + c);
      // Named by its first core, so that runs on other cores at the same time take other displays.
      sides.push_back({"", 400 + at.front(), at});
    }
    return bench::side_by_side::run(programs, sides, size, runs, pace);
  }
  bool busy = false, detail = false;
  for (int i = 1; i < argc; ++i) {
    busy = busy || std::strcmp(argv[i], "busy") == 0;
    detail = detail || std::strcmp(argv[i], "detail") == 0;
  }
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-changes-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  write_song(root);
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_level(vxk::log::Level::warn);
  auto renderer = std::make_shared<RendererLine>();
  auto lines = std::make_shared<FrameThreadLines>();
  vxk::log::install_sinks({console, renderer, lines}, detail ? vxk::log::Level::debug : vxk::log::Level::info);

  Run run;
  g_run = &run;
  vxk::log::set_trace_sink(on_trace);
  vxk::graphics::set_own_decode_hook(on_own_decode);
  bool ok = false;
  {
    bench::BusyCores load(busy);
    const auto life = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, real_stages(run));
    ok = life && !run.failed && run.quit_asked;
    run.ended = Clock::now();
  }
  vxk::log::set_trace_sink({});
  vxk::graphics::set_own_decode_hook({});
  if (run.current) {
    run.current->end = Clock::now();
    run.frames.push_back(*run.current);
  }
  fs::remove_all(root);
  if (!ok) {
    std::fprintf(stderr, "the run did not complete (is a display there?)\n");
    return 1;
  }
  // The quit: from its press to the last frame.
  if (!run.changes.empty() && run.quit_asked && !run.frames.empty()) {
    auto& last = run.changes.back();
    if (last.name.ends_with("exit")) last.end = run.frames.back().end;
  }
  std::printf("%s\n", renderer->text().c_str());
  std::printf("%s machine, load average %.2f; 1920x1080\n",
              busy ? "every core busy:" : "as it is:", bench::load_average());
  const auto all = gaps(run.frames);
  const auto frame_lines = lines->lines();
  std::vector<bool> in_change(run.frames.size(), false);
  std::printf(
      "gaps between presents, ms; the worst frame's parts: the swap chain's wait, the work before the stages,\n"
      "the stages' updates (and their switch), the drawing, the present\n");
  std::printf("%-34s %6s %7s %7s | %6s %6s %6s %6s %7s  stages updated\n", "change", "frames", "median", "worst",
              "wait", "before", "stages", "draw", "present");
  for (const auto& change : run.changes) {
    std::vector<double> here;
    const Gap* worst = nullptr;
    for (const auto& gap : all) {
      const Frame& f = run.frames[gap.frame];
      if (f.end < change.begin || f.begin > change.end) continue;
      in_change[gap.frame] = true;
      here.push_back(gap.ms);
      if (!worst || gap.ms > worst->ms) worst = &gap;
    }
    if (!worst) continue;
    const Frame& f = run.frames[worst->frame];
    const auto or_begin = [&](Clock::time_point t, Clock::time_point fallback) {
      return t == Clock::time_point{} ? fallback : t;
    };
    const auto waited = or_begin(f.waited, f.begin);
    const auto stages = or_begin(f.stages, waited);
    const auto stages_done = or_begin(f.stages_done, stages);
    const auto draw_end = or_begin(f.draw_end, stages_done);
    std::string updated;
    for (const auto s : f.updated) updated += std::string(updated.empty() ? "" : ", ") + stage_name(s);
    // The gap also holds the frames before it that drew nothing.
    std::printf("%-34s %6zu %7.1f %7.1f | %6.1f %6.1f %6.1f %6.1f %7.1f  %s\n", change.name.c_str(), here.size(),
                percentile(here, 0.5), worst->ms, ms(waited - f.begin), ms(stages - waited), ms(stages_done - stages),
                ms(draw_end - stages_done), ms(f.end - draw_end), updated.c_str());
    std::size_t decoded = 0;
    std::string names;
    for (const auto& d : *g_own_decodes.lock()) {
      if (d.at < change.begin || d.at > change.end) continue;
      ++decoded;
      names += (names.empty() ? "" : " ") + d.name;
    }
    if (decoded > 0)
      std::printf("    built-in pictures the frame thread decoded: %zu%s%s\n", decoded, detail ? ": " : "",
                  detail ? names.c_str() : "");
    if (!detail) continue;
    const auto mono = [](Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
    std::printf("    frame %.6f – %.6f s; stages from +%.1f ms, drawn from +%.1f ms\n", mono(f.begin), mono(f.end),
                ms(stages - f.begin), ms(stages_done - f.begin));
    for (const auto& line : frame_lines) {
      if (line.at < f.begin || line.at > f.end) continue;
      std::printf("    +%7.1f ms %s\n", ms(line.at - f.begin), line.text.c_str());
    }
  }
  if (!run.frames.empty() && !run.changes.empty() && run.changes.back().name.ends_with("exit")) {
    std::printf("the quit: from its press to the program's end %.1f ms, from the last frame %.1f ms\n",
                ms(run.ended - run.changes.back().begin), ms(run.ended - run.frames.back().begin));
  }
  std::vector<double> play, menus;
  for (const auto& gap : all) {
    if (in_change[gap.frame]) continue;
    const Frame& f = run.frames[gap.frame];
    if (f.updated.empty()) continue;
    (f.updated.front() == CurrentStage::Play ? play : menus).push_back(gap.ms);
  }
  std::printf("at rest, play:  %zu frames, median %.1f ms, p99 %.1f ms\n", play.size(), percentile(play, 0.5),
              percentile(play, 0.99));
  std::printf("at rest, menus: %zu frames, median %.1f ms, p99 %.1f ms (a menu left alone draws at its rest rate)\n",
              menus.size(), percentile(menus, 0.5), percentile(menus, 0.99));
  return 0;
}
