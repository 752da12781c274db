#pragma once
// box.def: the file that makes its folder a box of the song trees, with the box's title, artist and image.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/maskable_path.hpp>

namespace zorvan_core::song_trees {

class BoxDef {
 public:
  std::string title = "(no title)";
  /// The folder that holds the file (its text form, `vxk::path_to_text`).
  std::string folder;
  /// The encoding the file's text was read in: the file names it writes are looked for in it too.
  std::string text_encoding;
  std::optional<std::string> artist;
  std::optional<std::string> comment;
  std::optional<std::string> preimage;
  std::optional<std::string> preview;
  std::optional<std::string> skinpath;
  std::optional<std::string> skinpath100;
  std::optional<std::array<float, 3>> font_color;
  std::optional<double> perfect_range;
  std::optional<double> great_range;
  std::optional<double> good_range;
  std::optional<double> ok_range;

  /// Reads the file; the reader's error when it cannot be read. The path must be absolute.
  static vxk::Result<BoxDef> load(const vxk::MaskablePath& path);
  /// Reads a text already decoded (the part of `load` after reading the file).
  static BoxDef parse(std::string_view text, std::string folder, std::string text_encoding = {});
  /// The value that `line` sets for `key`, if it sets it.
  static std::optional<std::string> value_of_key(std::string_view line, std::string_view key);
};

}  // namespace zorvan_core::song_trees
