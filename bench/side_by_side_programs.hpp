#pragma once
// Builds of the program side by side (two or three), each a process of its own on its own Xvfb display, both pinned
// with their display to two cores of their own, walked at once by the same keys (pressed through the X server's test
// extension): the title left alone 60 s, mode select, song selection left alone 60 s, a chart of 1,200 stereo
// key sounds chosen, loaded, played (nobody hits) and its result, back to song selection, the title and the quit.
// What the player meets is read from outside: the frames are the damage the program's presents make on its
// display, the memory is the process's resident and proportional set (/proc/<pid>/smaps_rollup). Only the
// libraries of the X extensions ship here, not their headers: they are reached at run time. Header only.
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

/// What one side met.
struct Walk {
  bool ok = false;
  Memory title, song_selection;
  double peak_rss = 0, peak_pss = 0;
  std::vector<Press> presses;
  std::vector<Clock::time_point> frames;
  Clock::time_point ended;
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

/// Walks `side`'s program, copied into `root` before; `songs` is linked beside it, where its default song folder is.
inline Walk walk(const Side& side, const fs::path& songs, const fs::path& root) {
  Walk out;
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(root / "data");
  fs::create_directories(root / "cache");
  std::error_code ec;
  fs::create_directories(root / "Many Sounds");
  for (const auto& file : fs::directory_iterator(songs / "Many Sounds")) {
    fs::create_hard_link(file.path(), root / "Many Sounds" / file.path().filename(), ec);
  }
  const std::string display = ":" + std::to_string(side.display);
  const pid_t xvfb = start_pinned({"/usr/bin/Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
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
                                            "XDG_CACHE_HOME=" + (root / "cache").string(),
                                            "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                            "DISPLAY=" + display,
                                            "PATH=/usr/bin:/bin",
                                            "SDL_AUDIODRIVER=dummy",
                                            "ZORVAN_NO_MESSAGE_BOX=1",
                                            "LIBGL_ALWAYS_SOFTWARE=1"};
      const pid_t game = start_pinned({(root / "zorvan").string()}, env, side.cores, root / "stderr.txt");
      const auto wait_for = [&](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
      using std::chrono::milliseconds;
      using std::chrono::seconds;
      const auto first = Clock::now();
      while (screen.frames().empty() && Clock::now() - first < seconds(60)) wait_for(milliseconds(20));
      // The title left alone.
      wait_for(seconds(60));
      out.title = memory_of(game);
      out.presses.push_back({"title → mode select", screen.press(XK_Return)});
      wait_for(seconds(4));
      screen.press(XK_Up);  // the Drummers mode
      wait_for(seconds(1));
      out.presses.push_back({"mode select → song selection", screen.press(XK_Return)});
      wait_for(seconds(60));
      out.song_selection = memory_of(game);
      out.presses.push_back({"song selection → loading → play → result", screen.press(XK_Return)});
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
      out.presses.push_back({"song selection → title", screen.press(XK_Escape)});
      wait_for(seconds(6));
      // A program that ended before the walk did walked nothing.
      const bool alive = ::waitpid(game, nullptr, WNOHANG) == 0;
      out.presses.push_back({"title → the quit", screen.press(XK_Escape)});
      int status = 0;
      const auto quit = Clock::now();
      while (::waitpid(game, &status, WNOHANG) == 0 && Clock::now() - quit < seconds(30)) wait_for(milliseconds(5));
      out.ended = Clock::now();
      const bool ended = ::kill(game, 0) != 0;
      out.ok = alive && ended;
      if (!ended) {
        ::kill(game, SIGKILL);
        ::waitpid(game, &status, 0);
      }
      out.frames = screen.frames();
    }
  }
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  return out;
}

/// The first frame after a press and the longest gap between frames from the press to the next one.
struct ChangeFigures {
  double first = 0, longest = 0;
};
inline ChangeFigures figures_of(const Walk& w, std::size_t press) {
  ChangeFigures f;
  const auto from = w.presses[press].at;
  const auto to = press + 1 < w.presses.size() ? w.presses[press + 1].at : w.ended;
  std::optional<Clock::time_point> last = from;
  bool first = true;
  for (const auto frame : w.frames) {
    if (frame < from) continue;
    if (frame > to) break;
    const double gap = ms_between(*last, frame);
    if (first) f.first = gap;
    first = false;
    f.longest = std::max(f.longest, gap);
    last = frame;
  }
  return f;
}

/// Runs every side at once and prints their figures side by side.
inline int run(const std::vector<Side>& sides) {
  const fs::path base = fs::temp_directory_path() / ("zorvan-side-by-side-" + std::to_string(::getpid()));
  fs::remove_all(base);
  write_songs(base / "songs");
  // The programs are copied before any side starts: a copy still open for writing when another side's thread
  // forks stays open in that child, and the program copied cannot be started while it does.
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const fs::path root = base / std::to_string(i);
    fs::create_directories(root);
    // The program's own folder is where its songs are looked for by default.
    fs::copy_file(sides[i].program, root / "zorvan");
  }
  std::vector<Walk> walks(sides.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    threads.emplace_back([&, i] { walks[i] = walk(sides[i], base / "songs", base / std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  bool ok = true;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    std::printf("%c: %s (display :%d, cores %d-%d), walked to the end: %s\n", static_cast<char>('A' + i),
                sides[i].program.c_str(), sides[i].display, sides[i].cores.front(), sides[i].cores.back(),
                walks[i].ok ? "yes" : "NO");
    ok = ok && walks[i].ok;
  }
  const auto row = [&](const char* what, auto value) {
    std::printf("%-46s", what);
    for (const auto& w : walks) std::printf(" %9.0f", value(w));
    std::printf("\n");
  };
  std::printf("MB\n");
  row("the title after 60 s, resident", [](const Walk& w) { return w.title.rss; });
  row("the title after 60 s, proportional", [](const Walk& w) { return w.title.pss; });
  row("song selection after 60 s, resident", [](const Walk& w) { return w.song_selection.rss; });
  row("song selection after 60 s, proportional", [](const Walk& w) { return w.song_selection.pss; });
  row("the big chart's peak, resident", [](const Walk& w) { return w.peak_rss; });
  row("the big chart's peak, proportional", [](const Walk& w) { return w.peak_pss; });
  std::printf("ms, each side: the first frame after the press, the longest gap until the next press\n");
  for (std::size_t p = 0; p < walks.front().presses.size(); ++p) {
    std::printf("%-46s", walks.front().presses[p].change.c_str());
    for (const auto& w : walks) {
      if (p >= w.presses.size()) continue;
      const auto f = figures_of(w, p);
      std::printf(" %5.0f %5.0f", f.first, f.longest);
    }
    std::printf("\n");
  }
  fs::remove_all(base);
  return ok ? 0 : 1;
}

}  // namespace bench::side_by_side
