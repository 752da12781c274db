// Start to the title: the wall time from the program's start (the loader's run) to the title screen's first
// drawn frame, with every stage real, against the bare start of a window: SDL's video set-up, a 1920x1080
// window, a GL context and its first cleared, swapped frame. Two program starts are timed in one data folder:
// the first one makes the settings, the databases and the song list; the second finds them. Prints the times,
// their ratio to the bare start and the load average. Then each of the data folder's own files in turn is replaced
// by what it is not (a folder, a FIFO, a link to /dev/zero, an empty file, 100 MB of garbage) and the program
// started over it: the time to its first frame (the setup's) and to the title, each against the start with the
// folder in place; the slowest of each file is printed. Last, a start over the data folder made read-only (a
// read-only mount where one can be made, else its mode bits).
// Needs a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_start_to_title
#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>

#include "load_measures.hpp"
#include <zorvan/tests/support/hostile_files.hpp>
#include <zorvan/tests/support/program_root.hpp>
#include "zorvan_loader.hpp"

namespace {

using zorvan::CurrentStage;
using zorvan_core::app_context::AppContext;
using zorvan_core::entity_system::Camera;
using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::RenderTargetWeak;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A start that never reaches the title ends the benchmark (SIGALRM) after this long.
constexpr unsigned kDeadlineSeconds = 180;

// The data folder's own files, each made hostile in turn.
constexpr const char* kDataFiles[] = {"Configuration.yaml", "KeyConfiguration.yaml", "InputCorrection.yaml",
                                      "ScoreDB.sqlite3",    "RecordDB.sqlite3",      "PendingRecords.sqlite3",
                                      "songs.msgpack",      "SongFolderReport.yaml"};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

/// A bare window start: SDL's video, a window, a GL context, one cleared and swapped frame. Seconds, or
/// nothing without a display.
std::optional<double> bare_window_start() {
  const auto t0 = Clock::now();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1920, 1080,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  std::optional<double> out;
  if (window != nullptr) {
    if (SDL_GLContext gl = SDL_GL_CreateContext(window)) {
      // The GL calls through SDL, as a program without a GL loader of its own makes them.
      using Clear = void (*)(GLbitfield);
      using Finish = void (*)();
      const auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
      const auto finish = reinterpret_cast<Finish>(SDL_GL_GetProcAddress("glFinish"));
      if (clear != nullptr && finish != nullptr) {
        clear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        finish();
        out = seconds_since(t0);
      }
      SDL_GL_DeleteContext(gl);
    }
    SDL_DestroyWindow(window);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return out;
}

/// Drawn as the last child of a stage: its first frame notes the time, and on the title closes the window.
class FrameProbe final : public zorvan_core::entity_system::Entity {
 public:
  FrameProbe(Clock::time_point start, std::optional<double>* seconds, bool closes)
      : start_(start), seconds_(seconds), closes_(closes) {}
  const EntityBase& base() const override { return base_; }
  EntityBase& base_mut() override { return base_; }
  vxk::Result<void> activate(AppContext&, RenderTargetWeak) override { return {}; }
  vxk::Result<void> deactivate(AppContext&) override { return {}; }
  vxk::Result<void> update(AppContext&, RenderTargetWeak) override { return {}; }
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak, const std::optional<Camera>&) override {
    if (!*seconds_) {
      *seconds_ = seconds_since(start_);
      if (closes_) context.close_window();
    }
    return {};
  }
  bool is_disposed() const override { return disposed_; }
  void dispose() override { disposed_ = true; }

 private:
  Clock::time_point start_;
  std::optional<double>* seconds_;
  bool closes_;
  EntityBase base_;
  bool disposed_ = false;
};

/// When one start drew its first frame (the first stage's) and the title's, in seconds from the start.
struct Start {
  std::optional<double> first_frame;
  std::optional<double> title;
};

/// One start of the program up to the title's first frame; the title's time is missing when it did not get
/// there in time.
Start start_to_title() {
  ::alarm(kDeadlineSeconds);
  const auto start = Clock::now();
  Start seen;
  // Children are registered by weak reference: the probes live as long as the run.
  std::vector<zorvan_core::entity_system::EntityRef> probes;
  const auto stages = [&](CurrentStage kind, AppContext& context) -> vxk::Result<zorvan::StageSlot> {
    auto slot = zorvan::build_program_stage(kind, context);
    if (!slot) return slot;
    const bool title = kind == CurrentStage::Title;
    if (!title && !probes.empty()) return slot;
    probes.push_back(
        zorvan_core::entity_system::make_entity<FrameProbe>(start, title ? &seen.title : &seen.first_frame, title));
    slot->entity->lock()->base_mut().add_child(
        zorvan_core::entity_system::EntityChild::new_(probes.back(), 0.0, 1e9, true));
    return slot;
  };
  const auto ran = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages);
  if (!ran) std::fprintf(stderr, "the program's run failed: %s\n", ran.error().to_string().c_str());
  ::alarm(0);
  return seen;
}

/// Replaces the data folder's contents (its logs aside) by those of `from`.
void restore_folder(const fs::path& from, const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(to)) {
    if (entry.path().filename() != "Logs") fs::remove_all(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(from)) fs::copy(entry.path(), to / entry.path().filename());
}

/// A start over `data` made read-only: bound over itself read-only where that can be done (root included), else
/// by its mode bits. Nothing when it could not be made read-only or the start did not reach the title.
std::optional<Start> read_only_start(const fs::path& data) {
  const bool mounted = ::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) == 0;
  bool read_only = mounted && ::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  if (!mounted) {
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    read_only = ::access(data.c_str(), W_OK) != 0;
  }
  std::optional<Start> seen;
  if (read_only) seen = start_to_title();
  if (mounted) ::umount2(data.c_str(), MNT_DETACH);
  fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
  if (!read_only || !seen->first_frame || !seen->title) return std::nullopt;
  return seen;
}

/// Starts the program over each data-folder file made hostile in each way, from the folder `seed` holds; prints
/// each file's slowest first frame and title against `in_place`. False when a start did not reach the title.
bool hostile_file_starts(const fs::path& data, const fs::path& seed, const Start& in_place) {
  bool all_reached = true;
  std::printf("%-24s %-22s %-22s\n", "hostile file", "first frame (slowest)", "title (slowest)");
  for (const char* name : kDataFiles) {
    double first = 0.0, title = 0.0;
    const char* first_kind = "";
    const char* title_kind = "";
    for (const auto kind : zorvan::test::kHostileKinds) {
      restore_folder(seed, data);
      if (!zorvan::test::make_hostile(data / name, kind)) {
        std::fprintf(stderr, "%s could not be made %s\n", name, zorvan::test::hostile_name(kind));
        return false;
      }
      const Start s = start_to_title();
      if (!s.first_frame || !s.title) {
        std::fprintf(stderr, "the start over %s as %s did not reach the title\n", name,
                     zorvan::test::hostile_name(kind));
        all_reached = false;
        continue;
      }
      if (*s.first_frame > first) {
        first = *s.first_frame;
        first_kind = zorvan::test::hostile_name(kind);
      }
      if (*s.title > title) {
        title = *s.title;
        title_kind = zorvan::test::hostile_name(kind);
      }
    }
    std::printf("%-24s %.3f s (%+.3f), %s; %.3f s (%+.3f), %s\n", name, first, first - *in_place.first_frame,
                first_kind, title, title - *in_place.title, title_kind);
  }
  return all_reached;
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-start-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  vxk::log::set_level(vxk::log::Level::warn);

  const auto bare = bare_window_start();
  if (!bare) {
    std::fprintf(stderr, "no window could be made (is a display there?)\n");
    return 1;
  }
  const Start first = start_to_title();
  const Start second = first.title ? start_to_title() : Start{};
  if (!first.title || !second.title || !second.first_frame) {
    fs::remove_all(root);
    std::fprintf(stderr, "a start did not reach the title\n");
    return 1;
  }
  std::printf("load average %.2f\n", bench::load_average());
  std::printf("bare window start (window, GL context, first swap): %.3f s\n", *bare);
  std::printf("start to title, new data folder:      %.3f s (%.1fx the bare start)\n", *first.title,
              *first.title / *bare);
  std::printf("start to title, data folder in place: %.3f s (%.1fx the bare start), first frame %.3f s\n",
              *second.title, *second.title / *bare, *second.first_frame);

  // The folder as the second start left it, with a valid store of kept work (it is there only while work is
  // kept), is where every hostile start begins.
  const fs::path data = root / "data" / "Zorvan4";
  const fs::path seed = root / "seed";
  fs::create_directories(seed);
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename() != "Logs") fs::copy(entry.path(), seed / entry.path().filename());
  }
  fs::copy(data / "RecordDB.sqlite3", seed / "PendingRecords.sqlite3");
  bool reached = hostile_file_starts(data, seed, second);
  restore_folder(seed, data);
  if (const auto s = read_only_start(data)) {
    std::printf("read-only data folder: first frame %.3f s (%+.3f), title %.3f s (%+.3f)\n", *s->first_frame,
                *s->first_frame - *second.first_frame, *s->title, *s->title - *second.title);
  } else {
    std::fprintf(stderr, "the start over a read-only data folder could not be made or did not reach the title\n");
    reached = false;
  }
  std::printf("load average %.2f\n", bench::load_average());
  fs::remove_all(root);
  return reached ? 0 : 1;
}
