#pragma once
// Releases sources that the render thread drops. The last reference of a file clip's source disposes the
// clip, which waits for its prefetch thread: that must never happen on the render thread, so the mixer
// hands such references to the reaper's own thread ("audio_reaper"). A thread of real-time priority leaves them
// in an inbox behind a priority-inheriting lock without waking the reaper, which empties it every 20 ms.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <vxk/src/sync/lock_layer.hpp>
#include <vxk/src/sync/pi_mutex.hpp>

namespace vxk::audio {

class AudioSource;

class AudioReaper {
 public:
  /// The process-wide reaper; its thread starts on first use and runs until the process ends.
  static AudioReaper& instance();

  /// Takes every reference out of `sources` (which keeps its capacity) and wakes the reaper thread. Holds
  /// the reaper's lock only to append, so the render thread may call it.
  void release(std::vector<std::shared_ptr<AudioSource>>& sources);

  /// Waits until everything handed over before the call has been released; false when `timeout` passed.
  bool wait_idle(std::chrono::milliseconds timeout);

  AudioReaper(const AudioReaper&) = delete;
  AudioReaper& operator=(const AudioReaper&) = delete;

 private:
  AudioReaper();
  void run();

  /// Moves what the inbox holds into `batch`, the inbox keeping its room.
  void take_inbox(std::vector<std::shared_ptr<AudioSource>>& batch);

  sync::TimedMutex m_;
  sync::Condvar cv_;
  std::vector<std::shared_ptr<AudioSource>> pending_;
  PiLockEx<std::vector<std::shared_ptr<AudioSource>>> inbox_;
  std::atomic<std::uint64_t> handed_{0};
  std::uint64_t released_ = 0;
  /// Without a thread of its own (the system refused one) references are released by the caller.
  bool threaded_ = false;
};

}  // namespace vxk::audio
