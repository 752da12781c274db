#pragma once
// Named sprite rectangles of one image, read from the small YAML text kept next to the image.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/device.hpp>

namespace vxk::graphics {

/// Name → rectangle (left, top, right, bottom in image pixels). Immutable once read, so any thread may read it.
class RectangleMap {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

 public:
  using Entries = std::unordered_map<std::string, RectF, Hash, std::equal_to<>>;

  RectangleMap() = default;
  explicit RectangleMap(Entries rects) : rects_(std::move(rects)) {}

  /// Decodes the bytes (byte-order mark or detected encoding) and reads them as a rectangle-map text.
  static Result<RectangleMap> from_bytes(std::span<const std::uint8_t> bytes);
  /// Reads a rectangle-map text: the mapping under the top-level key `RectangleMap`, each name to
  /// [Left, Top, Width, Height]. The first failure is logged and returned with its message.
  static Result<RectangleMap> from_str(std::string_view text);

  /// The rectangle of `name`; a name the map lacks is a programming error and stops the program.
  const RectF& get(std::string_view name) const;
  /// Whether the map has `name`.
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  /// The rectangle of `name`, or null when the map lacks it.
  const RectF* find(std::string_view name) const;

  std::size_t size() const noexcept { return rects_.size(); }
  bool empty() const noexcept { return rects_.empty(); }

 private:
  Entries rects_;
};

}  // namespace vxk::graphics
