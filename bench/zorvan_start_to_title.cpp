// Start to the title: the wall time from the program's start (the loader's run) to the title screen's first
// drawn frame, with every stage real, against the bare start of a window: SDL's video set-up, a 1920x1080
// window, a GL context and its first cleared, swapped frame. Two program starts are timed in one data folder:
// the first one makes the settings, the databases and the song list; the second finds them. Prints the times,
// their ratio to the bare start and the load average.
// Needs a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_zorvan_start_to_title
#include <SDL.h>
#include <SDL_opengl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/entity_system/entity_system.hpp>

#include "load_measures.hpp"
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

// A run that never reaches the title ends the benchmark (SIGALRM) after this long.
constexpr unsigned kDeadlineSeconds = 180;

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

/// Drawn as the title stage's last child: the title's first frame stops the clock and closes the window.
class TitleProbe final : public zorvan_core::entity_system::Entity {
 public:
  TitleProbe(Clock::time_point start, std::optional<double>* seconds) : start_(start), seconds_(seconds) {}
  const EntityBase& base() const override { return base_; }
  EntityBase& base_mut() override { return base_; }
  vxk::Result<void> activate(AppContext&, RenderTargetWeak) override { return {}; }
  vxk::Result<void> deactivate(AppContext&) override { return {}; }
  vxk::Result<void> update(AppContext&, RenderTargetWeak) override { return {}; }
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak, const std::optional<Camera>&) override {
    if (!*seconds_) {
      *seconds_ = seconds_since(start_);
      context.close_window();
    }
    return {};
  }
  bool is_disposed() const override { return disposed_; }
  void dispose() override { disposed_ = true; }

 private:
  Clock::time_point start_;
  std::optional<double>* seconds_;
  EntityBase base_;
  bool disposed_ = false;
};

/// One start of the program up to the title's first frame; nothing when it did not get there in time.
std::optional<double> start_to_title() {
  const auto start = Clock::now();
  std::optional<double> seconds;
  // Children are registered by weak reference: the probe lives as long as the run.
  zorvan_core::entity_system::EntityRef probe_cell;
  const auto stages = [&](CurrentStage kind, AppContext& context) -> vxk::Result<zorvan::StageSlot> {
    auto slot = zorvan::build_program_stage(kind, context);
    if (!slot || kind != CurrentStage::Title) return slot;
    probe_cell = zorvan_core::entity_system::make_entity<TitleProbe>(start, &seconds);
    slot->entity->lock()->base_mut().add_child(
        zorvan_core::entity_system::EntityChild::new_(probe_cell, 0.0, 1e9, true));
    return slot;
  };
  const auto ran = zorvan::ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, stages);
  if (!ran) std::fprintf(stderr, "the program's run failed: %s\n", ran.error().to_string().c_str());
  return seconds;
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("zorvan-bench-start-" + std::to_string(::getpid()));
  zorvan::test::prepare_program_root(root);
  ::alarm(kDeadlineSeconds);
  vxk::log::set_level(vxk::log::Level::warn);

  const auto bare = bare_window_start();
  if (!bare) {
    std::fprintf(stderr, "no window could be made (is a display there?)\n");
    return 1;
  }
  const auto first = start_to_title();
  const auto second = first ? start_to_title() : std::nullopt;
  fs::remove_all(root);
  if (!first || !second) {
    std::fprintf(stderr, "a start did not reach the title\n");
    return 1;
  }
  std::printf("load average %.2f\n", bench::load_average());
  std::printf("bare window start (window, GL context, first swap): %.3f s\n", *bare);
  std::printf("start to title, new data folder:      %.3f s (%.1fx the bare start)\n", *first, *first / *bare);
  std::printf("start to title, data folder in place: %.3f s (%.1fx the bare start)\n", *second, *second / *bare);
  return 0;
}
