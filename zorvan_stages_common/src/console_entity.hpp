#pragma once
// ConsoleEntity: lines of text in the built-in bitmap font. The text lives in a shared list that owners edit
// between frames; the console reads it only while drawing, under the list's read lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

/// How each line is placed against the anchor: starting at it, ending at it, or centred on it. Any other
/// value starts lines at the anchor.
enum class ConsoleAlignment : std::uint32_t { Left = 0, Right = 1, Center = 2 };

using ConsoleLines = std::shared_ptr<vxk::RwLockEx<std::vector<std::string>>>;

class ConsoleEntity final : public Widget {
 public:
  static constexpr std::string_view kFont = "common/console_font.png";
  static constexpr std::string_view kFontMap = "common/console_font.yaml";

  ConsoleEntity();

  /// The text, top line first; writers take the write lock.
  ConsoleLines lines;
  /// Advance and height counted for a character without a glyph.
  float default_glyph_width = 20.0f;
  float default_glyph_height = 32.0f;
  /// Anchor in the quad space (origin at the target's centre, y upwards); the first line's top is at y.
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  /// Added to every advance before scaling.
  float spacing = -6.0f;
  ConsoleAlignment alignment = ConsoleAlignment::Left;
  float scale = 1.0f;

  /// Clears the text, resets the anchor and the scale, loads the font.
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  struct Layout {
    std::vector<TextureDrawParam> glyphs;
    /// Half the block's height: the texture's world matrix moves the block down by it.
    float y0 = 0.0f;
  };
  /// The glyph quads of `text` relative to the anchor, before the texture's world matrix.
  static Layout layout(const std::vector<std::string>& text, const RectangleMap& font, float default_width,
                       float default_height, float spacing, ConsoleAlignment alignment, float scale);
  /// The texture's world matrix for the anchor (x, y, z) and the block's y0.
  static Matrix4x4 world(float x, float y, float z, float y0);

 private:
  std::optional<Texture2D> texture_;
  std::optional<RectangleMap> rectangles_;
};

}  // namespace zorvan_stages_common
