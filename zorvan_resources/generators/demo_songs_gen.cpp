// Makes the demo song folder: for each song its charts, the drum sounds its chips play, the backing track
// (every part but the drums), a preview sound and a jacket picture; a box.def for the folder; and a manifest
// of what it wrote, which the tests compare the loaded charts with.
// Usage: zorvan_demo_songs_gen <Demo folder> <manifest file>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "demo_pictures.hpp"
#include "demo_score.hpp"
#include "drum_kit.hpp"
#include "sound_io.hpp"
#include "synth.hpp"

namespace fs = std::filesystem;
using namespace assetgen;
using namespace assetgen::demo;

namespace {

// ---- instruments of the backing track ---------------------------------------------------------------

double freq_of(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

/// Attack, hold for `len` seconds, then release; `t60` lets the held part fade like a struck string.
double adsr(double t, double len, double attack, double t60, double release) {
  const double held = t < attack ? t / attack : decay(t - attack, t60);
  if (t < len) return held;
  const double at_end = len < attack ? len / attack : decay(len - attack, t60);
  return at_end * std::max(0.0, 1.0 - (t - len) / release);
}

/// Naive saw in -1..1 from a running phase (cheap; the filters after it tame the aliasing).
double saw(double phase) { return 2.0 * (phase - std::floor(phase)) - 1.0; }

std::vector<float> bass_voice(double f, double len, double vel) {
  const double release = 0.04, total = len + release;
  // Harmonics fade faster the higher they are: a plucked, round bass. Each harmonic is a rotating phasor
  // with a per-sample decay factor, which spares a sine and an exponential per harmonic and sample.
  constexpr int kHarmonics = 8;
  double re[kHarmonics], im[kHarmonics], c[kHarmonics], sn[kHarmonics];
  for (int h = 0; h < kHarmonics; ++h) {
    const double w = 2 * kPi * f * (h + 1) / kRate;
    const double d = std::exp(-6.907755 / (1.6 / (h + 1)) / kRate);
    re[h] = 1.0 / (h + 1), im[h] = 0.0, c[h] = std::cos(w) * d, sn[h] = std::sin(w) * d;
  }
  return render(kRate, total, [&](double t) {
    double s = 0;
    for (int h = 0; h < kHarmonics; ++h) {
      s += im[h];
      const double r = re[h] * c[h] - im[h] * sn[h];
      im[h] = re[h] * sn[h] + im[h] * c[h];
      re[h] = r;
    }
    return 0.6 * s * vel * adsr(t, len, 0.002, 2.5, release);
  });
}

std::vector<float> guitar_voice(double f, double len, double vel, bool muted) {
  const double release = muted ? 0.02 : 0.08, total = len + release;
  double p1 = 0, p2 = 0.3;
  Biquad lp1 = Biquad::lowpass(kRate, muted ? 1400 : 3200), lp2 = Biquad::lowpass(kRate, muted ? 1400 : 3200);
  Biquad hp = Biquad::highpass(kRate, 90);
  return render(kRate, total, [&](double t) {
    p1 += f / kRate;
    p2 += f * 1.004 / kRate;
    const double drive = muted ? 2.5 : 4.0;
    double x = std::tanh(drive * 0.5 * (saw(p1) + saw(p2)));
    x = lp2.process(lp1.process(hp.process(static_cast<float>(x))));
    return 0.5 * x * vel * adsr(t, len, 0.002, muted ? 0.12 : 3.0, release);
  });
}

std::vector<float> keys_voice(double f, double len, double vel) {
  const double release = 0.12, total = len + release;
  return render(kRate, total, [&](double t) {
    // Two-operator FM: a bright strike that mellows, plus a faint high tine.
    const double index = 1.4 * decay(t, 0.5) + 0.25;
    double s = std::sin(2 * kPi * f * t + index * std::sin(2 * kPi * f * t));
    s += 0.08 * std::sin(2 * kPi * f * 7.0 * t) * decay(t, 0.06);
    return 0.45 * s * vel * adsr(t, len, 0.002, 2.2, release);
  });
}

std::vector<float> pad_voice(double f, double len, double vel) {
  const double release = 0.5, total = len + release;
  double p[3] = {0, 0.33, 0.66};
  const double detune[3] = {1.0, 1.006, 0.994};
  Biquad lp = Biquad::lowpass(kRate, 1400, 0.6);
  return render(kRate, total, [&](double t) {
    double x = 0;
    for (int i = 0; i < 3; ++i) x += saw(p[i] += f * detune[i] / kRate);
    return 0.18 * lp.process(static_cast<float>(x)) * vel * adsr(t, len, 0.25, 8.0, release);
  });
}

std::vector<float> lead_voice(double f, double len, double vel, bool brass) {
  const double release = brass ? 0.06 : 0.1, total = len + release;
  double phase = 0;
  Biquad lp = Biquad::lowpass(kRate, 2600, 0.9);
  return render(kRate, total, [&](double t) {
    // Vibrato sets in after the note has spoken; brass opens its filter on each note.
    const double vib = t > 0.18 ? 0.004 * std::sin(2 * kPi * 5.5 * t) * std::min(1.0, (t - 0.18) / 0.2) : 0.0;
    phase += f * (1.0 + vib) / kRate;
    const double ph = phase - std::floor(phase);
    double x = brass ? saw(phase) : 0.6 * saw(phase) + 0.4 * (ph < 0.5 ? 1.0 : -1.0);
    if (brass) lp.retune(Biquad::lowpass(kRate, 700 + 2600 * std::min(1.0, t / 0.06), 0.8));
    x = lp.process(static_cast<float>(x));
    return 0.32 * x * vel * adsr(t, len, brass ? 0.015 : 0.008, 4.0, release);
  });
}

struct Part {
  double gain;
  double pan;
};

Part part_of(Inst inst) {
  switch (inst) {
    case Inst::Bass: return {0.9, 0.0};
    case Inst::Guitar: return {0.55, -0.55};
    case Inst::GuitarMute: return {0.55, -0.55};
    case Inst::Keys: return {0.55, 0.3};
    case Inst::Pad: return {0.5, 0.0};
    case Inst::Lead: return {0.6, 0.2};
    case Inst::Brass: return {0.6, 0.15};
  }
  return {0, 0};
}

void add_stereo(Buffer& into, const Buffer& what, double gain, std::int64_t at) {
  for (std::size_t i = 0; i < what.frames(); ++i) {
    const std::int64_t f = at + static_cast<std::int64_t>(i);
    if (f < 0 || f >= static_cast<std::int64_t>(into.frames())) continue;
    for (int ch = 0; ch < 2; ++ch) {
      into.at(f, ch) += static_cast<float>(gain * what.samples[i * what.channels + (what.channels == 2 ? ch : 0)]);
    }
  }
}

double peak(const Buffer& b) {
  float m = 0;
  for (float s : b.samples) m = std::max(m, std::abs(s));
  return m;
}

/// A small room: four damped feedback combs and two all-passes per side (the right side's delays a little
/// longer, for width). Only the tail is returned, to be mixed under the dry sound.
Buffer room(const Buffer& send, double feedback = 0.8, double damping = 0.3) {
  Buffer out(send.rate, 2, static_cast<double>(send.frames()) / send.rate);
  static constexpr int kCombs[] = {1694, 1760, 1623, 1548};
  static constexpr int kAllpasses[] = {605, 480};
  for (int ch = 0; ch < 2; ++ch) {
    const int spread = ch * 25;
    std::vector<std::vector<float>> combs, passes;
    std::vector<float> lows(4, 0.0f);
    for (int d : kCombs) combs.emplace_back(d + spread, 0.0f);
    for (int d : kAllpasses) passes.emplace_back(d + spread, 0.0f);
    std::vector<std::size_t> ci(4, 0), pi(2, 0);
    for (std::size_t i = 0; i < send.frames(); ++i) {
      const float x = send.samples[i * 2 + ch];
      float y = 0;
      for (int k = 0; k < 4; ++k) {
        const float delayed = combs[k][ci[k]];
        lows[k] = static_cast<float>(delayed * (1 - damping) + lows[k] * damping);
        combs[k][ci[k]] = static_cast<float>(x + lows[k] * feedback);
        ci[k] = (ci[k] + 1) % combs[k].size();
        y += delayed;
      }
      for (int k = 0; k < 2; ++k) {
        const float delayed = passes[k][pi[k]];
        passes[k][pi[k]] = y + delayed * 0.5f;
        y = delayed - y * 0.5f;
        pi[k] = (pi[k] + 1) % passes[k].size();
      }
      out.at(i, ch) = y * 0.25f;
    }
  }
  return out;
}

/// How much of each part goes to the room.
double room_send(Inst inst) {
  switch (inst) {
    case Inst::Keys: return 0.35;
    case Inst::Pad: return 0.4;
    case Inst::Lead: return 0.3;
    case Inst::Brass: return 0.25;
    case Inst::Guitar: return 0.12;
    default: return 0.0;
  }
}

/// The backing track: every note of the score, without drums. A 4-second tail lets the last chord ring.
Buffer render_backing(const Song& song) {
  Buffer out(kRate, 2, song.timeline.end_seconds() + 4.0), send(kRate, 2, song.timeline.end_seconds() + 4.0);
  for (const auto& n : song.notes) {
    const double start = song.timeline.seconds(n.bar, n.tick);
    const double len = song.timeline.seconds(n.bar, n.tick + n.len_ticks) - start;
    const double f = freq_of(n.midi);
    std::vector<float> v;
    switch (n.inst) {
      case Inst::Bass: v = bass_voice(f, len, n.vel); break;
      case Inst::Guitar: v = guitar_voice(f, len, n.vel, false); break;
      case Inst::GuitarMute: v = guitar_voice(f, len, n.vel, true); break;
      case Inst::Keys: v = keys_voice(f, len, n.vel); break;
      case Inst::Pad: v = pad_voice(f, len, n.vel); break;
      case Inst::Lead: v = lead_voice(f, len, n.vel, false); break;
      case Inst::Brass: v = lead_voice(f, len, n.vel, true); break;
    }
    const Part p = part_of(n.inst);
    const std::int64_t at = song.timeline.sample(n.bar, n.tick);
    if (n.inst == Inst::Guitar || n.inst == Inst::GuitarMute) {
      // Double-tracked: the right side a little later and darker, so the two sides do not cancel.
      Buffer one(kRate, 2, static_cast<double>(v.size()) / kRate);
      one.mix(v, p.gain, p.pan);
      add_stereo(out, one, 1.0, at);
      std::vector<float> late(v.size() + 480, 0.0f);
      std::copy(v.begin(), v.end(), late.begin() + 480);
      apply(late, Biquad::lowpass(kRate, 2400));
      Buffer other(kRate, 2, static_cast<double>(late.size()) / kRate);
      other.mix(late, p.gain, -p.pan);
      add_stereo(out, other, 1.0, at);
      if (room_send(n.inst) > 0) add_stereo(send, one, room_send(n.inst), at);
      continue;
    }
    Buffer one(kRate, 2, static_cast<double>(v.size()) / kRate);
    one.mix(v, p.gain, p.pan);
    add_stereo(out, one, 1.0, at);
    if (room_send(n.inst) > 0) add_stereo(send, one, room_send(n.inst), at);
  }
  add_stereo(out, room(send), 1.0, 0);
  return out;
}

// ---- drum sounds ------------------------------------------------------------------------------------

/// Velocity layers: softer hits are quieter and darker, accents a little brighter than normal ones.
Buffer layer(Buffer b, int vel) {
  if (vel == 2) {
    for (float& s : b.samples) s *= 0.8f;
    return b;
  }
  if (vel == 1) {
    Biquad l = Biquad::lowpass(b.rate, 3500), r = Biquad::lowpass(b.rate, 3500);
    for (std::size_t i = 0; i < b.frames(); ++i) {
      b.at(i, 0) = 0.45f * l.process(b.at(i, 0));
      if (b.channels == 2) b.at(i, 1) = 0.45f * r.process(b.at(i, 1));
    }
  }
  return b;
}

/// The kit of a ZVN song: each drum rendered at 48 kHz in the song's own colour.
Buffer zvn_drum(int motif, Drum d) {
  const bool heavy = motif == 2;
  switch (d) {
    case Drum::Kick:
    case Drum::LeftKick:
      return heavy ? kick(kRate, 2, 0.24, 160.0, 52.0, 0.2, 0.9) : kick(kRate, 2, 0.38, 115.0, 46.0, 0.34, 0.45);
    case Drum::Snare: return heavy ? snare(kRate, 0.42, 0.75, 0.2, 0.9, 301) : snare(kRate, 0.5, 1.0, 0.28, 0.9, 201);
    case Drum::HatClosed: return hihat(0.2, 0.06, 7500, 202, kRate);
    case Drum::HatOpen: return hihat(0.45, 0.35, 6500, 203, kRate);
    case Drum::HatFoot: return hihat(0.12, 0.05, 4500, 204, kRate);
    case Drum::Ride: return ride(kRate);
    case Drum::CrashLeft: return crash(2.4, 430.0, -0.5, 205, 0.0, kRate);
    case Drum::CrashRight: return crash(2.3, 485.0, 0.5, 206, 0.0, kRate);
    case Drum::Tom1: return tom(0.9, 215.0, 175.0, 207, kRate);
    case Drum::Tom2: return tom(1.0, 160.0, 128.0, 208, kRate);
    case Drum::Tom3: return tom(1.2, 108.0, 82.0, 209, kRate);
  }
  return Buffer(kRate, 2, 0.01);
}

/// ZSCF chips carry no sound of their own: the game plays its built-in kit. These are its names.
const char* builtin_of(Drum d) {
  switch (d) {
    case Drum::Kick: return "m";
    case Drum::LeftKick: return "m";
    case Drum::Snare: return "i";
    case Drum::HatClosed: return "g";
    case Drum::HatOpen: return "e";
    case Drum::HatFoot: return "h";
    case Drum::Ride: return "b";
    case Drum::CrashLeft: return "a";
    case Drum::CrashRight: return "r";
    case Drum::Tom1: return "n";
    case Drum::Tom2: return "p";
    case Drum::Tom3: return "q";
  }
  return "m";
}

/// ZSCF volume (1 to 8) of a velocity, and the built-in ghost-note sound for soft snare hits.
int zscf_volume(int vel) { return vel == 1 ? 5 : vel == 2 ? 7 : 8; }

const char* drum_file_stem(Drum d) {
  static const char* kNames[] = {"kick", "kick",       "snare",       "hihat", "hihat_open", "hihat_foot",
                                 "ride", "crash_left", "crash_right", "tom1",  "tom2",       "tom3"};
  return kNames[static_cast<int>(d)];
}

// ---- chart text ----------------------------------------------------------------------------------------

std::string base36(int n) {
  static const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return std::string{kDigits[n / 36], kDigits[n % 36]};
}

int zvn_channel(Drum d) {
  static const int kChannels[] = {0x13, 0x1C, 0x12, 0x11, 0x18, 0x1B, 0x19, 0x1A, 0x16, 0x14, 0x15, 0x17};
  return kChannels[static_cast<int>(d)];
}

struct Fail {
  std::string what;
};

/// The sounds a ZVN song's charts use: one WAV per (drum, velocity), numbered from 02 (01 is the backing).
std::map<std::pair<Drum, int>, int> zvn_wav_numbers(const Song& song) {
  std::set<std::pair<Drum, int>> used;
  for (const auto& c : song.charts) {
    for (const auto& h : c.hits) used.insert({h.drum == Drum::LeftKick ? Drum::Kick : h.drum, h.vel});
  }
  std::map<std::pair<Drum, int>, int> out;
  int next = 2;
  for (const auto& u : used) out[u] = next++;
  return out;
}

std::string wav_file(Drum d, int vel) { return std::string(drum_file_stem(d)) + "_" + std::to_string(vel) + ".wav"; }

std::string zvn_text(const Song& song, const Chart& chart, const std::map<std::pair<Drum, int>, int>& wavs) {
  std::string t = "; " + song.title + " (" + (chart.label.empty() ? "chart" : chart.label) + ")\n";
  char level[16];
  std::snprintf(level, sizeof level, "%d", static_cast<int>(std::lround(chart.level * 100)));
  t += "#TITLE " + song.title + "\n#ARTIST " + song.artist + "\n#COMMENT " + song.description + "\n";
  t += std::string("#DLEVEL ") + level + "\n";
  t += "#PREVIEW preview.ogg\n#PREIMAGE jacket.png\n";
  const auto& bars = song.timeline.bars();
  std::vector<double> tempos;
  for (const auto& b : bars) {
    if (std::find(tempos.begin(), tempos.end(), b.bpm) == tempos.end()) tempos.push_back(b.bpm);
  }
  char num[32];
  std::snprintf(num, sizeof num, "%g", tempos[0]);
  t += std::string("#BPM ") + num + "\n";
  for (std::size_t i = 1; i < tempos.size(); ++i) {
    std::snprintf(num, sizeof num, "%g", tempos[i]);
    t += "#BPM" + base36(static_cast<int>(i)) + " " + num + "\n";
  }
  t += "#WAV01 bgm.ogg\n";
  for (const auto& [key, n] : wavs) t += "#WAV" + base36(n) + " " + wav_file(key.first, key.second) + "\n";
  t += "\n";
  auto bar_label = [](int bar) {
    char s[16];
    std::snprintf(s, sizeof s, "%03d", bar);
    return std::string(s);
  };
  t += "#" + bar_label(0) + "01: 01\n";
  double ratio = 1.0;
  for (int bar = 0; bar < static_cast<int>(bars.size()); ++bar) {
    if (bars[bar].ratio() != ratio) {
      ratio = bars[bar].ratio();
      std::snprintf(num, sizeof num, "%g", ratio);
      t += "#" + bar_label(bar) + "02: " + num + "\n";
    }
    if (bar > 0 && bars[bar].bpm != bars[bar - 1].bpm) {
      const auto i = std::find(tempos.begin(), tempos.end(), bars[bar].bpm) - tempos.begin();
      t += "#" + bar_label(bar) + "08: " + base36(static_cast<int>(i)) + "\n";
    }
    std::map<int, std::vector<const Hit*>> by_channel;
    for (const auto& h : chart.hits) {
      if (h.bar == bar) by_channel[zvn_channel(h.drum)].push_back(&h);
    }
    for (const auto& [channel, hits] : by_channel) {
      // The fewest objects that place every hit exactly: the bar's ticks over the common divisor.
      const int ticks = bars[bar].ticks();
      int g = ticks;
      for (const Hit* h : hits) g = std::gcd(g, h->tick);
      const int count = ticks / g;
      if (384 % count != 0) throw Fail{"bar " + std::to_string(bar) + " cannot be written exactly"};
      std::vector<std::string> objects(count, "00");
      for (const Hit* h : hits) {
        auto& slot = objects[h->tick / g];
        if (slot != "00") throw Fail{"two hits on one lane at one time in bar " + std::to_string(bar)};
        slot = base36(wavs.at({h->drum == Drum::LeftKick ? Drum::Kick : h->drum, h->vel}));
      }
      char ch[4];
      std::snprintf(ch, sizeof ch, "%02X", channel);
      t += "#" + bar_label(bar) + ch + ": ";
      for (const auto& o : objects) t += o;
      t += "\n";
    }
  }
  return t;
}

std::string zscf_text(const Song& song, const Chart& chart) {
  char num[32];
  std::string t = "# ZSCFVersion 1.0.0.0\n";
  t += "Title=" + song.title + "\nArtist=" + song.artist + "\nDescription=" + song.description + "\n";
  std::snprintf(num, sizeof num, "%.2f", chart.level);
  t += std::string("Level=") + num + "\nBgm=bgm.ogg\nPreview.Sound=preview.ogg\nPreview.Image=jacket.png\n\n";
  const auto& bars = song.timeline.bars();
  for (int bar = 0; bar < static_cast<int>(bars.size()); ++bar) {
    std::map<std::string, std::vector<std::string>> lanes;  // lane word → chip items
    if (bar == 0 || bars[bar].bpm != bars[bar - 1].bpm) {
      std::snprintf(num, sizeof num, "0b%g", bars[bar].bpm);
      lanes["bpm"].push_back(num);
    }
    if (bar == 0) lanes["bgm"].push_back("0");
    std::vector<const Hit*> hits;
    for (const auto& h : chart.hits) {
      if (h.bar == bar) hits.push_back(&h);
    }
    std::sort(hits.begin(), hits.end(), [](const Hit* a, const Hit* b) { return a->tick < b->tick; });
    for (const Hit* h : hits) {
      std::string lane, letters;
      switch (h->drum) {
        case Drum::Kick: lane = "bass"; break;
        case Drum::Snare: lane = "snare", letters = h->vel == 1 ? "g" : ""; break;
        case Drum::HatClosed: lane = "hihat"; break;
        case Drum::HatOpen: lane = "hihat", letters = "o"; break;
        case Drum::HatFoot: lane = "foot"; break;
        case Drum::Ride: lane = "ride"; break;
        case Drum::CrashLeft: lane = "leftcrash"; break;
        case Drum::CrashRight: lane = "rightcrash"; break;
        case Drum::Tom1: lane = "tom1"; break;
        case Drum::Tom2: lane = "tom2"; break;
        case Drum::Tom3: lane = "tom3"; break;
        case Drum::LeftKick: throw Fail{"a ZSCF chart has no left bass drum lane"};
      }
      lanes[lane].push_back(std::to_string(h->tick) + letters + "v" + std::to_string(zscf_volume(h->vel)));
    }
    if (lanes.empty()) continue;
    t += "Part=" + std::to_string(bar);
    if (bars[bar].ratio() != 1.0) {
      std::snprintf(num, sizeof num, "s%g", bars[bar].ratio());
      t += num;
    }
    t += "; Resolution=" + std::to_string(bars[bar].ticks()) + "\n";
    for (const auto& [lane, items] : lanes) {
      t += "Lane=" + lane + "; Chips=";
      for (std::size_t i = 0; i < items.size(); ++i) t += (i ? "," : "") + items[i];
      t += "\n";
    }
  }
  return t;
}

// ---- the drum part as audio -------------------------------------------------------------------------------

/// One chart's drum chips as the game sounds them, each drum sound at its chip's sample.
Buffer render_drums(const Song& song, const Chart& chart, const std::map<std::pair<Drum, int>, Buffer>& zvn_kit,
                    const std::map<std::string, Buffer>& builtin_kit, std::size_t frames) {
  Buffer out(kRate, 2, static_cast<double>(frames) / kRate);
  for (const auto& h : chart.hits) {
    const std::int64_t at = song.timeline.sample(h.bar, h.tick);
    if (song.format == Format::Zvn) {
      add_stereo(out, zvn_kit.at({h.drum == Drum::LeftKick ? Drum::Kick : h.drum, h.vel}), 1.0, at);
    } else {
      const char* name = h.drum == Drum::Snare && h.vel == 1 ? "l" : builtin_of(h.drum);
      add_stereo(out, builtin_kit.at(name), zscf_volume(h.vel) / 8.0, at);
    }
  }
  return out;
}

void scale(Buffer& b, double k) {
  for (float& s : b.samples) s = static_cast<float>(s * k);
}

std::string fixed(double v, int digits) {
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", digits, v);
  return s;
}

bool write_text(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

/// The most a full mix may peak at: -1 dBFS.
constexpr double kMixPeak = 0.89;
/// The loudness of every song's full mix (RMS, about -23 dBFS), so that no song is louder than another.
constexpr double kMixLoudness = 0.07;
/// How loud the backing is against the drums (RMS ratio, about -4 dB): under them, as on a record.
constexpr double kBackingUnderDrums = 0.63;

double rms(const Buffer& b) {
  double sum = 0;
  for (float s : b.samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / std::max<std::size_t>(1, b.samples.size()));
}

/// Refuses a drum part that two hands and two feet cannot play: three hand hits at once, or the left foot
/// on the hi-hat pedal and the left bass drum together.
void check_playable(const Song& song, const Chart& chart) {
  std::map<std::pair<int, int>, std::pair<int, int>> at;  // (bar, tick) → (hands, left foot)
  for (const auto& h : chart.hits) {
    auto& [hands, left_foot] = at[{h.bar, h.tick}];
    hands += is_hand(h.drum);
    left_foot += h.drum == Drum::LeftKick || h.drum == Drum::HatFoot;
    if (hands > 2 || left_foot > 1) {
      throw Fail{song.folder + "/" + chart.file + ": too many limbs at bar " + std::to_string(h.bar) + ", tick " +
                 std::to_string(h.tick)};
    }
  }
}

void make_song(const Song& song, const fs::path& demo, std::string& manifest,
               const std::map<std::string, Buffer>& builtin_kit) {
  const fs::path dir = demo / song.folder;
  fs::create_directories(dir);
  for (const auto& c : song.charts) check_playable(song, c);
  Buffer backing = render_backing(song);

  std::map<std::pair<Drum, int>, Buffer> kit;
  const auto wavs = zvn_wav_numbers(song);
  if (song.format == Format::Zvn) {
    for (const auto& [key, n] : wavs) kit.emplace(key, layer(zvn_drum(song.motif, key.first), key.second));
  }
  // Level the mix on its densest chart: a ZVN song scales its own drums and backing alike; a ZSCF song can
  // only turn its backing down, the built-in kit being what it is.
  const Chart& densest = *std::max_element(song.charts.begin(), song.charts.end(), [](const Chart& a, const Chart& b) {
    return a.hits.size() < b.hits.size();
  });
  Buffer drums = render_drums(song, densest, kit, builtin_kit, backing.frames());
  auto mix_peak = [&](double backing_gain, double drum_gain) {
    float m = 0;
    for (std::size_t i = 0; i < backing.samples.size(); ++i) {
      m = std::max(m, std::abs(static_cast<float>(backing.samples[i] * backing_gain + drums.samples[i] * drum_gain)));
    }
    return static_cast<double>(m);
  };
  // Every song is as loud as the others (the RMS of its densest chart's full mix) and peaks below -1 dBFS
  // with its drums in. A ZVN song scales its own drums and backing alike, the backing a few decibels under
  // the drums (by loudness, not by peaks, which the drums dominate); a ZSCF song plays the built-in kit as it
  // is, so only its backing is set, to bring the mix to the same loudness.
  double backing_gain = kBackingUnderDrums * rms(drums) / rms(backing), drum_gain = 1.0;
  if (song.format == Format::Zvn) {
    Buffer mix = backing;
    scale(mix, backing_gain);
    for (std::size_t i = 0; i < mix.samples.size(); ++i) mix.samples[i] += drums.samples[i];
    const double k = kMixLoudness / rms(mix);
    backing_gain *= k, drum_gain = k;
    for (auto& [key, b] : kit) scale(b, k);
  } else {
    const double d = rms(drums);
    if (d >= kMixLoudness) throw Fail{song.folder + ": the built-in kit alone is louder than the other songs"};
    backing_gain = std::sqrt(kMixLoudness * kMixLoudness - d * d) / rms(backing);
  }
  if (mix_peak(backing_gain, drum_gain) > kMixPeak) {
    throw Fail{song.folder + ": the levelled mix peaks above -1 dBFS"};
  }
  scale(backing, backing_gain);
  scale(drums, drum_gain);
  if (!write_ogg(dir / "bgm.ogg", backing, 0.6f)) throw Fail{"cannot write " + song.folder + "/bgm.ogg"};
  for (const auto& [key, b] : kit) {
    if (!write_wav(dir / wav_file(key.first, key.second), b)) throw Fail{"cannot write a drum sound"};
  }

  // Preview: the full mix from the chorus, faded in and out.
  const std::int64_t from = song.timeline.sample(song.preview_bar, 0);
  Buffer preview(kRate, 2, song.preview_seconds);
  for (std::size_t i = 0; i < preview.frames(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double fade = std::min({1.0, t / 0.3, (song.preview_seconds - t) / 1.5});
    for (int ch = 0; ch < 2; ++ch) {
      const std::size_t src = static_cast<std::size_t>(from) + i;
      const float v = src < backing.frames() ? backing.at(src, ch) + drums.at(src, ch) : 0.0f;
      preview.at(i, ch) = static_cast<float>(v * fade);
    }
  }
  scale(preview, std::min(1.0, kMixPeak / peak(preview)));
  if (!write_ogg(dir / "preview.ogg", preview, 0.4f)) throw Fail{"cannot write " + song.folder + "/preview.ogg"};
  if (!draw_jacket(dir / "jacket.png", song)) throw Fail{"cannot draw " + song.folder + "/jacket.png"};

  std::string set_def;
  for (std::size_t i = 0; i < song.charts.size(); ++i) {
    const Chart& c = song.charts[i];
    const std::string text = song.format == Format::Zvn ? zvn_text(song, c, wavs) : zscf_text(song, c);
    if (!write_text(dir / c.file, text)) throw Fail{"cannot write " + c.file};
    if (!c.label.empty()) set_def += "#L" + std::to_string(i + 1) + "FILE " + c.file + "\n";
    double last = 0;
    for (const auto& h : c.hits) last = std::max(last, song.timeline.seconds(h.bar, h.tick));
    manifest += "chart " + song.folder + "/" + c.file + " drums " + std::to_string(c.hits.size()) + " last_drum " +
                fixed(last, 9) + " end " + fixed(song.timeline.end_seconds(), 9) + " bgm_frames " +
                std::to_string(backing.frames()) + " bar_starts";
    for (std::size_t bar = 0; bar <= song.timeline.bars().size(); ++bar) {
      manifest += " " + fixed(song.timeline.seconds(static_cast<int>(bar), 0), 9);
    }
    manifest += "\n";
  }
  if (!set_def.empty() && !write_text(dir / "set.def", "#TITLE " + song.title + "\n" + set_def)) {
    throw Fail{"cannot write set.def"};
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <Demo folder> <manifest file>\n", argv[0]);
    return 2;
  }
  const fs::path demo = argv[1];
  try {
    fs::remove_all(demo);
    fs::create_directories(demo);
    std::map<std::string, Buffer> builtin_kit;
    for (const auto& d : builtin_drums()) builtin_kit.emplace(d.name, d.make(kRate));
    // The songs are independent: rendered side by side, their manifest lines kept in song order.
    const auto songs = demo_songs();
    std::vector<std::string> lines(songs.size());
    std::vector<std::future<void>> work;
    for (std::size_t i = 0; i < songs.size(); ++i) {
      work.push_back(std::async(std::launch::async, [&, i] { make_song(songs[i], demo, lines[i], builtin_kit); }));
    }
    for (auto& w : work) w.get();
    std::string manifest;
    for (const auto& l : lines) manifest += l;
    if (!draw_box_picture(demo / "box.png")) throw Fail{"cannot draw box.png"};
    const std::string box =
        "#TITLE Demo Songs\n#ARTIST Zorvan Sound Team\n#COMMENT Three songs to start with.\n"
        "#PREIMAGE box.png\n#FONTCOLOR #EDBF73\n";
    if (!write_text(demo / "box.def", box)) throw Fail{"cannot write box.def"};
    if (!write_text(argv[2], manifest)) throw Fail{"cannot write the manifest"};
  } catch (const Fail& f) {
    std::fprintf(stderr, "demo songs: %s\n", f.what.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo songs: %s\n", e.what());
    return 1;
  }
  return 0;
}
