#pragma once
// Effect packages: a ZIP archive held in memory whose entry "metafile.json" lists the package's files by key
// (the effect file and the textures it uses); every file is the entry named exactly by its key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk::effekseer {

enum class ResourceFileType : std::uint8_t {
  Effect = 0,
  Texture = 1,
  Sound = 2,
  Model = 3,
  Material = 4,
  Curve = 5,
  Directory = 254,
  Other = 255,
};

/// One file of a loaded package.
struct PackageFile {
  /// Its key.
  std::string name;
  std::string relative_path;
  /// Keys of the files it uses, as the manifest lists them.
  std::vector<std::string> dependencies;
  /// The entry's bytes; empty when the archive has no readable entry of that name, or names a folder.
  std::vector<std::uint8_t> data;
  ResourceFileType type = ResourceFileType::Other;
};

/// A loaded package; it owns everything in it.
struct EffekseerPackage {
  std::string version;
  std::unordered_map<std::string, PackageFile> files;
  /// The keys of the files of type Effect, in the map's order.
  std::vector<std::string> effect_files;
};

/// The manifest's record of one file.
struct ResourceFile {
  ResourceFileType type = ResourceFileType::Other;
  std::optional<std::string> relative_path;
  std::optional<std::vector<std::string>> dependencies;
};

/// The manifest.
struct MetaFile {
  std::string version;
  /// By key; a key given twice holds the later record.
  std::unordered_map<std::string, ResourceFile> files;
};

/// Reads a manifest text (already decoded): one JSON value, `MetaFile` as an object or as [version, files],
/// `ResourceFile` as an object or as [type, relative_path, dependencies]; a member given twice is an error, an
/// unknown one is skipped, only white space may follow. The error's message describes what is wrong and names
/// the line and column where it stands.
Result<MetaFile> parse_meta_file(std::string_view text);

/// Reads a package from the bytes of its archive (read in place). Errors, each logged at error level first:
/// no readable archive (E_FAIL), no "metafile.json" that can be opened (0x80070002), a manifest that does not
/// read or is larger than its bound (E_FAIL). Files whose entry is missing, cannot be opened or fails part-way
/// keep what could be read; a file larger than its bound stays empty, with a warning naming it.
Result<EffekseerPackage> load_package(std::span<const std::uint8_t> bytes);

}  // namespace vxk::effekseer
