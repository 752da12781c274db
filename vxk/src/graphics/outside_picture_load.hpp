#pragma once
// A picture file named from outside the program (a chart's wallpaper, the player's icon) read and decoded on a
// thread of its own: a slow disk, a mount that no longer answers or a large picture never holds up a frame or a
// lock. The texture is made where the picture is taken, which only uploads it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class GraphicsSystem;

class OutsidePictureLoad {
 public:
  /// Nothing being loaded.
  OutsidePictureLoad() = default;
  /// Starts reading and decoding `path` with `Texture2D::from_file`'s rules (a regular file within the picture
  /// cap of `outside_file.hpp`, a picture within `kMaxOutsidePictureSide` and `kMaxOutsidePicturePixels`).
  static OutsidePictureLoad start(std::filesystem::path path);
  /// The same for the path `locate` finds on the loading thread (finding it may list folders).
  static OutsidePictureLoad start(std::function<std::filesystem::path()> locate);

  /// Whether a load was started and its picture not taken yet.
  bool pending() const noexcept { return slot_ != nullptr; }
  /// The texture once the picture is decoded, or the error when it was refused or did not decode (logged);
  /// none while it is read. Never waits; after an answer the load is no longer pending.
  std::optional<Result<Texture2D>> take(const RwLockEx<GraphicsSystem>& graphics);

  struct Slot;

 private:
  std::shared_ptr<Slot> slot_;
};

}  // namespace vxk::graphics
