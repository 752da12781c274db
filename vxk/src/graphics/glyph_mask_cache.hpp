#pragma once
// Coverage masks of single glyphs, filled or stroked, kept for reuse. Rasterising a glyph's outline (and above
// all stroking it) is most of what a text image costs, while the texts of a screen share most of their glyphs:
// a text is drawn by blending the masks of its glyphs. With origins rounded to 1/16 pixel, the result differs
// from drawing the text's outlines at once by a few levels of coverage at glyph edges. Private to vxk (it
// names Pango types).
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include <pango/pangocairo.h>

namespace vxk::graphics {

/// Eight-bit coverage of one glyph, placed relative to the whole pixel its origin falls in.
struct GlyphMask {
  /// Where the mask's top-left pixel lies, from the origin's whole pixel.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> coverage;
};

/// A glyph's origin split into the whole pixel (where its mask is placed) and the phase within that pixel
/// (which mask to use), the phase rounded to `kSubpixelSteps` steps each way.
struct GlyphPlacement {
  static constexpr int kSubpixelSteps = 16;
  int x = 0;
  int y = 0;
  std::uint8_t phase_x = 0;
  std::uint8_t phase_y = 0;
  static GlyphPlacement at(double x, double y);
};

/// Not thread-safe: used under the text engine's lock, like every other use of Pango.
class GlyphMaskCache {
 public:
  /// Masks kept at most, in bytes of coverage; the least recently used go first.
  explicit GlyphMaskCache(std::size_t budget_bytes);
  GlyphMaskCache(const GlyphMaskCache&) = delete;
  GlyphMaskCache& operator=(const GlyphMaskCache&) = delete;
  ~GlyphMaskCache();

  /// The mask of `glyph` of `font` with its origin at `placement`'s phase: filled when `stroke_width` is 0,
  /// else the outline stroked with flat caps and mitred joins cut at once. `glyph` keeps its advance (the
  /// box of a missing glyph depends on it); its offsets must already be in the placement. The mask stays
  /// valid until the next call.
  const GlyphMask& get(PangoFont* font, const PangoGlyphInfo& glyph, GlyphPlacement placement, float stroke_width);

  /// How many masks are kept, and their size in bytes.
  std::size_t count() const noexcept { return entries_.size(); }
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  struct Key {
    PangoFont* font;
    PangoGlyph glyph;
    int advance;
    std::uint32_t stroke_bits;
    std::uint8_t phase_x;
    std::uint8_t phase_y;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    Key key;
    GlyphMask mask;
  };

  void evict_to(std::size_t bytes);
  void hold_font(PangoFont* font);
  void release_font(PangoFont* font);

  std::size_t budget_;
  std::size_t bytes_ = 0;
  /// Most recently used first.
  std::list<Entry> entries_;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  /// Fonts with masks here, with their mask counts: a font is kept alive while it has masks, so a font at
  /// the same address is never mistaken for it.
  std::unordered_map<PangoFont*, std::size_t> fonts_;
};

}  // namespace vxk::graphics
