#include "graphics/video/frame_uploader.hpp"

#include <chrono>
#include <utility>

#include "core/log.hpp"
#include "core/mod.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_texture.hpp"

namespace vxk::graphics::video {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::video::frame_uploader";

/// How long an upload waits between looks at its cancel while no texture is free or a draw is unfinished.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

void release_fence(GlDevice& gl, GLsync fence) {
  if (fence) gl.release(GlDevice::Kind::Sync, reinterpret_cast<std::uintptr_t>(fence));
}

}  // namespace

FrameRing::FrameRing(std::shared_ptr<GlDevice> device) : gl(std::move(device)), slots(FrameUploader::kRingSize) {}

FrameRing::~FrameRing() {
  for (auto& slot : slots) {
    release_fence(*gl, slot.filled);
    release_fence(*gl, slot.drawn);
  }
}

// ---------------------------------------------------------------------------------------------------------

FrameTexture::FrameTexture(std::shared_ptr<FrameRing> ring, std::size_t slot, std::shared_ptr<GpuTexture> texture,
                           GLsync filled)
    : ring_(std::move(ring)), slot_(slot), texture_(std::move(texture)), filled_(filled) {}

FrameTexture::~FrameTexture() {
  auto guard = lock_with_timeout(ring_->mutex);
  auto& slot = ring_->slots[slot_];
  slot.free = true;
  slot.filled = filled_;
  slot.drawn = drawn_;
  ring_->freed.notify_all();
}

Result<bool> FrameTexture::filled() {
  if (!filled_) return true;
  switch (glClientWaitSync(filled_, 0, 0)) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED:
      glDeleteSync(filled_);
      filled_ = nullptr;
      return true;
    case GL_TIMEOUT_EXPIRED: return false;
    default: return fail(hresult::E_FAIL, fmt::format("glClientWaitSync: {}", take_gl_error()));
  }
}

void FrameTexture::retire() {
  if (drawn_) glDeleteSync(drawn_);
  drawn_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// ---------------------------------------------------------------------------------------------------------

FrameUploader::FrameUploader(std::shared_ptr<GlDevice> gl)
    : gl_(std::move(gl)), ring_(std::make_shared<FrameRing>(gl_)) {}

Result<std::shared_ptr<FrameUploader>> FrameUploader::create(const std::shared_ptr<GlDevice>& gl) {
  if (!gl->can_share_contexts()) return fail(hresult::E_NOTIMPL, "共有コンテキストを作れない描画環境です。");
  return std::shared_ptr<FrameUploader>(new FrameUploader(gl));
}

FrameUploader::~FrameUploader() { gl_->release_shared_context(context_); }

void FrameUploader::give_up(const Error& error) {
  if (!failed_.exchange(true)) {
    log::error(kTarget, "ムービーのフレームを描画スレッドで転送します。{}", error);
  }
}

void FrameUploader::wake() {
  auto guard = lock_with_timeout(ring_->mutex);
  ring_->freed.notify_all();
}

std::optional<std::size_t> FrameUploader::take_free_slot(const ManualResetEvent& cancel) {
  std::size_t index = 0;
  GLsync filled = nullptr;
  GLsync drawn = nullptr;
  for (;;) {
    if (cancel.is_set()) return std::nullopt;
    auto guard = lock_with_timeout(ring_->mutex);
    auto& slots = ring_->slots;
    std::size_t i = 0;
    while (i < slots.size() && !slots[i].free) ++i;
    if (i < slots.size()) {
      index = i;
      slots[i].free = false;
      filled = std::exchange(slots[i].filled, nullptr);
      drawn = std::exchange(slots[i].drawn, nullptr);
      break;
    }
    ring_->freed.wait_until(guard, std::chrono::steady_clock::now() + kCancelPoll);
  }
  // The fill must not overwrite texels that a draw of the frame thread still reads.
  bool passed = drawn == nullptr;
  while (!passed && !cancel.is_set()) {
    const GLenum waited = glClientWaitSync(drawn, 0, std::chrono::nanoseconds(kCancelPoll).count());
    if (waited == GL_WAIT_FAILED) {
      give_up(Error(hresult::E_FAIL, fmt::format("glClientWaitSync: {}", take_gl_error())));
      break;
    }
    passed = waited != GL_TIMEOUT_EXPIRED;
  }
  if (filled) glDeleteSync(filled);
  if (passed && drawn) glDeleteSync(drawn);
  if (!passed) {
    auto guard = lock_with_timeout(ring_->mutex);
    ring_->slots[index].free = true;
    ring_->slots[index].drawn = drawn;
    return std::nullopt;
  }
  return index;
}

std::shared_ptr<FrameTexture> FrameUploader::upload(const VideoImage& image, const ManualResetEvent& cancel) {
  if (failed_.load()) return nullptr;
  if (!context_) {
    // The context takes the renderer some milliseconds to make: the first frame goes ahead with its pixels,
    // and the frames decoded ahead of their time cover the wait.
    if (!first_passed_) {
      first_passed_ = true;
      return nullptr;
    }
    auto made = gl_->create_shared_context();
    if (!made) {
      give_up(made.error());
      return nullptr;
    }
    context_ = *made;
  }
  if (!current_.load()) {
    if (auto made = gl_->make_shared_context_current(context_); !made) {
      give_up(made.error());
      return nullptr;
    }
    current_.store(true);
  }
  const auto index = take_free_slot(cancel);
  if (!index) return nullptr;
  std::shared_ptr<GpuTexture> texture;
  {
    auto guard = lock_with_timeout(ring_->mutex);
    texture = ring_->slots[*index].texture;
  }
  if (!texture || texture->desc().width != image.width || texture->desc().height != image.height) {
    TextureDesc desc = TextureDesc::default_desc();
    desc.width = image.width;
    desc.height = image.height;
    texture = std::make_shared<GpuTexture>(gl_, desc);
  }
  {
    auto guard = lock_with_timeout(ring_->mutex);
    ring_->slots[*index].texture = texture;
  }
  GLsync fence = nullptr;
  if (texture->upload_shared(image.pixels.data(), image.stride, image.opaque)) {
    fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Flushed, so that the frame thread sees the fence pass without anything more from this context.
    glFlush();
    if (!fence) give_up(Error(hresult::E_FAIL, fmt::format("glFenceSync: {}", take_gl_error())));
  } else {
    give_up(Error(hresult::E_FAIL, fmt::format("glTexSubImage2D: {}", take_gl_error())));
  }
  if (!fence) {
    auto guard = lock_with_timeout(ring_->mutex);
    ring_->slots[*index].free = true;
    return nullptr;
  }
  return std::make_shared<FrameTexture>(ring_, *index, std::move(texture), fence);
}

void FrameUploader::leave_thread() {
  // A stopped playback keeps no more than the textures its frames still hold, as the player did before.
  std::vector<std::shared_ptr<GpuTexture>> unused;
  {
    auto guard = lock_with_timeout(ring_->mutex);
    for (auto& slot : ring_->slots) {
      if (slot.free && slot.texture) unused.push_back(std::move(slot.texture));
    }
  }
  unused.clear();
  if (!current_.exchange(false)) return;
  // Nothing of this context's may be left unsubmitted when another thread takes it up.
  glFlush();
  if (auto left = gl_->make_shared_context_current(nullptr); !left) {
    give_up(left.error());
    return;
  }
  // A context stays only while its thread decodes: a chart's many movies keep none once they have ended. The
  // textures belong to every context sharing the device's, and stay.
  gl_->release_shared_context(std::exchange(context_, nullptr));
  first_passed_ = false;
}

}  // namespace vxk::graphics::video
