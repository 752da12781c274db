#pragma once
// TextSheet: many small text textures drawn as one batch. Each text's pixels are copied once, on the GPU,
// into a slot of one large sheet texture (again only when the text's texture is replaced), and a frame's
// texts go out as quads over the sheet in the order they were added. Each slot keeps a ring of transparent
// texels around its text, which is what the shared sampler's transparent border gives a text drawn alone,
// so a filtered edge takes in nothing of a neighbour.
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/texture2d.hpp>

namespace vxk::graphics {

/// Where texts sit in a sheet: rows of slots (shelves) filled left to right. Slots are found by the object
/// they were given for, held weakly: one that has gone (a text's texture replaced by a new one) finds nothing.
class SheetSlots {
 public:
  /// A sheet of `width` × `height` texels, `pad` texels of ring around each slot's text.
  SheetSlots(std::uint32_t width, std::uint32_t height, std::uint32_t pad);

  struct Placed {
    /// The text's own texels (the ring excluded).
    RectI text;
    /// The whole cell the slot owns (the ring included): what must be cleared before the text is copied.
    RectI cell;
    /// True when the slot was just made: its text must be copied in.
    bool fresh = false;
  };

  /// The slot of `key` for a text of `width` × `height`, made when it has none (or one of another size);
  /// none when the sheet has no room left. The slot counts as used until the next `release_unused`.
  std::optional<Placed> place(const std::shared_ptr<const void>& key, std::uint32_t width, std::uint32_t height);
  /// Frees every slot not placed since the last call (the rows that left the screen).
  void release_unused();
  /// Frees every slot.
  void clear();
  /// The number of slots held.
  std::size_t size() const;

 private:
  struct Slot {
    std::weak_ptr<const void> key;
    const void* raw = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Start of the cell along its shelf and its width there.
    std::uint32_t x = 0;
    std::uint32_t cell_width = 0;
    bool free = true;
    bool used = false;
  };
  struct Shelf {
    std::uint32_t top = 0;
    std::uint32_t height = 0;
    std::uint32_t filled = 0;
    std::vector<Slot> slots;
  };
  Placed placed_of(const Shelf& shelf, const Slot& slot) const;

  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t pad_;
  std::vector<Shelf> shelves_;
};

class TextSheet {
 public:
  TextSheet() = default;
  // The sheet's copy step refers back to this object.
  TextSheet(const TextSheet&) = delete;
  TextSheet& operator=(const TextSheet&) = delete;

  /// The sheet's largest side: a screenful of titles and subtitles, several times over.
  static constexpr std::uint32_t kSide = 2048;
  /// The side a sheet starts with: a few labels fit, and a sheet that runs full grows (doubling up to `kSide`)
  /// and starts over, so that a panel of a few texts does not hold a screen's worth of texels.
  static constexpr std::uint32_t kFirstSide = 512;
  /// False: every text drawn alone, as its own draw would (what tests compare the batch with).
  bool batched = true;

  /// Adds a text's whole texture, placed by `world` (as `transform` would place it drawn alone), at
  /// `texture`'s own opacity. A texture without pixels adds nothing.
  void add(const Texture2D& texture, const Matrix4x4& world);
  /// Draws what was added since the last call, in that order: one batch over the sheet, and a text that
  /// finds no room even in a sheet started over drawn alone in its place. Copies new texts in first.
  Result<void> draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target = nullptr,
                    const Camera* camera = nullptr, std::source_location where = std::source_location::current());
  /// Lets go of the sheet and of every slot.
  void reset();

  /// What the last `draw` copied into the sheet (texts) and whether it started the sheet over.
  std::size_t last_copies() const noexcept { return last_copies_; }
  bool last_started_over() const noexcept { return last_started_over_; }
  /// The side of the sheet texture now (`kFirstSide` before the first draw).
  std::uint32_t side() const noexcept { return side_; }

 private:
  struct Entry {
    /// The text's texture, placed by `world`: drawn alone when it finds no slot.
    Texture2D texture;
    Matrix4x4 world;
    std::optional<SheetSlots::Placed> placed;
  };
  struct Copy {
    std::shared_ptr<GpuTexture> from;
    SheetSlots::Placed to;
  };
  /// Places every entry; false when one did not fit.
  bool place_all();
  /// Makes the sheet texture of the current side, with no slot taken; false when it cannot be made.
  bool make_sheet(const RwLockEx<GraphicsSystem>& graphics, std::source_location where);
  /// On the GL thread, before the batch: clears each new cell and copies its text in.
  Result<void> copy_pending();
  /// On the GL thread, before the batch: the quads of `batch_`'s texts, each cut to the texels that show as
  /// its own draw would cut it, their texture coordinates moved onto the sheet.
  void build_batch_vertices();

  std::optional<Texture2D> sheet_;
  std::uint32_t side_ = kFirstSide;
  SheetSlots slots_{kFirstSide, kFirstSide, 1};
  std::vector<Entry> entries_;
  std::vector<Copy> copies_;
  std::vector<TextureDrawParam> params_;
  /// The entries the next sheet batch draws, and how their quads are cut (as `Texture2D::draw` would).
  std::vector<std::size_t> batch_;
  bool clip_ = false;
  bool clip_pieces_ = false;
  std::vector<VS_INPUT> quad_;
  std::size_t last_copies_ = 0;
  bool last_started_over_ = false;
  /// None until the first draw asks the device whether it copies and clears textures.
  std::optional<bool> supported_;
};

}  // namespace vxk::graphics
