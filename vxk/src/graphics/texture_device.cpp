/*
 * Gates use of the GL device behind a disposal check and a lock: with_multithread_lock calls
 * check_disposed, then enter_multithread, and holds the returned guard while its operation runs.
 * back_buffer makes the same check, but the two plain getters skip it and still answer after
 * disposal.
 */
#include "graphics/texture_device.hpp"

#include "core/mod.hpp"
#include "graphics/gl_device.hpp"

namespace vxk::graphics {

// An atomic cannot be moved, so the disposed flag is copied by value; the source keeps its flag
// but loses its pointers.
TextureDevice::TextureDevice(TextureDevice&& o) noexcept
    : gl_(std::move(o.gl_)),
      device_(std::move(o.device_)),
      default_texture2d_resources_(std::move(o.default_texture2d_resources_)),
      back_buffer_render_targets_(std::move(o.back_buffer_render_targets_)),
      back_buffer_index_(std::move(o.back_buffer_index_)),
      dpi_(o.dpi_),
      disposed_(o.disposed_.load()) {}

void TextureDevice::check_disposed(std::source_location loc) const {
  if (disposed_.load()) panic_disposed(loc);
}

std::unique_lock<sync::RecursiveTimedMutex> TextureDevice::enter_multithread(std::source_location loc) const {
  // A moved-from device has a null gl_ yet may pass check_disposed, so it is stopped here.
  if (!gl_) panic("バグ: ID2D1Multithread が None だぞ！", loc);
  return lock_with_timeout(gl_->multithread(), loc);
}

std::weak_ptr<RenderTargetTexture2D> TextureDevice::back_buffer() const {
  check_disposed();
  auto list = back_buffer_render_targets_->read();
  // The index may run past the list: 5 with 3 targets picks target 2. The list must not be empty,
  // since the remainder needs a nonzero size.
  return list->at(back_buffer_index_->load() % list->size());
}

const std::shared_ptr<Device>& TextureDevice::device() const { return device_; }
const std::shared_ptr<DefaultTexture2DResources>& TextureDevice::default_texture2d_resources() const {
  return default_texture2d_resources_;
}

}  // namespace vxk::graphics
