#pragma once
// TextTexture2D: a string laid out with a text format (family, size, weight, style, stretch, alignment,
// wrapping), drawn with an optional outline, drop shadow or background box into a texture, and drawn like any
// Texture2D with its own placement. Setters only mark what must be rebuilt; `update_texture` (usually called
// by `draw`) rebuilds once. Text is laid out and rasterised on the CPU, so text textures may be made and
// updated on any thread; their pixels reach the GPU like any texture's.
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/canvas.hpp>
#include <vxk/src/graphics/device.hpp>
#include <vxk/src/graphics/text_image.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::graphics {

class GraphicsSystem;
class RenderTargetTexture2D;

/// The longest text laid out, in bytes of UTF-8; a longer one is cut (at a character's start) before layout.
inline constexpr std::size_t kMaxLaidOutTextBytes = 4096;

/// The properties a text format is made of (DirectWrite-style values: weight 100–950, style 0 normal /
/// 1 oblique / 2 italic, stretch 1–9 with 5 normal, text alignment 0 leading / 1 trailing / 2 centre /
/// 3 justified, paragraph alignment 0 near / 1 far / 2 centre, word wrapping 0 wrap / 1 none /
/// 2 emergency break / 3 whole word / 4 character).
struct TextFormatDesc {
  std::string font_family = "Meiryo";
  float font_size = 20.0f;
  std::uint32_t font_weight = 400;
  std::uint32_t font_style = 0;
  std::uint32_t font_stretch = 5;
  std::uint32_t text_alignment = 0;
  std::uint32_t paragraph_alignment = 0;
  std::uint32_t word_wrapping = 0;
  friend bool operator==(const TextFormatDesc&, const TextFormatDesc&) = default;
};

/// A made text format: the font to use and the uniform line spacing.
class TextFormat;
/// A laid-out text in its box.
class TextLayout;

class TextTexture2D {
 public:
  /// The placement of the text's quad (centred on its origin).
  Transform transform;
  /// When present, replaces the design size as the layout box and caps the layout size; takes effect when the
  /// layout is next built.
  std::optional<SizeF> layout_limit;

  /// The rebuild flags: appearance changed, a format property changed, the text changed.
  struct Flags {
    bool redraw = false;
    bool format = false;
    bool layout = false;
    friend bool operator==(const Flags&, const Flags&) = default;
  };

  /// An empty text texture with the default format ("Meiryo", 20, normal), white text, no effect.
  static Result<TextTexture2D> create(const RwLockEx<GraphicsSystem>& graphics);
  static Result<TextTexture2D> with_text(const RwLockEx<GraphicsSystem>& graphics, std::string_view text);

  TextTexture2D(TextTexture2D&&) noexcept;
  TextTexture2D& operator=(TextTexture2D&&) noexcept;
  ~TextTexture2D();

  void set_text(std::string_view text);
  std::string text() const { return text_; }

  void set_font_family(std::string_view name);
  /// The same as `set_font_family`.
  void set_font_name(std::string_view name) { set_font_family(name); }
  void set_font_size(float size);
  void set_font_weight(std::uint32_t weight);
  void set_font_style(std::uint32_t style);
  void set_text_alignment(std::uint32_t alignment);
  void set_paragraph_alignment(std::uint32_t alignment);
  void set_word_wrapping(std::uint32_t wrapping);
  void set_text_color(ColorF color);
  void set_effect_color(ColorF color);
  void set_outline_width(float width);
  /// 0 plain, 1 outline, anything else drop shadow. Always marks a redraw.
  void set_effect(std::uint8_t effect);

  const TextFormatDesc& format_desc() const noexcept { return format_desc_; }
  ColorF text_color() const noexcept { return text_color_; }
  ColorF effect_color() const noexcept { return effect_color_; }
  float outline_width() const noexcept { return outline_width_; }
  std::uint8_t effect() const noexcept { return effect_; }
  /// The laid-out size (including the outline margin); the texture has it truncated to whole pixels.
  SizeF layout_size() const noexcept { return layout_size_; }
  Flags flags() const noexcept { return flags_; }
  const Texture2D& texture() const noexcept { return texture_; }

  /// Rebuilds what the flags ask for: format, layout, texture. A failure is logged and returned, the flags
  /// stay set and the previous format, layout and texture stay in use.
  Result<void> update_texture(const RwLockEx<GraphicsSystem>& graphics);

  /// Updates and draws the texture once, centred on the transform's origin (nothing for an empty text). When
  /// the update fails, the previous texture is drawn and the update's error returned.
  Result<void> draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target = nullptr,
                    const Camera* camera = nullptr, std::source_location where = std::source_location::current());

  /// The steps of a rebuild; the first three need no graphics system.
  static Result<std::shared_ptr<const TextFormat>> create_text_format(const TextFormatDesc& desc, float dpi);
  struct LaidOutText {
    std::shared_ptr<const TextLayout> layout;
    SizeF size;
  };
  /// Lays `text` out in `limit` (else `design_size`), then again in a box of the measured size (capped by the
  /// limit; 16 more each way for the outline effect).
  static Result<LaidOutText> create_text_layout(const std::shared_ptr<const TextFormat>& format, std::string_view text,
                                                SizeF design_size, std::uint8_t effect, std::optional<SizeF> limit);
  /// The layout drawn into pixels of `size` (truncated), at (8, 8) for the outline effect.
  static Result<TextImage> rasterize(const TextLayout& layout, SizeF size, const TextDrawParams& params);
  /// A texture of `size` holding the rasterised layout; a zero width or height gives an undrawn texture.
  static Result<Texture2D> render_texture(const RwLockEx<GraphicsSystem>& graphics, SizeF size,
                                          const TextDrawParams& params, const TextLayout& layout);

 private:
  TextTexture2D() = default;
  TextDrawParams draw_params() const;

  ColorF text_color_{1, 1, 1, 1};
  ColorF effect_color_{0, 0, 0, 0};
  Texture2D texture_;
  SizeF layout_size_;
  std::shared_ptr<const TextFormat> format_;
  std::shared_ptr<const TextLayout> layout_;
  std::string text_;
  TextFormatDesc format_desc_;
  float outline_width_ = 6.0f;
  std::uint8_t effect_ = 0;
  /// Whether the current layout has the outline's margin.
  bool layout_outlined_ = false;
  Flags flags_;
};

}  // namespace vxk::graphics
