/*
 * Packs small textures into a grid of equal slots in one render target. `place` finds a texture's
 * slot by address or takes the one `free_slot` picks, draws the texture into it, and returns the
 * texel rectangle to use as a source in batches of `texture()`. Both compare slots with the frame
 * counter, so until `next_frame` runs, a slot placed this frame stays taken while its texture
 * lives.
 */
#include "graphics/texture_atlas.hpp"

#include "graphics/default_texture2d_resources.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/render_target_texture2d.hpp"

namespace vxk::graphics {

Result<TextureAtlas> TextureAtlas::create(const RwLockEx<GraphicsSystem>& graphics, std::uint32_t slot_width,
                                          std::uint32_t slot_height, std::uint32_t columns, std::uint32_t rows) {
  // A slot must exceed both gutters: with a gutter of 4, a side of 8 is refused and 9 leaves one
  // texel.
  if (slot_width <= 2 * kGutter || slot_height <= 2 * kGutter || columns == 0 || rows == 0) {
    return fail(hresult::E_INVALIDARG, "TextureAtlas: slots too small");
  }
  auto target = RenderTargetTexture2D::create(graphics, slot_width * columns, slot_height * rows);
  if (!target) return Unexpected(std::move(target).error());
  TextureAtlas atlas;
  atlas.camera_ = math::Camera((*target)->size.width, (*target)->size.height, kDefaultFieldOfView);
  atlas.target_ = std::move(*target);
  atlas.slot_width_ = slot_width;
  atlas.slot_height_ = slot_height;
  atlas.columns_ = columns;
  atlas.slots_.resize(static_cast<std::size_t>(columns) * rows);
  return atlas;
}

Texture2D& TextureAtlas::texture() noexcept { return target_->texture; }

std::optional<std::size_t> TextureAtlas::free_slot() const {
  std::optional<std::size_t> oldest;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.key || s.alive.expired()) return i;
    // Its rectangle may already be in a batch being gathered this frame, so overwriting it would
    // change that batch's picture.
    if (s.last_used == frame_) continue;
    // Least recently used wins, the lower index on a tie: in frame 5, last uses 5, 3, 4 give index
    // 1.
    if (!oldest || s.last_used < slots_[*oldest].last_used) oldest = i;
  }
  return oldest;
}

std::optional<RectF> TextureAtlas::place(const Texture2D& texture, const RwLockEx<GraphicsSystem>& graphics) {
  if (!texture.view || !texture.texture) return std::nullopt;
  const GpuTexture* key = texture.texture.get();
  for (Slot& s : slots_) {
    if (s.key == key && !s.alive.expired()) {
      s.last_used = frame_;
      return s.source;
    }
  }
  const TextureDesc& desc = texture.texture->desc();
  if (desc.width + 2 * kGutter > slot_width_ || desc.height + 2 * kGutter > slot_height_) return std::nullopt;
  const auto index = free_slot();
  if (!index) return std::nullopt;

  // The texels as they are (nearest sample, no blend) with the gutter's texels from the transparent border,
  // over whatever the slot held before.
  const auto resources = graphics.read()->default_texture2d_resources();
  if (!resources) return std::nullopt;
  // The state changes below go to a clone, leaving the caller's texture as it was.
  Texture2D copy = texture.clone();
  copy.transform = Transform{};
  copy.opacity = 1.0f;
  copy.blend_mode = BlendMode::Normal;
  copy.sampler_state = resources->point_sampler_state;
  copy.blend_state = resources->opaque_blend_state;
  const auto w = static_cast<float>(desc.width);
  const auto h = static_cast<float>(desc.height);
  const auto g = static_cast<float>(kGutter);
  // With 4 columns of 64 × 32 slots, index 6 is column 2, row 1: left 132, top 36.
  const float left = static_cast<float>((*index % columns_) * slot_width_) + g;
  const float top = static_cast<float>((*index / columns_) * slot_height_) + g;
  Slot& s = slots_[*index];
  // Until the copy is through, the slot holds no texture's texels.
  s.key = nullptr;
  s.alive.reset();
  const SizeF atlas = target_->size;
  // Turns the top-left, y-down slot position into an offset from the atlas centre with y up. The
  // source overhangs the texture by the gutter on each side, so the quad also overwrites the
  // gutter.
  const TextureDrawParam quad{
      Matrix4x4::translation(left + w * 0.5f - atlas.width * 0.5f, atlas.height * 0.5f - (top + h * 0.5f), 0.0f), 1.0f,
      RectF{-g, -g, w + g, h + g}};
  if (!copy.draw_batch(std::span(&quad, 1), graphics, target_.get(), &camera_)) return std::nullopt;
  ++copies_;
  // Recorded only after a successful draw; a failed one leaves the slot free for the next call.
  s.key = key;
  s.alive = texture.texture;
  s.last_used = frame_;
  s.source = RectF{left, top, left + w, top + h};
  return s.source;
}

}  // namespace vxk::graphics
