#pragma once
// The play clock on the audio clock: its time advances with the samples the output device has played.
#include <cstdint>
#include <memory>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/timer.hpp>

namespace vxk::audio {

class AudioTimer final : public timer::Timer {
 public:
  /// A running timer that reads 0 now. It keeps only a weak reference: it does not keep the audio system
  /// alive, and reading the clock after the audio system is gone stops the program.
  explicit AudioTimer(const std::shared_ptr<AudioClockSource>& audio_system);

  /// While paused, the time stands without asking the audio system.
  double elapsed() override;
  void reset() override;
  void reset_to(double seconds) override;
  void pause() override;
  void resume() override;

 private:
  struct State {
    /// Audio time at which the play time was 0, moved forward by every finished pause.
    double base = 0.0;
    /// Audio time at which the outermost pause began (while pause_count > 0).
    double paused_at = 0.0;
    std::uint32_t pause_count = 0;
  };

  double now() const;

  std::weak_ptr<AudioClockSource> audio_system_;
  RwLockEx<State> state_;
};

}  // namespace vxk::audio
