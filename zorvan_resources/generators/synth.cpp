/*
 * Provides the building blocks for synthesised sounds: generators that return mono sample lists,
 * filters that shape them, and buffer operations that place and finish them. A sound usually
 * starts as a list from a generator, is mixed into a Buffer with gain, pan and offset, and is then
 * normalised and faded. Mixing adds to what is already there and does not limit the level, so
 * normalising belongs after the last mix. Filters carry state between samples and must see them in
 * time order.
 */
#include "synth.hpp"

#include <algorithm>

namespace assetgen {

// Samples that would fall past the end are dropped; the buffer never grows. The offset, in
// seconds, must not be negative.
void Buffer::mix(const std::vector<float>& mono, double gain, double pan, double offset) {
  const std::size_t start = static_cast<std::size_t>(std::lround(offset * rate));
  const double angle = (pan + 1.0) * kPi / 4.0;
  const double gains[2] = {std::cos(angle), std::sin(angle)};
  for (std::size_t i = 0; i < mono.size() && start + i < frames(); ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      // Constant-power panning, scaled so that the centre has gain 1: cos(45°) * sqrt(2) = 1. Hard
      // left gives about 1.41 and 0. Other channel counts ignore pan.
      double g = channels == 2 ? gains[ch] * std::sqrt(2.0) : 1.0;
      at(start + i, ch) += static_cast<float>(mono[i] * gain * g);
    }
  }
}

void Buffer::normalize(double peak) {
  float m = 0;
  for (float s : samples) m = std::max(m, std::abs(s));
  // A silent or empty buffer stays as it is, which also avoids dividing by zero.
  if (m <= 0) return;
  const float k = static_cast<float>(peak / m);
  for (float& s : samples) s *= k;
}

void Buffer::declick(double fade_in_s, double fade_out_s) {
  const std::size_t n = frames();
  // A fade longer than the sound is cut to its length. At 48000 Hz, 0.002 s makes 96 frames, with
  // the outermost frame set to exactly zero. A zero-length fade skips its loop, so nothing is
  // divided by zero.
  const std::size_t in = std::min<std::size_t>(n, static_cast<std::size_t>(fade_in_s * rate));
  const std::size_t out = std::min<std::size_t>(n, static_cast<std::size_t>(fade_out_s * rate));
  for (std::size_t i = 0; i < in; ++i) {
    for (int ch = 0; ch < channels; ++ch) at(i, ch) *= static_cast<float>(i) / in;
  }
  for (std::size_t i = 0; i < out; ++i) {
    for (int ch = 0; ch < channels; ++ch) at(n - 1 - i, ch) *= static_cast<float>(i) / out;
  }
}

// Dividing every coefficient by a0 lets process work without it. freq should lie between 0 and
// half the rate, and q above 0. Gain at 0 Hz is 1.
Biquad Biquad::lowpass(double rate, double freq, double q) {
  Biquad b;
  double w = 2 * kPi * freq / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  b.b0 = (1 - c) / 2 / a0, b.b1 = (1 - c) / a0, b.b2 = (1 - c) / 2 / a0;
  b.a1 = -2 * c / a0, b.a2 = (1 - alpha) / a0;
  return b;
}

// The b coefficients add up to zero, so a constant offset is removed.
Biquad Biquad::highpass(double rate, double freq, double q) {
  Biquad b;
  double w = 2 * kPi * freq / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  b.b0 = (1 + c) / 2 / a0, b.b1 = -(1 + c) / a0, b.b2 = (1 + c) / 2 / a0;
  b.a1 = -2 * c / a0, b.a2 = (1 - alpha) / a0;
  return b;
}

// Gain is 1 at freq and falls on both sides; a larger q makes the band narrower.
Biquad Biquad::bandpass(double rate, double freq, double q) {
  Biquad b;
  double w = 2 * kPi * freq / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  b.b0 = alpha / a0, b.b1 = 0, b.b2 = -alpha / a0;
  b.a1 = -2 * c / a0, b.a2 = (1 - alpha) / a0;
  return b;
}

float Biquad::process(float x) {
  double y = b0 * x + z1;
  // z1 needs the old z2, so these two updates must keep their order.
  z1 = b1 * x - a1 * y + z2;
  z2 = b2 * x - a2 * y;
  return static_cast<float>(y);
}

std::vector<float> sweep(int rate, double seconds, double f0, double f1, double tau) {
  std::vector<float> out(static_cast<std::size_t>(std::lround(seconds * rate)));
  double phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    double f = f1 + (f0 - f1) * std::exp(-t / tau);
    // Summing the phase step by step keeps the wave continuous while the pitch moves. From 200 to
    // 50 Hz, f is about 105 Hz once t equals tau.
    phase += 2 * kPi * f / rate;
    out[i] = static_cast<float>(std::sin(phase));
  }
  return out;
}

// The filter is a copy, so the caller's own filter keeps its state.
std::vector<float> noise(int rate, double seconds, std::uint32_t seed, Biquad filter, double attack, double t60) {
  Noise n(seed);
  return render(rate, seconds, [&](double t) { return filter.process(n.next()) * env(t, attack, t60); });
}

std::vector<float> metallic(int rate, double seconds, double base, double attack, double t60, std::uint32_t seed) {
  // Six detuned square waves at inharmonic ratios give the metallic colour of cymbals and hi-hats.
  static constexpr double kRatios[] = {1.0, 1.4827, 1.8007, 2.5467, 2.6307, 3.8974};
  double phases[6];
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  // Random starting phases keep the six waves from all switching together at the start.
  for (double& p : phases) p = u(rng);
  return render(rate, seconds, [&](double t) {
    double s = 0;
    for (int k = 0; k < 6; ++k) {
      double ph = std::fmod(phases[k] + base * kRatios[k] * t, 1.0);
      s += ph < 0.5 ? 1.0 : -1.0;
    }
    return s / 6.0 * env(t, attack, t60);
  });
}

std::vector<float> bell(int rate, double seconds, double freq, double t60) {
  // Each row holds frequency ratio, level and a factor on the decay time, so higher partials die
  // away sooner. The levels add up to 1.82, hence the division by 1.8.
  static constexpr double kPartials[][3] = {{1.0, 1.0, 1.0}, {2.76, 0.45, 0.6}, {5.40, 0.25, 0.35}, {8.93, 0.12, 0.2}};
  return render(rate, seconds, [&](double t) {
    double s = 0;
    for (const auto& p : kPartials) s += p[1] * std::sin(2 * kPi * freq * p[0] * t) * env(t, 0.002, t60 * p[2]);
    return s / 1.8;
  });
}

std::vector<float> note(int rate, double seconds, double freq, double attack, double t60, int harmonics) {
  return render(rate, seconds, [&](double t) {
    double s = 0;
    // Harmonic h has level 1 / h², so the third is at 1/9 and the tone stays soft.
    for (int h = 1; h <= harmonics; ++h) s += std::sin(2 * kPi * freq * h * t) / (h * h);
    return s * env(t, attack, t60);
  });
}

// Mixes into a plain list without resizing it; whatever runs past the end is left out.
void add(std::vector<float>& into, const std::vector<float>& what, double gain, std::size_t offset) {
  for (std::size_t i = 0; i < what.size() && offset + i < into.size(); ++i)
    into[offset + i] += static_cast<float>(what[i] * gain);
}

// Filters in place, starting from the state of the filter passed in, which is itself left
// unchanged.
void apply(std::vector<float>& s, Biquad f) {
  for (float& x : s) x = f.process(x);
}

}  // namespace assetgen
