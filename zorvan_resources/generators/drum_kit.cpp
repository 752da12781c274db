/*
 * Renders cymbals, drums and clicks as sample buffers by layering generated tones and filtered
 * noise, then scaling the sum to a chosen peak and smoothing its ends. A static table, built on
 * first use, ties short names to voice calls with fixed settings, and each maker in it is wrapped
 * so that its finished sound is turned down to the kit's common gain. Lookup by name walks that
 * table. Code that calls a voice directly gets the sound at the voice's own peak, without the
 * kit's gain.
 */
#include "drum_kit.hpp"

#include <cstdlib>

namespace assetgen {

// The three layers take `seed`, `seed + 1` and `seed + 2`, so that they do not share one noise
// sequence. Shimmer and wash sit 0.1 to either side of `pan`: a pan of -0.6 puts them at -0.7 and
// -0.5, with the attack between them.
Buffer crash(double seconds, double base, double pan, std::uint32_t seed, double choke, int rate) {
  Buffer b(rate, 2, seconds);
  const int r = b.rate;
  // A positive `choke` replaces the ring time of both shimmer and wash, while the buffer keeps its
  // full length. With seconds 1.05 and choke 0.25 both ring for 0.25; with choke 0 they would ring
  // for 0.9975 and 1.05.
  auto shimmer = metallic(r, seconds, base, 0.001, choke > 0 ? choke : seconds * 0.95, seed);
  apply(shimmer, Biquad::highpass(r, 3000));
  auto wash = noise(r, seconds, seed + 1, Biquad::highpass(r, 5000, 0.5), 0.001, choke > 0 ? choke : seconds);
  auto attack = noise(r, 0.05, seed + 2, Biquad::bandpass(r, 4000, 0.8), 0.0005, 0.04);
  b.mix(shimmer, 0.55, pan - 0.1);
  b.mix(wash, 0.6, pan + 0.1);
  b.mix(attack, 0.8, pan);
  b.normalize(0.85);
  b.declick();
  return b;
}

Buffer hihat(double seconds, double t60, double hp, std::uint32_t seed, int rate) {
  Buffer b(rate, 2, seconds);
  const int r = b.rate;
  auto metal = metallic(r, seconds, 420.0, 0.0005, t60, seed);
  apply(metal, Biquad::highpass(r, hp));
  auto hiss = noise(r, seconds, seed + 7, Biquad::highpass(r, hp, 0.6), 0.0005, t60);
  b.mix(metal, 0.5, 0.15);
  b.mix(hiss, 0.7, 0.15);
  b.normalize(0.7);
  b.declick();
  return b;
}

Buffer snare(int rate, double seconds, double body_gain, double rattle_t60, double level, std::uint32_t seed) {
  Buffer b(rate, 2, seconds);
  auto body = sweep(rate, seconds, 260.0, 180.0, 0.02);
  // The cast to double matters: an integer division would give time 0 for the whole first second
  // and the envelope would never move. The body's 0.18 is fixed, so `rattle_t60` lengthens the
  // rattle alone.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] *= static_cast<float>(env(double(i) / rate, 0.001, 0.18));
  auto rattle = noise(rate, seconds, seed, Biquad::bandpass(rate, 3500, 0.6), 0.0008, rattle_t60);
  b.mix(body, body_gain, -0.05);
  b.mix(rattle, 0.8, 0.05);
  b.normalize(level);
  b.declick();
  return b;
}

Buffer click(double seconds, double freq, double q, std::uint32_t seed, double level, int rate) {
  Buffer b(rate, 2, seconds);
  const int r = b.rate;
  auto n = noise(r, seconds, seed, Biquad::bandpass(r, freq, q), 0.0003, seconds * 0.5);
  // Half of `freq` is the octave below: a click at 1800 Hz has its tone at 900 Hz. Both fades
  // scale with `seconds`, so a click of 0.12 fades its noise over 0.06 and its tone over 0.048.
  auto tone =
      render(r, seconds, [&](double t) { return std::sin(2 * kPi * freq * 0.5 * t) * env(t, 0.0003, seconds * 0.4); });
  b.mix(n, 0.8);
  b.mix(tone, 0.5);
  b.normalize(level);
  b.declick(0.0005, 0.003);
  return b;
}

Buffer tom(double seconds, double f0, double f1, std::uint32_t seed, int rate) {
  Buffer b(rate, 2, seconds);
  const int r = b.rate;
  auto body = sweep(r, seconds, f0, f1, 0.12);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] *= static_cast<float>(env(double(i) / r, 0.002, seconds * 0.9));
  auto stick = noise(r, 0.03, seed, Biquad::bandpass(r, 2500, 0.8), 0.0003, 0.02);
  auto skin = noise(r, seconds, seed + 3, Biquad::lowpass(r, 1200), 0.001, 0.15);
  b.mix(body, 1.0);
  b.mix(stick, 0.4);
  b.mix(skin, 0.25);
  b.normalize(0.85);
  b.declick();
  return b;
}

Buffer kick(int rate, int channels, double seconds, double f0, double f1, double t60, double beater) {
  Buffer b(rate, channels, seconds);
  const int r = b.rate;
  auto body = sweep(r, seconds, f0, f1, 0.03);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] *= static_cast<float>(env(double(i) / r, 0.001, t60));
  // The seed is a constant, so kicks of one rate share the same beater noise and differ by its
  // gain `beater`. This local hides the function `click` for the rest of the body.
  auto click = noise(r, 0.012, 11, Biquad::bandpass(r, 3000, 0.7), 0.0002, 0.008);
  b.mix(body, 1.0);
  b.mix(click, beater);
  b.normalize(0.95);
  b.declick(0.0005, 0.01);
  return b;
}

Buffer bass(int rate) { return kick(rate, 1, 0.21, 120.0, 50.0, 0.2, 0.35); }

Buffer ride(int rate) {
  Buffer b(rate, 2, 1.74);
  const int r = b.rate;
  auto ping = bell(r, 1.74, 600.0, 1.2);
  auto ping2 = bell(r, 1.74, 637.0, 1.0);
  auto wash = noise(r, 1.74, 21, Biquad::highpass(r, 6000, 0.5), 0.001, 1.6);
  auto metal = metallic(r, 1.74, 510.0, 0.001, 1.5, 22);
  apply(metal, Biquad::highpass(r, 4000));
  b.mix(ping, 0.5, 0.3);
  b.mix(ping2, 0.35, 0.35);
  b.mix(wash, 0.35, 0.3);
  b.mix(metal, 0.25, 0.3);
  b.normalize(0.8);
  b.declick();
  return b;
}

Buffer china(int rate) {
  Buffer b(rate, 2, 1.24);
  const int r = b.rate;
  auto trash = noise(r, 1.24, 31, Biquad::bandpass(r, 2200, 0.9), 0.0005, 1.1);
  auto drop = sweep(r, 1.24, 1400.0, 600.0, 0.08);
  for (std::size_t i = 0; i < drop.size(); ++i) drop[i] *= static_cast<float>(env(double(i) / r, 0.001, 0.5));
  auto metal = metallic(r, 1.24, 330.0, 0.0005, 1.0, 32);
  b.mix(trash, 0.8, -0.3);
  b.mix(drop, 0.3, -0.3);
  b.mix(metal, 0.4, -0.3);
  b.normalize(0.8);
  b.declick();
  return b;
}

Buffer splash(int rate) {
  Buffer b(rate, 2, 1.03);
  const int r = b.rate;
  auto n = noise(r, 1.03, 41, Biquad::highpass(r, 4500, 0.6), 0.0005, 0.7);
  auto metal = metallic(r, 1.03, 560.0, 0.0005, 0.6, 42);
  apply(metal, Biquad::highpass(r, 5000));
  b.mix(n, 0.7, 0.25);
  b.mix(metal, 0.5, 0.25);
  b.normalize(0.8);
  b.declick();
  return b;
}

namespace {

/// The built-in kit plays over a song's backing, and a chart often strikes a cymbal and a drum at once: each
/// sound is made to its own peak, then brought down to this level, so that a full kit over a backing stays
/// below full scale (about -7.5 dB).
constexpr double kKitLevel = 0.42;

// Scaling happens when a sound is made, after the voice has normalised itself, so the ratios
// between the voices' peaks survive: a peak of 0.85 ends at 0.357.
std::vector<BuiltinDrum> at_kit_level(std::vector<BuiltinDrum> kit) {
  for (auto& d : kit) {
    // The old maker is moved into the closure before `d.make` is overwritten, so the wrapper calls
    // the original voice and not itself.
    d.make = [made = std::move(d.make)](int rate) {
      Buffer b = made(rate);
      for (float& v : b.samples) v = static_cast<float>(v * kKitLevel);
      return b;
    };
  }
  return kit;
}

}  // namespace

const std::vector<BuiltinDrum>& builtin_drums() {
  // Built once, so references into it stay valid until the program ends. The crash entries spell
  // out a choke of 0.0 because the rate is the parameter after it.
  static const std::vector<BuiltinDrum> kit = at_kit_level({
      {"a", 44100, [](int r) { return crash(3.02, 440.0, -0.6, 1, 0.0, r); }},
      {"b", 44100, [](int r) { return ride(r); }},
      {"c", 44100, [](int r) { return china(r); }},
      {"d", 44100, [](int r) { return splash(r); }},
      {"e", 44100, [](int r) { return hihat(0.68, 0.6, 7000, 61, r); }},
      {"f", 44100, [](int r) { return hihat(0.14, 0.13, 7000, 62, r); }},
      {"g", 44100, [](int r) { return hihat(0.26, 0.07, 8000, 63, r); }},
      {"h", 44100, [](int r) { return hihat(0.13, 0.06, 4500, 64, r); }},
      {"i", 48000, [](int r) { return snare(r, 0.55, 0.9, 0.3, 0.9, 71); }},
      {"j", 44100, [](int r) { return snare(r, 0.82, 1.1, 0.55, 0.95, 72); }},
      {"k", 44100, [](int r) { return click(0.12, 1800.0, 3.0, 73, 0.7, r); }},
      {"l", 44100, [](int r) { return snare(r, 0.16, 0.7, 0.1, 0.35, 74); }},
      {"m", 44100, [](int r) { return bass(r); }},
      {"n", 48000, [](int r) { return tom(1.13, 220.0, 180.0, 81, r); }},
      {"o", 44100, [](int r) { return click(0.12, 2400.0, 2.5, 82, 0.65, r); }},
      {"p", 48000, [](int r) { return tom(1.72, 160.0, 130.0, 83, r); }},
      {"q", 48000, [](int r) { return tom(1.53, 110.0, 85.0, 84, r); }},
      {"r", 44100, [](int r) { return crash(2.85, 470.0, 0.6, 2, 0.0, r); }},
      {"s", 44100, [](int r) { return crash(1.05, 440.0, -0.6, 1, 0.25, r); }},
      {"t", 44100, [](int r) { return crash(1.00, 470.0, 0.6, 2, 0.25, r); }},
  });
  return kit;
}

const BuiltinDrum& builtin_drum(std::string_view name) {
  for (const auto& d : builtin_drums()) {
    if (name == d.name) return d;
  }
  // Returning a reference leaves no way to report a missing name, so a misspelt one ends the
  // process here.
  std::abort();
}

}  // namespace assetgen
