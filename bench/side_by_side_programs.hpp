#pragma once
// Builds of the program side by side (two or three), each a process of its own on its own Xvfb display, each pinned
// with its display to one or two cores of its own, walked at once by the same keys (pressed through the X server's
// test extension): the start, the title left alone 60 s, mode select, song selection left alone 60 s, a chart of
// 1,200 stereo key sounds chosen, loaded, played (nobody hits) and its result, back to song selection, the title
// and the quit. What the player meets is read from outside: the frames are the damage the program's presents make
// on its display, the memory is the process's resident and proportional set (/proc/<pid>/smaps_rollup); where a
// change's screens lie in time (the load's start and end, the play's and the result's start) is read from the
// program's own log afterwards. Runs after the first move each build to the next side's cores and display, so
// that every build meets every placement. Only the libraries of the X extensions ship here, not their headers:
// they are reached at run time. Header only.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zorvan_core/tests/support/wav_files.hpp>

namespace bench::side_by_side {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

/// Starts `argv` with `env` pinned to `cores`; it dies with the thread that started it. -1 when it failed.
inline pid_t start_pinned(std::vector<std::string> argv, std::vector<std::string> env, const std::vector<int>& cores,
                          const fs::path& errors) {
  std::vector<char*> args, vars;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) vars.push_back(e.data());
  vars.push_back(nullptr);
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int core : cores) CPU_SET(core, &set);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::sched_setaffinity(0, sizeof set, &set);
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
  }
  return pid;
}

/// The resident and proportional set of a process, MB (0 when it is gone).
struct Memory {
  double rss = 0, pss = 0;
};
inline Memory memory_of(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string name;
  double kb = 0;
  std::string unit;
  while (in >> name) {
    if (name == "Rss:" && in >> kb >> unit)
      m.rss = kb / 1024.0;
    else if (name == "Pss:" && in >> kb >> unit)
      m.pss = kb / 1024.0;
    else
      in.ignore(4096, '\n');
  }
  return m;
}
inline double resident_mb_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  double size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// One display of our own: the frames shown on it (damage on its root window) and keys typed on it.
class Display {
 public:
  explicit Display(const std::string& name) {
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    xdamage_ = ::dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xtst_ || !xdamage_) return;
    fake_key_ = reinterpret_cast<FakeKey>(::dlsym(xtst_, "XTestFakeKeyEvent"));
    fake_motion_ = reinterpret_cast<FakeMotion>(::dlsym(xtst_, "XTestFakeMotionEvent"));
    query_ = reinterpret_cast<Query>(::dlsym(xdamage_, "XDamageQueryExtension"));
    create_ = reinterpret_cast<Create>(::dlsym(xdamage_, "XDamageCreate"));
    subtract_ = reinterpret_cast<Subtract>(::dlsym(xdamage_, "XDamageSubtract"));
    if (!fake_key_ || !fake_motion_ || !query_ || !create_ || !subtract_) return;
    frames_display_ = XOpenDisplay(name.c_str());
    keys_display_ = XOpenDisplay(name.c_str());
    if (!frames_display_ || !keys_display_) return;
    int error_base = 0;
    if (!query_(frames_display_, &damage_event_, &error_base)) return;
    // Reported once the damage is not empty, taken back at each report: one report a present.
    damage_ = create_(frames_display_, DefaultRootWindow(frames_display_), 3);
    XFlush(frames_display_);
    watcher_ = std::thread([this] { watch(); });
    ready_ = true;
  }
  ~Display() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (frames_display_) XCloseDisplay(frames_display_);
    if (keys_display_) XCloseDisplay(keys_display_);
    if (xdamage_) ::dlclose(xdamage_);
    if (xtst_) ::dlclose(xtst_);
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool ready() const { return ready_; }

  /// A press and its release of `keysym` on the window under the screen's centre; when the press went out.
  Clock::time_point press(KeySym keysym) {
    fake_motion_(keys_display_, -1, 640, 360, 0);
    const unsigned code = XKeysymToKeycode(keys_display_, keysym);
    const auto at = Clock::now();
    fake_key_(keys_display_, code, True, 0);
    XFlush(keys_display_);
    fake_key_(keys_display_, code, False, 30);
    XFlush(keys_display_);
    return at;
  }

  std::vector<Clock::time_point> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  using FakeKey = int (*)(::Display*, unsigned, Bool, unsigned long);
  using FakeMotion = int (*)(::Display*, int, int, int, unsigned long);
  using Query = Bool (*)(::Display*, int*, int*);
  using Create = XID (*)(::Display*, Drawable, int);
  using Subtract = void (*)(::Display*, XID, XID, XID);

  void watch() {
    while (!stop_) {
      while (XPending(frames_display_) > 0) {
        XEvent event;
        XNextEvent(frames_display_, &event);
        if (event.type != damage_event_) continue;
        const auto now = Clock::now();
        subtract_(frames_display_, damage_, None, None);
        std::lock_guard lock(mutex_);
        frames_.push_back(now);
      }
      XFlush(frames_display_);
      // Damage reports are read within a millisecond.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  // The libraries and their calls, reached at run time.
  void *xtst_{}, *xdamage_{};
  FakeKey fake_key_{};
  FakeMotion fake_motion_{};
  Query query_{};
  Create create_{};
  Subtract subtract_{};
  /// One connection reads the damage reports, the other types.
  ::Display *frames_display_{}, *keys_display_{};
  int damage_event_ = 0;
  XID damage_ = 0;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
  std::mutex mutex_;
  std::vector<Clock::time_point> frames_;
};

/// A key the walk presses, and when.
struct Press {
  std::string change;
  Clock::time_point at;
};

/// Where the program's log says the chart's load and the screens after it began (on this process's steady clock),
/// and the load's own measure of its time (0 when the log had none).
struct LogMarks {
  std::optional<Clock::time_point> title_begun, load_begun, load_ended, play_begun, result_begun;
  double load_seconds = 0;
};

/// What one side met.
struct Walk {
  bool ok = false;
  /// When the program was started.
  Clock::time_point started;
  Memory title, song_selection, after_play;
  double peak_rss = 0, peak_pss = 0;
  std::vector<Press> presses;
  std::vector<Clock::time_point> frames;
  Clock::time_point ended;
  LogMarks marks;
};

/// The songs both sides play: one chart of 1,200 stereo key sounds (made once, linked into each side's folder).
inline void write_songs(const fs::path& folder) {
  zorvan_core::test::write_sound_chart(folder / "Many Sounds", 1200, 2);
}

struct Side {
  std::string program;
  int display = 0;
  std::vector<int> cores;
};

/// The steady clock's time of a log line's stamp ("YYYY-MM-DD HH:MM:SS.uuuuuu", local time); `lead` is how far
/// the system clock's count is ahead of the steady clock's.
inline std::optional<Clock::time_point> stamp_time(const std::string& line, std::chrono::nanoseconds lead) {
  std::tm tm{};
  long micros = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%ld", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec, &micros) != 7) {
    return std::nullopt;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
  const auto since_epoch = std::chrono::seconds(secs) + std::chrono::microseconds(micros);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since_epoch - lead));
}

/// Reads the marks from the log files the program wrote under `data` (the first of each kind counts).
inline LogMarks read_log_marks(const fs::path& data, std::chrono::nanoseconds lead) {
  LogMarks marks;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(ec) || !name.starts_with("Log-")) continue;
    std::ifstream in(it->path());
    std::string line;
    const auto mark = [&](std::optional<Clock::time_point>& at) {
      if (!at) at = stamp_time(line, lead);
    };
    while (std::getline(in, line)) {
      if (line.find("タイトルステージを開始します") != std::string::npos) {
        mark(marks.title_begun);
      } else if (line.find("曲の読み込み") != std::string::npos && line.find(", 開始。") != std::string::npos) {
        mark(marks.load_begun);
      } else if (const auto at = line.find("曲ファイルを読み込みました。("); at != std::string::npos) {
        if (!marks.load_ended)
          marks.load_seconds = std::atof(line.c_str() + at + std::strlen("曲ファイルを読み込みました。("));
        mark(marks.load_ended);
      } else if (line.find("演奏ステージを開始します") != std::string::npos) {
        mark(marks.play_begun);
      } else if (line.find("結果ステージを開始します") != std::string::npos) {
        mark(marks.result_begun);
      }
    }
  }
  return marks;
}

/// How long the walk waits at each step.
struct Pace {
  std::chrono::seconds title_rest{60}, song_selection_rest{60};
};

/// Walks `side`'s program, copied into `root` before, on a screen of `size` ("WxH"); `songs` is linked beside it,
/// where its default song folder is; `cache` is its cache folder (Mesa's compiled shaders).
inline Walk walk(const Side& side, const fs::path& songs, const fs::path& root, const fs::path& cache,
                 const std::string& size, const Pace& pace) {
  Walk out;
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(root / "data");
  fs::create_directories(cache);
  std::error_code ec;
  fs::create_directories(root / "Many Sounds");
  for (const auto& file : fs::directory_iterator(songs / "Many Sounds")) {
    fs::create_hard_link(file.path(), root / "Many Sounds" / file.path().filename(), ec);
  }
  const std::string display = ":" + std::to_string(side.display);
  const pid_t xvfb = start_pinned({"/usr/bin/Xvfb", display, "-screen", "0", size + "x24", "-nolisten", "tcp"},
                                  {"PATH=/usr/bin:/bin"}, side.cores, root / "xvfb.txt");
  // Ready once it takes a connection (a socket left by an earlier server proves nothing).
  for (int i = 0; i < 200; ++i) {
    if (::Display* probe = XOpenDisplay(display.c_str())) {
      XCloseDisplay(probe);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    Display screen(display);
    if (!screen.ready()) {
      std::fprintf(stderr, "display %s: no damage or test extension\n", display.c_str());
    } else {
      const std::vector<std::string> env = {"HOME=" + root.string(),
                                            "XDG_DATA_HOME=" + (root / "data").string(),
                                            "XDG_CACHE_HOME=" + cache.string(),
                                            "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                            "DISPLAY=" + display,
                                            "PATH=/usr/bin:/bin",
                                            "SDL_AUDIODRIVER=dummy",
                                            "ZORVAN_NO_MESSAGE_BOX=1",
                                            "LIBGL_ALWAYS_SOFTWARE=1"};
      const auto lead = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch() - Clock::now().time_since_epoch());
      const auto started = Clock::now();
      const pid_t game = start_pinned({(root / "zorvan").string()}, env, side.cores, root / "stderr.txt");
      const auto wait_for = [&](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
      using std::chrono::milliseconds;
      using std::chrono::seconds;
      out.started = started;
      while (screen.frames().empty() && Clock::now() - started < seconds(60)) wait_for(milliseconds(20));
      // The title left alone.
      wait_for(pace.title_rest);
      out.title = memory_of(game);
      out.presses.push_back({"title → mode select", screen.press(XK_Return)});
      wait_for(seconds(4));
      screen.press(XK_Up);  // the Drummers mode
      wait_for(seconds(1));
      out.presses.push_back({"mode select → song selection", screen.press(XK_Return)});
      wait_for(pace.song_selection_rest);
      out.song_selection = memory_of(game);
      out.presses.push_back({"song selection → loading", screen.press(XK_Return)});
      // The peak while the chart loads, plays and its result stands.
      const auto chosen = Clock::now();
      for (int sample = 0; Clock::now() - chosen < seconds(40); ++sample) {
        out.peak_rss = std::max(out.peak_rss, resident_mb_of(game));
        // The proportional set costs the kernel a walk of every mapping: every 100 ms.
        if (sample % 20 == 0) out.peak_pss = std::max(out.peak_pss, memory_of(game).pss);
        wait_for(milliseconds(5));
      }
      out.presses.push_back({"result → song selection", screen.press(XK_Return)});
      wait_for(seconds(6));
      out.after_play = memory_of(game);
      out.presses.push_back({"song selection → title", screen.press(XK_Escape)});
      wait_for(seconds(6));
      // A program that ended before the walk did walked nothing.
      const bool alive = ::waitpid(game, nullptr, WNOHANG) == 0;
      out.presses.push_back({"title → the quit", screen.press(XK_Escape)});
      int status = 0;
      const auto quit = Clock::now();
      while (::waitpid(game, &status, WNOHANG) == 0 && Clock::now() - quit < seconds(30)) wait_for(milliseconds(1));
      out.ended = Clock::now();
      const bool ended = ::kill(game, 0) != 0;
      out.ok = alive && ended;
      if (!ended) {
        ::kill(game, SIGKILL);
        ::waitpid(game, &status, 0);
      }
      out.frames = screen.frames();
      out.marks = read_log_marks(root / "data", lead);
    }
  }
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  return out;
}

/// The gap from `from` to the first frame after it, and the longest gap between frames from `from` to `to`
/// (the first counted as one of them).
struct ChangeFigures {
  double first = 0, longest = 0;
};
inline ChangeFigures figures_between(const std::vector<Clock::time_point>& frames, Clock::time_point from,
                                     Clock::time_point to) {
  ChangeFigures f;
  Clock::time_point last = from;
  bool first = true;
  for (const auto frame : frames) {
    if (frame < from) continue;
    if (frame > to) break;
    const double gap = ms_between(last, frame);
    if (first) f.first = gap;
    first = false;
    f.longest = std::max(f.longest, gap);
    last = frame;
  }
  return f;
}

/// The gap between two frames that the loading screen may not exceed while its chart loads.
inline constexpr double kLongLoadGapMs = 250.0;

/// A gap between two frames: where it began and how long it was.
struct Gap {
  Clock::time_point from;
  double ms = 0;
};

/// The gaps longer than `over_ms` that lie, wholly or in part, within `from` … `to`.
inline std::vector<Gap> gaps_across(const std::vector<Clock::time_point>& frames, Clock::time_point from,
                                    Clock::time_point to, double over_ms) {
  std::vector<Gap> out;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i] < from || frames[i - 1] > to) continue;
    if (const double ms = ms_between(frames[i - 1], frames[i]); ms > over_ms) out.push_back({frames[i - 1], ms});
  }
  return out;
}

/// " 312 ms from +1.25 s" (after `origin`).
inline std::string fmt_gap(const Gap& gap, Clock::time_point origin) {
  char text[64];
  std::snprintf(text, sizeof text, " %.0f ms from %+.2f s", gap.ms, ms_between(origin, gap.from) / 1000.0);
  return text;
}

/// One line of figures: two numbers a side.
struct Row {
  std::string name;
  double a = 0, b = 0;
};

/// A walk's figures, in the order printed: memory (MB), then each change (ms: the first frame after it began and
/// the longest gap), the load (its own seconds as ms, and the longest gap while it ran) and the quit.
inline std::vector<Row> rows_of(const Walk& w) {
  std::vector<Row> rows;
  rows.push_back({"the title after 60 s, resident / proportional", w.title.rss, w.title.pss});
  rows.push_back({"song selection after 60 s, resident / prop.", w.song_selection.rss, w.song_selection.pss});
  rows.push_back({"song selection after the play, resident / prop.", w.after_play.rss, w.after_play.pss});
  rows.push_back({"the big chart's peak, resident / proportional", w.peak_rss, w.peak_pss});
  const auto press_at = [&](std::string_view change) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < w.presses.size(); ++i) {
      if (w.presses[i].change == change) return i;
    }
    return std::nullopt;
  };
  const auto until_next = [&](std::string_view change) {
    const auto i = press_at(change);
    if (!i) return ChangeFigures{};
    const auto to = *i + 1 < w.presses.size() ? w.presses[*i + 1].at : w.ended;
    return figures_between(w.frames, w.presses[*i].at, to);
  };
  const auto add = [&](std::string name, ChangeFigures f) { rows.push_back({std::move(name), f.first, f.longest}); };
  if (w.marks.title_begun) {
    // The title's first frame, from the program's start.
    const auto title = figures_between(w.frames, *w.marks.title_begun, *w.marks.title_begun + std::chrono::seconds(5));
    const double ms = ms_between(w.started, *w.marks.title_begun) + title.first;
    rows.push_back({"the start: the title's first frame", ms, ms});
  }
  add("title → mode select", until_next("title → mode select"));
  add("mode select → song selection", until_next("mode select → song selection"));
  const auto& m = w.marks;
  const auto chosen = press_at("song selection → loading");
  constexpr auto kAfter = std::chrono::milliseconds(1500);
  if (chosen && m.load_begun)
    add("song selection → loading", figures_between(w.frames, w.presses[*chosen].at, *m.load_begun));
  if (m.load_begun && m.load_ended) {
    double longest = 0;
    for (const auto& gap : gaps_across(w.frames, *m.load_begun, *m.load_ended, 0.0))
      longest = std::max(longest, gap.ms);
    rows.push_back({"the big chart's load: its time, the longest gap", m.load_seconds * 1000.0, longest});
  }
  if (m.load_ended && m.play_begun)
    add("loading → play", figures_between(w.frames, *m.load_ended, *m.play_begun + kAfter));
  if (m.result_begun)
    add("play → result", figures_between(w.frames, *m.result_begun - kAfter, *m.result_begun + kAfter));
  add("result → song selection", until_next("result → song selection"));
  add("song selection → title", until_next("song selection → title"));
  add("title → the quit", until_next("title → the quit"));
  if (const auto quit = press_at("title → the quit")) {
    rows.push_back({"the quit: press → the end, last frame → the end", ms_between(w.presses[*quit].at, w.ended),
                    w.frames.empty() ? 0.0 : ms_between(w.frames.back(), w.ended)});
  }
  return rows;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

/// Walks every program at once, `runs` times, on `sides` (a program, a display and cores each): in run r the
/// program i takes side (i + r) mod n. Prints each run's figures and, after several runs, each program's medians.
inline int run(const std::vector<std::string>& programs, const std::vector<Side>& sides, const std::string& size,
               int runs, const Pace& pace = {}) {
  const fs::path base = fs::temp_directory_path() / ("zorvan-side-by-side-" + std::to_string(::getpid()));
  fs::remove_all(base);
  write_songs(base / "songs");
  const std::size_t n = programs.size();
  // Each program's rows, run by run.
  std::vector<std::vector<std::vector<Row>>> all(n);
  bool ok = true;
  const auto print_rows = [&](const std::vector<std::vector<Row>>& by_program) {
    for (std::size_t r = 0; r < by_program.front().size(); ++r) {
      std::printf("%-50s", by_program.front()[r].name.c_str());
      for (const auto& rows : by_program) {
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.name == by_program.front()[r].name; });
        if (it == rows.end()) {
          std::printf("  %6s %6s", "-", "-");
        } else {
          std::printf("  %6.0f %6.0f", it->a, it->b);
        }
      }
      std::printf("\n");
    }
  };
  for (int run = 0; run < runs; ++run) {
    const fs::path here = base / ("run" + std::to_string(run));
    // The programs are copied before any side starts: a copy still open for writing when another side's thread
    // forks stays open in that child, and the program copied cannot be started while it does.
    for (std::size_t i = 0; i < n; ++i) {
      fs::create_directories(here / std::to_string(i));
      // The program's own folder is where its songs are looked for by default.
      fs::copy_file(programs[i], here / std::to_string(i) / "zorvan");
    }
    std::vector<Walk> walks(n);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        walks[i] = walk(sides[(i + static_cast<std::size_t>(run)) % n], base / "songs", here / std::to_string(i),
                        base / ("cache" + std::to_string(i)), size, pace);
      });
    }
    for (auto& t : threads) t.join();
    std::printf("run %d of %d%s, %s, load average before the next: %.1f\n", run + 1, runs,
                run == 0 ? " (Mesa's shader caches cold)" : "", size.c_str(), [] {
                  double load[1] = {0};
                  return ::getloadavg(load, 1) == 1 ? load[0] : 0.0;
                }());
    std::vector<std::vector<Row>> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Side& side = sides[(i + static_cast<std::size_t>(run)) % n];
      std::printf("%c: %s (display :%d, cores %d-%d), walked to the end: %s\n", static_cast<char>('A' + i),
                  programs[i].c_str(), side.display, side.cores.front(), side.cores.back(), walks[i].ok ? "yes" : "NO");
      ok = ok && walks[i].ok;
      rows[i] = rows_of(walks[i]);
      all[i].push_back(rows[i]);
    }
    std::printf("MB (resident, proportional); ms (the first frame after the change began, the longest gap)\n");
    print_rows(rows);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& m = walks[i].marks;
      if (!m.load_begun || !m.load_ended) continue;
      std::string told;
      for (const auto& gap : gaps_across(walks[i].frames, *m.load_begun, *m.load_ended, kLongLoadGapMs)) {
        told += fmt_gap(gap, *m.load_begun);
      }
      const auto drawn = std::count_if(walks[i].frames.begin(), walks[i].frames.end(),
                                       [&](Clock::time_point f) { return f >= *m.load_begun && f <= *m.load_ended; });
      std::printf("%c: %td frames while the chart loaded%s%s\n", static_cast<char>('A' + i), drawn,
                  told.empty() ? "" : ", gaps over 250 ms:", told.c_str());
    }
    std::fflush(stdout);
    fs::remove_all(here);
  }
  if (runs > 1) {
    // A player's every session but the first finds the shaders compiled: the first run only warms the caches.
    std::printf("medians of runs 2 to %d (the shader caches warm)\n", runs);
    std::vector<std::vector<Row>> medians(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (const auto& row : all[i].front()) {
        std::vector<double> a, b;
        for (std::size_t r = 1; r < all[i].size(); ++r) {
          const auto& rows = all[i][r];
          const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.name == row.name; });
          if (it == rows.end()) continue;
          a.push_back(it->a);
          b.push_back(it->b);
        }
        medians[i].push_back({row.name, median(a), median(b)});
      }
    }
    print_rows(medians);
  }
  fs::remove_all(base);
  return ok ? 0 : 1;
}

}  // namespace bench::side_by_side
