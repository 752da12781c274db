#pragma once
// Named threads: the OS name is cut to Linux's 15 bytes, the full name is kept for logs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/thread_name.hpp>
#include <vxk/src/sync/lock_layer.hpp>

namespace vxk {

/// Starts a thread that carries `name` ("wasapi", "prefetch.0123ABCD-…"), logging its start and end. It runs at
/// the ordinary priority also when started from a real-time thread.
/// A thread the system cannot create is an error ("thread::spawn: …"), never an exception.
Result<std::thread> spawn_thread(std::string name, std::function<void()> body);

/// Joins `thread` when it is joinable. A join is a blocking call: builds that check report a lock guard the
/// caller still holds (`vxk::sync::check_blocking_call`), naming the caller's place.
void join_thread(std::thread& thread, const std::source_location& loc = std::source_location::current());

/// Sleeps the calling thread for `duration` (or up to `deadline`): a blocking call, checked as a join is.
void sleep_for(std::chrono::nanoseconds duration, const std::source_location& loc = std::source_location::current());
void sleep_until(std::chrono::steady_clock::time_point deadline,
                 const std::source_location& loc = std::source_location::current());

/// Waits at most `timeout` for `future` (a `std::future` or `std::shared_future`); whether it is ready. A
/// blocking call, checked as a join is.
template <class Future>
bool wait_for_future(const Future& future, std::chrono::nanoseconds timeout,
                     const std::source_location& loc = std::source_location::current()) {
  sync::check_blocking_call("future wait", loc);
  return future.wait_for(timeout) == std::future_status::ready;
}

/// What a thread is raised for.
enum class ThreadPriority : std::uint8_t {
  /// The sound output's threads: real-time where the system allows it (the user's real-time limit, else the
  /// desktop's real-time service), and nice 10 steps above the process's in any case.
  Audio,
  /// The play thread, which paces itself with 1-ms waits: real-time below the sound threads where the system
  /// allows it, and nice 5 steps up in any case.
  Game,
  /// The window thread, which stamps key, mouse and HID presses when it takes them: a late wake is a late
  /// hit sound. Real-time below the play thread where the system allows it, and nice 5 steps up in any case.
  Input,
};

/// What `raise_current_thread_priority` achieved.
struct PriorityOutcome {
  /// The thread's nice value is the one asked for.
  bool raised = false;
  /// The thread's timer slack is 1 ns: its timed waits end on time.
  bool exact_timers = false;
  /// The nice value the thread had before.
  int nice_before = 0;
  /// The thread runs at a real-time priority (sound threads only).
  bool real_time = false;
};

/// Gives the calling thread a higher priority and exact timed waits, by whichever way this user may: its own
/// nice limit (also an ordinary user's, where the system grants one), else the desktop's real-time service
/// over D-Bus. Checks that both took effect; when one did not, logs a warning once per kind of thread.
PriorityOutcome raise_current_thread_priority(ThreadPriority priority);
/// Gives the calling thread back the nice value it had before `raised`, for a thread that goes on with other
/// work (threads it starts take its value).
void restore_current_thread_priority(const PriorityOutcome& raised);

/// How many processors this process may run on (its affinity, as `taskset` or a container sets it), at least one:
/// `std::thread::hardware_concurrency` counts every processor of the machine.
std::size_t usable_processors() noexcept;

/// Puts the calling thread 10 nice steps below the process's ordinary threads, as any user may: for the game's
/// own work that takes whole cores for a while (reading every chart of the song folders, decoding pictures), so
/// that it never keeps the sound, the play or the frame waiting where the system gives those no real-time
/// priority. The threads it starts take its value, and no user may raise them back: only for a thread that
/// starts none that must keep up (a streaming clip's reader, the joiner, the save writer).
void lower_current_thread_for_bulk_work() noexcept;

}  // namespace vxk
