/*
 * Splits definition files into lines and takes the lines apart, working on views into the caller's
 * text, which must outlive them. White space is recognised by decoding UTF-8 at a byte position,
 * so positions and lengths here count bytes, not characters. The path functions below turn
 * backslashes into slashes before they join a written path to its folder.
 */
#include "song_trees/def_lines.hpp"

#include <vxk/src/core/written_path.hpp>
#include <algorithm>
#include <system_error>

#include <vxk/src/core/outside_file.hpp>

namespace zorvan_core::song_trees::def_lines {

namespace {

/// Decodes one UTF-8 character at `pos`; none for a malformed one.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t pos) noexcept {
  // Reads s[pos] unchecked: the caller must make sure that pos lies inside the text, as
  // white_space_at does.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return std::pair{char32_t(b0), std::size_t{1}};
  const std::size_t n = (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || pos + n > s.size()) return std::nullopt;
  // The mask keeps the payload bits of the first byte, and each following byte adds six. The
  // ideographic space E3 80 80 has n = 3: E3 & 0F gives 3, then two shifts by six give 0x3000.
  char32_t cp = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if ((b >> 6) != 0x2) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  return std::pair{cp, n};
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<int> hex(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // Text that ends in a line feed gives no extra empty line: "a\n" is one line, and an empty
      // text is none. Empty lines in between are kept.
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view strip_comment(std::string_view line) {
  // There is no escape for ";", so a value cannot contain one. Without a ";" find gives npos and
  // the whole line stays.
  line = line.substr(0, line.find(';'));
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

std::size_t white_space_at(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return 0;
  const auto c = decode_at(text, pos);
  return c && is_white_space(c->first) ? c->second : 0;
}

std::size_t skip_separators(std::string_view text, std::size_t pos) noexcept {
  while (pos < text.size()) {
    if (text[pos] == ':') {
      ++pos;
    } else if (const auto n = white_space_at(text, pos)) {
      pos += n;
    } else {
      break;
    }
  }
  return pos;
}

std::optional<std::array<float, 3>> parse_font_color(std::string_view value) {
  // Characters after the seventh are ignored. "#ff8000" gives 1.0, 128/255 (about 0.502) and 0.
  if (value.size() < 7 || value[0] != '#') return std::nullopt;
  std::array<float, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const char a = value[1 + 2 * i];
    const char b = value[2 + 2 * i];
    int component = 0;
    if (a == '+') {
      const auto d = hex(b);
      if (!d) return std::nullopt;
      component = *d;
    } else {
      const auto hi = hex(a);
      const auto lo = hex(b);
      if (!hi || !lo) return std::nullopt;
      component = *hi * 16 + *lo;
    }
    rgb[i] = static_cast<float>(component) / 255.0f;
  }
  return rgb;
}

std::filesystem::path resolve_written_path(const std::filesystem::path& folder, std::string_view written,
                                           std::string_view text_encoding) {
  std::string text(written);
  std::replace(text.begin(), text.end(), '\\', '/');
  return vxk::resolve_written_path(folder, text, text_encoding);
}

bool stays_within(const std::filesystem::path& root, const std::filesystem::path& folder, std::string_view written) {
  std::string text(written);
  std::replace(text.begin(), text.end(), '\\', '/');
  // Normalising first resolves the ".." parts. With root /songs and folder /songs/a, "..\b\x.ogg"
  // becomes b/x.ogg and is inside, while "..\..\x.ogg" becomes ../x.ogg and is not. An empty
  // result means that no relative path exists.
  const auto inside = (folder / text).lexically_normal().lexically_relative(root.lexically_normal());
  return !inside.empty() && *inside.begin() != "..";
}

std::string parent_text(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path().string() : std::string("\\");
}

}  // namespace zorvan_core::song_trees::def_lines
