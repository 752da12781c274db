#pragma once
// What every lock of the layer notes of its holders and waiters (for the deadlock report and the blocking
// check), and the mark of a thread that runs real-time work: shared by the layer's locks. Private to
// `vxk/src/sync`.
#include <cstdint>
#include <source_location>

namespace vxk::sync::records {

/// A fresh lock id (ids start at 1).
std::uint64_t next_lock_id();
void note_acquired(std::uint64_t lock, bool shared, const std::source_location& at);
void note_waiting(std::uint64_t lock, const std::source_location& loc);
void note_not_waiting();
void note_released(std::uint64_t lock, bool shared);
/// Marks the calling thread as running real-time work, or no longer; returns what it was.
bool set_real_time(bool on) noexcept;
bool real_time() noexcept;

}  // namespace vxk::sync::records
