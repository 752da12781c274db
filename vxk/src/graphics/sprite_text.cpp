/*
 * Cuts UTF-8 text into characters, looks each one up in the rectangle map and turns those found
 * into quads of one texture. Setting a different text measures it, and `layout` builds on that
 * cached width and height, so `spacing` must be set before the text. `draw` puts the placement on
 * the texture, while `append_placed` folds it into the quads for a later `draw_placed`.
 */
#include "graphics/sprite_text.hpp"

#include <algorithm>
#include <utility>

namespace vxk::graphics {

std::size_t utf8_char_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else if (lead >= 0xE0) {
    // Leads 0xF5 to 0xFF reach this branch too; they start no sequence, so they count as one byte.
    n = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    n = 2;
  }
  // A sequence cut off by the end gives 1, so a caller's loop still advances and never steps past
  // the text.
  if (n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

Result<SpriteText> SpriteText::create(const RwLockEx<GraphicsSystem>& graphics, std::span<const std::uint8_t> image,
                                      std::span<const std::uint8_t> map) {
  auto texture = Texture2D::from_file_bytes(graphics, image);
  if (!texture) return Unexpected(std::move(texture).error());
  auto rects = RectangleMap::from_bytes(map);
  // The map's own message is already in the log; callers see the code only.
  if (!rects) return fail(hresult::E_UNEXPECTED, "RectangleMap::from_bytes");
  return SpriteText(std::move(*texture), std::move(*rects));
}

SpriteText::SpriteText(Texture2D texture, RectangleMap map) : map_(std::move(map)), texture_(std::move(texture)) {}

void SpriteText::set_text(std::string&& text) {
  if (text == text_) return;
  text_ = std::move(text);
  measure();
}

void SpriteText::set_text(std::string_view text) {
  if (text == text_) return;
  text_.assign(text);
  measure();
}

void SpriteText::measure() {
  width_ = 0.0f;
  height_ = 0.0f;
  for_each_utf8_char(text_, [&](std::string_view ch) {
    if (const RectF* r = map_.find(ch)) {
      width_ += (r->right - r->left) + spacing;
      height_ = std::max(height_, r->bottom - r->top);
    }
  });
}

std::vector<TextureDrawParam> SpriteText::layout() const {
  std::vector<TextureDrawParam> params;
  params.reserve(text_.size());
  float pen = -width_ * 0.5f;
  for_each_utf8_char(text_, [&](std::string_view ch) {
    const RectF* r = map_.find(ch);
    if (!r) return;
    const float w = r->right - r->left;
    const float h = r->bottom - r->top;
    params.push_back(TextureDrawParam{
        .world = Matrix4x4::translation(pen + w * 0.5f, height_ * 0.5f - h * 0.5f, 0.0f),
        .opacity = opacity,
        .source = *r,
    });
    // Must advance exactly as `measure` does: widths 10 and 20 with spacing 2 measure 34, so the
    // pen starts at -17 and the centres fall at -12 and 5.
    pen += w + spacing;
  });
  return params;
}

void SpriteText::append_placed(std::vector<TextureDrawParam>& out) const {
  const Matrix4x4 placement = transform.matrix();
  for (TextureDrawParam& quad : layout()) {
    quad.world = *quad.world * placement;
    out.push_back(quad);
  }
}

Result<void> SpriteText::draw_placed(std::span<const TextureDrawParam> quads, const RwLockEx<GraphicsSystem>& graphics,
                                     const RenderTargetTexture2D* target, const Camera* camera,
                                     std::source_location where) {
  if (quads.empty()) return {};
  // The quads already carry their placement; a matrix left by `draw` would move them a second
  // time.
  texture_.transform.value = Matrix4x4::identity();
  return texture_.draw_batch(quads, graphics, target, camera, where);
}

Result<void> SpriteText::draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target,
                              const Camera* camera, std::source_location where) {
  if (text_.empty()) return {};
  const auto params = layout();
  texture_.transform.value = transform.matrix();
  return texture_.draw_batch(params, graphics, target, camera, where);
}

}  // namespace vxk::graphics
