// The frame cost of a particle effect at its limit: 8,000 live particles drawn every frame (one instance, as
// the rank effect draws; the runtime evaluates every particle from its age and builds the quads into one
// buffer), on a real window as the program's frame loop runs it (frame-latency wait, effect update, draw-context
// reset, clear, draw, present). Two runs on the same window and GL context:
//   - the empty frame: the same loop with the effect system updated but nothing drawn;
//   - the effect frame: the 8,000 particles drawn.
// For each it prints the frames per second held, and the frame thread's and the whole process's CPU time per
// frame (mean, 99th percentile, worst); then the effect frame's frame-thread CPU time against the empty frame's.
// Needs a display: run under xvfb-run with Mesa's software renderer, whose raster threads do most of the work:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24" build/<preset>/bench/bench_vxk_effekseer
#include <SDL.h>
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <effect_glue/src/glue_objects.hpp>
#include <zorvan_resources/src/assets.hpp>

#include <vxk/src/core/heap.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/window_private.hpp>
#include <vxk/src/effekseer/effekseer_system.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_resources/generators/effect_file_writer.hpp>
#include <zorvan_resources/generators/zip_writer.hpp>

namespace {

using vxk::RwLockEx;
using vxk::effekseer::EffekseerEffect;
using vxk::effekseer::EffekseerSystem;
using vxk::graphics::GraphicsSystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 30;
constexpr int kFrames = 300;
constexpr int kParticles = 8000;

double cpu_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Frame {
  double wall = 0;
  double thread = 0;
  double process = 0;
};

struct Stats {
  double mean = 0, p99 = 0, worst = 0;
};

Stats stats_of(const std::vector<Frame>& frames, double Frame::*field) {
  std::vector<double> v;
  for (const auto& f : frames) v.push_back(f.*field);
  std::sort(v.begin(), v.end());
  Stats s;
  if (v.empty()) return s;
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  s.p99 = v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * 0.99)];
  s.worst = v.back();
  return s;
}

void print_run(const char* name, const std::vector<Frame>& frames) {
  double wall = 0;
  for (const auto& f : frames) wall += f.wall;
  std::printf("%-24s %6.1f fps held\n", name, wall > 0 ? 1000.0 * static_cast<double>(frames.size()) / wall : 0.0);
  for (const auto& [what, field] : {std::pair{"frame thread CPU time", &Frame::thread},
                                    std::pair{"process CPU time (all threads)", &Frame::process}}) {
    const Stats s = stats_of(frames, field);
    std::printf("    %-32s mean %6.2f ms  p99 %6.2f ms  worst %6.2f ms\n", what, s.mean, s.p99, s.worst);
  }
}

/// A package of one effect: 8,000 sparkles over the screen, living for the whole run, in two emitters (one
/// blended over, one added) with the rank effects' own particle picture.
std::vector<std::uint8_t> busy_package() {
  auto rank_ss = vxk::effekseer::load_package(zorvan_resources::asset_bytes("effects/rank_ss.zip"));
  std::vector<std::uint8_t> picture;
  if (rank_ss) {
    for (const auto& [key, file] : rank_ss->files) {
      if (file.relative_path == "Texture/Particle01.png") picture = file.data;
    }
  }
  effect_file::Contents c;
  c.color_images = {"PARTICLE"};
  const std::string half = std::to_string(kParticles / 2);
  c.emitters = R"({"emitters": [
      {"count": )" +
               half + R"(, "life": 100000, "spread": [6, 3.4, 0], "radial": [0.001, 0.004], "size": 0.16,
       "color": [[1, 0.8, 0.3, 0.8], [1, 0.8, 0.3, 0.8]], "spin": [-3, 3]},
      {"count": )" +
               half + R"(, "blend": "add", "life": 100000, "spread": [6, 3.4, 0], "radial": [0.001, 0.004],
       "size": 0.12, "color": [[0.4, 0.7, 1, 1], [0.4, 0.7, 1, 1]]}]})";
  const std::string manifest = R"({"version": "1.70b", "files": {"EFFECT": {"type": "Effect"},
                                                                  "PARTICLE": {"type": "Texture"}}})";
  return zip_file::write({{"EFFECT", effect_file::write(c)},
                          {"PARTICLE", picture},
                          {"metafile.json", {manifest.begin(), manifest.end()}}});
}

class Scene {
 public:
  ~Scene() {
    if (effect_) effect_->dispose();
    if (effects_) effects_->write()->dispose();
    if (graphics_) graphics_->write()->dispose();
    vxk::core::unregister_window(handle_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  bool create() {
    if (auto r = vxk::core::init_video(); !r) return report("SDL video", r.error().to_string());
    window_ = SDL_CreateWindow("bench", 0, 0, 480, 270, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return report("SDL_CreateWindow", SDL_GetError());
    handle_ = vxk::core::register_window(window_);
    auto gs = GraphicsSystem::create_shared(handle_, 1920.0f, 1080.0f, true, 1);
    if (!gs) return report("graphics system", gs.error().to_string());
    graphics_ = *gs;
    const auto g = graphics_->read();
    effects_ = std::make_shared<RwLockEx<EffekseerSystem>>(
        EffekseerSystem::new_(g->device(), *vxk::upgrade_weak_or_panic(g->back_buffer()), 0));
    auto effect = effects_->read()->load_effect(*g, busy_package(), 1.0f);
    if (!effect) return report("effect", effect.error().to_string());
    effect_.emplace(std::move(*effect));
    effect_->eye = {0.0f, 0.0f, 10.0f};
    effect_->fov_y = 0.6981317f;
    effect_->play({});
    return true;
  }

  /// One frame as the program's loop runs it; the effect drawn or not.
  Frame frame(bool with_effect) {
    Frame f;
    const double thread0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = Clock::now();
    static_cast<void>(vxk::graphics::GraphicsSystem::wait_for_frame_latency(*graphics_));
    effects_->write()->update();
    {
      const auto g = graphics_->read();
      g->reset_draw_context();
      g->with_multithread_lock([&](vxk::graphics::ImmediateContext& immediate) {
        vxk::upgrade_weak_or_panic(g->back_buffer())->clear(*g, immediate);
      });
    }
    if (with_effect) {
      const auto target = vxk::upgrade_weak_or_panic(graphics_->read()->back_buffer());
      effect_->draw(*graphics_, *target);
    }
    vxk::graphics::GraphicsSystem::present(*graphics_);
    f.wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    f.thread = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread0;
    f.process = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process0;
    return f;
  }

  std::vector<Frame> run(bool with_effect) {
    for (int i = 0; i < kWarmUp; ++i) frame(with_effect);
    std::vector<Frame> frames;
    for (int i = 0; i < kFrames; ++i) frames.push_back(frame(with_effect));
    return frames;
  }

  /// Whether the effect's one instance plays (its particles all live for longer than the run).
  bool playing() {
    const auto manager = effects_->read()->manager_core->lock();
    return manager->glue()->manager->instance_count() == 1;
  }

 private:
  static bool report(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", what, why.c_str());
    return false;
  }

  SDL_Window* window_ = nullptr;
  vxk::core::WindowHandle handle_;
  std::shared_ptr<RwLockEx<GraphicsSystem>> graphics_;
  std::shared_ptr<RwLockEx<EffekseerSystem>> effects_;
  std::optional<EffekseerEffect> effect_;
};

}  // namespace

int main() {
  vxk::log::set_level(vxk::log::Level::off);
  // The heap as the program's entry sets it: the frames' memory is kept for the next frame.
  vxk::core::keep_freed_memory_for_reuse();
  Scene scene;
  if (!scene.create()) {
    std::fprintf(stderr, "bench_vxk_effekseer needs a display with GL 3.3 (run it under xvfb-run -a)\n");
    return 1;
  }
  if (!scene.playing()) {
    std::fprintf(stderr, "the effect is not playing\n");
    return 1;
  }
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  const auto empty = scene.run(false);
  const auto busy = scene.run(true);
  print_run("empty frame", empty);
  print_run("8,000 live particles", busy);
  const double ratio = stats_of(busy, &Frame::thread).mean / std::max(1e-9, stats_of(empty, &Frame::thread).mean);
  std::printf("frame thread CPU time, effect frame / empty frame: %.2f\n", ratio);
  return 0;
}
