/*
 * Expands a path and masks the result of that expansion.
 */
#include "core/maskable_path.hpp"

#include "core/folder_variables.hpp"

namespace vxk {

// masked_ is built from unmasked_, so the class must declare unmasked_ first.
MaskablePath::MaskablePath(std::string_view path)
    : unmasked_(FolderVariables::expand(path)), masked_(FolderVariables::mask(unmasked_)) {}

std::string MaskablePath::to_masked(std::string_view path) { return MaskablePath(path).masked_; }

std::string MaskablePath::to_unmasked(std::string_view path) { return MaskablePath(path).unmasked_; }

}  // namespace vxk
