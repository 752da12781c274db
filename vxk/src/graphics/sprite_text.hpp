#pragma once
// SpriteText: a string drawn from a character sheet, each character's rectangle placed side by side, all in
// one batched draw of the sheet's texture.
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/rectangle_map.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class SpriteText {
 public:
  /// The placement of the whole text; callers write a finished matrix before each draw.
  Transform transform;
  /// Extra advance after each character (also after the last one).
  float spacing = 0.0f;
  /// The opacity of every character's quad.
  float opacity = 1.0f;

  /// The sheet's texture from image bytes and its map from rectangle-map bytes. An image that does not decode
  /// gives the texture's error; a map that does not read gives E_UNEXPECTED (the map's message is in the log).
  static Result<SpriteText> create(const RwLockEx<GraphicsSystem>& graphics, std::span<const std::uint8_t> image,
                                   std::span<const std::uint8_t> map);

  SpriteText(Texture2D texture, RectangleMap map);

  /// Replaces the text and measures it again; an equal text changes nothing.
  void set_text(std::string&& text);
  void set_text(std::string_view text);
  void set_text(const char* text) { set_text(std::string_view(text)); }

  const std::string& text() const noexcept { return text_; }
  /// The laid-out size of the current text in sheet pixels.
  float width() const noexcept { return width_; }
  float height() const noexcept { return height_; }
  const RectangleMap& map() const noexcept { return map_; }
  Texture2D& texture() noexcept { return texture_; }

  /// The quads of the current text: centred horizontally on the origin, every character's top edge at
  /// height / 2; characters the sheet lacks take no room.
  std::vector<TextureDrawParam> layout() const;

  /// Appends the quads of the current text placed by `transform` (folded into each quad), so that several texts
  /// of one sheet go to the screen in one batch (`draw_placed`).
  void append_placed(std::vector<TextureDrawParam>& out) const;
  /// Draws quads gathered by `append_placed` with one batch of the sheet.
  Result<void> draw_placed(std::span<const TextureDrawParam> quads, const RwLockEx<GraphicsSystem>& graphics,
                           const RenderTargetTexture2D* target = nullptr, const Camera* camera = nullptr,
                           std::source_location where = std::source_location::current());

  /// Draws the current text with one batch of the sheet (nothing for an empty text).
  Result<void> draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target = nullptr,
                    const Camera* camera = nullptr, std::source_location where = std::source_location::current());

 private:
  void measure();

  RectangleMap map_;
  Texture2D texture_;
  float width_ = 0.0f;
  float height_ = 0.0f;
  std::string text_;
};

/// Calls `f` with each character (one Unicode code point's bytes) of UTF-8 `text`; a byte that starts no valid
/// sequence is a character of its own.
template <class F>
void for_each_utf8_char(std::string_view text, F&& f);

std::size_t utf8_char_length(std::string_view text) noexcept;

template <class F>
void for_each_utf8_char(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t n = utf8_char_length(text);
    f(text.substr(0, n));
    text.remove_prefix(n);
  }
}

}  // namespace vxk::graphics
