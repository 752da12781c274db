#pragma once
// TextureAtlas: small textures copied once into the slots of one render target, so that a screen's worth of
// them (a list's row texts) goes out as one batch instead of one draw call each. A texture is known by its
// GPU texture: a text laid out again is a new texture and takes a new slot; a slot not used in the current
// frame may be handed to another texture.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vxk/core/error.hpp>
#include <vxk/graphics/device.hpp>
#include <vxk/graphics/texture2d.hpp>
#include <vxk/math/camera.hpp>
#include <vxk/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class GraphicsSystem;
class GpuTexture;
class RenderTargetTexture2D;

class TextureAtlas {
 public:
  /// Transparent texels kept around each copy: the linear (or two-sample anisotropic) filter over a shrunk
  /// quad reaches no further, so a batch from the atlas samples what the texture's own border would give.
  static constexpr std::uint32_t kGutter = 4;

  /// An atlas of `columns` × `rows` slots of `slot_width` × `slot_height` texels (gutter included).
  static Result<TextureAtlas> create(const RwLockEx<GraphicsSystem>& graphics, std::uint32_t slot_width,
                                     std::uint32_t slot_height, std::uint32_t columns, std::uint32_t rows);

  /// Starts a frame: slots not placed since may go to other textures.
  void next_frame() noexcept { ++frame_; }

  /// The texels of `texture` in the atlas, copied there first (one draw into the atlas) when it is not there
  /// yet. None when it does not fit a slot, has no view, when every slot is in use this frame or the copy
  /// failed: the caller then draws the texture on its own.
  std::optional<RectF> place(const Texture2D& texture, const RwLockEx<GraphicsSystem>& graphics);

  /// What batches from the atlas draw (sources from `place`).
  Texture2D& texture() noexcept;
  /// The render target the copies go into.
  const RenderTargetTexture2D& target() const noexcept { return *target_; }
  /// The number of copies made so far.
  std::uint64_t copies() const noexcept { return copies_; }

 private:
  struct Slot {
    /// Compared by address; `alive` tells whether that texture still exists (an address may be reused).
    const GpuTexture* key = nullptr;
    std::weak_ptr<GpuTexture> alive;
    std::uint64_t last_used = 0;
    RectF source;
  };
  TextureAtlas() = default;
  std::optional<std::size_t> free_slot() const;

  std::shared_ptr<RenderTargetTexture2D> target_;
  math::Camera camera_;
  std::uint32_t slot_width_ = 0;
  std::uint32_t slot_height_ = 0;
  std::uint32_t columns_ = 0;
  std::vector<Slot> slots_;
  std::uint64_t frame_ = 1;
  std::uint64_t copies_ = 0;
};

}  // namespace vxk::graphics
