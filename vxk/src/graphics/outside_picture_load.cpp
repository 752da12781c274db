#include "graphics/outside_picture_load.hpp"

#include <span>
#include <utility>

#include "core/folder_variables.hpp"
#include "core/log.hpp"
#include "core/outside_file.hpp"
#include "core/thread.hpp"
#include "graphics/image_decode.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::graphics {
namespace {
constexpr std::string_view kTarget = "vxk::graphics::outside_picture_load";

Result<DecodedImage> read_and_decode(const std::filesystem::path& path) {
  auto bytes = read_outside_file_bytes(path, OutsideFileKind::Picture);
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto fits = check_outside_picture_size(*bytes); !fits) {
    log::warn(kTarget, "画像ファイルを読み込みません。{} [{}]", fits.error().message(),
              FolderVariables::mask(path.string()));
    return fail(std::move(fits.error()));
  }
  auto image = decode_image(*bytes);
  // Scanned here too, so that the frame that takes the picture only uploads it.
  if (image) image->contents = scan_contents(image->bgra.data(), image->width, image->height);
  return image;
}

}  // namespace

struct OutsidePictureLoad::Slot {
  MutexEx<std::optional<Result<DecodedImage>>> image;
};

OutsidePictureLoad OutsidePictureLoad::start(std::filesystem::path path) {
  return start([path = std::move(path)] { return path; });
}

OutsidePictureLoad OutsidePictureLoad::start(std::function<std::filesystem::path()> locate) {
  OutsidePictureLoad load;
  load.slot_ = std::make_shared<Slot>();
  auto thread = spawn_thread("picture_load", [slot = load.slot_, locate = std::move(locate)] {
    auto image = read_and_decode(locate());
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
  std::optional<Result<DecodedImage>> image = std::exchange(*slot_->image.lock(), std::nullopt);
  if (!image) return std::nullopt;
  slot_.reset();
  if (!*image) return fail(std::move(image->error()));
  return Texture2D::from_image(graphics, std::move(**image));
}

}  // namespace vxk::graphics
