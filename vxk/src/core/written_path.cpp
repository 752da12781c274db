/*
 * Finds the file on disk that a name from decoded text means, trying cheap exact probes before
 * listing a folder. resolve_written_path first tries the whole path, then walks it component by
 * component, handing each one that is missing to find_written_entry and continuing from the entry
 * found. Both only read the file system and keep no state, so an answer holds only as long as the
 * folders stay unchanged.
 */
#include "core/written_path.hpp"

#include <string>
#include <system_error>

#include "core/outside_file.hpp"
#include "core/platform.hpp"

namespace vxk {
namespace {

namespace fs = std::filesystem;

bool ascii_iequal(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Looks at the entry itself without following a link, so a dangling symlink counts as existing. An
// error gives an unknown status, which reads as absent.
bool exists_as_written(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

/// An entry's name as the player reads it: in the text's encoding when it is well-formed there, else as
/// `shown_path_text` reads names.
std::string read_name(const std::string& bytes, std::string_view text_encoding) {
  if (is_valid_utf8(bytes)) return bytes;
  if (!text_encoding.empty() && text_encoding != "UTF-8") {
    if (auto decoded = decode_strictly(bytes, text_encoding)) return std::move(*decoded);
  }
  return shown_path_text(path_to_text(bytes));
}

}  // namespace

std::optional<fs::path> find_written_entry(const fs::path& folder, std::string_view name,
                                           std::string_view text_encoding) {
  // Only the probes use "."; results are built on `folder`, so an empty folder yields a bare
  // relative name.
  const fs::path base = folder.empty() ? fs::path(".") : folder;
  if (exists_as_written(base / std::string(name))) return folder / std::string(name);
  for (std::string_view encoding : {text_encoding, std::string_view("Shift_JIS")}) {
    if (encoding.empty() || encoding == "UTF-8") continue;
    const auto encoded = encode_text(name, encoding);
    // A pure ASCII name usually encodes to the same bytes, which were already probed above.
    if (encoded && *encoded != name && exists_as_written(base / *encoded)) return folder / *encoded;
  }
  std::error_code ec;
  std::optional<std::string> best;
  for (auto it = open_folder_listing(base, ec), end = fs::directory_iterator(); !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().native();
    // With "BGM.ogg" and "bgm.ogg" both present, "Bgm.ogg" gives "BGM.ogg", as 'B' sorts before
    // 'b'.
    if (ascii_iequal(read_name(entry, text_encoding), name) && (!best || entry < *best)) best = std::move(entry);
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

fs::path resolve_written_path(const fs::path& folder, std::string_view written, std::string_view text_encoding) {
  const fs::path relative{std::string(written)};
  const fs::path as_written = relative.is_absolute() ? relative : folder / relative;
  if (exists_as_written(as_written)) return as_written;
  fs::path out = relative.is_absolute() ? relative.root_path() : folder;
  const fs::path rest = relative.is_absolute() ? relative.relative_path() : relative;
  for (const auto& part : rest) {
    const std::string name = part.native();
    if (name.empty() || name == "." || name == ".." || exists_as_written(out / part)) {
      out /= part;
      continue;
    }
    auto found = find_written_entry(out, name, text_encoding);
    // One unmatched component drops the corrections made so far.
    if (!found) return as_written;
    out = std::move(*found);
  }
  return out;
}

}  // namespace vxk
