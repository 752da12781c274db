#include "song_trees/text_images.hpp"

namespace zorvan_core::song_trees {

namespace {

vxk::Result<vxk::graphics::TextTexture2D> text_texture(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics,
                                                       std::string_view text, float size, float edge) {
  auto texture = vxk::graphics::TextTexture2D::with_text(graphics, text);
  if (!texture) return texture;
  texture->set_font_family("HGMaruGothicMPRO");
  texture->set_font_size(size);
  texture->set_font_weight(400);
  texture->set_font_style(0);
  texture->set_effect(1);
  texture->set_text_color({0.0f, 0.0f, 0.0f, 1.0f});
  texture->set_effect_color({1.0f, 1.0f, 1.0f, 1.0f});
  texture->set_outline_width(edge);
  if (auto drawn = texture->update_texture(graphics); !drawn) return std::unexpected(drawn.error());
  return texture;
}

}  // namespace

vxk::Result<vxk::graphics::TextTexture2D> create_title_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text) {
  return text_texture(graphics, text, 40.0f, 6.0f);
}

vxk::Result<vxk::graphics::TextTexture2D> create_subtitle_texture(
    const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics, std::string_view text) {
  return text_texture(graphics, text, 20.0f, 4.0f);
}

}  // namespace zorvan_core::song_trees
