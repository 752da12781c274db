// Synthesises the built-in drum kit (RIFF WAVE, PCM 16-bit) and the system sounds (Ogg Vorbis).
// Usage: zorvan_sound_gen <output folder>   → drums/a.wav … drums/t.wav, system/A.ogg … system/R.ogg
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "synth.hpp"

namespace fs = std::filesystem;
using namespace assetgen;

namespace {

bool write_wav(const fs::path& path, const Buffer& b) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = static_cast<std::uint32_t>(b.samples.size() * 2);
  f.write("RIFF", 4), u32(36 + data), f.write("WAVE", 4);
  f.write("fmt ", 4), u32(16), u16(1), u16(static_cast<std::uint16_t>(b.channels)), u32(b.rate);
  u32(b.rate * b.channels * 2), u16(static_cast<std::uint16_t>(b.channels * 2)), u16(16);
  f.write("data", 4), u32(data);
  for (float s : b.samples) {
    auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    u16(static_cast<std::uint16_t>(v));
  }
  return static_cast<bool>(f);
}

bool write_ogg(const fs::path& path, const Buffer& b) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, b.channels, b.rate, 0.5f) != 0) return false;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x5A4F52);
  ogg_packet header, comm, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comm);
  ogg_stream_packetin(&os, &code);
  ogg_page og;
  while (ogg_stream_flush(&os, &og) != 0) {
    std::fwrite(og.header, 1, og.header_len, out);
    std::fwrite(og.body, 1, og.body_len, out);
  }
  const std::size_t frames = b.frames();
  std::size_t done = 0;
  bool eos = false;
  while (!eos) {
    const std::size_t chunk = std::min<std::size_t>(1024, frames - done);
    if (chunk == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
      for (std::size_t i = 0; i < chunk; ++i) {
        for (int ch = 0; ch < b.channels; ++ch) buf[ch][i] = b.samples[(done + i) * b.channels + ch];
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
      done += chunk;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (!eos && ogg_stream_pageout(&os, &og) != 0) {
          std::fwrite(og.header, 1, og.header_len, out);
          std::fwrite(og.body, 1, og.body_len, out);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return std::fclose(out) == 0;
}

// ---- drum kit --------------------------------------------------------------------------------

Buffer crash(double seconds, double base, double pan, std::uint32_t seed, double choke = 0.0) {
  Buffer b(44100, 2, seconds);
  const int r = b.rate;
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

Buffer hihat(double seconds, double t60, double hp, std::uint32_t seed) {
  Buffer b(44100, 2, seconds);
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
  for (std::size_t i = 0; i < body.size(); ++i) body[i] *= static_cast<float>(env(double(i) / rate, 0.001, 0.18));
  auto rattle = noise(rate, seconds, seed, Biquad::bandpass(rate, 3500, 0.6), 0.0008, rattle_t60);
  b.mix(body, body_gain, -0.05);
  b.mix(rattle, 0.8, 0.05);
  b.normalize(level);
  b.declick();
  return b;
}

Buffer click(double seconds, double freq, double q, std::uint32_t seed, double level) {
  Buffer b(44100, 2, seconds);
  const int r = b.rate;
  auto n = noise(r, seconds, seed, Biquad::bandpass(r, freq, q), 0.0003, seconds * 0.5);
  auto tone = render(r, seconds, [&](double t) { return std::sin(2 * kPi * freq * 0.5 * t) * env(t, 0.0003, seconds * 0.4); });
  b.mix(n, 0.8);
  b.mix(tone, 0.5);
  b.normalize(level);
  b.declick(0.0005, 0.003);
  return b;
}

Buffer tom(double seconds, double f0, double f1, std::uint32_t seed) {
  Buffer b(48000, 2, seconds);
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

Buffer bass() {
  Buffer b(44100, 1, 0.21);
  const int r = b.rate;
  auto body = sweep(r, 0.21, 120.0, 50.0, 0.03);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] *= static_cast<float>(env(double(i) / r, 0.001, 0.2));
  auto beater = noise(r, 0.012, 11, Biquad::bandpass(r, 3000, 0.7), 0.0002, 0.008);
  b.mix(body, 1.0);
  b.mix(beater, 0.35);
  b.normalize(0.95);
  b.declick(0.0005, 0.01);
  return b;
}

Buffer ride() {
  Buffer b(44100, 2, 1.74);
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

Buffer china() {
  Buffer b(44100, 2, 1.24);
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

Buffer splash() {
  Buffer b(44100, 2, 1.03);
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

// ---- system sounds -------------------------------------------------------------------------

double midi(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); }

Buffer blip() {
  Buffer b(48000, 1, 0.17);
  b.mix(render(48000, 0.17, [](double t) {
          double f = 1200.0 + 400.0 * std::min(1.0, t / 0.04);
          return std::sin(2 * kPi * f * t) * env(t, 0.002, 0.12);
        }),
        1.0);
  b.normalize(0.6);
  b.declick();
  return b;
}

Buffer notes(double seconds, int channels, const std::vector<std::tuple<double, double, double>>& seq,
             bool bells, double level) {
  // seq: (start time, midi note, gain)
  Buffer b(48000, channels, seconds);
  int i = 0;
  for (const auto& [start, n, g] : seq) {
    double len = seconds - start;
    auto s = bells ? bell(48000, len, midi(n), std::min(len, 0.9)) : note(48000, len, midi(n), 0.01, std::min(len, 0.8));
    double pan = channels == 2 ? ((i++ % 3) - 1) * 0.25 : 0.0;
    b.mix(s, g, pan, start);
  }
  b.normalize(level);
  b.declick();
  return b;
}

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
    double f = 180.0 * std::exp(-t * 1.4);
    double ph = std::fmod(f * t, 1.0);
    return (2 * ph - 1) * env(t, 0.01, 0.5);
  });
  apply(s, Biquad::lowpass(48000, 1200));
  b.mix(s, 1.0, -0.1);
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
    Noise n(100 + layer);
    Biquad bp = Biquad::bandpass(r, 500.0 + 300.0 * layer, 1.2);
    double rate_hz = 0.7 + 0.23 * layer;
    auto s = render(r, len, [&](double t) {
      double swell = 0.6 + 0.4 * std::sin(2 * kPi * rate_hz * t + layer);
      double shape = std::min(1.0, t / 0.4) * (t > len - 1.2 ? (len - t) / 1.2 : 1.0);
      return bp.process(n.next()) * swell * shape;
    });
    b.mix(s, 1.0, (layer % 3 - 1) * 0.6);
  }
  std::mt19937 rng(7);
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
  Buffer b = notes(3.0, 2, {{0.0, 72, 0.6}, {0.12, 76, 0.6}, {0.24, 79, 0.7}, {0.36, 84, 0.8}, {0.36, 72, 0.4}, {0.36, 67, 0.4}},
                   true, 0.7);
  Buffer kick = bass();
  std::vector<float> k(kick.samples.begin(), kick.samples.end());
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
    bp.retune(Biquad::bandpass(r, 300.0 + 4000.0 * (t / 1.2), 2.0));
    return bp.process(n.next()) * std::sin(kPi * t / 1.2);
  });
  b.mix(whoosh, 0.7, -0.2);
  for (auto [n0, g] : std::vector<std::pair<double, double>>{{60, 0.5}, {64, 0.45}, {67, 0.45}, {72, 0.4}}) {
    b.mix(note(r, 1.4, midi(n0), 0.02, 1.2), g, (n0 - 66) / 10.0, 1.2);
  }
  b.normalize(0.75);
  b.declick();
  return b;
}

Buffer metronome(double seconds, double freq) {
  Buffer b(48000, 1, seconds);
  b.mix(render(48000, seconds, [&](double t) { return std::sin(2 * kPi * freq * t) * env(t, 0.0002, seconds * 0.8); }), 1.0);
  b.normalize(0.8);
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

  const std::map<std::string, std::function<Buffer()>> drums = {
      {"a", [] { return crash(3.02, 440.0, -0.6, 1); }},
      {"b", ride},
      {"c", china},
      {"d", splash},
      {"e", [] { return hihat(0.68, 0.6, 7000, 61); }},
      {"f", [] { return hihat(0.14, 0.13, 7000, 62); }},
      {"g", [] { return hihat(0.26, 0.07, 8000, 63); }},
      {"h", [] { return hihat(0.13, 0.06, 4500, 64); }},
      {"i", [] { return snare(48000, 0.55, 0.9, 0.3, 0.9, 71); }},
      {"j", [] { return snare(44100, 0.82, 1.1, 0.55, 0.95, 72); }},
      {"k", [] { return click(0.12, 1800.0, 3.0, 73, 0.7); }},
      {"l", [] { return snare(44100, 0.16, 0.7, 0.1, 0.35, 74); }},
      {"m", bass},
      {"n", [] { return tom(1.13, 220.0, 180.0, 81); }},
      {"o", [] { return click(0.12, 2400.0, 2.5, 82, 0.65); }},
      {"p", [] { return tom(1.72, 160.0, 130.0, 83); }},
      {"q", [] { return tom(1.53, 110.0, 85.0, 84); }},
      {"r", [] { return crash(2.85, 470.0, 0.6, 2); }},
      {"s", [] { return crash(1.05, 440.0, -0.6, 1, 0.25); }},
      {"t", [] { return crash(1.00, 470.0, 0.6, 2, 0.25); }},
  };
  const std::map<std::string, std::function<Buffer()>> system = {
      {"A", blip},
      {"B", [] { return notes(0.37, 1, {{0.0, 79, 0.8}, {0.09, 86, 0.9}}, true, 0.6); }},
      {"C", [] { return notes(0.57, 1, {{0.0, 74, 0.8}, {0.14, 67, 0.8}}, false, 0.55); }},
      {"D", tick},
      {"E", buzz},
      {"F", [] { return notes(1.27, 2, {{0.0, 72, 0.7}, {0.12, 76, 0.7}, {0.24, 79, 0.7}, {0.40, 84, 0.9}, {0.40, 76, 0.5}}, false, 0.75); }},
      {"G", [] { return notes(1.04, 2, {{0.0, 84, 0.6}, {0.07, 88, 0.6}, {0.14, 91, 0.6}, {0.21, 96, 0.7}, {0.28, 100, 0.5}}, true, 0.7); }},
      {"H", [] {
         return notes(1.64, 2, {{0.0, 67, 0.6}, {0.15, 72, 0.6}, {0.30, 76, 0.6}, {0.45, 79, 0.8}, {0.45, 84, 0.5}, {0.6, 91, 0.3}, {0.75, 96, 0.25}},
                      true, 0.75);
       }},
      {"I", cheer},
      {"J", [] { return notes(0.57, 2, {{0.0, 72, 0.5}, {0.05, 76, 0.5}, {0.10, 79, 0.6}}, false, 0.7); }},
      {"K", confirm_jingle},
      {"L", whoosh_chord},
      {"M", [] { return notes(1.62, 2, {{0.0, 76, 0.6}, {0.14, 79, 0.6}, {0.28, 83, 0.6}, {0.42, 88, 0.7}}, true, 0.7); }},
      {"N", [] { return notes(0.54, 1, {{0.0, 81, 0.7}, {0.12, 88, 0.7}}, true, 0.55); }},
      {"O", [] { return notes(1.22, 2, {{0.0, 79, 0.6}, {0.2, 76, 0.6}, {0.4, 72, 0.6}, {0.6, 67, 0.7}}, false, 0.65); }},
      {"P", [] { return metronome(0.015, 2000.0); }},
      {"Q", [] { return metronome(0.015, 1500.0); }},
      {"R", [] { return metronome(0.010, 1000.0); }},
  };
  for (const auto& [name, make] : drums) {
    if (!write_wav(out / "drums" / (name + ".wav"), make())) {
      std::fprintf(stderr, "cannot write drums/%s.wav\n", name.c_str());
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
