/*
 * Turns the text of a box.def into a BoxDef. Loading reads and decodes the file, then hands the
 * text to the parser, which tries the known keys against each line and stores the value in the
 * matching member; the line grammar comes from def_lines. A line with an unusable value leaves its
 * member as it was, and a later line for the same key replaces an earlier one.
 */
#include "song_trees/boxdef.hpp"

#include <charconv>
#include <filesystem>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/panic.hpp>
#include <vxk/src/core/platform.hpp>

#include "song_trees/def_lines.hpp"

namespace zorvan_core::song_trees {

namespace {

constexpr std::string_view kTarget = "zorvan_core::song_trees::boxdef";

/// The whole text as a decimal number; the parser's error text when it is not one.
std::optional<double> parse_range(std::string_view key, std::string_view value) {
  std::string_view digits = value;
  // std::from_chars takes a leading minus but no plus, so one plus is removed first. The "+-" test
  // below is needed because "+-5" would otherwise pass as -5.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  double number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || value.starts_with("+-")) {
    vxk::log::error(kTarget, "{}:std::from_chars {}", key,
                    value.empty() ? "cannot parse float from empty string" : "invalid float literal");
    return std::nullopt;
  }
  // Dividing by 0.001 scales the written number up a thousandfold: 0.034 is kept as about 34.
  return number / 0.001;
}

}  // namespace

std::optional<std::string> BoxDef::value_of_key(std::string_view line, std::string_view key) {
  const auto text = def_lines::strip_comment(line);
  if (text.empty() || text[0] != '#') return std::nullopt;
  std::size_t pos = 1;
  while (const auto n = def_lines::white_space_at(text, pos)) pos += n;
  if (text.substr(pos, key.size()) != key) return std::nullopt;
  pos += key.size();
  const auto value_start = def_lines::skip_separators(text, pos);
  // With no separator after it, the key is only the start of a longer word: "SKINPATH" tried on
  // "#SKINPATH100: a" stops at the "1" and gives none, which leaves the line to the longer key.
  // "#TITLE:" does pass, with an empty value.
  if (value_start == pos) return std::nullopt;
  return std::string(text.substr(value_start));
}

BoxDef BoxDef::parse(std::string_view text, std::string folder, std::string text_encoding) {
  BoxDef def;
  def.folder = std::move(folder);
  def.text_encoding = std::move(text_encoding);
  static constexpr std::array<std::string_view, 13> kKeys = {
      "TITLE",      "COMMENT",   "ARTIST",  "PREIMAGE",  "PREVIEW",  "FONTCOLOR",  "PERFECTRANGE",
      "GREATRANGE", "GOODRANGE", "OKRANGE", "POORRANGE", "SKINPATH", "SKINPATH100"};
  for (const auto line : def_lines::split_lines(text)) {
    for (const auto key : kKeys) {
      auto value = value_of_key(line, key);
      if (!value) continue;
      if (key == "TITLE")
        def.title = std::move(*value);
      else if (key == "COMMENT")
        def.comment = std::move(*value);
      else if (key == "ARTIST")
        def.artist = std::move(*value);
      else if (key == "PREIMAGE")
        def.preimage = std::move(*value);
      else if (key == "PREVIEW")
        def.preview = std::move(*value);
      else if (key == "SKINPATH")
        def.skinpath = std::move(*value);
      else if (key == "SKINPATH100")
        def.skinpath100 = std::move(*value);
      else if (key == "FONTCOLOR") {
        if (auto rgb = def_lines::parse_font_color(*value)) def.font_color = *rgb;
      } else if (auto range = parse_range(key, *value)) {
        if (key == "PERFECTRANGE")
          def.perfect_range = range;
        else if (key == "GREATRANGE")
          def.great_range = range;
        else if (key == "GOODRANGE")
          def.good_range = range;
        else
          def.ok_range = range;
      }
      // The line belongs to this key even when its value was rejected above, so no other key is
      // tried.
      break;
    }
  }
  return def;
}

vxk::Result<BoxDef> BoxDef::load(const vxk::MaskablePath& path) {
  const std::filesystem::path file = vxk::fs_path_of_text(path.unmasked());
  // A relative path is a caller's mistake and panics; an unreadable file is an ordinary error that
  // is returned.
  if (!file.is_absolute()) vxk::panic("box.def は絶対パスで指定してください。");
  auto text = vxk::read_text_file(file, vxk::OutsideFileKind::Definition);
  if (!text) {
    vxk::log::error(kTarget, "box.def の読み込みに失敗しました。[{}]", path.masked());
    return std::unexpected(text.error());
  }
  return parse(text->text, vxk::path_to_text(def_lines::parent_text(file)), text->encoding);
}

}  // namespace zorvan_core::song_trees
