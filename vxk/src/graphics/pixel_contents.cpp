/*
 * Finds where a BGRA picture holds texels with a non-zero byte, at three grains: one tight
 * rectangle, a list of larger rectangles to draw, and one bit for each small square. The
 * whole-picture scan runs first, and the two finer searches follow only when it finds the picture
 * not opaque. The searches read the caller's pixels row by row through a stride and share no
 * state. Later queries for part of a picture are answered from the stored bits alone, so the
 * pixels need not be kept for them.
 */
#include "graphics/pixel_contents.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vxk::graphics {

PixelScan scan_pixels(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, std::size_t stride) {
  PixelScan scan;
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    std::uint32_t p;
    std::memcpy(&p, bgra + stride * y + std::size_t{x} * 4, 4);
    return p;
  };
  const auto row_blank = [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (pixel(x, y) != 0) return false;
    }
    return true;
  };
  // Blank rows are cut from the top, then from the bottom. Row `top` is known to hold content by
  // then, so the second loop stops at `top + 1` without reading that row again.
  std::uint32_t top = 0;
  while (top < height && row_blank(top)) ++top;
  // A picture of zero width or height also leaves here, with empty bounds and `opaque` false.
  if (top == height) return scan;  // all transparent black
  std::uint32_t bottom = height;
  while (bottom > top + 1 && row_blank(bottom - 1)) --bottom;
  // Both limits start at the wrong end and only move outwards, so each row is searched just
  // outside what is already found. With width 10 and content at x 3 to 6 in the first row, left
  // becomes 3 and right 7; the next row reads only x 0 to 2 and 9 down to 7.
  std::uint32_t left = width;
  std::uint32_t right = 0;
  for (std::uint32_t y = top; y < bottom && (left > 0 || right < width); ++y) {
    for (std::uint32_t x = 0; x < left; ++x) {
      if (pixel(x, y) != 0) {
        left = x;
        break;
      }
    }
    for (std::uint32_t x = width; x > right; --x) {
      if (pixel(x - 1, y) != 0) {
        right = x;
        break;
      }
    }
  }
  scan.bounds = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
                 static_cast<std::int32_t>(bottom)};
  scan.opaque = true;
  for (std::uint32_t y = 0; y < height && scan.opaque; ++y) {
    const std::uint8_t* row = bgra + stride * y;
    // ANDing the alphas keeps 0xFF only if every one is 255, so a row needs one test at its end.
    std::uint8_t alpha = 0xFF;
    for (std::uint32_t x = 0; x < width; ++x) alpha &= row[std::size_t{x} * 4 + 3];
    scan.opaque = alpha == 0xFF;
  }
  return scan;
}

std::vector<RectI> find_content_pieces(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride, std::uint32_t side) {
  std::vector<RectI> pieces;
  // A side of 0 must not reach the divisions below. The empty list returned here looks the same as
  // that of a larger picture without content.
  if (side < 2 || (width <= side && height <= side)) return pieces;
  // Rounded up so that a partial square counts: width 70 with side 32 gives (70 + 31) / 32 = 3
  // columns, the last 6 texels wide.
  const std::uint32_t cols = (width + side - 1) / side;
  const std::uint32_t rows = (height + side - 1) / side;
  // A square is needed when a texel of it or next to it is not transparent black: marking the squares of a
  // texel's neighbours along each axis, then of the rows next to each row, covers the diagonal ones too.
  std::vector<std::uint8_t> row_marks(std::size_t{cols} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bgra + stride * y;
    std::uint8_t* marks = row_marks.data() + std::size_t{cols} * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + std::size_t{x} * 4, 4);
      if (p == 0) continue;
      marks[x / side] = 1;
      // A texel on a square's border marks the square beyond it too: with side 32, x = 32 marks
      // squares 1 and 0.
      if (x > 0) marks[(x - 1) / side] = 1;
      if (x + 1 < width) marks[(x + 1) / side] = 1;
    }
  }
  std::vector<std::uint8_t> needed(std::size_t{cols} * rows, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* marks = row_marks.data() + std::size_t{cols} * y;
    // Where there is no row above or below, the texel's own row of squares stands in, and ORing it
    // twice changes nothing. A texel at (32, 32) with side 32 has marked columns 0 and 1, and row
    // 31 / 32 = 0 then brings in the diagonal square (0, 0).
    for (const std::uint32_t r :
         {y / side, y > 0 ? (y - 1) / side : y / side, y + 1 < height ? (y + 1) / side : y / side}) {
      for (std::uint32_t c = 0; c < cols; ++c) needed[std::size_t{cols} * r + c] |= marks[c];
    }
  }
  // Runs of needed squares along each row; a run the row above had as well grows down instead.
  const auto edge = [side](std::uint32_t cell, std::uint32_t limit) {
    return static_cast<std::int32_t>(std::min(cell * side, limit));
  };
  // Held as indices, since adding to `pieces` may move its elements.
  std::vector<std::size_t> open;  // pieces that reach the row above
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::vector<std::size_t> next;
    for (std::uint32_t c = 0; c < cols;) {
      if (!needed[std::size_t{cols} * r + c]) {
        ++c;
        continue;
      }
      std::uint32_t end = c;
      while (end < cols && needed[std::size_t{cols} * r + end]) ++end;
      const RectI run{edge(c, width), edge(r, height), edge(end, width), edge(r + 1, height)};
      // Both edges must match, or the joined shape would not be a rectangle. A piece that no run
      // continues is left out of `next` and can't grow again.
      const auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
        return pieces[i].left == run.left && pieces[i].right == run.right;
      });
      if (above != open.end()) {
        pieces[*above].bottom = run.bottom;
        next.push_back(*above);
      } else {
        next.push_back(pieces.size());
        pieces.push_back(run);
      }
      c = end;
    }
    open = std::move(next);
  }
  return pieces;
}

static_assert(kContentCellSide == 8, "a square's row is read as four 64-bit words");

ContentCells find_content_cells(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                std::size_t stride) {
  ContentCells cells;
  if (width == 0 || height == 0) return cells;
  cells.width = width;
  cells.height = height;
  cells.columns = (width + kContentCellSide - 1) / kContentCellSide;
  cells.rows = (height + kContentCellSide - 1) / kContentCellSide;
  // Each row of squares starts on a new word, so 65 columns take two words a row. `bounds_within`
  // works out the same figure and must stay in step.
  const std::size_t words = (cells.columns + 63) / 64;
  cells.bits.assign(words * cells.rows, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bgra + stride * y;
    std::uint64_t* marks = cells.bits.data() + words * (y / kContentCellSide);
    for (std::uint32_t c = 0; c < cells.columns; ++c) {
      if ((marks[c / 64] >> (c % 64)) & 1u) continue;  // already known from a row above
      const std::uint32_t from = c * kContentCellSide;
      // A whole square's row is 32 bytes: read as four words at once; the picture's last, narrower square
      // is padded with zeros.
      std::array<std::uint64_t, kContentCellSide / 2> texels{};
      if (from + kContentCellSide <= width) {
        std::memcpy(texels.data(), row + std::size_t{from} * 4, sizeof texels);
      } else {
        // Copies only the texels left in the row, as a full 32 bytes would run past its end.
        std::memcpy(texels.data(), row + std::size_t{from} * 4, std::size_t{width - from} * 4);
      }
      if ((texels[0] | texels[1] | texels[2] | texels[3]) != 0) {
        marks[c / 64] |= std::uint64_t{1} << (c % 64);
      }
    }
  }
  return cells;
}

RectI ContentCells::bounds_within(const RectI& area) const {
  const std::int32_t w = static_cast<std::int32_t>(width);
  const std::int32_t h = static_cast<std::int32_t>(height);
  const std::int32_t x0 = std::max(area.left, 0);
  const std::int32_t y0 = std::max(area.top, 0);
  const std::int32_t x1 = std::min(area.right, w);
  const std::int32_t y1 = std::min(area.bottom, h);
  // Cells that are not known give the same empty answer as an area without content; callers tell
  // them apart with `known()`.
  if (!known() || x0 >= x1 || y0 >= y1) return {};
  const auto side = static_cast<std::int32_t>(kContentCellSide);
  const std::uint32_t c0 = static_cast<std::uint32_t>(x0 / side);
  // The right and bottom edges are exclusive, hence the - 1: an area from x 4 to 16 touches
  // squares 0 and 1, not 2.
  const std::uint32_t c1 = static_cast<std::uint32_t>((x1 - 1) / side);
  const std::uint32_t r0 = static_cast<std::uint32_t>(y0 / side);
  const std::uint32_t r1 = static_cast<std::uint32_t>((y1 - 1) / side);
  const std::size_t words = (columns + 63) / 64;
  std::uint32_t left = columns, right = 0, top = rows, bottom = 0;
  for (std::uint32_t r = r0; r <= r1; ++r) {
    const std::uint64_t* marks = bits.data() + words * r;
    for (std::uint32_t word = c0 / 64; word <= c1 / 64; ++word) {
      std::uint64_t m = marks[word];
      if (word == c0 / 64) m &= ~std::uint64_t{0} << (c0 % 64);
      // Keeps the bits up to `c1`: for 9 the mask is (1 << 10) - 1. Bit 63 needs no mask, and
      // building one would shift by 64, which is undefined.
      if (word == c1 / 64 && c1 % 64 != 63) m &= (std::uint64_t{1} << (c1 % 64 + 1)) - 1;
      if (m == 0) continue;
      left = std::min(left, word * 64 + static_cast<std::uint32_t>(std::countr_zero(m)));
      right = std::max(right, word * 64 + 63 - static_cast<std::uint32_t>(std::countl_zero(m)));
      top = std::min(top, r);
      bottom = r;
    }
  }
  if (top == rows) return {};
  // `right` and `bottom` name the last square found, so one is added and the result clipped: in a
  // picture 20 wide, square 2 ends at 24 and is cut to 20.
  return {static_cast<std::int32_t>(left) * side, static_cast<std::int32_t>(top) * side,
          std::min(static_cast<std::int32_t>(right + 1) * side, w),
          std::min(static_cast<std::int32_t>(bottom + 1) * side, h)};
}

PixelContents scan_contents(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * 4;
  const PixelScan scan = scan_pixels(bgra, width, height, stride);
  PixelContents contents{scan.opaque, scan.bounds, {}, {}};
  // Only a picture with transparent parts inside its bounds gains from pieces and cells.
  if (!scan.opaque) {
    contents.pieces = find_content_pieces(bgra, width, height, stride);
    contents.cells = find_content_cells(bgra, width, height, stride);
  }
  return contents;
}

}  // namespace vxk::graphics
