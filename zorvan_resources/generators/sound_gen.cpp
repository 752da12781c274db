// Synthesises the built-in drum kit (RIFF WAVE, PCM 16-bit) and the system sounds (Ogg Vorbis).
// Usage: zorvan_sound_gen <output folder>   → drums/a.wav … drums/t.wav, system/A.ogg … system/R.ogg
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "drum_kit.hpp"
#include "sound_io.hpp"
#include "synth.hpp"

namespace fs = std::filesystem;
using namespace assetgen;

namespace {

// ---- system sounds -------------------------------------------------------------------------

double midi(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); }

// The pitch factor f climbs from 1200 to 1600 over the first 0.04 s, and the min holds it there.
// Normalising comes before the fades because declick can only lower samples, so the peak cannot
// rise above 0.6 afterwards.
Buffer blip() {
  Buffer b(48000, 1, 0.17);
  b.mix(render(48000, 0.17,
               [](double t) {
                 double f = 1200.0 + 400.0 * std::min(1.0, t / 0.04);
                 return std::sin(2 * kPi * f * t) * env(t, 0.002, 0.12);
               }),
        1.0);
  b.normalize(0.6);
  b.declick();
  return b;
}

// Every note is given the whole rest of the buffer to ring, so notes overlap instead of cutting
// each other off. Each start must lie before seconds, or the note would have no positive length.
// The seq gains set only the balance between notes, since the final peak comes from level.
Buffer notes(double seconds, int channels, const std::vector<std::tuple<double, double, double>>& seq, bool bells,
             double level) {
  // seq: (start time, midi note, gain)
  Buffer b(48000, channels, seconds);
  int i = 0;
  for (const auto& [start, n, g] : seq) {
    // In sound B (0.37 s) the second note starts at 0.09, so it gets 0.28 s, and its decay time is
    // cut from 0.9 to 0.28 to fit.
    double len = seconds - start;
    auto s =
        bells ? bell(48000, len, midi(n), std::min(len, 0.9)) : note(48000, len, midi(n), 0.01, std::min(len, 0.8));
    // Stereo notes step through left, centre and right in list order: five notes get -0.25, 0,
    // 0.25, -0.25, 0. In mono the counter stays at 0 and the pan has no effect in mix.
    double pan = channels == 2 ? ((i++ % 3) - 1) * 0.25 : 0.0;
    b.mix(s, g, pan, start);
  }
  b.normalize(level);
  b.declick();
  return b;
}

// A band of noise around 1800 Hz gives the click and a 900 Hz sine at half the gain gives it a
// pitch. Changing the seed 51 changes the noise and therefore the written file.
Buffer tick() {
  Buffer b(48000, 1, 0.13);
  auto n = noise(48000, 0.13, 51, Biquad::bandpass(48000, 1800, 4.0), 0.0005, 0.05);
  auto tone = render(48000, 0.13, [](double t) { return std::sin(2 * kPi * 900 * t) * env(t, 0.0005, 0.04); });
  b.mix(n, 1.0);
  b.mix(tone, 0.5);
  b.normalize(0.55);
  b.declick();
  return b;
}

Buffer buzz() {
  Buffer b(48000, 2, 0.57);
  auto s = render(48000, 0.57, [](double t) {
    // The phase f * t keeps rising only while t is below 1 / 1.4, about 0.71 s. The 0.57 s length
    // stays inside that; a longer sound would make the sawtooth turn back.
    double f = 180.0 * std::exp(-t * 1.4);
    double ph = std::fmod(f * t, 1.0);
    // fmod leaves a ramp from 0 to 1, which is stretched here to a sawtooth from -1 to 1.
    return (2 * ph - 1) * env(t, 0.01, 0.5);
  });
  apply(s, Biquad::lowpass(48000, 1200));
  b.mix(s, 1.0, -0.1);
  // A quieter copy 10 ms later on the other side widens the sound. Its last 10 ms fall past the
  // end of the buffer and mix drops them.
  b.mix(s, 0.8, 0.1, 0.01);
  b.normalize(0.6);
  b.declick();
  return b;
}

Buffer cheer() {
  const double len = 5.16;
  Buffer b(48000, 2, len);
  const int r = b.rate;
  // Crowd: layers of band-passed noise with slow random swells; claps on top.
  for (int layer = 0; layer < 6; ++layer) {
    // Each layer has its own seed, so the six noises do not simply add up to one louder noise.
    // Noise source and filter carry state from sample to sample, so the lambda must run once per
    // sample in time order.
    Noise n(100 + layer);
    Biquad bp = Biquad::bandpass(r, 500.0 + 300.0 * layer, 1.2);
    double rate_hz = 0.7 + 0.23 * layer;
    auto s = render(r, len, [&](double t) {
      // The swell moves between 0.2 and 1.0, at 0.7 Hz for layer 0 up to 1.85 Hz for layer 5.
      // Adding the layer number to the phase keeps the layers from swelling together.
      double swell = 0.6 + 0.4 * std::sin(2 * kPi * rate_hz * t + layer);
      // Fades in over 0.4 s and out over the last 1.2 s, reaching zero at len.
      double shape = std::min(1.0, t / 0.4) * (t > len - 1.2 ? (len - t) / 1.2 : 1.0);
      return bp.process(n.next()) * swell * shape;
    });
    b.mix(s, 1.0, (layer % 3 - 1) * 0.6);
  }
  std::mt19937 rng(7);
  // Claps start no later than 4.16 s and last 0.05 s, so none is cut off by the end of the buffer.
  std::uniform_real_distribution<double> when(0.1, len - 1.0), pan(-0.9, 0.9);
  for (int c = 0; c < 60; ++c) {
    auto clap = noise(r, 0.05, 200 + c, Biquad::bandpass(r, 1500, 1.5), 0.0005, 0.03);
    b.mix(clap, 0.6, pan(rng), when(rng));
  }
  b.normalize(0.8);
  b.declick(0.01, 0.05);
  return b;
}

Buffer confirm_jingle() {
  Buffer b = notes(
      3.0, 2, {{0.0, 72, 0.6}, {0.12, 76, 0.6}, {0.24, 79, 0.7}, {0.36, 84, 0.8}, {0.36, 72, 0.4}, {0.36, 67, 0.4}},
      true, 0.7);
  Buffer kick = bass();
  std::vector<float> k(kick.samples.begin(), kick.samples.end());
  // The kick lands at 0.36 s together with the three-note chord. notes has already brought the
  // jingle to a peak of 0.7, so 0.6 is relative to a known level; the sum needs normalising again.
  b.mix(k, 0.6, 0.0, 0.36);
  b.normalize(0.8);
  b.declick();
  return b;
}

Buffer whoosh_chord() {
  Buffer b(48000, 2, 2.6);
  const int r = b.rate;
  Noise n(300);
  Biquad bp = Biquad::bandpass(r, 300.0, 2.0);
  auto whoosh = render(r, 1.2, [&](double t) {
    // The band's centre is moved for every sample, from 300 Hz up towards 4300 Hz, while the half
    // sine below starts and ends at silence.
    bp.retune(Biquad::bandpass(r, 300.0 + 4000.0 * (t / 1.2), 2.0));
    return bp.process(n.next()) * std::sin(kPi * t / 1.2);
  });
  b.mix(whoosh, 0.7, -0.2);
  for (auto [n0, g] : std::vector<std::pair<double, double>>{{60, 0.5}, {64, 0.45}, {67, 0.45}, {72, 0.4}}) {
    // The chord enters at 1.2 s, just as the whoosh has died away, and its 1.4 s fill the buffer
    // to 2.6 s. Pan follows pitch: note 60 sits at -0.6 and note 72 at 0.6.
    b.mix(note(r, 1.4, midi(n0), 0.02, 1.2), g, (n0 - 66) / 10.0, 1.2);
  }
  b.normalize(0.75);
  b.declick();
  return b;
}

Buffer metronome(double seconds, double freq) {
  Buffer b(48000, 1, seconds);
  b.mix(render(48000, seconds, [&](double t) { return std::sin(2 * kPi * freq * t) * env(t, 0.0002, seconds * 0.8); }),
        1.0);
  b.normalize(0.8);
  // These clicks last 10 to 15 ms, so the fades are tiny: 9 samples in and 96 out at 48000 Hz.
  b.declick(0.0002, 0.002);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out / "drums");
  fs::create_directories(out / "system");

  // The key becomes the file name. The values are functions, so a sound is synthesised only when
  // the loop below reaches it.
  const std::map<std::string, std::function<Buffer()>> system = {
      {"A", blip},
      {"B",
       [] {
         return notes(0.37, 1, {{0.0, 79, 0.8}, {0.09, 86, 0.9}}, true, 0.6);
       }},
      {"C",
       [] {
         return notes(0.57, 1, {{0.0, 74, 0.8}, {0.14, 67, 0.8}}, false, 0.55);
       }},
      {"D", tick},
      {"E", buzz},
      {"F",
       [] {
         return notes(1.27, 2, {{0.0, 72, 0.7}, {0.12, 76, 0.7}, {0.24, 79, 0.7}, {0.40, 84, 0.9}, {0.40, 76, 0.5}},
                      false, 0.75);
       }},
      {"G",
       [] {
         return notes(1.04, 2, {{0.0, 84, 0.6}, {0.07, 88, 0.6}, {0.14, 91, 0.6}, {0.21, 96, 0.7}, {0.28, 100, 0.5}},
                      true, 0.7);
       }},
      {"H",
       [] {
         return notes(1.64, 2,
                      {{0.0, 67, 0.6},
                       {0.15, 72, 0.6},
                       {0.30, 76, 0.6},
                       {0.45, 79, 0.8},
                       {0.45, 84, 0.5},
                       {0.6, 91, 0.3},
                       {0.75, 96, 0.25}},
                      true, 0.75);
       }},
      {"I", cheer},
      // Every stage that plays this sting plays it twice at the same instant (its start sound and its loop
      // music share the image): one copy peaks low enough for the two together to stay below full scale.
      {"J",
       [] {
         // Two copies peaking at 0.45 add up to at most 0.9.
         return notes(0.57, 2, {{0.0, 72, 0.5}, {0.05, 76, 0.5}, {0.10, 79, 0.6}}, false, 0.45);
       }},
      {"K", confirm_jingle},
      {"L", whoosh_chord},
      {"M",
       [] {
         return notes(1.62, 2, {{0.0, 76, 0.6}, {0.14, 79, 0.6}, {0.28, 83, 0.6}, {0.42, 88, 0.7}}, true, 0.7);
       }},
      {"N",
       [] {
         return notes(0.54, 1, {{0.0, 81, 0.7}, {0.12, 88, 0.7}}, true, 0.55);
       }},
      {"O",
       [] {
         return notes(1.22, 2, {{0.0, 79, 0.6}, {0.2, 76, 0.6}, {0.4, 72, 0.6}, {0.6, 67, 0.7}}, false, 0.65);
       }},
      {"P", [] { return metronome(0.015, 2000.0); }},
      {"Q", [] { return metronome(0.015, 1500.0); }},
      {"R", [] { return metronome(0.010, 1000.0); }},
  };
  // Each drum is made at the rate its own entry gives. The first failed write ends the run with
  // code 1, leaving earlier files in place.
  for (const auto& drum : builtin_drums()) {
    if (!write_wav(out / "drums" / (std::string(drum.name) + ".wav"), drum.make(drum.rate))) {
      std::fprintf(stderr, "cannot write drums/%s.wav\n", drum.name);
      return 1;
    }
  }
  for (const auto& [name, make] : system) {
    if (!write_ogg(out / "system" / (name + ".ogg"), make())) {
      std::fprintf(stderr, "cannot write system/%s.ogg\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
