#pragma once
// Threads whose end nobody waits for where they are let go of: work done ahead of its use, or a worker told to
// stop by a frame or a disposal that may not wait (a lock guard may be alive there). A joiner thread of the
// process joins each once it has ended, and the exit joins what is left, so that none runs on into the
// program's teardown.
#include <chrono>
#include <source_location>
#include <thread>

namespace vxk {

/// Hands `thread` to the joiner; the caller never waits for it.
void join_later(std::thread thread);

/// Waits at most `timeout` until every thread handed over so far has been joined (the shut-down does, with no
/// lock held, before it disposes what the threads may still use); false when one still runs. A blocking call.
bool wait_for_joined_later(std::chrono::nanoseconds timeout,
                           const std::source_location& loc = std::source_location::current());

}  // namespace vxk
