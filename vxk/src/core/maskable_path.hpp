#pragma once
// A path in both its forms: expanded for opening, masked (folder variables) for storing.
#include <string>
#include <string_view>

namespace vxk {

class MaskablePath {
 public:
  /// Accepts either form: unmasked = the path expanded, masked = that expansion masked again.
  explicit MaskablePath(std::string_view path);

  const std::string& unmasked() const noexcept { return unmasked_; }
  const std::string& masked() const noexcept { return masked_; }

  /// The form to store.
  static std::string to_masked(std::string_view path);
  /// The form to open.
  static std::string to_unmasked(std::string_view path);

  friend bool operator==(const MaskablePath&, const MaskablePath&) = default;

 private:
  std::string unmasked_;
  std::string masked_;
};

}  // namespace vxk
