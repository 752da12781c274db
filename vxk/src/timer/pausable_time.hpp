#pragma once
// The arithmetic of a pausable play clock over some source time (the performance counter, the audio
// clock). Timers keep one behind their lock; `now` is a callable, asked only when the time is needed.
#include <cstdint>

namespace vxk::timer {

struct PausableTime {
  /// Source time at which the play time was 0, moved forward by every finished pause.
  double base = 0.0;
  /// Source time at which the outermost pause began (while pause_count > 0).
  double paused_at = 0.0;
  std::uint32_t pause_count = 0;

  /// The play time: frozen at the outermost pause while paused.
  template <class Now>
  double elapsed(Now&& now) const {
    return (pause_count > 0 ? paused_at : now()) - base;
  }
  /// The play time reads `seconds` now; pending pauses are forgotten.
  template <class Now>
  void reset_to(Now&& now, double seconds) {
    base = now() - seconds;
    paused_at = 0.0;
    pause_count = 0;
  }
  template <class Now>
  void pause(Now&& now) {
    if (pause_count == 0) paused_at = now();
    ++pause_count;
  }
  /// Undoes one pause; the last one shifts the base by the paused span. Without a pause, nothing.
  template <class Now>
  void resume(Now&& now) {
    if (pause_count == 0) return;
    if (--pause_count == 0) base += now() - paused_at;
  }
};

}  // namespace vxk::timer
