#pragma once
// Places in the source: a recorded file name made relative to the source tree, for the log and the stops.
#include <source_location>
#include <string>
#include <string_view>

namespace vxk {

/// A compiler-recorded file name made relative to the source tree ("vxk/src/sync/rw_lock_ex.cpp"),
/// whatever build folder or compiler cache produced it.
std::string relative_source_file(std::string_view recorded);

/// "[file, line N]" of a location, file relative to the source tree.
std::string location_text(const std::source_location& loc);

}  // namespace vxk
