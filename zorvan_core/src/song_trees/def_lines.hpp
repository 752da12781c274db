#pragma once
// The line grammar that box.def and set.def share: "#", a key, white space or colons, a value; a ";" starts
// a comment. White space is any Unicode white space (an ideographic space separates as well).
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvan_core::song_trees::def_lines {

/// The lines of a text split at line feeds (a carriage return before a line feed is dropped; a last line
/// without a line feed counts).
std::vector<std::string_view> split_lines(std::string_view text);

/// The text before the first ";", without spaces and tabs at both ends.
std::string_view strip_comment(std::string_view line);

/// The byte length of the Unicode white-space character at `pos`, 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t pos) noexcept;

/// The position after the white space and colons that begin at `pos`.
std::size_t skip_separators(std::string_view text, std::size_t pos) noexcept;

/// "#rrggbb" (each component two hex digits or "+" and one digit) as three fractions of 255.
std::optional<std::array<float, 3>> parse_font_color(std::string_view value);

/// A path written in a folder-description file (Windows separators, any letter case, names in the file's own
/// encoding) made usable under `folder`: backslashes become separators and every component that does not
/// exist as written is looked up with `vxk::find_written_entry`. An absolute path replaces the folder.
std::filesystem::path resolve_written_path(const std::filesystem::path& folder, std::string_view written,
                                           std::string_view text_encoding = {});

/// Whether `written`, joined to `folder` as `resolve_written_path` joins it, names a place inside `root`,
/// by the paths' components alone (nothing is looked at on disk, ".." is the parent): an absolute path
/// elsewhere, or one whose ".." climb out of `root`, does not.
bool stays_within(const std::filesystem::path& root, const std::filesystem::path& folder, std::string_view written);

/// The parent folder of a file path as text; a single backslash when it has none.
std::string parent_text(const std::filesystem::path& file);

}  // namespace zorvan_core::song_trees::def_lines
