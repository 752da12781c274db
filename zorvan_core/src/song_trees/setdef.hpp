#pragma once
// set.def: the songs of one folder, each with up to five chart files (levels L1 to L5) and their labels.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/maskable_path.hpp>

namespace zorvan_core::song_trees {

struct SetDefBlock {
  std::string title = "(no title)";
  /// Chart file names of the levels 1 to 5 (index 0 to 4), as written.
  std::array<std::optional<std::string>, 5> files;
  std::array<std::optional<std::string>, 5> labels;
  std::optional<std::array<float, 3>> font_color;

  /// Gives each level that has a file and no label its default label.
  void fill_default_labels();
  /// Removes the label of each level without a file.
  void clear_labels_without_file();
};

struct SetDef {
  std::vector<SetDefBlock> blocks;
  /// The folder that holds the file (its text form, `vxk::path_to_text`).
  std::string folder;
  /// The encoding the file's text was read in: the file names it writes are looked for in it too.
  std::string text_encoding;

  /// Reads the file; the reader's error when it cannot be read. The path must be absolute.
  static vxk::Result<SetDef> load(const vxk::MaskablePath& path);
  /// Reads a text already decoded (the part of `load` after reading the file).
  static SetDef parse(std::string_view text, std::string folder, std::string text_encoding = {});
};

}  // namespace zorvan_core::song_trees
