#pragma once
// The decoded samples of a file clip waiting to be read: filled by the clip's prefetch thread, emptied by
// the clip's read on the render thread. The reader only copies out of a ring that the filler grows: it never
// allocates or frees, and the lock between them passes the filler the reader's priority.
#include <cstddef>
#include <span>
#include <vector>

#include <vxk/src/sync/pi_mutex.hpp>

namespace vxk::audio {

class SampleFifoBuffer {
 public:
  /// What a take found: the samples copied (whole frames) and whether the stream has ended.
  struct Taken {
    std::size_t samples = 0;
    bool end_of_stream = false;
  };

  /// `channels` is at least 1 (0 counts as 1).
  explicit SampleFifoBuffer(std::size_t channels);

  /// Appends the longest prefix of `samples` that holds whole frames, then sets the end-of-stream flag to
  /// `end_of_stream`.
  void push(std::span<const float> samples, bool end_of_stream);
  /// Empties the queue and clears the end-of-stream and failure flags.
  void clear();
  /// Marks the end of the stream because its producer failed or ended: nothing more will come.
  void fail();

  std::size_t frames() const;
  std::size_t channels() const noexcept { return channels_; }
  bool end_of_stream() const;
  /// True once `fail` was called (until the next `clear`).
  bool failed() const;

  /// Moves up to `out.size()` samples, whole frames only, from the front of the queue to `out`.
  Taken take(std::span<float> out);

 private:
  struct State {
    /// The queued samples: `size` of them from `head` on, wrapping at the ring's end.
    std::vector<float> ring;
    std::size_t head = 0;
    std::size_t size = 0;
    bool end_of_stream = false;
    bool failed = false;
  };
  PiLockEx<State> state_;
  const std::size_t channels_;
};

}  // namespace vxk::audio
