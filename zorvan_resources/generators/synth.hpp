#pragma once
// Small synthesis toolkit for the built-in sounds: oscillators, noise, envelopes and biquad filters.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace assetgen {

inline constexpr double kPi = 3.14159265358979323846;

/// Interleaved float frames at a rate.
struct Buffer {
  int rate = 48000;
  int channels = 1;
  std::vector<float> samples;

  Buffer(int rate_, int channels_, double seconds)
      : rate(rate_), channels(channels_), samples(static_cast<std::size_t>(std::lround(seconds * rate_)) * channels_) {}
  std::size_t frames() const { return samples.size() / channels; }
  float& at(std::size_t frame, int ch) { return samples[frame * channels + ch]; }
  /// Adds a mono signal panned (−1 left … +1 right, equal power) starting at `offset` seconds.
  void mix(const std::vector<float>& mono, double gain, double pan = 0.0, double offset = 0.0);
  /// Scales so the loudest sample reaches `peak`.
  void normalize(double peak);
  /// Short fades at both ends so no sound starts or stops with a click.
  void declick(double fade_in_s = 0.0015, double fade_out_s = 0.004);
};

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : rng_(seed) {}
  float next() { return dist_(rng_); }

 private:
  std::mt19937 rng_;
  std::uniform_real_distribution<float> dist_{-1.0f, 1.0f};
};

/// RBJ biquad.
class Biquad {
 public:
  static Biquad lowpass(double rate, double freq, double q = 0.7071);
  static Biquad highpass(double rate, double freq, double q = 0.7071);
  static Biquad bandpass(double rate, double freq, double q);
  float process(float x);
  /// Takes another filter's response and keeps this one's state (for sweeping filters).
  void retune(const Biquad& other) { b0 = other.b0, b1 = other.b1, b2 = other.b2, a1 = other.a1, a2 = other.a2; }

 private:
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
};

/// A mono signal `seconds` long from a function of time.
template <class F>
std::vector<float> render(int rate, double seconds, F&& f) {
  std::vector<float> out(static_cast<std::size_t>(std::lround(seconds * rate)));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(f(static_cast<double>(i) / rate));
  return out;
}

/// Exponential decay reaching −60 dB after `t60` seconds.
inline double decay(double t, double t60) { return std::exp(-6.907755 * t / t60); }
/// Linear attack then exponential decay.
inline double env(double t, double attack, double t60) { return t < attack ? t / attack : decay(t - attack, t60); }

/// Sine whose frequency glides exponentially from f0 to f1 with time constant tau; returns phase-correct samples.
std::vector<float> sweep(int rate, double seconds, double f0, double f1, double tau);
/// Filtered noise with an envelope.
std::vector<float> noise(int rate, double seconds, std::uint32_t seed, Biquad filter, double attack, double t60);
/// Metallic cluster of square partials (cymbal and hi-hat colour) with an envelope.
std::vector<float> metallic(int rate, double seconds, double base, double attack, double t60, std::uint32_t seed);
/// A bell-like note: sine plus inharmonic partials, decaying.
std::vector<float> bell(int rate, double seconds, double freq, double t60);
/// A soft synth note: a few harmonics with attack and decay.
std::vector<float> note(int rate, double seconds, double freq, double attack, double t60, int harmonics = 4);

void add(std::vector<float>& into, const std::vector<float>& what, double gain, std::size_t offset = 0);
void apply(std::vector<float>& s, Biquad f);

}  // namespace assetgen
