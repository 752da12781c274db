/*
 * Builds text textures in one font through a shared helper, with the two public functions
 * differing only in the size they pass.
 */
#include "song_and_score/background_update.hpp"

namespace zorvan_core::song_and_score::background_update {

namespace {

vxk::Result<vxk::graphics::TextTexture2D> text_texture(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics,
                                                       std::string_view text, float size) {
  auto texture = vxk::graphics::TextTexture2D::with_text(graphics, text);
  if (!texture) return texture;
  texture->set_font_name("HGMaruGothicMPRO");
  texture->set_font_size(size);
  // The drawing comes after the font name and size are set, so the returned texture already shows
  // them. If it fails, the caller gets the error and the half-prepared texture is dropped.
  if (auto drawn = texture->update_texture(graphics); !drawn) return std::unexpected(drawn.error());
  return texture;
}

}  // namespace

vxk::Result<vxk::graphics::TextTexture2D> create_title_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text) {
  return text_texture(graphics, text, 40.0f);
}

vxk::Result<vxk::graphics::TextTexture2D> create_subtitle_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text) {
  return text_texture(graphics, text, 20.0f);
}

}  // namespace zorvan_core::song_and_score::background_update
