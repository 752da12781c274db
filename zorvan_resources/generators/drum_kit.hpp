#pragma once
// The synthesised drum voices: the built-in kit and the demo songs' kits are drawn from these.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "synth.hpp"

namespace assetgen {

/// Crash cymbal: shimmer, wash and attack; `choke` > 0 cuts the ring short (a muted crash).
Buffer crash(double seconds, double base, double pan, std::uint32_t seed, double choke = 0.0, int rate = 44100);
/// Hi-hat: metallic partials and hiss above `hp` Hz, ringing `t60` seconds.
Buffer hihat(double seconds, double t60, double hp, std::uint32_t seed, int rate = 44100);
/// Snare: a falling body tone under a band-passed rattle.
Buffer snare(int rate, double seconds, double body_gain, double rattle_t60, double level, std::uint32_t seed);
/// Stick or rim click: a short band of noise with a tone an octave below.
Buffer click(double seconds, double freq, double q, std::uint32_t seed, double level, int rate = 44100);
/// Tom: a pitch-dropping body with stick and skin noise.
Buffer tom(double seconds, double f0, double f1, std::uint32_t seed, int rate = 48000);
/// Kick drum: a sine sweeping from `f0` down to `f1` with a beater click.
Buffer kick(int rate, int channels, double seconds, double f0, double f1, double t60, double beater);
/// The built-in bass drum.
Buffer bass(int rate = 44100);
Buffer ride(int rate = 44100);
Buffer china(int rate = 44100);
Buffer splash(int rate = 44100);

/// One sound of the built-in kit (drums/<name>.wav), renderable at its own rate or at another.
struct BuiltinDrum {
  const char* name;
  int rate;
  std::function<Buffer(int rate)> make;
};
/// The built-in kit, "a" to "t".
const std::vector<BuiltinDrum>& builtin_drums();
/// The sound of the built-in kit named `name`; an unknown name stops the generator.
const BuiltinDrum& builtin_drum(std::string_view name);

}  // namespace assetgen
