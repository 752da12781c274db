#pragma once
// Timer: the operations of a pausable play clock. Every operation is safe to call from any thread, so a
// timer is shared between threads as a std::shared_ptr<Timer>.
namespace vxk::timer {

class Timer {
 public:
  virtual ~Timer() = default;
  /// The play time now, in seconds.
  virtual double elapsed() = 0;
  /// Makes the play time 0 now.
  virtual void reset() = 0;
  /// Makes the play time read `seconds` now; pending pauses are forgotten.
  virtual void reset_to(double seconds) = 0;
  /// Stops the play time; pauses nest.
  virtual void pause() = 0;
  /// Undoes one pause; the play time runs again when the last one is undone.
  virtual void resume() = 0;
};

}  // namespace vxk::timer
