#pragma once
// Threads that end by themselves and whose outcome nobody waits for (work done ahead of its use): kept until
// the program exits, which joins them, so that none runs on into the program's teardown.
#include <thread>

namespace vxk {

/// Keeps `thread` until exit; a thread that has ended is joined with the next one kept.
void join_at_exit(std::thread thread);

}  // namespace vxk
