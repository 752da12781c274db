#pragma once
// The window system's own time of an input event, turned into the input's age when the window loop takes it.
//
// An X server stamps each key and button event with its CLOCK_MONOTONIC in whole milliseconds, cut to 32 bits,
// when it reads the input; the event may reach us many milliseconds later on a busy machine. Stamping the press
// with the server's time instead of the moment we read it takes that delivery delay out of the hit.
#include <cstdint>
#include <optional>

namespace vxk::core {

/// The oldest server time taken as a press's own: several times the longest delivery delay seen with every
/// core busy (about 35 ms), while a server on another clock (a remote display, a server on wall-clock time)
/// falls inside it about once in twenty million events.
inline constexpr std::uint32_t kMaxInputAgeMs = 200;

/// How long before `now_ns` (CLOCK_MONOTONIC, nanoseconds) an input stamped `server_ms` by the window system
/// happened, in seconds; nothing when that time cannot be the input's (ahead of now, or older than
/// `kMaxInputAgeMs`). The server's millisecond counter wraps every 49.7 days. The input lies in
/// [`server_ms`, `server_ms` + 1 + `clock_lag_ms`) (the count is cut to whole milliseconds and a coarse server
/// clock lags by up to its tick): the middle of that span is taken, never later than now.
std::optional<double> input_age(std::uint32_t server_ms, std::uint64_t now_ns, double clock_lag_ms);

/// How far the X server's clock may lag CLOCK_MONOTONIC: it reads the coarse clock when that ticks at least
/// once a millisecond (0 otherwise).
double server_clock_lag_ms();

}  // namespace vxk::core
