// The frame thread's CPU cost of one frame: 1,000 textured quads drawn as one batch plus 20 text textures,
// against the same quads and texts drawn with plain GL, one glDrawArrays per quad (the baseline, written here
// on raw GL). The time counted is what the frame thread spends issuing the frame; the renderer's own work is
// waited for outside it, between frames. Before measuring, both frames are drawn once and their pixels
// compared, so the baseline is known to draw the same picture.
//
// Needs a display and a GL 3.3 core context. Without a GPU, run it under Xvfb with Mesa's software renderer:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24" build/<preset>/bench/bench_vxk_frame
//
// A text texture's first and cached layout times (and 20 changed titles in one frame) are measured without a
// display by bench_vxk_text_texture; the text textures here are unchanged between frames, as most are.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vxk/src/core/heap.hpp>
#include <vxk/src/core/log.hpp>
#include <vxk/src/core/window_private.hpp>
#include <vxk/src/graphics/gl_device.hpp>
#include <vxk/src/graphics/gpu_render_target.hpp>
#include <vxk/src/graphics/gpu_texture.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>

namespace {

using vxk::RwLockEx;
using vxk::graphics::GraphicsSystem;
using vxk::graphics::TextTexture2D;
using vxk::graphics::Texture2D;
using vxk::graphics::TextureDrawParam;
using vxk::math::Matrix4x4;

constexpr std::size_t kQuads = 1000;
constexpr std::size_t kTexts = 20;
constexpr std::uint32_t kChipSide = 32;
constexpr int kDesignWidth = 1920;
constexpr int kDesignHeight = 1080;
constexpr std::array<float, 4> kClearColor{0, 0, 0, 1};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- The baseline: one plain draw per quad ----

// The same placement as the quad pipeline (row-vector matrices uploaded as they are, so `mvp * v` is v · M;
// framebuffer rows run top-down), with a unit quad scaled to the texture by the matrix.
constexpr const char* kDirectVS = R"(#version 330 core
uniform mat4 mvp;
layout(location = 0) in vec2 corner;
out vec2 uv;
void main() {
  vec4 p = mvp * vec4(corner, 0.0, 1.0);
  gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
  uv = vec2(corner.x + 0.5, 0.5 - corner.y);
}
)";

constexpr const char* kDirectFS = R"(#version 330 core
uniform sampler2D tex;
uniform float alpha;
in vec2 uv;
out vec4 color;
void main() {
  color = clamp(texture(tex, uv) * alpha, 0.0, 1.0);
}
)";

/// A quad of the baseline: its texture, full matrix without the texture-size scale, size and opacity.
struct DirectQuad {
  GLuint texture = 0;
  Matrix4x4 world;
  float width = 0.0f;
  float height = 0.0f;
  float alpha = 1.0f;
};

class DirectQuads {
 public:
  DirectQuads() = default;
  DirectQuads(const DirectQuads&) = delete;
  DirectQuads& operator=(const DirectQuads&) = delete;
  ~DirectQuads() {
    glDeleteSamplers(1, &sampler_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
  }

  /// Builds the program and the unit quad; false (with the reason on stderr) when GL refuses.
  bool create() {
    program_ = link(compile(GL_VERTEX_SHADER, kDirectVS), compile(GL_FRAGMENT_SHADER, kDirectFS));
    if (program_ == 0) return false;
    mvp_location_ = glGetUniformLocation(program_, "mvp");
    alpha_location_ = glGetUniformLocation(program_, "alpha");
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "tex"), 0);
    glUseProgram(0);

    // A triangle strip: top left, top right, bottom left, bottom right.
    const std::array<float, 8> corners{-0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f};
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // Linear filtering with a transparent border, as the quad pipeline samples.
    const std::array<float, 4> border{0, 0, 0, 0};
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glSamplerParameterfv(sampler_, GL_TEXTURE_BORDER_COLOR, border.data());
    return true;
  }

  /// Draws every quad into `framebuffer` with its own uniforms and glDrawArrays, premultiplied over.
  void draw(GLuint framebuffer, const Matrix4x4& view_projection, const std::vector<DirectQuad>& quads) const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kDesignWidth, kDesignHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, sampler_);
    GLuint bound = 0;
    for (const auto& q : quads) {
      if (q.texture != bound) {
        glBindTexture(GL_TEXTURE_2D, q.texture);
        bound = q.texture;
      }
      const Matrix4x4 mvp = Matrix4x4::scaling(q.width, q.height, 1.0f) * q.world * view_projection;
      glUniformMatrix4fv(mvp_location_, 1, GL_FALSE, mvp.m.data());
      glUniform1f(alpha_location_, q.alpha);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glBindSampler(0, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

 private:
  static GLuint compile(GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      std::array<char, 1024> log{};
      glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
      std::fprintf(stderr, "baseline shader: %s\n", log.data());
      glDeleteShader(shader);
      return 0;
    }
    return shader;
  }

  static GLuint link(GLuint vs, GLuint fs) {
    GLuint program = 0;
    if (vs != 0 && fs != 0) {
      program = glCreateProgram();
      glAttachShader(program, vs);
      glAttachShader(program, fs);
      glLinkProgram(program);
      GLint ok = GL_FALSE;
      glGetProgramiv(program, GL_LINK_STATUS, &ok);
      if (ok != GL_TRUE) {
        std::array<char, 1024> log{};
        glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
        std::fprintf(stderr, "baseline program: %s\n", log.data());
        glDeleteProgram(program);
        program = 0;
      }
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
  }

  GLuint program_ = 0;
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLuint sampler_ = 0;
  GLint mvp_location_ = -1;
  GLint alpha_location_ = -1;
};

// ---- The scene ----

/// A 32 × 32 note chip: an opaque colour ramp with a transparent one-pixel rim.
std::vector<std::uint8_t> chip_pixels() {
  std::vector<std::uint8_t> pixels(std::size_t{kChipSide} * kChipSide * 4, 0);
  for (std::uint32_t y = 1; y + 1 < kChipSide; ++y) {
    for (std::uint32_t x = 1; x + 1 < kChipSide; ++x) {
      auto* p = &pixels[(std::size_t{y} * kChipSide + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 8);
      p[1] = static_cast<std::uint8_t>(y * 8);
      p[2] = 200;
      p[3] = 255;
    }
  }
  return pixels;
}

/// A title as the song list shows it, different for every `n`.
std::string song_title(std::size_t n) {
  return "No." + std::to_string(n + 1) + " 疾走するスネアと夕暮れのハイハット (Full Ver.)";
}

class Scene {
 public:
  ~Scene() {
    texts_.clear();
    chip_.reset();
    direct_.reset();
    if (graphics_) graphics_->write()->dispose();
    graphics_.reset();
    vxk::core::unregister_window(handle_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  /// The window, graphics system, chip texture, quads and text textures; false (with the reason on stderr)
  /// when there is no display or GL context.
  bool create() {
    if (auto r = vxk::core::init_video(); !r) return report("SDL video", r.error().to_string());
    window_ = SDL_CreateWindow("bench", 0, 0, 480, 270, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return report("SDL_CreateWindow", SDL_GetError());
    handle_ = vxk::core::register_window(window_);
    auto gs = GraphicsSystem::create_shared(handle_, kDesignWidth, kDesignHeight, true, 1);
    if (!gs) return report("graphics system", gs.error().to_string());
    graphics_ = *gs;

    const auto pixels = chip_pixels();
    auto chip = Texture2D::from_pixels(*graphics_, kChipSide, kChipSide, pixels, kChipSide * 4);
    if (!chip) return report("chip texture", chip.error().to_string());
    chip_ = std::make_unique<Texture2D>(std::move(*chip));

    // A 40 × 25 grid over the screen, each chip turned a little and every other one at 75 %.
    quads_.resize(kQuads);
    for (std::size_t i = 0; i < kQuads; ++i) {
      const float x = -960.0f + (static_cast<float>(i % 40) + 0.5f) * 48.0f;
      const float y = 540.0f - (static_cast<float>(i / 40) + 0.5f) * 43.2f;
      quads_[i].world = Matrix4x4::rotation_z(static_cast<float>(i) * 0.1f) * Matrix4x4::translation(x, y, 0.0f);
      quads_[i].opacity = i % 2 == 0 ? 1.0f : 0.75f;
    }

    for (std::size_t i = 0; i < kTexts; ++i) {
      auto text = TextTexture2D::with_text(*graphics_, song_title(i));
      if (!text) return report("text texture", text.error().to_string());
      text->set_font_family("HGMaruGothicMPRO");
      text->set_font_size(28.0f);
      text->set_effect(1);
      text->set_effect_color({0, 0, 0, 1});
      text->transform.value = Matrix4x4::translation(0.0f, 500.0f - static_cast<float>(i) * 52.0f, 0.0f);
      texts_.push_back(std::move(*text));
    }
    // The first draw lays the texts out and uploads every texture, so that frames measure drawing only.
    if (!draw_vxk()) return false;

    direct_ = std::make_unique<DirectQuads>();
    if (!direct_->create()) return false;
    const auto gs_read = graphics_->read();
    framebuffer_ = gs_read->back_buffer().lock()->render_target->ensure();
    const auto camera = *gs_read->default_texture2d_resources()->default_camera->read();
    view_projection_ = camera.view_matrix() * camera.projection_matrix();
    const GLuint chip_name = chip_->view->texture()->ensure();
    for (const auto& q : quads_) {
      direct_quads_.push_back(
          {chip_name, *q.world * chip_->transform.matrix(), chip_->size.width, chip_->size.height, *q.opacity});
    }
    for (const auto& t : texts_) {
      const auto& texture = t.texture();
      direct_quads_.push_back({texture.view->texture()->ensure(), t.transform.matrix(), texture.size.width,
                               texture.size.height, texture.opacity});
    }
    return true;
  }

  /// One frame through the quad drawing and the text textures.
  bool draw_vxk() {
    if (auto r = chip_->draw_batch(quads_, *graphics_); !r) return report("draw_batch", r.error().to_string());
    for (auto& t : texts_) {
      if (auto r = t.draw(*graphics_); !r) return report("text draw", r.error().to_string());
    }
    return true;
  }

  /// The same frame, one glDrawArrays per quad.
  void draw_direct() const { direct_->draw(framebuffer_, view_projection_, direct_quads_); }

  /// Clears the back buffer and waits for the renderer, so that no frame's work spills into the next.
  void start_frame() const {
    graphics_->read()->back_buffer().lock()->clear(*graphics_, kClearColor);
    glFinish();
  }

  /// One paced frame as the frame loop runs it: the frame-latency wait, the frame, the present and the
  /// present-latency measurement. Gives the wait and the measured latency in seconds.
  std::pair<double, double> paced_frame() const {
    const auto gs = graphics_->read();
    const auto start = std::chrono::steady_clock::now();
    static_cast<void>(gs->wait_for_frame_latency());
    const double wait = seconds_since(start);
    gs->reset_draw_context();
    gs->present();
    const auto latency = gs->measure_present_latency();
    return {wait, latency ? latency->as_secs_f64() : 0.0};
  }

  std::vector<std::uint8_t> read_back() const {
    glFinish();
    const auto gs = graphics_->read();
    auto pixels = gs->back_buffer().lock()->read_pixels(*gs);
    return pixels ? std::move(*pixels) : std::vector<std::uint8_t>{};
  }

 private:
  static bool report(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", what, why.c_str());
    return false;
  }

  SDL_Window* window_ = nullptr;
  vxk::core::WindowHandle handle_;
  std::shared_ptr<RwLockEx<GraphicsSystem>> graphics_;
  std::unique_ptr<Texture2D> chip_;
  std::vector<TextureDrawParam> quads_;
  std::vector<TextTexture2D> texts_;
  std::unique_ptr<DirectQuads> direct_;
  std::vector<DirectQuad> direct_quads_;
  GLuint framebuffer_ = 0;
  Matrix4x4 view_projection_;
};

Scene* g_scene = nullptr;

/// The share of pixels that are not the clear colour (opaque black).
double painted_share(const std::vector<std::uint8_t>& pixels) {
  if (pixels.empty()) return 0.0;
  std::size_t painted = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0) ++painted;
  }
  return static_cast<double>(painted) / static_cast<double>(pixels.size() / 4);
}

/// The share of pixels whose channels differ by more than `tolerance` between two read-backs.
double differing_share(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(int{a[i + c]} - int{b[i + c]}) > tolerance) {
        ++differing;
        break;
      }
    }
  }
  return static_cast<double>(differing) / static_cast<double>(a.size() / 4);
}

void BM_FrameDirectGlPerQuad(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    g_scene->start_frame();
    state.ResumeTiming();
    g_scene->draw_direct();
  }
  state.counters["draws_per_frame"] = static_cast<double>(kQuads + kTexts);
}

void BM_FrameBatchedQuadsAndTextTextures(benchmark::State& state) {
  double vxk_total = 0.0;
  double direct_total = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    g_scene->start_frame();
    auto start = std::chrono::steady_clock::now();
    g_scene->draw_direct();
    direct_total += seconds_since(start);
    g_scene->start_frame();
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    if (!g_scene->draw_vxk()) {
      state.SkipWithError("the frame failed to draw");
      break;
    }
    vxk_total += seconds_since(start);
  }
  state.counters["direct_ms_per_frame"] = benchmark::Counter(direct_total * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["ratio_to_direct"] = direct_total > 0.0 ? vxk_total / direct_total : 0.0;
  state.counters["share_of_60Hz_frame"] =
      benchmark::Counter(vxk_total / (1.0 / 60.0), benchmark::Counter::kAvgIterations);
}

/// Frame pacing: the frame-latency wait (capped at 1 s) and the present latency stay well under a second, and
/// a paced frame takes about one display refresh (the limiter's 60 Hz under Xvfb).
void BM_FramePacing(benchmark::State& state) {
  double longest_wait = 0.0;
  double longest_latency = 0.0;
  for (auto _ : state) {
    const auto [wait, latency] = g_scene->paced_frame();
    longest_wait = std::max(longest_wait, wait);
    longest_latency = std::max(longest_latency, latency);
  }
  state.counters["longest_wait_ms"] = longest_wait * 1000.0;
  state.counters["longest_present_latency_ms"] = longest_latency * 1000.0;
}

BENCHMARK(BM_FrameDirectGlPerQuad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameBatchedQuadsAndTextTextures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramePacing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vxk::log::set_level(vxk::log::Level::off);
  benchmark::Initialize(&argc, argv);
  // The heap as the program's entry sets it: the frames' memory is kept for the next frame.
  vxk::core::keep_freed_memory_for_reuse();
  Scene scene;
  if (!scene.create()) {
    std::fprintf(stderr, "bench_vxk_frame needs a display with GL 3.3 (run it under xvfb-run -a)\n");
    return 1;
  }
  // The baseline only means something if it draws what the quad drawing draws.
  scene.start_frame();
  if (!scene.draw_vxk()) return 1;
  const auto batched = scene.read_back();
  scene.start_frame();
  scene.draw_direct();
  const auto direct = scene.read_back();
  const double painted = painted_share(batched);
  const double share = differing_share(batched, direct, 2);
  std::fprintf(stderr, "baseline check: the frame paints %.1f %% of the screen, %.4f %% of pixels differ\n",
               painted * 100.0, share * 100.0);
  if (painted < 0.1 || share > 0.01) {
    std::fprintf(stderr, "the direct GL baseline does not draw the same frame\n");
    return 1;
  }
  g_scene = &scene;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_scene = nullptr;
  return 0;
}
