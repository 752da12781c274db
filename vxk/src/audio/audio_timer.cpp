/*
 * Play time is the audio clock's reading minus `base`; a pause freezes that reading at
 * `paused_at`, and nested pauses are counted.
 */
#include "audio/audio_timer.hpp"

#include "core/panic.hpp"

namespace vxk::audio {

AudioTimer::AudioTimer(const std::shared_ptr<AudioClockSource>& audio_system) : audio_system_(audio_system) {
  const double t = audio_system->current_time();
  *state_.write() = State{t, t, 0};
}

double AudioTimer::now() const {
  auto system = audio_system_.lock();
  if (!system) panic("バグ：AudioSystem が既に破棄されているぞ！");
  return system->current_time();
}

double AudioTimer::elapsed() {
  auto s = state_.read();
  if (s->pause_count > 0) return s->paused_at - s->base;
  return now() - s->base;
}

void AudioTimer::reset() { reset_to(0.0); }

void AudioTimer::reset_to(double seconds) {
  auto s = state_.write();
  // At audio time 10.0, reset_to(2.5) sets base to 7.5; zeroing the count below also ends a
  // running pause.
  s->base = now() - seconds;
  s->paused_at = 0.0;
  s->pause_count = 0;
}

void AudioTimer::pause() {
  auto s = state_.write();
  if (s->pause_count == 0) s->paused_at = now();
  ++s->pause_count;
}

void AudioTimer::resume() {
  auto s = state_.write();
  if (s->pause_count == 0) return;
  // Only the outermost resume moves base: paused at 12 and resumed at 15, base 10 becomes 13 and
  // elapsed goes on from 2.
  if (--s->pause_count == 0) s->base += now() - s->paused_at;
}

}  // namespace vxk::audio
