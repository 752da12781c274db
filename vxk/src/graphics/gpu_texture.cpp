#include "graphics/gpu_texture.hpp"

#include <array>
#include <utility>

namespace vxk::graphics {

GpuTexture::GpuTexture(std::shared_ptr<GlDevice> gl, const TextureDesc& desc) : gl_(std::move(gl)), desc_(desc) {}

GpuTexture::~GpuTexture() {
  if (id_ != 0) gl_->release(GlDevice::Kind::Texture, id_);
}

void GpuTexture::set_pixels(std::vector<std::uint8_t> bgra) {
  if (bgra.size() < std::size_t{desc_.width} * desc_.height * 4) {
    set_pixels(std::move(bgra), PixelContents{false, whole(), {}, {}});
    return;
  }
  PixelContents contents = scan_contents(bgra.data(), desc_.width, desc_.height);
  set_pixels(std::move(bgra), std::move(contents));
}

void GpuTexture::set_pixels(std::vector<std::uint8_t> bgra, PixelContents contents) {
  // Pixels still waiting that these replace are let go of after the guard.
  std::shared_ptr<const std::uint8_t> older;
  {
    const auto pending = pending_.lock();
    pending->pixels = std::move(bgra);
    older.swap(pending->shared_pixels);
    pending->contents = std::move(contents);
  }
  if (gl_->on_gl_thread()) static_cast<void>(ensure());
}

void GpuTexture::set_pixels(std::shared_ptr<const std::uint8_t> bgra, PixelContents contents) {
  std::optional<std::vector<std::uint8_t>> older;
  std::shared_ptr<const std::uint8_t> older_shared;
  {
    const auto pending = pending_.lock();
    older.swap(pending->pixels);
    older_shared = std::exchange(pending->shared_pixels, std::move(bgra));
    pending->contents = std::move(contents);
  }
  if (gl_->on_gl_thread()) static_cast<void>(ensure());
}

bool GpuTexture::upload_now(const std::uint8_t* bgra, std::uint32_t stride, bool opaque) {
  if (!gl_->alive() || !gl_->on_gl_thread() || stride % 4 != 0 || stride / 4 < desc_.width) return false;
  // Let go of after the guard.
  std::shared_ptr<const std::uint8_t> shared;
  {
    // Older pixels still waiting are replaced by these.
    const auto pending = pending_.lock();
    pending->pixels.reset();
    shared.swap(pending->shared_pixels);
  }
  upload(bgra, stride / 4);
  note_streamed(bgra, stride, opaque);
  return true;
}

bool GpuTexture::upload_shared(const std::uint8_t* bgra, std::uint32_t stride, bool opaque) {
  if (!gl_->alive() || gl_->on_gl_thread() || stride % 4 != 0 || stride / 4 < desc_.width) return false;
  fill(bgra, stride / 4);
  if (glGetError() != GL_NO_ERROR) return false;
  note_streamed(bgra, stride, opaque);
  return true;
}

void GpuTexture::note_streamed(const std::uint8_t* bgra, std::uint32_t stride, bool opaque) {
  const PixelScan scan = opaque ? PixelScan{true, whole()} : scan_pixels(bgra, desc_.width, desc_.height, stride);
  opaque_ = scan.opaque;
  bounds_ = scan.bounds;
  // Frames streamed this way change every frame: sorting each into pieces would cost more than it saves.
  pieces_.clear();
  cells_ = {};
}

void GpuTexture::upload(const std::uint8_t* bgra, std::uint32_t row_pixels) {
  fill(bgra, row_pixels);
  gl_->count_upload(std::size_t{desc_.width} * std::size_t{desc_.height} * 4);
}

void GpuTexture::fill(const std::uint8_t* bgra, std::uint32_t row_pixels) {
  const auto w = static_cast<GLsizei>(desc_.width);
  const auto h = static_cast<GLsizei>(desc_.height);
  const bool made = id_ == 0;
  if (made) {
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  } else {
    glBindTexture(GL_TEXTURE_2D, id_);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pixels == desc_.width ? 0 : row_pixels));
  std::vector<std::uint8_t> zero;
  // A new texture starts transparent black: cleared in place where the driver can, which spares the
  // software renderer a screen of zeros to allocate, convert and copy for every new render target.
  const bool clear = !bgra && made && gl_->can_clear_textures();
  if (!bgra && !clear) {
    zero.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    bgra = zero.data();
  }
  if (made) {
    // For pictures the unsized format lets the driver store texels in the order they come (BGRA): the
    // software renderer then copies each upload as it is instead of swizzling every texel, ten times faster
    // for a movie frame. Targets keep the sized format they are drawn into correctly with.
    const GLint format = (desc_.bind_flags & bind_flag::kRenderTarget) != 0 ? GL_RGBA8 : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    if (clear) {
      constexpr std::array<std::uint8_t, 4> kTransparent{};
      glClearTexImage(id_, 0, GL_BGRA, GL_UNSIGNED_BYTE, kTransparent.data());
    }
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GLuint GpuTexture::ensure() {
  if (!gl_->alive()) return 0;
  std::optional<std::vector<std::uint8_t>> pixels;
  std::shared_ptr<const std::uint8_t> shared;
  PixelContents contents;
  {
    const auto pending = pending_.lock();
    pixels.swap(pending->pixels);
    shared.swap(pending->shared_pixels);
    std::swap(contents, pending->contents);
  }
  if (pixels || shared) {
    upload(pixels ? pixels->data() : shared.get(), desc_.width);
    opaque_ = contents.opaque;
    bounds_ = contents.bounds;
    pieces_ = std::move(contents.pieces);
    cells_ = std::move(contents.cells);
  } else if (id_ == 0) {
    upload(nullptr, desc_.width);
    opaque_ = false;
    bounds_ = {};
    pieces_.clear();
    cells_ = {};
  }
  return id_;
}

}  // namespace vxk::graphics
