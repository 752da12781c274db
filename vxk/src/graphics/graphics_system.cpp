/*
 * Sets up what a window needs for drawing and drives its frames. create builds the GL device,
 * blend states, swap chain, default resources and canvas in that order, since later steps use
 * earlier ones. A frame starts with reset_draw_context and finishes with present, which may sleep
 * for the frame limiter; rest passes a frame without presenting. Drawing state and presents are
 * handled under the device's multithread lock. The static overloads drop the system's read guard
 * before they wait for the GPU or sleep.
 */
#include "graphics/graphics_system.hpp"

#include <SDL.h>

#include <cmath>
#include <thread>

#include "core/log.hpp"
#include "core/mod.hpp"
#include "core/thread.hpp"
#include "core/window_private.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gl_state.hpp"
#include "graphics/gpu_render_target.hpp"
#include "graphics/gpu_swap_chain.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::graphics_system";
/// A frame that the GPU has not finished within this is given up on; the frame loop goes on.
constexpr std::chrono::milliseconds kFrameLatencyWaitLimit{1000};

Unexpected step_failed(std::string_view message, const Error& cause) {
  return fail(cause.context(std::string(message)));
}

}  // namespace

// Tells how long a present took to finish, counted in refreshes. Each call stores, under the
// newest present, one less than the reported refresh count, then looks up the present reported as
// finished. At 60 Hz, last present 5 with refresh count 100 stores 99 under 5; when present 5 is
// reported at count 102, the result is 102 - 99 = 3 refreshes, or 0.05 s. A present with no entry,
// or a frequency of 0, gives a default Duration.
Duration PresentLatencyMap::measure(std::uint32_t last_present_count, const FrameStatistics& stats,
                                    std::uint32_t frequency) {
  // The count is 0 until a first frame has finished, and subtracting 1 from it would wrap round.
  if (stats.present_refresh_count == 0) return {};
  // try_emplace keeps the first value, so measuring again before the next present does not move
  // the starting point.
  counts_.try_emplace(last_present_count, stats.present_refresh_count - 1);
  Duration latency;
  if (auto it = counts_.find(stats.present_count); it != counts_.end() && frequency != 0) {
    const std::uint32_t refreshes = stats.present_refresh_count - it->second;
    static_cast<void>(Duration::try_from_secs_f64(static_cast<double>(refreshes) / frequency, latency));
  }
  // Entries up to the finished present cannot be asked for by later ones; dropping them keeps the
  // map short.
  std::erase_if(counts_, [&](const auto& kv) { return kv.first <= stats.present_count; });
  return latency;
}

// Handing o to the base moves just its TextureDevice part, so the members read from o after that
// are still intact.
GraphicsSystem::GraphicsSystem(GraphicsSystem&& o) noexcept
    : TextureDevice(std::move(o)),
      hwnd_(std::move(o.hwnd_)),
      design_size_(std::move(o.design_size_)),
      display_settings_(std::move(o.display_settings_)),
      present_refresh_counts_(std::move(o.present_refresh_counts_)),
      swap_chain_(std::move(o.swap_chain_)),
      factory2d_(std::move(o.factory2d_)),
      canvas_(std::move(o.canvas_)),
      alpha_blend_state_(std::move(o.alpha_blend_state_)),
      additive_blend_state_(std::move(o.additive_blend_state_)),
      refresh_rate_(o.refresh_rate_) {}

GraphicsSystem::~GraphicsSystem() = default;

Result<GraphicsSystem> GraphicsSystem::create(core::WindowHandle window, float design_width, float design_height,
                                              bool use_waitable_swapchain, std::uint32_t maximum_frame_latency) {
  GraphicsSystem gs;
  gs.hwnd_ = std::make_shared<RwLockEx<core::WindowHandle>>(window);
  gs.design_size_ = std::make_shared<RwLockEx<SizeF>>(SizeF{design_width, design_height});
  gs.back_buffer_index_ = std::make_unique<std::atomic<std::size_t>>(0);

  // The display mode (only its frequency is used).
  SDL_Window* w = core::sdl_window(window);
  {
    SDL_DisplayMode mode{};
    // A null window, or a negative index from SDL, falls back to display 0.
    const int display = w ? std::max(0, SDL_GetWindowDisplayIndex(w)) : 0;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
      return fail(hresult::E_FAIL, fmt::format("SDL_GetCurrentDisplayMode に失敗しました。{}", SDL_GetError()));
    }
    // SDL reports a refresh rate of 0 when it is unspecified; that 0 is kept here and handled by
    // the readers.
    gs.display_settings_ = std::make_shared<RwLockEx<DisplaySettings>>(DisplaySettings{
        static_cast<std::uint32_t>(std::max(0, mode.refresh_rate)), static_cast<std::uint32_t>(std::max(0, mode.w)),
        static_cast<std::uint32_t>(std::max(0, mode.h))});
  }

  // The device: a GL context current on this thread.
  if (!w) {
    return fail(hresult::E_HANDLE, "SDL_GL_CreateContext に失敗しました。ウィンドウハンドルが無効です。");
  }
  auto gl = GlDevice::create(w);
  if (!gl) return step_failed("SDL_GL_CreateContext に失敗しました。", gl.error());
  gs.gl_ = std::move(*gl);
  gs.device_ = std::make_shared<Device>(gs.gl_);
  gs.factory2d_ = std::make_shared<Factory2D>();

  // Straight-alpha blending for the frame's start; additive beside it.
  BlendDesc alpha{true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, Blend::One, Blend::Zero, BlendOp::Add, 0x0F};
  // Both states weight the source by its alpha. A source of 200 at alpha 0.5 over 100 gives 100 +
  // 50 = 150 with alpha blending and 100 + 100 = 200 with additive.
  BlendDesc additive = alpha;
  additive.dest_blend = Blend::One;
  auto alpha_state = gs.device_->create_blend_state(alpha);
  if (!alpha_state) return step_failed("CreateBlendState に失敗しました。", alpha_state.error());
  gs.alpha_blend_state_ = std::move(*alpha_state);
  auto additive_state = gs.device_->create_blend_state(additive);
  if (!additive_state) return step_failed("CreateBlendState に失敗しました。", additive_state.error());
  gs.additive_blend_state_ = std::move(*additive_state);

  SizeF size;
  {
    auto hwnd = gs.hwnd_->read();
    auto design = gs.design_size_->read();
    auto swap_chain = SwapChain::create(*gs.device_, *hwnd, design->width, design->height, maximum_frame_latency + 1,
                                        use_waitable_swapchain, maximum_frame_latency);
    if (!swap_chain) return step_failed("SwapChain::new に失敗しました。", swap_chain.error());
    gs.swap_chain_ = std::make_shared<SwapChain>(std::move(*swap_chain));
    // Taken from the back buffer as made, so the default resources match it even if it differs
    // from the design size.
    size = {static_cast<float>(gs.swap_chain_->back_buffer_desc.width),
            static_cast<float>(gs.swap_chain_->back_buffer_desc.height)};
  }

  auto resources = DefaultTexture2DResources::create(*gs.device_, size.width, size.height);
  if (!resources) return step_failed("DefaultTexture2DResources::new に失敗しました。", resources.error());
  gs.default_texture2d_resources_ = std::move(*resources);
  gs.present_refresh_counts_ = std::make_shared<RwLockEx<PresentLatencyMap>>();
  gs.refresh_rate_ = static_cast<float>(gs.display_settings_->read()->display_frequency);
  // Unlike display_settings_, this value is never 0, so it can be divided by.
  if (gs.refresh_rate_ <= 0.0f) gs.refresh_rate_ = 60.0f;
  gs.dpi_ = {96.0f, 96.0f};

  gs.canvas_ = std::make_shared<Canvas>();
  // The pipeline belongs to the default resources, which must therefore exist before the canvas is
  // attached.
  gs.canvas_->attach_pipeline(gs.default_texture2d_resources_->pipeline);

  auto back_buffer = RenderTargetTexture2D::from_borrowed(gs, gs.swap_chain_->swap_chain->back_buffer(), nullptr);
  if (!back_buffer) return step_failed("RenderTargetTexture2D::from_borrowed に失敗しました。", back_buffer.error());
  // The list holds one target, so the index that present_now advances stays at 0: (0 + 1) % 1.
  gs.back_buffer_render_targets_ = std::make_shared<RwLockEx<std::vector<std::shared_ptr<RenderTargetTexture2D>>>>(
      std::vector<std::shared_ptr<RenderTargetTexture2D>>{std::move(*back_buffer)});
  return gs;
}

Result<std::shared_ptr<RwLockEx<GraphicsSystem>>> GraphicsSystem::create_shared(core::WindowHandle window,
                                                                                float design_width, float design_height,
                                                                                bool use_waitable_swapchain,
                                                                                std::uint32_t maximum_frame_latency) {
  auto gs = create(window, design_width, design_height, use_waitable_swapchain, maximum_frame_latency);
  if (!gs) return fail(gs.error());
  return std::make_shared<RwLockEx<GraphicsSystem>>(std::move(*gs));
}

const TextureDevice& texture_device(const GraphicsSystem& graphics) { return graphics; }

// The read guard lasts until run returns, so run must not keep the reference it is given.
void detail::read_texture_device(const RwLockEx<GraphicsSystem>& graphics, void (*run)(void*, const TextureDevice&),
                                 void* op, std::source_location loc) {
  const auto system = graphics.read(loc);
  run(op, *system);
}

// A timeout or a failed wait comes back as a value such as kWaitTimeout, not as an error, so
// callers must look at the number.
Result<std::uint32_t> GraphicsSystem::wait_on(SwapChain& swap_chain) {
  sync::check_blocking_call("frame latency wait");
  return swap_chain.swap_chain->wait_for_frame_latency(kFrameLatencyWaitLimit);
}

Result<std::uint32_t> GraphicsSystem::wait_for_frame_latency() const {
  check_disposed();
  return wait_on(*swap_chain_);
}

// Copying the shared pointer keeps the swap chain alive through the wait after the guard is gone,
// even if dispose drops the system's own reference meanwhile.
Result<std::uint32_t> GraphicsSystem::wait_for_frame_latency(const RwLockEx<GraphicsSystem>& system) {
  std::shared_ptr<SwapChain> swap_chain;
  {
    const auto graphics = system.read();
    graphics->check_disposed();
    swap_chain = graphics->swap_chain_;
  }
  return wait_on(*swap_chain);
}

void GraphicsSystem::reset_draw_context() const {
  check_disposed();
  // Once a frame: at the information level it made most of a long session's log.
  log::Span span("描画コンテキストのリセット", log::Level::debug, kTarget);
  auto target = upgrade_weak_or_panic(back_buffer());
  with_multithread_lock([&](ImmediateContext& context) {
    // Clearing comes first, since it would wipe the target, blend and viewport state set below.
    context.clear_state();
    context.flush();
    // Off the GL thread the GL state is left alone, but the canvas is still reset after the lock.
    if (!context.gl().on_gl_thread()) return;
    target->render_target->bind();
    apply_depth_stencil(target->depth_stencil_state->desc());
    apply_blend(alpha_blend_state_->desc());
    if (!target->viewports.empty()) {
      const Viewport& vp = target->viewports.front();
      // No vertical flip is needed, because render targets keep their top row in row 0.
      glViewport(sat_cast<GLint>(vp.top_left_x), sat_cast<GLint>(vp.top_left_y), sat_cast<GLsizei>(vp.width),
                 sat_cast<GLsizei>(vp.height));
      glDepthRange(vp.min_depth, vp.max_depth);
    }
    if (!target->scissor_rects.empty()) {
      const RectI s = to_rect_i(target->scissor_rects.front());
      // GL refuses negative sizes, so an inverted rectangle such as left 50, right 40 becomes
      // width 0.
      glScissor(s.left, s.top, std::max(0, s.right - s.left), std::max(0, s.bottom - s.top));
    }
  });
  canvas_->set_transform(Matrix3x2F::identity());
  canvas_->set_primitive_blend(PrimitiveBlend::SourceOver);
  canvas_->set_target(target->bitmap);
  canvas_->set_antialias_mode(AntialiasMode::Aliased);
}

namespace {

/// Sleeps until the frame limiter's deadline, if any; how long it slept.
std::chrono::steady_clock::duration pace(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return {};
  const auto before = std::chrono::steady_clock::now();
  sleep_until(*deadline);
  // Measured rather than taken from the deadline, so oversleeping is counted too.
  return std::chrono::steady_clock::now() - before;
}

}  // namespace

// Each call moves the limiter's schedule on by a period when limiting is active, so it must be
// called once per present. Off the GL thread there is no deadline and the schedule stays put.
std::optional<std::chrono::steady_clock::time_point> GraphicsSystem::next_present_deadline() const {
  return with_multithread_lock([&](ImmediateContext& context) -> std::optional<std::chrono::steady_clock::time_point> {
    if (!context.gl().on_gl_thread()) return std::nullopt;
    return swap_chain_->swap_chain->next_present_deadline();
  });
}

void GraphicsSystem::present_now(std::chrono::steady_clock::duration slept) const {
  std::shared_ptr<RenderTargetTexture2D> target;
  {
    const auto list = back_buffer_render_targets_->read();
    // The shared pointer keeps the target alive once the list's guard is released, before the
    // device lock is taken.
    target = list->at(back_buffer_index_->load() % list->size());
    back_buffer_index_->store((back_buffer_index_->load() + 1) % list->size());
  }
  with_multithread_lock([&](ImmediateContext& context) {
    if (!context.gl().on_gl_thread()) return;
    // next_present_deadline set this wait to zero, so the real figure has to be noted after it.
    swap_chain_->swap_chain->note_pacing_wait(slept);
    // If the framebuffer cannot be made, ensure gives 0 and the window is presented black.
    swap_chain_->swap_chain->present(target->render_target->ensure());
  });
}

void GraphicsSystem::present() const {
  check_disposed();
  present_now(pace(next_present_deadline()));
}

void GraphicsSystem::present(const RwLockEx<GraphicsSystem>& system) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  {
    const auto graphics = system.read();
    graphics->check_disposed();
    deadline = graphics->next_present_deadline();
  }
  // No guard is held during the sleep, so a writer need not wait for the frame limiter.
  const auto slept = pace(deadline);
  system.read()->present_now(slept);
}

// Waits out one refresh period in place of a present. The deadline is stored as the latest frame,
// so rests in a row stay evenly spaced: at 50 Hz, a swap at 0 ms is followed by rests until 20 ms
// and 40 ms.
void GraphicsSystem::rest(const RwLockEx<GraphicsSystem>& system) {
  std::chrono::steady_clock::time_point deadline;
  {
    const auto graphics = system.read();
    graphics->check_disposed();
    deadline = graphics->with_multithread_lock(
        [&](ImmediateContext&) { return graphics->swap_chain_->swap_chain->take_rest_deadline(); });
  }
  sleep_until(deadline);
}

Duration GraphicsSystem::last_pacing_wait() const {
  check_disposed();
  const auto wait =
      with_multithread_lock([&](ImmediateContext&) { return swap_chain_->swap_chain->last_pacing_wait(); });
  Duration out;
  static_cast<void>(Duration::try_from_secs_f64(std::chrono::duration<double>(wait).count(), out));
  return out;
}

DeviceCounters GraphicsSystem::device_counters() const {
  check_disposed();
  return with_multithread_lock([&](ImmediateContext&) { return gl_->counters(); });
}

Result<Duration> GraphicsSystem::measure_present_latency() const {
  check_disposed();
  std::uint32_t last = 0;
  // Count and statistics are read under one hold of the lock, so no present can fall between them.
  auto stats = with_multithread_lock([&](ImmediateContext&) {
    last = swap_chain_->swap_chain->last_present_count();
    return swap_chain_->swap_chain->frame_statistics();
  });
  if (!stats) return fail(stats.error());
  const std::uint32_t frequency = display_settings_->read()->display_frequency;
  return present_refresh_counts_->write()->measure(last, *stats, frequency);
}

// Ends the system for good. On the GL thread, the objects holding GL names are dropped before the
// context that owns those names is destroyed; elsewhere the context is not destroyed here.
void GraphicsSystem::dispose() {
  check_disposed();
  // The device's work ends with this system: the context goes now, whatever textures still hold names.
  if (gl_ && gl_->on_gl_thread()) {
    // The lock ends with this block, ahead of gl_.reset(), because its mutex is reached through
    // gl_.
    const auto lock = lock_with_timeout(gl_->multithread());
    back_buffer_render_targets_->write()->clear();
    default_texture2d_resources_.reset();
    canvas_.reset();
    swap_chain_.reset();
    gl_->destroy_context();
  } else if (gl_) {
    log::warn(kTarget, "GL コンテキストのないスレッドで破棄します。GL の資源は解放されません。");
  }
  // Repeats the clearing for the path that skipped the GL block; after that block these resets do
  // nothing.
  back_buffer_render_targets_->write()->clear();
  default_texture2d_resources_.reset();
  swap_chain_.reset();
  additive_blend_state_.reset();
  alpha_blend_state_.reset();
  canvas_.reset();
  factory2d_.reset();
  device_.reset();
  gl_.reset();
  disposed_.store(true);
}

// The window, design size and display settings survive dispose, so their getters still answer; the
// canvas, factory and blend getters then return null pointers.
core::WindowHandle GraphicsSystem::window() const { return *hwnd_->read(); }
SizeF GraphicsSystem::design_size_value() const { return *design_size_->read(); }
const std::shared_ptr<Canvas>& GraphicsSystem::canvas() const { return canvas_; }
const std::shared_ptr<Factory2D>& GraphicsSystem::factory2d() const { return factory2d_; }
const std::shared_ptr<BlendState>& GraphicsSystem::alpha_blend_state() const { return alpha_blend_state_; }
const std::shared_ptr<BlendState>& GraphicsSystem::additive_blend_state() const { return additive_blend_state_; }
// The reference is good only while the system still holds the swap chain, so it must not be kept
// across dispose.
const SwapChain& GraphicsSystem::swap_chain() const {
  check_disposed();
  return *swap_chain_;
}
DisplaySettings GraphicsSystem::display_settings() const { return *display_settings_->read(); }

}  // namespace vxk::graphics
