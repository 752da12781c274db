#pragma once
// The effect file: a chunked container. "EFKE", a 32-bit version, then chunks, each a four-character code,
// a 32-bit size and that many bytes (integers little-endian). Read here:
// - "INFO": the resource paths. A first integer of at least 1500 is the info version, followed by the lists
//   of colour, normal and distortion images, models, sounds and materials; a smaller first integer is the
//   count of the colour images of the older form, which has no material list. Each list is a 32-bit count,
//   then per entry a 32-bit length in UTF-16 units (the final NUL included) and the UTF-16LE text.
// - "PRTL": the emitters of our particle runtime as a JSON text (see `emitter.hpp`).
// Other chunks ("BIN_" among them) are skipped. Only the first chunk of each code counts.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace effect_glue::particles {

inline constexpr std::int32_t kInfoVersionWithMaterials = 1500;

struct EffectFile {
  std::int32_t version = 0;
  /// Image paths by `TextureType` (colour, normal, distortion).
  std::array<std::vector<std::u16string>, 3> images;
  std::vector<std::u16string> models;
  std::vector<std::u16string> sounds;
  std::vector<std::u16string> materials;
  /// The "PRTL" chunk's text; none when the file has no such chunk.
  std::optional<std::string> emitters;
};

/// The file's contents; none when it is no effect file (another magic, a chunk or list running past the end).
std::optional<EffectFile> read_effect_file(std::span<const std::uint8_t> bytes);

}  // namespace effect_glue::particles
