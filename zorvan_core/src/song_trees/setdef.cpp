/*
 * Reads the text of a set.def file into song blocks. load reads and decodes the file; parse then
 * walks the lines, has split_key_value cut each into key and value, and fills one current block
 * until a further TITLE or the end of the text closes it. Closing a block evens out files and
 * labels, so each level ends up with both or neither. Lines without a leading '#' and unknown keys
 * are passed over without an error.
 */
#include "song_trees/setdef.hpp"

#include <filesystem>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>

#include "song_trees/def_lines.hpp"

namespace zorvan_core::song_trees {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_trees::setdef";

struct KeyValue {
  // The key is a separate upper-cased copy, while the value only views the line; parse copies it
  // before storing it.
  std::string key;
  std::string_view value;
};

/// "#", white space, the key (up to the first white space or colon after its first character), separators,
/// the value. The key is upper-cased (ASCII letters only).
std::optional<KeyValue> split_key_value(std::string_view line) {
  const auto text = def_lines::strip_comment(line);
  if (text.empty() || text[0] != '#') return std::nullopt;
  std::size_t pos = 1;
  while (const auto n = def_lines::white_space_at(text, pos)) pos += n;
  if (pos >= text.size()) return std::nullopt;
  // The key's first character, then up to the first separator.
  std::size_t end = pos + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  while (end < text.size() && text[end] != ':' && def_lines::white_space_at(text, end) == 0) ++end;
  // A key with nothing after it, such as "#TITLE" alone, gives no pair.
  if (end >= text.size()) return std::nullopt;
  std::string key(text.substr(pos, end - pos));
  for (auto& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return KeyValue{std::move(key), text.substr(def_lines::skip_separators(text, end))};
}

/// The level 1 to 5 of "L<n><suffix>", as an index 0 to 4.
std::optional<std::size_t> level_of(std::string_view key, std::string_view suffix) {
  // The length is tested first so that key[0] and key[1] exist. "L3FILE" with the suffix "FILE"
  // has 2 + 4 characters and gives '3' - '1' = 2; "L6FILE" gives nothing.
  if (key.size() != 2 + suffix.size() || key[0] != 'L' || key[1] < '1' || key[1] > '5' || key.substr(2) != suffix) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(key[1] - '1');
}

}  // namespace

void SetDefBlock::fill_default_labels() {
  for (std::size_t i = 0; i < 5; ++i) {
    if (files[i] && !labels[i]) labels[i] = std::string(song_and_score::kDefaultLevelLabels[i]);
  }
}

void SetDefBlock::clear_labels_without_file() {
  for (std::size_t i = 0; i < 5; ++i) {
    if (!files[i]) labels[i].reset();
  }
}

SetDef SetDef::parse(std::string_view text, std::string folder, std::string text_encoding) {
  SetDef def;
  def.folder = std::move(folder);
  def.text_encoding = std::move(text_encoding);
  SetDefBlock block;
  // Keeps a leading TITLE from closing an empty block. For the lines L1FILE, TITLE, L2FILE, the
  // first file becomes a block of its own under the default title, and TITLE starts the next.
  bool has_content = false;
  auto finish = [&] {
    block.fill_default_labels();
    block.clear_labels_without_file();
    def.blocks.push_back(std::move(block));
    // A fresh block keeps files, labels and colour from carrying over into the next song.
    block = SetDefBlock{};
  };
  for (const auto line : def_lines::split_lines(text)) {
    const auto kv = split_key_value(line);
    if (!kv) continue;
    if (kv->key == "TITLE") {
      if (has_content) finish();
      block.title = std::string(kv->value);
      has_content = true;
    } else if (const auto file = level_of(kv->key, "FILE")) {
      block.files[*file] = std::string(kv->value);
      has_content = true;
    } else if (const auto label = level_of(kv->key, "LABEL")) {
      block.labels[*label] = std::string(kv->value);
      has_content = true;
    } else if (kv->key == "FONTCOLOR") {
      // A colour that does not parse is dropped and does not count as content.
      if (const auto rgb = def_lines::parse_font_color(kv->value)) {
        block.font_color = *rgb;
        has_content = true;
      }
    }
  }
  if (has_content) finish();
  return def;
}

vxk::Result<SetDef> SetDef::load(const vxk::MaskablePath& path) {
  const std::filesystem::path file = vxk::fs_path_of_text(path.unmasked());
  if (!file.is_absolute()) vxk::panic("set.def は絶対パスで指定してください。");
  auto text = vxk::read_text_file(file, vxk::OutsideFileKind::Definition);
  if (!text) {
    // Only the masked form of the path goes to the log.
    vxk::log::error(kTarget, "set.def の読み込みに失敗しました。[{}]", path.masked());
    return std::unexpected(text.error());
  }
  return parse(text->text, vxk::path_to_text(def_lines::parent_text(file)), text->encoding);
}

}  // namespace zorvan_core::song_trees
