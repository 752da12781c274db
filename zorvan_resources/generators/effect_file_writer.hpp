#pragma once
// Writes effect files in the particle runtime's chunked container (its reader is
// effect_glue/src/particles/effect_file.hpp): "EFKE", the version, an "INFO" chunk with the resource paths
// and a "PRTL" chunk with the emitters' JSON text. Used by the effect-package generator, and by the tests and
// benchmarks that need effect files of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace effect_file {

struct Contents {
  std::int32_t version = 1700;
  /// The info version (at least 1500: the form with a material list); none writes the older form.
  std::optional<std::int32_t> info_version = 1610;
  std::vector<std::string> color_images;
  std::vector<std::string> normal_images;
  std::vector<std::string> distortion_images;
  std::vector<std::string> models;
  std::vector<std::string> sounds;
  std::vector<std::string> materials;
  /// The emitters' JSON text; none leaves the chunk out (the runtime's fallback emitter then plays).
  std::optional<std::string> emitters;
};

inline void put_int32(std::vector<std::uint8_t>& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
}

inline void put_chunk(std::vector<std::uint8_t>& out, const char (&code)[5], const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), code, code + 4);
  put_int32(out, static_cast<std::int32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

/// A path list: the count, then each path as its length in UTF-16 units with the final NUL, and the units.
/// Paths are ASCII (package keys and relative paths).
inline void put_paths(std::vector<std::uint8_t>& out, const std::vector<std::string>& paths) {
  put_int32(out, static_cast<std::int32_t>(paths.size()));
  for (const std::string& p : paths) {
    put_int32(out, static_cast<std::int32_t>(p.size() + 1));
    for (const char c : p) {
      out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
  }
}

inline std::vector<std::uint8_t> write(const Contents& c) {
  std::vector<std::uint8_t> info;
  if (c.info_version) put_int32(info, *c.info_version);
  for (const auto* list : {&c.color_images, &c.normal_images, &c.distortion_images, &c.models, &c.sounds}) {
    put_paths(info, *list);
  }
  if (c.info_version) put_paths(info, c.materials);
  std::vector<std::uint8_t> out = {'E', 'F', 'K', 'E'};
  put_int32(out, c.version);
  put_chunk(out, "INFO", info);
  if (c.emitters) put_chunk(out, "PRTL", std::vector<std::uint8_t>(c.emitters->begin(), c.emitters->end()));
  return out;
}

}  // namespace effect_file
