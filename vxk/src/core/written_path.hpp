#pragma once
// Files that a chart or a folder-description file names. Their texts are decoded (a Shift_JIS chart becomes
// UTF-8), while the names on disk are bytes in whatever encoding the archive they came from used: a name is
// matched to an entry of its folder the way the text's own encoding writes it, and the other way round.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vxk {

/// The entry of `folder` that `name` (decoded text, one path component) means: the name as written; the name
/// in `text_encoding` (the encoding its text was read in) or in Shift_JIS; else the entry whose name, read as
/// the player reads it (`shown_path_text`), differs from it at most in ASCII letter case (the smallest such
/// name, so that the answer does not depend on the order the folder lists its entries in). None when no
/// entry matches.
std::optional<std::filesystem::path> find_written_entry(const std::filesystem::path& folder, std::string_view name,
                                                        std::string_view text_encoding);

/// `written` (a path of decoded text with `/` separators) under `folder`, each component that does not exist
/// as written looked up with `find_written_entry`. An absolute path replaces the folder; a path that cannot
/// be found is returned as written.
std::filesystem::path resolve_written_path(const std::filesystem::path& folder, std::string_view written,
                                           std::string_view text_encoding);

}  // namespace vxk
