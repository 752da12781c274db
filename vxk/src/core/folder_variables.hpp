#pragma once
// Folder variables: a known folder at the start of a stored path is written "$(name)" and expanded again
// when the path is used, so stored paths do not depend on where the program and its data live.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vxk {

/// The process-wide table from variable name to folder. Names are plain identifiers.
class FolderVariables {
 public:
  /// Inserts or replaces a variable; returns the folder it replaced.
  static std::optional<std::string> set(std::string_view name, std::string_view folder);

  /// Replaces every "$(name)" of a registered variable by its folder (without its trailing separators).
  /// A reference followed by separators ('/' or the '\' of paths stored on Windows), or by other text,
  /// becomes the folder and exactly one '/'; a reference at the very end becomes the folder alone.
  /// References to unregistered names stay as they are.
  static std::string expand(std::string_view path);

  /// Replaces the registered folder that starts the path by "$(name)". A folder matches only as a whole
  /// path prefix: it ends at a separator or at the end of the path, so "/opt/game" does not mask
  /// "/opt/games/x". The longest matching folder wins, so a path in the data folder is always masked with
  /// the data folder's variable, not the folder it lies in. Other paths are returned unchanged.
  static std::string mask(std::string_view path);
};

/// The variant of a file for the user's locale, parent/<locale>/<file name> ("…/ja-JP/preview.png"),
/// when that file exists; otherwise the path unchanged.
std::filesystem::path localized_path(const std::filesystem::path& path);

}  // namespace vxk
