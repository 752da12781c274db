#include "core/folder_variables.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/locale.hpp"
#include "sync/rw_lock_ex.hpp"

namespace vxk {
namespace {

using Table = std::unordered_map<std::string, std::string>;

RwLockEx<Table>& table() {
  static auto* t = new RwLockEx<Table>();  // never destroyed: paths are expanded until the very end
  return *t;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

/// The entries longest folder first (ties by name), so that every visit has one fixed order.
std::vector<std::pair<std::string, std::string>> ordered(const Table& t) {
  std::vector<std::pair<std::string, std::string>> entries(t.begin(), t.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.second.size() != b.second.size()) return a.second.size() > b.second.size();
    return a.first < b.first;
  });
  return entries;
}

/// One variable's references in `path` replaced. Folder texts are inserted as they are: no pattern
/// syntax ('$', '\') of theirs is interpreted.
std::string expand_one(std::string_view path, std::string_view name, std::string_view folder) {
  while (!folder.empty() && is_separator(folder.back())) folder.remove_suffix(1);
  const std::string reference = "$(" + std::string(name) + ")";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = path.find(reference, pos);
    if (found == std::string_view::npos) break;
    out.append(path.substr(pos, found - pos));
    out.append(folder);
    std::size_t after = found + reference.size();
    if (after < path.size()) {
      while (after < path.size() && is_separator(path[after])) ++after;
      out += '/';
    }
    pos = after;
  }
  out.append(path.substr(pos));
  return out;
}

/// Whether `folder` is the whole of `path` or a prefix of it that ends at a separator.
bool is_folder_prefix(std::string_view path, std::string_view folder) {
  if (folder.empty() || !path.starts_with(folder)) return false;
  return path.size() == folder.size() || is_separator(folder.back()) || is_separator(path[folder.size()]);
}

}  // namespace

std::optional<std::string> FolderVariables::set(std::string_view name, std::string_view folder) {
  auto t = table().write();
  auto [it, inserted] = t->try_emplace(std::string(name), folder);
  if (inserted) return std::nullopt;
  return std::exchange(it->second, std::string(folder));
}

std::string FolderVariables::expand(std::string_view path) {
  const auto entries = ordered(*table().read());
  std::string out(path);
  for (const auto& [name, folder] : entries) out = expand_one(out, name, folder);
  return out;
}

std::string FolderVariables::mask(std::string_view path) {
  const auto entries = ordered(*table().read());
  for (const auto& [name, folder] : entries) {
    if (is_folder_prefix(path, folder)) return "$(" + name + ")" + std::string(path.substr(folder.size()));
  }
  return std::string(path);
}

std::filesystem::path localized_path(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();  // "a/b/" names the file b in a
  const std::filesystem::path p(text);
  // A root or an empty path has no parent folder; a bare file name has the empty one.
  if (!p.has_relative_path()) return path;
  const std::filesystem::path file_name = p.filename();
  const std::string locale = user_default_locale_name();
  if (locale.empty() || file_name == "." || file_name == "..") return path;
  std::filesystem::path candidate = p.parent_path() / locale / file_name;
  std::error_code ec;
  if (std::filesystem::exists(candidate, ec)) return candidate;
  return path;
}

}  // namespace vxk
