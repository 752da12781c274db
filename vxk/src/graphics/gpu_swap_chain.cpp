#include "graphics/gpu_swap_chain.hpp"

#include <SDL.h>

#include <algorithm>

#include "core/aspect_fit.hpp"
#include "core/log.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::swap_chain";

}  // namespace

GpuSwapChain::GpuSwapChain(std::shared_ptr<GlDevice> gl, std::shared_ptr<GpuTexture> back_buffer,
                           std::uint32_t max_latency, float refresh_rate)
    : gl_(std::move(gl)),
      back_buffer_(std::move(back_buffer)),
      max_latency_(max_latency),
      period_(1.0 / static_cast<double>(refresh_rate)),
      start_(std::chrono::steady_clock::now()) {
  if (gl_->swap_interval() != 1) limiter_ = true;
}

GpuSwapChain::~GpuSwapChain() {
  for (const auto& f : frames_) gl_->release(GlDevice::Kind::Sync, reinterpret_cast<std::uintptr_t>(f.fence));
}

std::uint32_t GpuSwapChain::refresh_count_now() const {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed / period_) + 1);
}

void GpuSwapChain::retire_finished() {
  std::size_t done = 0;
  for (const auto& f : frames_) {
    const GLenum r = glClientWaitSync(f.fence, 0, 0);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) break;
    displayed_count_ = f.count;
    displayed_refresh_ = refresh_count_now();
    glDeleteSync(f.fence);
    ++done;
  }
  frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(done));
}

std::uint32_t GpuSwapChain::wait_for_frame_latency(std::chrono::milliseconds timeout) {
  if (!gl_->alive() || !gl_->on_gl_thread()) return kWaitFailed;
  retire_finished();
  if (frames_.size() < max_latency_) return kWaitObject0;
  const Frame& f = frames_[frames_.size() - max_latency_];
  const auto ns = static_cast<GLuint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
  const GLenum r = glClientWaitSync(f.fence, GL_SYNC_FLUSH_COMMANDS_BIT, ns);
  retire_finished();
  switch (r) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED: return kWaitObject0;
    case GL_TIMEOUT_EXPIRED: return kWaitTimeout;
    default: return kWaitFailed;
  }
}

std::optional<std::chrono::steady_clock::time_point> GpuSwapChain::next_present_deadline() {
  using clock = std::chrono::steady_clock;
  last_pacing_wait_ = {};
  if (!limiter_) return std::nullopt;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period_));
  const auto now = clock::now();
  if (next_deadline_ < now - period) next_deadline_ = now;  // fell behind: start afresh
  const auto deadline = next_deadline_;
  next_deadline_ += period;
  if (deadline <= now) return std::nullopt;
  return deadline;
}

void GpuSwapChain::present(GLuint back_buffer_fbo) {
  if (!gl_->alive() || !gl_->on_gl_thread()) return;
  gl_->collect_garbage();
  int dw = 0;
  int dh = 0;
  SDL_GL_GetDrawableSize(gl_->window(), &dw, &dh);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, dw, dh);
  if (back_buffer_fbo == 0) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    // The picture is scaled whole into the client area, keeping its shape; black bars fill the rest of a
    // window of another shape. The back buffer keeps its top row in row 0, the window its bottom.
    const auto w = static_cast<GLint>(back_buffer_->desc().width);
    const auto h = static_cast<GLint>(back_buffer_->desc().height);
    const auto shown = core::fit_aspect(dw, dh, w, h);
    if (shown.width != dw || shown.height != dh) {
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, back_buffer_fbo);
    // At the same size every window pixel is one back-buffer pixel: nearest sampling gives the same pixels
    // as linear at less cost.
    const GLenum filter = w == shown.width && h == shown.height ? GL_NEAREST : GL_LINEAR;
    glBlitFramebuffer(0, 0, w, h, shown.x, dh - shown.y, shown.x + shown.width, dh - shown.y - shown.height,
                      GL_COLOR_BUFFER_BIT, filter);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }

  using clock = std::chrono::steady_clock;
  gl_->swap_buffers();
  const auto now = clock::now();
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period_));
  if (!limiter_ && last_swap_.time_since_epoch().count() != 0) {
    // A display that does not hold swaps to its refresh makes frames far shorter than a period.
    const double interval = std::chrono::duration<double>(now - last_swap_).count();
    interval_average_ = measured_ == 0 ? interval : interval_average_ * 0.8 + interval * 0.2;
    if (++measured_ >= 10 && interval_average_ < period_ * 0.7) {
      limiter_ = true;
      next_deadline_ = now + period;
      log::info(kTarget, "垂直同期が効かないため、フレームレートを {:.0f} Hz に制限します。", 1.0 / period_);
    }
  }
  last_swap_ = now;
  last_frame_ = now;
  ++present_count_;
  gl_->count_present();
  frames_.push_back({present_count_, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
  // Frames far beyond the latency window are only kept for statistics; a stalled GPU must not grow this.
  while (frames_.size() > max_latency_ + 16) {
    glDeleteSync(frames_.front().fence);
    frames_.erase(frames_.begin());
  }
}

std::chrono::steady_clock::time_point GpuSwapChain::take_rest_deadline() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period_));
  const auto now = clock::now();
  last_frame_ = last_frame_ + period < now - period ? now : std::max(now, last_frame_ + period);
  // A limited present counts from its deadlines: the next present after rests keeps the same pace.
  if (limiter_) next_deadline_ = last_frame_ + period;
  return last_frame_;
}

Result<FrameStatistics> GpuSwapChain::frame_statistics() {
  if (!gl_->alive() || !gl_->on_gl_thread()) {
    return fail(hresult::E_UNEXPECTED, "GL コンテキストのないスレッドからは読み出せません。");
  }
  retire_finished();
  return FrameStatistics{displayed_count_, displayed_count_ == 0 ? 0u : displayed_refresh_, refresh_count_now()};
}

}  // namespace vxk::graphics
