#pragma once
// Lines that a frame may write again and again (a draw that keeps failing) are let through at most once a
// second for each place in the code that asks.
#include <source_location>

namespace vxk::log {

/// True when no line of `where` has been let through during the last second (and counts this one).
bool once_per_second(const std::source_location& where);

}  // namespace vxk::log
