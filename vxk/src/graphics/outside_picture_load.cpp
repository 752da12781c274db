#include "graphics/outside_picture_load.hpp"

#include <utility>

#include "core/thread.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::graphics {
struct OutsidePictureLoad::Slot {
  MutexEx<std::optional<Result<SharedPicture>>> image;
};

OutsidePictureLoad OutsidePictureLoad::start(std::filesystem::path path) {
  return start([path = std::move(path)] { return path; });
}

OutsidePictureLoad OutsidePictureLoad::start(std::function<std::filesystem::path()> locate) {
  OutsidePictureLoad load;
  load.slot_ = std::make_shared<Slot>();
  auto thread = spawn_thread("picture_load", [slot = load.slot_, locate = std::move(locate)] {
    lower_current_thread_for_bulk_work();
    // Decoded and scanned here, so that the frame that takes the picture only uploads it.
    auto image = read_picture_file(locate());
    *slot->image.lock() = std::move(image);
  });
  if (!thread) {
    *load.slot_->image.lock() = fail(std::move(thread.error()));
    return load;
  }
  // Not joined: a file on a mount that no longer answers may keep it for good. It holds only its own copy of
  // the path and where the picture goes, and nobody waits for it.
  thread->detach();
  return load;
}

std::optional<Result<Texture2D>> OutsidePictureLoad::take(const RwLockEx<GraphicsSystem>& graphics) {
  if (!slot_) return std::nullopt;
  std::optional<Result<SharedPicture>> image = std::exchange(*slot_->image.lock(), std::nullopt);
  if (!image) return std::nullopt;
  slot_.reset();
  if (!*image) return fail(std::move(image->error()));
  return Texture2D::from_image(graphics, std::move(**image));
}

}  // namespace vxk::graphics
