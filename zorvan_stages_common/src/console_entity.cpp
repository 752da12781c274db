/*
 * Draws a shared list of text lines with a sprite font, as one batch of glyphs. Layout makes two
 * passes, first measuring the lines and then placing the glyphs around a local origin with y up;
 * the draw then moves the whole block to the entity's position. The lines sit behind a read-write
 * lock, so other holders of the pointer can change them between draws.
 */
#include "console_entity.hpp"

#include <algorithm>

#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/sprite_text.hpp>

namespace zorvan_stages_common {

ConsoleEntity::ConsoleEntity() : lines(std::make_shared<vxk::RwLockEx<std::vector<std::string>>>()) {}

vxk::Result<void> ConsoleEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // Activation wipes the text and resets position and scale, so an owner has to set them
  // afterwards. Spacing, alignment and the default glyph size are left as they were.
  lines->write()->clear();
  x = 0.0f;
  y = 0.0f;
  z = 0.0f;
  scale = 1.0f;
  texture_ = load_texture(context, kFont);
  rectangles_ = load_map(kFontMap);
  return {};
}

vxk::Result<void> ConsoleEntity::deactivate(AppContext&) {
  check();
  texture_.reset();
  rectangles_.reset();
  return {};
}

ConsoleEntity::Layout ConsoleEntity::layout(const std::vector<std::string>& text, const RectangleMap& font,
                                            float default_width, float default_height, float spacing,
                                            ConsoleAlignment alignment, float scale) {
  // Measure: one width per line, the block's height from the tallest glyph of each line.
  std::vector<float> widths;
  widths.reserve(text.size());
  float total = 0.0f;
  for (const std::string& line : text) {
    float width = 0.0f;
    float height = 0.0f;
    vxk::graphics::for_each_utf8_char(line, [&](std::string_view ch) {
      if (const RectF* g = font.find(ch)) {
        // Spacing follows each glyph, the last one included: a glyph 16 wide with spacing 2 at
        // scale 2 adds 36.
        width += (g->right - g->left + spacing) * scale;
        height = std::max(height, (g->bottom - g->top) * scale);
      } else {
        // A character the font lacks is measured at the default size, matching the advance in the
        // placement pass, so alignment still holds.
        width += (default_width + spacing) * scale;
        height = std::max(height, default_height * scale);
      }
    });
    widths.push_back(width);
    total += height;
  }

  Layout out;
  out.y0 = total * 0.5f;
  float pen_y = out.y0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    float pen_x = 0.0f;
    if (alignment == ConsoleAlignment::Right) pen_x = -widths[i];
    if (alignment == ConsoleAlignment::Center) pen_x = -widths[i] * 0.5f;
    vxk::graphics::for_each_utf8_char(text[i], [&](std::string_view ch) {
      if (const RectF* g = font.find(ch)) {
        const float gw = g->right - g->left;
        const float gh = g->bottom - g->top;
        // The glyph's centre offset inside its advance stays half the unscaled glyph.
        out.glyphs.push_back({scale_translate(scale, scale, pen_x + gw * 0.5f, pen_y - gh * 0.5f), std::nullopt, *g});
        pen_x += (gw + spacing) * scale;
      } else {
        // No glyph is pushed for an unknown character; the pen just moves on and leaves a blank.
        pen_x += (default_width + spacing) * scale;
      }
    });
    // The step is the same for each line, so an empty line shows as a blank row.
    pen_y += -32.0f * scale;
  }
  return out;
}

Matrix4x4 ConsoleEntity::world(float x, float y, float z, float y0) { return Matrix4x4::translation(x, y - y0, z); }

vxk::Result<void> ConsoleEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                      const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (!texture_ || !rectangles_) return {};
  // The read guard lives until the function returns, so the text cannot change between layout and
  // drawing.
  const auto text = lines->read();
  if (text->empty()) return {};
  const Layout l = layout(*text, *rectangles_, default_glyph_width, default_glyph_height, spacing, alignment, scale);
  texture_->transform.value = world(x, y, z, l.y0);
  static_cast<void>(texture_->draw_batch(l.glyphs, *context.graphics_system, target.get(), camera_of(camera)));
  return {};
}

// The shared lines are left alone, since others may still hold the pointer.
void ConsoleEntity::dispose() {
  check();
  texture_.reset();
  rectangles_.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages_common
