#pragma once
// vxk-private: a GL texture with its description and what its texels are known to hold.
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/src/graphics/device_types.hpp>
#include <vxk/src/graphics/gl_device.hpp>
#include <vxk/src/graphics/pixel_contents.hpp>
#include <vxk/src/sync/mutex_ex.hpp>

namespace vxk::graphics {

/// A GL texture with its description. Pixels given off the GL thread wait here until the GL thread uploads.
class GpuTexture {
 public:
  GpuTexture(std::shared_ptr<GlDevice> gl, const TextureDesc& desc);
  ~GpuTexture();
  GpuTexture(const GpuTexture&) = delete;
  GpuTexture& operator=(const GpuTexture&) = delete;

  const TextureDesc& desc() const noexcept { return desc_; }
  const std::shared_ptr<GlDevice>& gl() const noexcept { return gl_; }

  /// Replaces the contents with tightly packed premultiplied BGRA rows, top row first. From any thread.
  void set_pixels(std::vector<std::uint8_t> bgra);
  /// The same with what the rows hold already found (`scan_contents` of them).
  void set_pixels(std::vector<std::uint8_t> bgra, PixelContents contents);
  /// The same with rows others share and nobody changes (a decoded picture the cache keeps): held, not copied,
  /// until the upload.
  /// `bgra` holds the texture's whole rows, packed.
  void set_pixels(std::shared_ptr<const std::uint8_t> bgra, PixelContents contents);
  /// On the GL thread, uploads rows of premultiplied BGRA (`stride` bytes apart, a multiple of 4) straight
  /// from the caller's memory, replacing any pixels still waiting; false (nothing done) elsewhere. `opaque`:
  /// every alpha is known to be 255, and the pixels are not scanned again.
  bool upload_now(const std::uint8_t* bgra, std::uint32_t stride, bool opaque = false);
  /// The same on a thread whose current context shares the device's objects, into a texture that the GL
  /// thread neither draws nor reads until it is handed over there through a lock (which orders what this
  /// sets before the GL thread's reads). Not counted as an upload of the GL thread. False when GL reports an
  /// error (logged by the caller) or the device is gone.
  bool upload_shared(const std::uint8_t* bgra, std::uint32_t stride, bool opaque);
  /// Whether every texel uploaded is known to have full alpha (never for a render target). GL thread, after
  /// `ensure`.
  bool opaque() const noexcept { return opaque_; }
  /// The smallest rectangle of texels holding every texel with a non-zero byte: outside it the texture is
  /// transparent black (empty when all of it is). The whole texture when unknown (a render target). GL
  /// thread, after `ensure`.
  const RectI& content_bounds() const noexcept { return bounds_; }
  /// Disjoint rectangles of texels outside which every texel lies more than a texel away from one with a
  /// non-zero byte: the parts of the picture a quad over it must cover (`find_content_pieces`).
  /// Empty when unknown (only the bounds are then known). GL thread, after `ensure`.
  const std::vector<RectI>& content_pieces() const noexcept { return pieces_; }
  /// The squares of texels that hold content (`find_content_cells`); unknown (none) where only the bounds
  /// are known. GL thread, after `ensure`.
  const ContentCells& content_cells() const noexcept { return cells_; }
  /// Drawing into the texture makes its contents unknown (GL thread).
  void forget_contents() noexcept {
    opaque_ = false;
    bounds_ = whole();
    pieces_.clear();
    cells_ = {};
  }
  /// The GL name with the latest pixels uploaded (GL thread only); 0 when the GL context is gone.
  GLuint ensure();

 private:
  std::shared_ptr<GlDevice> gl_;
  TextureDesc desc_;
  /// Makes the texture on first use and fills it (`bgra` null: transparent black), rows `row_pixels` apart.
  void upload(const std::uint8_t* bgra, std::uint32_t row_pixels);
  /// The same without counting it.
  void fill(const std::uint8_t* bgra, std::uint32_t row_pixels);
  /// Takes what is known of `bgra`'s texels as `upload_now` uploads them.
  void note_streamed(const std::uint8_t* bgra, std::uint32_t stride, bool opaque);

  RectI whole() const noexcept {
    return {0, 0, static_cast<std::int32_t>(desc_.width), static_cast<std::int32_t>(desc_.height)};
  }

  GLuint id_ = 0;
  bool opaque_ = false;
  RectI bounds_ = whole();
  std::vector<RectI> pieces_;
  ContentCells cells_;
  /// Pixels given off the GL thread, with what they hold, until the GL thread uploads them.
  struct Pending {
    std::optional<std::vector<std::uint8_t>> pixels;
    std::shared_ptr<const std::uint8_t> shared_pixels;
    PixelContents contents;
  };
  sync::MutexEx<Pending> pending_;
};

}  // namespace vxk::graphics
