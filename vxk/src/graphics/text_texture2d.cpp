#include "graphics/text_texture2d.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "core/log.hpp"
#include "core/numeric.hpp"
#include "core/platform.hpp"
#include "graphics/custom_text_renderer.hpp"
#include "graphics/font_alias.hpp"
#include "graphics/glyph_mask_cache.hpp"
#include "graphics/graphics_system.hpp"
#include "sync/mutex_ex.hpp"

namespace vxk::graphics {

namespace {

constexpr std::string_view kTarget = "vxk::graphics::text_texture2d";

// Pango's font map and its caches are not safe for concurrent use, and text textures are made on several
// threads: every use of the text engine (layout, drawing, releasing a layout) runs under this one lock.
struct TextEngine {
  TextEngine() : font_map(pango_cairo_font_map_new()), context(pango_font_map_create_context(font_map)) {
    // Fractional metrics and positions: sizes do not depend on hinting, as with device-independent layout.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    // Han characters take their Japanese forms.
    pango_context_set_language(context, pango_language_from_string("ja-jp"));
  }

  PangoFontMap* font_map;
  /// Every layout's context: they all lay out alike, so it is made once rather than for every layout.
  PangoContext* context;
  /// A 40-pixel glyph's two masks take about 6 KB: room for the glyphs of many screens of text.
  GlyphMaskCache glyphs{24u << 20};
};

// Never destroyed: layouts kept by static objects may still be released at exit.
const MutexEx<TextEngine>& text_engine() {
  static const auto* engine = new MutexEx<TextEngine>();
  return *engine;
}

// DirectWrite-style values to Pango's.
PangoWeight pango_weight(std::uint32_t weight) {
  return static_cast<PangoWeight>(std::clamp<std::uint32_t>(weight, 100, 1000));
}

PangoStyle pango_style(std::uint32_t style) {
  switch (style) {
    case 1: return PANGO_STYLE_OBLIQUE;
    case 2: return PANGO_STYLE_ITALIC;
    default: return PANGO_STYLE_NORMAL;
  }
}

PangoStretch pango_stretch(std::uint32_t stretch) {
  // 1 (ultra-condensed) … 9 (ultra-expanded); 0 means undefined, read as normal.
  if (stretch < 1 || stretch > 9) return PANGO_STRETCH_NORMAL;
  return static_cast<PangoStretch>(stretch - 1);
}

// The share of the free room that goes before a line (text alignment: 1 trailing, 2 centre, others leading)
// or before the text (paragraph alignment: 1 far, 2 centre, others near).
double alignment_share(std::uint32_t alignment) {
  switch (alignment) {
    case 1: return 1.0;
    case 2: return 0.5;
    default: return 0.0;
  }
}

// Word wrapping 1 is "no wrap"; the others break lines at the box width.
bool wraps(std::uint32_t wrapping) { return wrapping != 1; }

PangoWrapMode pango_wrap(std::uint32_t wrapping) {
  switch (wrapping) {
    case 2: return PANGO_WRAP_WORD_CHAR;  // emergency break
    case 4: return PANGO_WRAP_CHAR;
    default: return PANGO_WRAP_WORD;
  }
}

struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

}  // namespace

class TextFormat {
 public:
  std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font;
  std::uint32_t text_alignment = 0;
  std::uint32_t paragraph_alignment = 0;
  std::uint32_t word_wrapping = 0;
  /// Uniform line spacing: every line is this high, its baseline at `baseline` from its top.
  double line_spacing = 0.0;
  double baseline = 0.0;
};

namespace {

// Width including trailing white space (the widest line) and height (lines × line spacing). Only under the
// text engine's lock.
SizeF measure_layout(PangoLayout* layout, double line_spacing) {
  int widest = 0;
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
    PangoRectangle logical;
    pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(l->data), nullptr, &logical);
    widest = std::max(widest, logical.width);
  }
  const int lines = pango_layout_get_line_count(layout);
  return SizeF{static_cast<float>(static_cast<double>(widest) / PANGO_SCALE), static_cast<float>(lines * line_spacing)};
}

}  // namespace

class TextLayout {
 public:
  TextLayout(std::shared_ptr<const TextFormat> format, PangoLayout* layout, SizeF box)
      : format_(std::move(format)), layout_(layout), box_(box) {}
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;
  ~TextLayout() {
    auto engine = text_engine().lock();
    g_object_unref(layout_);
  }

  const TextFormat& format() const noexcept { return *format_; }
  /// Only under the text engine's lock.
  PangoLayout* pango() const noexcept { return layout_; }
  SizeF box() const noexcept { return box_; }

 private:
  std::shared_ptr<const TextFormat> format_;
  PangoLayout* layout_;
  SizeF box_;
};

namespace {

// A layout of `text` in `box`, under the text engine's lock.
PangoLayout* new_pango_layout(const TextEngine& engine, const TextFormat& format, std::string_view text, SizeF box) {
  PangoLayout* layout = pango_layout_new(engine.context);
  pango_layout_set_font_description(layout, format.font.get());
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  pango_layout_set_justify(layout, format.text_alignment == 3);
  if (wraps(format.word_wrapping)) {
    pango_layout_set_width(layout, std::max(0, round_sat<int>(static_cast<double>(box.width) * PANGO_SCALE)));
    pango_layout_set_wrap(layout, pango_wrap(format.word_wrapping));
  } else {
    pango_layout_set_width(layout, -1);
  }
  pango_layout_set_text(layout, text.data(), sat_cast<int>(static_cast<double>(text.size())));
  return layout;
}

}  // namespace

TextDrawParams TextDrawParams::from_effect(std::uint8_t effect, ColorF text_color, ColorF effect_color,
                                           float outline_width) {
  TextDrawParams p;
  p.effect = effect;
  p.fill_color = text_color;
  p.background_color = effect == 0 ? effect_color : ColorF{0, 0, 0, 0};
  p.outline_color = effect == 1 ? effect_color : ColorF{0, 0, 0, 1};
  p.outline_width = effect == 1 ? outline_width : 3.0f;
  p.shadow_color = effect >= 2 ? effect_color : ColorF{0, 0, 0, 1};
  p.shadow_offset = effect >= 2 ? 3.0f : 1.0f;
  return p;
}

Result<std::shared_ptr<const TextFormat>> TextTexture2D::create_text_format(const TextFormatDesc& desc, float dpi) {
  if (!(desc.font_size > 0.0f) || !std::isfinite(desc.font_size)) {
    log::error(kTarget, "pango_font_description_set_absolute_size: フォントサイズが不正です。({})", desc.font_size);
    return fail(hresult::E_INVALIDARG, fmt::format("フォントサイズが不正です。({})", desc.font_size));
  }
  auto format = std::make_shared<TextFormat>();
  format->font.reset(pango_font_description_new());
  PangoFontDescription* font = format->font.get();
  pango_font_description_set_family(font, font_family_for(desc.font_family).c_str());
  pango_font_description_set_weight(font, pango_weight(desc.font_weight));
  pango_font_description_set_style(font, pango_style(desc.font_style));
  pango_font_description_set_stretch(font, pango_stretch(desc.font_stretch));
  // Sizes are device-independent pixels, as are layout boxes and sizes.
  pango_font_description_set_absolute_size(font, static_cast<double>(desc.font_size) * PANGO_SCALE);
  format->text_alignment = desc.text_alignment;
  format->paragraph_alignment = desc.paragraph_alignment;
  format->word_wrapping = desc.word_wrapping;
  format->line_spacing = static_cast<double>(dpi) * desc.font_size / 72.0;
  format->baseline = 0.8 * format->line_spacing;
  return std::shared_ptr<const TextFormat>(std::move(format));
}

Result<TextTexture2D::LaidOutText> TextTexture2D::create_text_layout(const std::shared_ptr<const TextFormat>& format,
                                                                     std::string_view text, SizeF design_size,
                                                                     std::uint8_t effect, std::optional<SizeF> limit) {
  // Every text is laid out under the one engine lock: a text from outside (a chart's five-megabyte title)
  // would hold it for seconds. No screen shows more than this.
  text = utf8_prefix(text, kMaxLaidOutTextBytes);
  PangoLayout* exact = nullptr;
  SizeF size;
  {
    const auto engine = text_engine().lock();
    const SizeF box = limit.value_or(design_size);
    PangoLayout* measuring = new_pango_layout(*engine, *format, text, box);
    size = measure_layout(measuring, format->line_spacing);
    g_object_unref(measuring);
    if (limit) {
      size.width = static_cast<float>(min_ignoring_nan(size.width, limit->width));
      size.height = static_cast<float>(min_ignoring_nan(size.height, limit->height));
    }
    if (effect == 1) {
      // An 8-pixel margin on every side for the outline.
      size.width += 16.0f;
      size.height += 16.0f;
    }
    exact = new_pango_layout(*engine, *format, text, size);
  }
  // Made outside the lock: the layout takes it again when it is released.
  return LaidOutText{std::make_shared<const TextLayout>(format, exact, size), size};
}

std::vector<std::string> faces_of(const TextLayout& layout) {
  std::vector<std::string> faces;
  const auto engine = text_engine().lock();
  for (PangoLayoutIter* it = pango_layout_get_iter(layout.pango()); it != nullptr;) {
    if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it); run != nullptr) {
      PangoFontDescription* face = pango_font_describe(run->item->analysis.font);
      const std::string family = pango_font_description_get_family(face);
      // Runs also split where the script changes: name a face once for each stretch of text it draws.
      if (faces.empty() || faces.back() != family) faces.push_back(family);
      pango_font_description_free(face);
    }
    if (!pango_layout_iter_next_run(it)) {
      pango_layout_iter_free(it);
      it = nullptr;
    }
  }
  return faces;
}

Result<TextImage> TextTexture2D::rasterize(const TextLayout& layout, SizeF size, const TextDrawParams& params) {
  TextImage image;
  image.width = sat_cast<std::uint32_t>(size.width);
  image.height = sat_cast<std::uint32_t>(size.height);
  if (image.width == 0 || image.height == 0) return image;
  if (image.width > 16384 || image.height > 16384) {
    log::error(kTarget, "cairo_image_surface_create: 大きすぎます。({}x{})", image.width, image.height);
    return fail(hresult::E_INVALIDARG, fmt::format("cairo_image_surface_create: {}x{}", image.width, image.height));
  }
  image.stride = image.width * 4;
  image.pixels.assign(static_cast<std::size_t>(image.stride) * image.height, 0);

  // Cairo's ARGB32 is premultiplied and, on this little-endian machine, B, G, R, A in memory.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32, sat_cast<int>(double(image.width)),
                                          sat_cast<int>(double(image.height)), sat_cast<int>(double(image.stride)));
  if (const auto status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    log::error(kTarget, "cairo_image_surface_create_for_data: {}", cairo_status_to_string(status));
    return fail(hresult::E_FAIL,
                fmt::format("cairo_image_surface_create_for_data: {}", cairo_status_to_string(status)));
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

  const double origin = params.effect == 1 ? 8.0 : 0.0;
  {
    auto engine = text_engine().lock();
    const TextFormat& format = layout.format();
    PangoLayout* pango = layout.pango();
    const SizeF text_size = measure_layout(pango, format.line_spacing);
    const SizeF box = layout.box();
    const double top =
        origin + (static_cast<double>(box.height) - text_size.height) * alignment_share(format.paragraph_alignment);
    const double share = alignment_share(format.text_alignment);
    CustomTextRenderer renderer(cr, surface, image, engine->glyphs);
    int index = 0;
    for (GSList* l = pango_layout_get_lines_readonly(pango); l != nullptr; l = l->next, ++index) {
      auto* line = static_cast<PangoLayoutLine*>(l->data);
      PangoRectangle logical;
      pango_layout_line_get_extents(line, nullptr, &logical);
      const double line_width = static_cast<double>(logical.width) / PANGO_SCALE;
      double x = origin + static_cast<double>(logical.x) / PANGO_SCALE + (box.width - line_width) * share;
      const double y = top + index * format.line_spacing + format.baseline;
      for (GSList* r = line->runs; r != nullptr; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        renderer.draw_glyph_run(x, y, run->item->analysis.font, run->glyphs, params);
        x += static_cast<double>(pango_glyph_string_get_width(run->glyphs)) / PANGO_SCALE;
      }
    }
  }

  const auto status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    log::error(kTarget, "cairo_status: {}", cairo_status_to_string(status));
    return fail(hresult::E_FAIL, fmt::format("cairo_status: {}", cairo_status_to_string(status)));
  }
  return image;
}

Result<Texture2D> TextTexture2D::render_texture(const RwLockEx<GraphicsSystem>& graphics, SizeF size,
                                                const TextDrawParams& params, const TextLayout& layout) {
  auto image = rasterize(layout, size, params);
  if (!image) return Unexpected(std::move(image).error());
  if (image->pixels.empty()) {
    TextureDesc desc;
    desc.width = image->width;
    desc.height = image->height;
    desc.bind_flags = bind_flag::kShaderResource | bind_flag::kRenderTarget;
    return Texture2D::create(graphics, desc);
  }
  return Texture2D::from_pixels(graphics, image->width, image->height, image->pixels, image->stride);
}

namespace {

struct DesignMetrics {
  SizeF design_size;
  float dpi = 96.0f;
};

DesignMetrics design_metrics(const RwLockEx<GraphicsSystem>& graphics) {
  const auto g = graphics.read();
  return DesignMetrics{*g->design_size()->read(), g->dpi().width};
}

}  // namespace

Result<TextTexture2D> TextTexture2D::create(const RwLockEx<GraphicsSystem>& graphics) {
  TextTexture2D t;
  const auto metrics = design_metrics(graphics);
  auto format = create_text_format(t.format_desc_, metrics.dpi);
  if (!format) return Unexpected(std::move(format).error());
  auto laid_out = create_text_layout(*format, t.text_, metrics.design_size, 0, std::nullopt);
  if (!laid_out) return Unexpected(std::move(laid_out).error());
  auto texture = render_texture(graphics, laid_out->size, t.draw_params(), *laid_out->layout);
  if (!texture) return Unexpected(std::move(texture).error());
  t.format_ = std::move(*format);
  t.layout_ = std::move(laid_out->layout);
  t.layout_size_ = laid_out->size;
  t.texture_ = std::move(*texture);
  return t;
}

Result<TextTexture2D> TextTexture2D::with_text(const RwLockEx<GraphicsSystem>& graphics, std::string_view text) {
  auto t = create(graphics);
  if (t) t->set_text(text);
  return t;
}

TextTexture2D::TextTexture2D(TextTexture2D&&) noexcept = default;
TextTexture2D& TextTexture2D::operator=(TextTexture2D&&) noexcept = default;
TextTexture2D::~TextTexture2D() = default;

void TextTexture2D::set_text(std::string_view text) {
  if (text == text_) return;
  text_.assign(text);
  flags_.layout = true;
}

namespace {

template <class T>
void set_marking(T& field, const T& value, bool& flag) {
  if (field == value) return;
  field = value;
  flag = true;
}

}  // namespace

void TextTexture2D::set_font_family(std::string_view name) {
  if (name == format_desc_.font_family) return;
  format_desc_.font_family.assign(name);
  flags_.format = true;
}
void TextTexture2D::set_font_size(float size) { set_marking(format_desc_.font_size, size, flags_.format); }
void TextTexture2D::set_font_weight(std::uint32_t weight) {
  set_marking(format_desc_.font_weight, weight, flags_.format);
}
void TextTexture2D::set_font_style(std::uint32_t style) { set_marking(format_desc_.font_style, style, flags_.format); }
void TextTexture2D::set_text_alignment(std::uint32_t alignment) {
  set_marking(format_desc_.text_alignment, alignment, flags_.format);
}
void TextTexture2D::set_paragraph_alignment(std::uint32_t alignment) {
  set_marking(format_desc_.paragraph_alignment, alignment, flags_.format);
}
void TextTexture2D::set_word_wrapping(std::uint32_t wrapping) {
  set_marking(format_desc_.word_wrapping, wrapping, flags_.format);
}
void TextTexture2D::set_text_color(ColorF color) { set_marking(text_color_, color, flags_.redraw); }
void TextTexture2D::set_effect_color(ColorF color) { set_marking(effect_color_, color, flags_.redraw); }
void TextTexture2D::set_outline_width(float width) { set_marking(outline_width_, width, flags_.redraw); }
void TextTexture2D::set_effect(std::uint8_t effect) {
  effect_ = effect;
  flags_.redraw = true;
}

TextDrawParams TextTexture2D::draw_params() const {
  return TextDrawParams::from_effect(effect_, text_color_, effect_color_, outline_width_);
}

Result<void> TextTexture2D::update_texture(const RwLockEx<GraphicsSystem>& graphics) {
  if (flags_ == Flags{}) return {};
  std::optional<DesignMetrics> metrics;
  auto get_metrics = [&]() -> const DesignMetrics& {
    if (!metrics) metrics = design_metrics(graphics);
    return *metrics;
  };

  // Each step replaces its result only when it succeeds; a failure keeps the flags for the next try.
  std::shared_ptr<const TextFormat> format = format_;
  if (flags_.format) {
    auto made = create_text_format(format_desc_, get_metrics().dpi);
    if (!made) {
      log::error(kTarget, "テキストフォーマットの作成に失敗しました。");
      return Unexpected(std::move(made).error());
    }
    format = std::move(*made);
  }
  std::shared_ptr<const TextLayout> layout = layout_;
  SizeF size = layout_size_;
  // The outline's margin is part of the layout size: switching the outline on or off lays the text out again,
  // or the outline would be cut off (or the text shifted) in a texture of the old size.
  const bool outlined = effect_ == 1;
  if (flags_.layout || flags_.format || outlined != layout_outlined_) {
    auto laid_out = create_text_layout(format, text_, get_metrics().design_size, effect_, layout_limit);
    if (!laid_out) {
      log::error(kTarget, "テキストレイアウトの作成に失敗しました。");
      return Unexpected(std::move(laid_out).error());
    }
    layout = std::move(laid_out->layout);
    size = laid_out->size;
  }
  auto texture = render_texture(graphics, size, draw_params(), *layout);
  if (!texture) {
    log::error(kTarget, "テクスチャの作成に失敗しました。");
    return Unexpected(std::move(texture).error());
  }
  format_ = std::move(format);
  layout_ = std::move(layout);
  layout_size_ = size;
  layout_outlined_ = outlined;
  texture_ = std::move(*texture);
  flags_ = Flags{};
  return {};
}

Result<void> TextTexture2D::draw(const RwLockEx<GraphicsSystem>& graphics, const RenderTargetTexture2D* target,
                                 const Camera* camera, std::source_location where) {
  if (text_.empty()) return {};
  auto updated = update_texture(graphics);
  texture_.transform.value = transform.matrix();
  const TextureDrawParam whole{};
  auto drawn = texture_.draw_batch(std::span(&whole, 1), graphics, target, camera, where);
  if (!updated) return updated;
  return drawn;
}

}  // namespace vxk::graphics
