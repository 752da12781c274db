/*
 * Turns a title or subtitle into a texture: the text is first cut to a bounded length, then given
 * one fixed style and drawn. The two public creators differ only in font size and edge width and
 * share one helper for the rest. A failure to create or draw the texture comes back as an error
 * result.
 */
#include "song_trees/text_images.hpp"

#include <vxk/src/core/utf8.hpp>

namespace zorvan_core::song_trees {

std::string shown_title_text(std::string_view text) {
  // No character is longer than four bytes: what lies past that many is not counted.
  const std::string_view head = vxk::utf8_prefix(text, 4 * kMaxShownTitleCharacters + 4);
  // With 101 one-byte characters this gives 100, less than the text's 101 bytes, so the text is
  // cut and marked; with exactly 100 it equals the size and the text stays whole.
  const std::size_t bytes = vxk::utf8_character_prefix_bytes(head, kMaxShownTitleCharacters);
  if (bytes >= text.size()) return std::string(text);
  std::string shown(text.substr(0, bytes));
  shown += "…";
  return shown;
}

namespace {

vxk::Result<vxk::graphics::TextTexture2D> text_texture(const vxk::RwLockEx<vxk::graphics::GraphicsSystem>& graphics,
                                                       std::string_view text, float size, float edge) {
  auto texture = vxk::graphics::TextTexture2D::with_text(graphics, shown_title_text(text));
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
