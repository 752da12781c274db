#pragma once
// What a picture's texels hold, as drawing it uses it (opacity, where its content lies). Found from the
// pixels alone, so any thread can find it, and away from the locks that the texture is made under.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vxk/src/graphics/device_types.hpp>

namespace vxk::graphics {

/// The side of the squares `ContentCells` sorts a picture into.
inline constexpr std::uint32_t kContentCellSide = 8;

/// Which squares of `kContentCellSide` texels of a picture hold a texel with a non-zero byte: what a quad over
/// part of a sprite sheet must cover, finer than the pieces (which a quad is cut into) and kept as bits.
struct ContentCells {
  std::uint32_t width = 0;  // the picture's, in texels
  std::uint32_t height = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  /// Row by row, 64 squares a word from the lowest bit.
  std::vector<std::uint64_t> bits;

  bool known() const noexcept { return !bits.empty(); }
  /// The smallest rectangle of whole squares (in texels, within the picture) holding every texel with a
  /// non-zero byte that lies in `area`'s squares; empty when there is none.
  RectI bounds_within(const RectI& area) const;
  friend bool operator==(const ContentCells&, const ContentCells&) = default;
};

/// The cells of `width` × `height` BGRA texels, rows `stride` bytes apart.
ContentCells find_content_cells(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                std::size_t stride);

struct PixelContents {
  /// Every alpha is 255.
  bool opaque = false;
  /// The smallest rectangle holding every texel with a non-zero byte (empty when there is none).
  RectI bounds;
  /// The pieces quads over the picture must cover (`find_content_pieces`); empty for an opaque picture.
  std::vector<RectI> pieces;
  /// The squares that hold content (`find_content_cells`); unknown for an opaque picture.
  ContentCells cells;
  friend bool operator==(const PixelContents&, const PixelContents&) = default;
};

/// The side of the squares `find_content_pieces` sorts a picture into.
inline constexpr std::uint32_t kContentPieceSide = 32;

/// The pieces of a picture of `width` × `height` BGRA texels (rows `stride` bytes apart) that quads over it
/// must cover: the squares of `side` texels holding a non-zero byte within a texel of them, joined along rows
/// and then down into rectangles. Empty for a picture too small to be worth sorting (one square).
std::vector<RectI> find_content_pieces(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride, std::uint32_t side = kContentPieceSide);

/// What a texture's pixels are known to hold: whether all of them have full alpha, and the bounds of those
/// that are not transparent black.
struct PixelScan {
  bool opaque = false;
  RectI bounds;
};

/// Scans `height` rows of `width` BGRA pixels, `stride` bytes apart. Cheap for the common pictures: an
/// opaque frame stops the bounds search at its first row, and the opacity check stops at the first
/// translucent pixel.
PixelScan scan_pixels(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, std::size_t stride);

/// The contents of `width` × `height` tightly packed premultiplied BGRA texels.
PixelContents scan_contents(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height);

}  // namespace vxk::graphics
