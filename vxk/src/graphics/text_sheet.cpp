#include "graphics/text_sheet.hpp"

#include <algorithm>
#include <array>

#include "core/log.hpp"
#include "graphics/default_texture2d_resources.hpp"
#include "graphics/gl_device.hpp"
#include "graphics/gpu_texture.hpp"
#include "graphics/graphics_system.hpp"
#include "graphics/render_target_texture2d.hpp"

namespace vxk::graphics {
namespace {

constexpr std::string_view kTarget = "vxk::graphics::text_sheet";

RectI rect_at(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + w),
          static_cast<std::int32_t>(y + h)};
}

/// The quad's extent in the batch's units (before the camera): quads whose extents do not meet share no pixel.
struct Extent {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool meets(const Extent& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

Extent extent_of(std::span<const VS_INPUT> quad) {
  Extent e{quad[0].Position[0], quad[0].Position[1], quad[0].Position[0], quad[0].Position[1]};
  for (const VS_INPUT& v : quad) {
    e.left = std::min(e.left, v.Position[0]);
    e.right = std::max(e.right, v.Position[0]);
    e.top = std::min(e.top, v.Position[1]);
    e.bottom = std::max(e.bottom, v.Position[1]);
  }
  return e;
}

}  // namespace

// ---- slots ----

SheetSlots::SheetSlots(std::uint32_t width, std::uint32_t height, std::uint32_t pad)
    : width_(width), height_(height), pad_(pad) {}

SheetSlots::Placed SheetSlots::placed_of(const Shelf& shelf, const Slot& slot) const {
  return {rect_at(slot.x + pad_, shelf.top + pad_, slot.width, slot.height),
          rect_at(slot.x, shelf.top, slot.cell_width, shelf.height), false};
}

std::optional<SheetSlots::Placed> SheetSlots::place(const std::shared_ptr<const void>& key, std::uint32_t width,
                                                    std::uint32_t height) {
  for (Shelf& shelf : shelves_) {
    for (Slot& slot : shelf.slots) {
      if (slot.free || slot.raw != key.get()) continue;
      // A slot whose object has gone was left by another one at the same address: its pixels are not this one's.
      if (!slot.key.expired() && slot.width == width && slot.height == height) {
        slot.used = true;
        return placed_of(shelf, slot);
      }
      slot.free = true;
      slot.key.reset();
      slot.raw = nullptr;
    }
  }
  const std::uint32_t cw = width + 2 * pad_;
  const std::uint32_t ch = height + 2 * pad_;
  if (cw > width_ || ch > height_) return std::nullopt;
  const auto take = [&](Shelf& shelf, Slot& slot) {
    slot.key = key;
    slot.raw = key.get();
    slot.width = width;
    slot.height = height;
    slot.free = false;
    slot.used = true;
    Placed p = placed_of(shelf, slot);
    p.fresh = true;
    return p;
  };
  // A shelf much taller than the text would waste its height: the text takes one at most a quarter taller.
  const auto fits_height = [&](const Shelf& shelf) { return shelf.height >= ch && shelf.height <= ch + ch / 4; };
  for (Shelf& shelf : shelves_) {
    if (!fits_height(shelf)) continue;
    for (Slot& slot : shelf.slots) {
      if (slot.free && slot.cell_width >= cw) return take(shelf, slot);
    }
  }
  for (Shelf& shelf : shelves_) {
    if (!fits_height(shelf) || shelf.filled + cw > width_) continue;
    shelf.slots.push_back({{}, nullptr, 0, 0, shelf.filled, cw, true, false});
    shelf.filled += cw;
    return take(shelf, shelf.slots.back());
  }
  const std::uint32_t top = shelves_.empty() ? 0 : shelves_.back().top + shelves_.back().height;
  if (top + ch > height_) return std::nullopt;
  shelves_.push_back({top, ch, cw, {}});
  shelves_.back().slots.push_back({{}, nullptr, 0, 0, 0, cw, true, false});
  return take(shelves_.back(), shelves_.back().slots.back());
}

void SheetSlots::release_unused() {
  for (Shelf& shelf : shelves_) {
    for (Slot& slot : shelf.slots) {
      if (!slot.used) {
        slot.free = true;
        slot.key.reset();
        slot.raw = nullptr;
      }
      slot.used = false;
    }
    // Free cells at a shelf's end go back to its open space, where a text of any width can take them.
    while (!shelf.slots.empty() && shelf.slots.back().free) {
      shelf.filled = shelf.slots.back().x;
      shelf.slots.pop_back();
    }
  }
  while (!shelves_.empty() && shelves_.back().slots.empty()) shelves_.pop_back();
}

void SheetSlots::clear() { shelves_.clear(); }

std::size_t SheetSlots::size() const {
  std::size_t n = 0;
  for (const Shelf& shelf : shelves_) {
    n += static_cast<std::size_t>(
        std::count_if(shelf.slots.begin(), shelf.slots.end(), [](const Slot& s) { return !s.free; }));
  }
  return n;
}

// ---- sheet ----

void TextSheet::add(const Texture2D& texture, const Matrix4x4& world) {
  if (!texture.view || !texture.texture) return;
  entries_.push_back({texture.clone(), world, std::nullopt});
  entries_.back().texture.transform.value = world;
}

void TextSheet::reset() {
  sheet_.reset();
  side_ = kFirstSide;
  slots_ = SheetSlots(side_, side_, 1);
  entries_.clear();
  copies_.clear();
}

bool TextSheet::place_all() {
  bool all = true;
  for (Entry& e : entries_) {
    if (e.placed) continue;
    const TextureDesc& d = e.texture.texture->desc();
    e.placed = slots_.place(e.texture.texture, d.width, d.height);
    if (!e.placed) {
      all = false;
    } else if (e.placed->fresh) {
      copies_.push_back({e.texture.texture, *e.placed});
    }
  }
  return all;
}

bool TextSheet::make_sheet(const RwLockEx<GraphicsSystem>& graphics, std::source_location where) {
  sheet_.reset();
  slots_ = SheetSlots(side_, side_, 1);
  TextureDesc desc = TextureDesc::default_desc();
  desc.width = side_;
  desc.height = side_;
  auto made = Texture2D::create(graphics, desc);
  if (!made) {
    report_draw_failure(made.error(), where);
    return false;
  }
  sheet_ = std::move(*made);
  sheet_->before_draw = [this]() -> Result<void> {
    if (auto r = copy_pending(); !r) return r;
    build_batch_vertices();
    return {};
  };
  return true;
}

Result<void> TextSheet::copy_pending() {
  if (copies_.empty() || !sheet_) return {};
  const auto forget = [&] {
    // Slots whose pixels never arrived must not count as filled.
    slots_.clear();
    copies_.clear();
  };
  GpuTexture& sheet = *sheet_->texture;
  if (!sheet.gl()->on_gl_thread()) {
    forget();
    return {};
  }
  const GLuint to = sheet.ensure();
  if (to == 0) {
    forget();
    return {};
  }
  constexpr std::array<std::uint8_t, 4> kTransparent{};
  for (const Copy& c : copies_) {
    const RectI& cell = c.to.cell;
    glClearTexSubImage(to, 0, cell.left, cell.top, 0, cell.right - cell.left, cell.bottom - cell.top, 1, GL_BGRA,
                       GL_UNSIGNED_BYTE, kTransparent.data());
    const GLuint from = c.from->ensure();
    if (from == 0) continue;
    const RectI& text = c.to.text;
    glCopyImageSubData(from, GL_TEXTURE_2D, 0, 0, 0, 0, to, GL_TEXTURE_2D, 0, text.left, text.top, 0,
                       text.right - text.left, text.bottom - text.top, 1);
  }
  last_copies_ += copies_.size();
  copies_.clear();
  // What the sheet holds is no longer known texel by texel: its quads are drawn whole.
  sheet.forget_contents();
  return {};
}

void TextSheet::build_batch_vertices() {
  std::vector<VS_INPUT>& out = sheet_->vertices;
  out.clear();
  const bool on_gl_thread = sheet_->texture->gl()->on_gl_thread();
  const float side = static_cast<float>(side_);
  for (std::size_t k = 0; k < batch_.size(); ++k) {
    Entry& e = entries_[batch_[k]];
    const float a = std::fmin(std::fmax(0.0f, e.texture.opacity), 1.0f);
    if (a == 0.0f) continue;
    const SizeF size = e.texture.size;
    quad_.clear();
    append_quad_vertices(quad_, e.world, RectF{0.0f, 0.0f, size.width, size.height}, size, a);
    GpuTexture& text = *e.texture.texture;
    if (clip_ && on_gl_thread && text.ensure() != 0) {
      // Room for this text's pieces that leaves six vertices for each text after it.
      const std::size_t later = (batch_.size() - k - 1) * 6;
      const std::size_t room = kVertexBufferVertices - std::min(kVertexBufferVertices, out.size() + later);
      clip_quads_to_content(quad_, text.content_bounds(), size,
                            clip_pieces_ ? std::span<const RectI>(text.content_pieces()) : std::span<const RectI>(),
                            room);
    }
    const auto left = static_cast<float>(e.placed->text.left);
    const auto top = static_cast<float>(e.placed->text.top);
    for (VS_INPUT& v : quad_) {
      v.Texcoord[0] = (left + v.Texcoord[0] * size.width) / side;
      v.Texcoord[1] = (top + v.Texcoord[1] * size.height) / side;
    }
    if (out.size() + quad_.size() > kVertexBufferVertices) break;
    out.insert(out.end(), quad_.begin(), quad_.end());
  }
}

Result<void> TextSheet::draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target,
                             const Camera* camera, std::source_location where) {
  last_copies_ = 0;
  last_started_over_ = false;
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  if (entries.empty()) return {};

  // Which texts the quad pipeline would sample with the nearest texel when drawn alone, and where the
  // camera puts them; read under the graphics system's lock, before any draw takes it again.
  std::vector<bool> point(entries.size(), false);
  std::vector<Extent> extents(entries.size());
  {
    auto gs = graphics.read();
    if (!supported_ && gs->gl()->on_gl_thread()) {
      supported_ =
          (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image")) && gs->gl()->can_clear_textures();
      if (!*supported_) log::info(kTarget, "テクスチャのコピーができないため、文字は一枚ずつ描画します。");
    }
    const auto& resources = gs->default_texture2d_resources();
    std::shared_ptr<RenderTargetTexture2D> back_buffer;
    const RenderTargetTexture2D* t = target;
    if (!t) {
      back_buffer = gs->back_buffer().lock();
      t = back_buffer.get();
    }
    std::vector<VS_INPUT> quad;
    clip_ = false;
    clip_pieces_ = false;
    if (resources && t && !t->viewports.empty()) {
      const Camera cam = camera ? *camera : *resources->default_camera->read();
      const Matrix4x4 wvp = cam.view_matrix() * cam.projection_matrix();
      // What the quad pipeline does for a text drawn alone with the shared states: its quad cut to the texels
      // that show, into pieces only where the camera keeps the quads' sides along the screen's axes.
      clip_ = !gs->gl()->has_anisotropic();
      clip_pieces_ =
          clip_ && wvp.at(0, 1) == 0.0f && wvp.at(1, 0) == 0.0f && wvp.at(0, 3) == 0.0f && wvp.at(1, 3) == 0.0f;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        quad.clear();
        append_quad_vertices(quad, entries[i].world,
                             RectF{0.0f, 0.0f, entries[i].texture.size.width, entries[i].texture.size.height},
                             entries[i].texture.size, 1.0f);
        point[i] = texels_on_pixels(quad, wvp, t->viewports.front(), entries[i].texture.size);
        extents[i] = extent_of(quad);
      }
    }
  }
  const auto draw_alone = [&](Entry& e) { return e.texture.draw(graphics, target, camera, where); };
  const auto draw_each_alone = [&] {
    Result<void> out;
    for (Entry& e : entries) {
      if (auto r = draw_alone(e); !r && out) out = std::move(r);
    }
    return out;
  };
  if (!batched || !supported_.value_or(false)) return draw_each_alone();
  if (!sheet_ && !make_sheet(graphics, where)) return draw_each_alone();

  entries_ = std::move(entries);
  copies_.clear();
  while (!place_all()) {
    // Full: start over with what this frame shows, on a larger sheet while it may grow; a text that still finds
    // no room is drawn alone.
    slots_.clear();
    copies_.clear();
    for (Entry& e : entries_) e.placed.reset();
    last_started_over_ = true;
    if (side_ >= kSide) {
      place_all();
      break;
    }
    side_ = std::min(kSide, side_ * 2);
    if (!make_sheet(graphics, where)) {
      entries = std::move(entries_);
      entries_.clear();
      return draw_each_alone();
    }
  }

  // Batches in drawing order. A text joins the last batch sampled as it would be alone, unless it meets a
  // text drawn after that batch: overlapping texts keep their order, apart ones need not.
  struct Batch {
    bool point = false;
    bool alone = false;
    std::vector<std::size_t> members;
  };
  std::vector<Batch> batches;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const bool alone = !entries_[i].placed;
    std::size_t join = batches.size();
    if (!alone) {
      for (std::size_t b = batches.size(); b-- > 0;) {
        if (!batches[b].alone && batches[b].point == point[i]) {
          join = b;
          break;
        }
        const bool meets = std::any_of(batches[b].members.begin(), batches[b].members.end(),
                                       [&](std::size_t m) { return extents[m].meets(extents[i]); });
        if (meets) break;
      }
    }
    if (join == batches.size()) batches.push_back({point[i], alone, {}});
    batches[join].members.push_back(i);
  }

  Result<void> out;
  sheet_->transform.value = Matrix4x4::identity();
  for (const Batch& batch : batches) {
    Result<void> r;
    if (batch.alone) {
      r = draw_alone(entries_[batch.members.front()]);
    } else {
      // The quads are built on the GL thread just before the draw (`build_batch_vertices`), once the texts'
      // contents are known there; the entries only size the vertex list.
      batch_ = batch.members;
      params_.assign(batch_.size(), TextureDrawParam{});
      r = sheet_->draw_batch(params_, graphics, target, camera, where);
      batch_.clear();
    }
    if (!r && out) out = std::move(r);
  }
  entries_.clear();
  slots_.release_unused();
  return out;
}

}  // namespace vxk::graphics
