/*
 * Composes three demo songs in code, each with its bars, its melodic notes and one or more drum
 * charts. A builder sets up the song's timeline, then uses a writer that turns note names, chords
 * and pattern strings on a sixteenth grid into bar and tick positions. Notes go straight into the
 * song, while drum hits go into whichever vector the writer currently points at, so that pointer
 * must be set before drums are written. Bar 0 holds just a hi-hat count-in, and the music starts
 * in bar 1. Bars and ticks carry no tempo; the timeline turns them into seconds and sample
 * positions.
 */
#include "demo_score.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>

namespace assetgen::demo {

// Keeps a running sum of bar start times, with one entry more than there are bars: the last one is
// the end of the song. A four-beat bar at 100 BPM adds 2.4 seconds. The sums are made here, so
// tempo and length must be final before construction.
Timeline::Timeline(std::vector<Bar> bars) : bars_(std::move(bars)) {
  starts_.push_back(0.0);
  for (const auto& b : bars_) starts_.push_back(starts_.back() + b.ticks() * 60.0 / (b.bpm * kTicksPerBeat));
}

// Ticks past the end of a bar are carried into the following bars, each with its own length and
// tempo: tick 100 of a 96-tick bar is tick 4 of the next. Past the last bar, time runs on at that
// bar's tempo. The bar must lie between 0 and the number of bars, and there must be at least one
// bar.
double Timeline::seconds(int bar, double tick) const {
  while (bar < static_cast<int>(bars_.size()) && tick >= bars_[bar].ticks()) tick -= bars_[bar++].ticks();
  const double bpm = bars_[std::min<std::size_t>(bar, bars_.size() - 1)].bpm;
  return starts_[bar] + tick * 60.0 / (bpm * kTicksPerBeat);
}

// Rounds from the absolute time, so rounding errors do not build up from bar to bar.
std::int64_t Timeline::sample(int bar, double tick) const { return std::llround(seconds(bar, tick) * kRate); }

// Returns the MIDI number of a name made of a letter, optional sharps or flats and an octave. C4
// gives 0 + 12 * 5 = 60, and Bb4 gives 11 - 1 + 60 = 70. A bad letter or a name shorter than two
// characters ends the program; a missing octave number reads as 0.
int midi_of(const std::string& name) {
  static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') {
    std::fprintf(stderr, "bad note name %s\n", name.c_str());
    std::abort();
  }
  int n = kSteps[name[0] - 'A'];
  std::size_t i = 1;
  for (; i < name.size() && (name[i] == '#' || name[i] == 'b'); ++i) n += name[i] == '#' ? 1 : -1;
  return n + 12 * (std::atoi(name.c_str() + i) + 1);
}

namespace {

// ---- writing helpers ------------------------------------------------------------------------

/// Straight sixteenths: sixteenth n of a bar.
int st(int n) { return n * kTicksPerBeat / 4; }
/// Swung sixteenths (triplet feel): the second sixteenth of each eighth sits two thirds of the way through it.
int sw(int n) { return (n / 2) * (kTicksPerBeat / 2) + (n % 2) * (kTicksPerBeat / 3); }

// Places musical events on the sixteenth grid of one song. It owns neither the song nor the hit
// vector, so both must outlive the calls that write to them. Its methods can be const because they
// change what it refers to, not the writer itself.
struct Writer {
  Song& song;
  std::vector<Hit>* hits = nullptr;
  bool swing = false;

  // Tick of a sixteenth within its bar. At 24 ticks per beat, sixteenth 3 falls on tick 18
  // straight and 12 + 8 = 20 swung. Even sixteenths fall on the same tick either way.
  int pos(int n) const { return swing ? sw(n) : st(n); }
  // Unlike line and chord, this does not carry sixteenths from 16 upward into the next bar number.
  void hit(int bar, int n16, Drum d, int vel = 2) const { hits->push_back({bar, pos(n16), d, vel}); }
  /// Hits on every sixteenth whose character in `pattern` is not '.'; digits give the velocity.
  void pattern(int bar, Drum d, const char* p) const {
    // A space takes up a sixteenth just like a dot, so it cannot serve as a mere separator. Other
    // characters outside 1 to 3 give velocity 2, and a string shorter than the bar leaves the rest
    // silent.
    for (int n = 0; p[n] != '\0'; ++n) {
      if (p[n] == ' ') continue;
      if (p[n] != '.') hit(bar, n, d, p[n] >= '1' && p[n] <= '3' ? p[n] - '0' : 2);
    }
  }
  /// "E5:4 r:2 G5:2": notes with lengths in sixteenths (or in `unit` sixteenths), starting at sixteenth `from`.
  void line(int bar, Inst inst, const std::string& text, double vel = 1.0, int unit = 1, int from = 0) const {
    std::istringstream in(text);
    std::string tok;
    int n = from;
    while (in >> tok) {
      const auto colon = tok.find(':');
      // The unit stretches the written length: A5:3 with unit 2 lasts six sixteenths.
      const int len = std::atoi(tok.c_str() + colon + 1) * unit;
      const std::string name = tok.substr(0, colon);
      if (name != "r") {
        const int b = bar + n / 16, start = pos(n % 16);
        const int end_n = n + len;
        // The length is the end position minus the start position, so swung notes meet without
        // gaps. A swung note from sixteenth 0 with length 3 lasts 20 ticks, not 18. The 96 stands
        // for a bar of sixteen sixteenths and matches the grid only while a beat has 24 ticks.
        const int len_ticks = (end_n / 16 - n / 16) * 96 + pos(end_n % 16) - start;
        song.notes.push_back({b, start, len_ticks, midi_of(name), inst, vel});
      }
      n += len;
    }
  }
  // The notes share one start and one length, reckoned as in line. A start of 16 or more moves
  // into a later bar.
  void chord(int bar, int n16, int len16, Inst inst, std::initializer_list<int> notes, double vel = 1.0) const {
    const int start = pos(n16 % 16);
    const int end_n = n16 + len16;
    const int len_ticks = (end_n / 16 - n16 / 16) * 96 + pos(end_n % 16) - start;
    for (int m : notes) song.notes.push_back({bar + n16 / 16, start, len_ticks, m, inst, vel});
  }
};

// Gives equal bars of sixteen sixteenths; a builder can then change single bars before making its
// timeline.
std::vector<Bar> bars(int count, double bpm) { return std::vector<Bar>(count, Bar{16, bpm}); }

// ---- Open Road: straight rock, 100 BPM, three charts --------------------------------------------

Song open_road() {
  Song s;
  s.folder = "open_road";
  s.title = "Open Road";
  s.artist = "Zorvan Sound Team";
  s.description = "A straight rock beat at 100 BPM, in three difficulties.";
  // Bar 0 is the count-in, bars 1 to 32 are the song and bar 33 is the final chord.
  s.timeline = Timeline(bars(34, 100.0));
  s.preview_bar = 13;
  s.ground = 0x2b2b36;
  s.accent = 0xbf1a26;
  s.motif = 0;
  Writer w{s};

  // Chords by bar: intro and chorus A E F#m D, verse F#m D A E, bridge D E F#m E.
  const int A = 45, E = 40, Fs = 42, D = 38, Cs = 37;
  // Root note of a bar, as a MIDI number in the bass register. Bars 1, 13, 17, 25 and 29 each give
  // index 0 in the chorus row, so these sections start again on A without a special case.
  auto root_of = [&](int bar) {
    static const int chorus[] = {A, E, Fs, D};
    static const int verse[] = {Fs, D, A, E};
    static const int bridge[] = {D, E, Fs, E};
    if (bar >= 5 && bar <= 12) return verse[(bar - 5) % 4];
    if (bar >= 21 && bar <= 24) return bridge[(bar - 21) % 4];
    return chorus[(bar - 1 + 4) % 4];
  };
  auto minor = [&](int root) { return root == Fs || root == Cs; };
  for (int bar = 1; bar <= 32; ++bar) {
    const int r = root_of(bar);
    const bool verse = bar >= 5 && bar <= 12, bridge = bar >= 21 && bar <= 24;
    // Bass: driving eighths, a passing note into the next bar in the verse, half notes in the bridge.
    if (bridge) {
      w.chord(bar, 0, 8, Inst::Bass, {r}, 0.9);
      w.chord(bar, 8, 6, Inst::Bass, {r + 7}, 0.8);
      w.chord(bar, 14, 2, Inst::Bass, {r + 12}, 0.8);
    } else {
      for (int e = 0; e < 8; ++e) {
        int m = r;
        // The last eighth of a verse bar leads into the next root: a semitone below it when the
        // next root is higher, two semitones above it otherwise. From F# (42) to D (38) it plays
        // 40, and from D to A (45) it plays 44. Bar 12 looks ahead into the chorus the same way.
        if (verse && e == 7) m = root_of(bar + 1) + (root_of(bar + 1) > r ? -1 : 2);
        if (!verse && e == 7) m = r + 12;
        w.chord(bar, e * 2, 2, Inst::Bass, {m}, e % 2 == 0 ? 1.0 : 0.8);
      }
    }
    // Guitar: power chords (root, fifth, octave) an octave above the bass.
    const int g = r + 12;
    if (verse) {
      for (int e = 0; e < 8; ++e) w.chord(bar, e * 2, 2, Inst::GuitarMute, {g, g + 7}, e % 2 == 0 ? 1.0 : 0.75);
    } else if (bridge) {
      // Three semitones make the third minor, four make it major. The pad, the keys and the
      // arpeggio build on the same rule.
      const int third = minor(r) ? 3 : 4;
      w.chord(bar, 0, 16, Inst::Pad, {g + 12, g + 12 + third, g + 19}, 0.9);
      w.chord(bar, 0, 6, Inst::Keys, {g + 12, g + 12 + third, g + 19}, 0.7);
      w.chord(bar, 6, 10, Inst::Keys, {g + 12 + third, g + 19, g + 24}, 0.6);
    } else {
      w.chord(bar, 0, 6, Inst::Guitar, {g, g + 7, g + 12});
      w.chord(bar, 6, 10, Inst::Guitar, {g, g + 7, g + 12}, 0.85);
    }
    // The pad enters at bar 13, so the opening four bars sound thinner than the later choruses
    // although they share the chords.
    if (!verse && !bridge && bar >= 13) {
      const int third = minor(r) ? 3 : 4;
      w.chord(bar, 0, 16, Inst::Pad, {g + 12, g + 12 + third, g + 19}, 0.7);
    }
    if (verse) {  // keys arpeggio over the chugs
      const int third = minor(r) ? 3 : 4;
      // Root, fifth, octave and the third above it, played twice per bar. For F# the guitar root
      // is 54, which gives 66, 73, 78 and 81.
      const int arp[] = {g + 12, g + 19, g + 24, g + 12 + third + 12};
      for (int e = 0; e < 8; ++e) w.chord(bar, e * 2, 2, Inst::Keys, {arp[e % 4]}, 0.55);
    }
  }
  const char* lead[] = {
      "E5:4 C#5:2 E5:2 A5:6 E5:2",  "G#5:4 F#5:2 E5:2 B4:8", "A5:4 G#5:2 F#5:2 C#5:6 E5:2", "F#5:4 E5:2 D5:2 E5:8",
      "C#6:4 B5:2 A5:2 E5:6 C#5:2", "B4:2 C#5:2 E5:4 G#5:8", "F#5:4 E5:2 C#5:2 A4:6 C#5:2", "D5:4 F#5:4 E5:8"};
  for (int i = 0; i < 8; ++i) {
    // The same eight bars of melody serve both choruses, bars 13 to 20 and 25 to 32.
    w.line(13 + i, Inst::Lead, lead[i]);
    w.line(25 + i, Inst::Lead, lead[i], i % 2 ? 1.0 : 0.95);
  }
  // The last bar: one ringing chord.
  w.chord(33, 0, 16, Inst::Guitar, {A + 12, A + 19, A + 24});
  w.chord(33, 0, 16, Inst::Bass, {A});
  w.chord(33, 0, 16, Inst::Pad, {A + 24, A + 28, A + 31}, 0.8);

  // Drums, one part per difficulty: 0 basic, 1 advanced, 2 extreme.
  auto drums = [&](int level) {
    // Each call builds a separate vector and turns the shared writer towards it, so the levels do
    // not mix. The pointer must be moved before the first pattern is written.
    std::vector<Hit> h;
    w.hits = &h;
    w.pattern(0, Drum::HatClosed, "2...2...2...3...");
    for (int bar = 1; bar <= 32; ++bar) {
      const bool verse = bar >= 5 && bar <= 12, bridge = bar >= 21 && bar <= 24;
      const bool chorus = bar >= 13 && !bridge;
      // Closing bars of the sections. In them the usual snare and the second half of the
      // time-keeping are left out to make room for the fill written further down.
      const bool fill = bar == 4 || bar == 12 || bar == 20 || bar == 24 || bar == 32;
      const bool section_start = bar == 1 || bar == 5 || bar == 13 || bar == 17 || bar == 21 || bar == 25 || bar == 29;
      if (bridge) {
        if (level == 0) {
          w.pattern(bar, Drum::Kick, "2...............");
          if (!fill) w.pattern(bar, Drum::Snare, "........2.......");
          if (!fill) w.pattern(bar, Drum::HatClosed, "2...2...2...2...");
        } else {
          w.pattern(bar, Drum::Kick, level == 2 ? "2.....2...2....." : "2.........2.....");
          if (!fill) w.pattern(bar, Drum::Snare, "........3.......");
          if (!fill) w.pattern(bar, Drum::Tom3, level == 2 ? "2.1.2.1.....2.1." : "2...2.......2...");
          if (level == 2) w.pattern(bar, Drum::HatFoot, "2...2...2...2...");
        }
      } else {
        const char* kick = level == 0   ? "2.......2......."
                           : level == 1 ? (chorus ? "2.....2.2......." : "2.......2.2.....")
                                        : (chorus ? "2.....2.2..2..2." : "2.......2.22....");
        // At the two higher levels a fill bar falls back to kicks on beats 1 and 3, whatever the
        // section's own pattern is.
        w.pattern(bar, Drum::Kick, fill && level > 0 ? "2.......2......." : kick);
        if (!fill) w.pattern(bar, Drum::Snare, "....3.......3...");
        // Ghost notes at sixteenths 7 and 13, clear of the main snare hits at 4 and 12.
        if (level == 2 && verse && !fill) w.pattern(bar, Drum::Snare, ".......1.....1..");
        Drum cym = chorus && level > 0 ? Drum::Ride : Drum::HatClosed;
        const char* hat = level == 0 ? "2...2...2...2..." : (level == 1 ? "2.2.2.2.2.2.2.2." : "3.1.2.1.3.1.2.1.");
        if (!fill) {
          w.pattern(bar, cym, hat);
          if (level == 2 && verse && bar % 2 == 0) {
            // An open hi-hat on the last off-beat, closed by the foot on the next bar's first beat.
            h.erase(std::remove_if(
                        h.begin(), h.end(),
                        [&](const Hit& x) { return x.bar == bar && x.tick == st(14) && x.drum == Drum::HatClosed; }),
                    h.end());
            // Happens in bars 6, 8 and 10, as bar 12 is a fill. The closed hit had to be removed
            // first, or two hi-hat hits would share this position.
            w.hit(bar, 14, Drum::HatOpen, 2);
          }
        } else if (level == 0) {
          w.pattern(bar, Drum::HatClosed, "2...2...........");
        } else {
          // The time-keeping hand plays sixteenths 0 to 7 and is then free for the fill that
          // begins at 8.
          w.pattern(bar, cym, hat[0] == '2' && level == 1 ? "2.2.2.2........." : "3.1.2.1.........");
        }
      }
      if (fill) {
        if (level == 0) {
          w.pattern(bar, Drum::Snare, "....3...2.2.2.2.");
        } else if (level == 1) {
          w.pattern(bar, Drum::Snare, "........2.2.....");
          w.pattern(bar, Drum::Tom1, "............2...");
          w.pattern(bar, Drum::Tom3, "..............2.");
        } else {
          // Snare on 8 to 11, then the toms on 12 to 15: one hit per sixteenth with no overlap,
          // moving down the kit.
          w.pattern(bar, Drum::Snare, "........3121....");
          w.pattern(bar, Drum::Tom1, "............22..");
          w.pattern(bar, Drum::Tom2, "..............2.");
          w.pattern(bar, Drum::Tom3, "...............2");
        }
      }
      if (section_start || (level == 2 && chorus && bar % 2 == 1)) {
        // A crash replaces the time-keeping hand on the first beat.
        h.erase(std::remove_if(h.begin(), h.end(),
                               [&](const Hit& x) {
                                 // Only cymbal time-keeping on tick 0 of this bar goes; a kick
                                 // there stays. This has to run after the patterns are written,
                                 // since it removes hits that are already in the vector.
                                 return x.bar == bar && x.tick == 0 &&
                                        (x.drum == Drum::HatClosed || x.drum == Drum::Ride);
                               }),
                h.end());
        // The two lower levels use the left crash here. The highest one alternates by groups of
        // four bar numbers: bar 13 gives 13 / 4 = 3, odd, so right; bar 17 gives 4, even, so left.
        w.hit(bar, 0, (bar / 4) % 2 == 0 || level < 2 ? Drum::CrashLeft : Drum::CrashRight, 3);
      }
      // Bars 7, 9 and 11, each right after a bar that ends with the open hi-hat.
      if (level == 2 && verse && bar % 2 == 1 && bar > 5) w.hit(bar, 0, Drum::HatFoot, 2);
    }
    w.hit(33, 0, Drum::Kick, 3);
    w.hit(33, 0, Drum::CrashLeft, 3);
    if (level > 0) w.hit(33, 0, Drum::CrashRight, 3);
    return h;
  };
  // The charts differ in their drum hits alone; the melodic notes were written once and belong to
  // the song as a whole.
  s.charts = {{"basic.zvn", "BASIC", 1.80, drums(0)},
              {"advanced.zvn", "ADVANCED", 3.60, drums(1)},
              {"extreme.zvn", "EXTREME", 5.40, drums(2)}};
  return s;
}

// ---- Sunday Shuffle: funk shuffle, 125 BPM, ZSCF ----------------------------------------------

Song sunday_shuffle() {
  Song s;
  s.folder = "sunday_shuffle";
  s.title = "Sunday Shuffle";
  s.artist = "Zorvan Sound Team";
  s.description = "A funk shuffle at 125 BPM: swung sixteenths, ghost notes and a stop-time break.";
  s.format = Format::Zscf;
  // Bar 0 is the count-in, bars 1 to 36 carry the form and bar 37 is the closing chord.
  s.timeline = Timeline(bars(38, 125.0));
  s.preview_bar = 13;
  s.ground = 0x3a2a20;
  s.accent = 0xedbf73;
  s.motif = 1;
  Writer w{s};
  // Must be set before the first event is written, because positions are turned into ticks at once
  // and are not adjusted later.
  w.swing = true;

  // A: Em9 Em9 A13 A13; B: Cmaj7 Bm7 Am7 D9.
  const char* bass_a[] = {"E2:3 E2:1 r:2 E3:1 D3:1 r:2 B2:2 A2:1 G2:1 E2:2",
                          "A2:3 A2:1 r:2 A3:1 G3:1 r:2 E3:2 C#3:1 B2:1 A2:2"};
  const char* bass_b[] = {"C3:3 C3:1 r:2 G2:2 B2:2 C3:2 E3:2 r:2", "B2:3 B2:1 r:2 F#2:2 A2:2 B2:2 D3:2 r:2",
                          "A2:3 A2:1 r:2 E2:2 G2:2 A2:2 C3:2 r:2", "D3:3 D3:1 r:2 A2:2 C3:2 D3:2 F#3:2 r:2"};
  const std::initializer_list<int> em9 = {55, 59, 62, 66}, a13 = {55, 61, 66, 71};
  const std::initializer_list<int> chords_b[] = {
      {55, 59, 60, 64}, {54, 57, 59, 62}, {52, 55, 57, 60}, {54, 60, 64, 69}};
  auto keys_stabs = [&](int bar, std::initializer_list<int> c) {
    // Swing moves the stabs on odd sixteenths: 3 lands on tick 20 and 11 on tick 68, while 6 and
    // 14 stay at 36 and 84.
    w.chord(bar, 3, 1, Inst::Keys, c, 0.9);
    w.chord(bar, 6, 2, Inst::Keys, c, 0.8);
    w.chord(bar, 11, 1, Inst::Keys, c, 0.9);
    w.chord(bar, 14, 2, Inst::Keys, c, 0.8);
  };
  auto a_bar = [&](int bar) {
    // Changes chord every two bars: bars 1 and 2 give 0, bars 3 and 4 give 1, bars 5 and 6 give 0
    // again. The same value picks the bass line and the keys chord, which keeps them in harmony.
    const int i = ((bar - 1) / 2) % 2;
    w.line(bar, Inst::Bass, bass_a[i]);
    keys_stabs(bar, i == 0 ? em9 : a13);
  };
  for (int bar = 1; bar <= 4; ++bar) {  // intro: keys and bass alone
    a_bar(bar);
    w.chord(bar, 0, 16, Inst::Pad, (bar - 1) / 2 % 2 == 0 ? em9 : a13, 0.6);
  }
  for (int bar = 5; bar <= 12; ++bar) a_bar(bar);
  const char* brass[] = {"E5:3 D5:1 B4:2 G4:2 A4:4 r:4", "F#4:2 A4:2 B4:2 D5:4 r:2 B4:2 A4:2",
                         "G4:3 A4:1 C5:2 E5:4 D5:2 C5:2 r:2", "D5:2 E5:2 F#5:4 A5:4 r:4"};
  for (int bar = 13; bar <= 20; ++bar) {
    const int i = (bar - 13) % 4;
    w.line(bar, Inst::Bass, bass_b[i]);
    keys_stabs(bar, chords_b[i]);
    w.chord(bar, 0, 16, Inst::Pad, chords_b[i], 0.7);
    w.line(bar, Inst::Brass, brass[i], bar >= 17 ? 1.0 : 0.9);
  }
  const char* lead[] = {"B4:2 D5:2 E5:3 D5:1 B4:2 A4:2 G4:2 E4:2", "r:4 E4:1 G4:1 A4:2 C#5:4 B4:2 A4:2",
                        "B4:2 D5:2 E5:3 G5:1 F#5:2 E5:2 D5:2 B4:2", "r:2 A4:2 C#5:2 E5:2 G5:4 F#5:2 E5:2"};
  for (int bar = 21; bar <= 28; ++bar) {
    a_bar(bar);
    w.line(bar, Inst::Lead, lead[(bar - 21) % 4]);
  }
  for (int bar = 29; bar <= 32; ++bar) {  // stop-time break: the band hits together
    const auto& c = (bar - 29) % 2 == 0 ? em9 : a13;
    const int root = (bar - 29) % 2 == 0 ? midi_of("E2") : midi_of("A2");
    // Sixteenths 0 and 7 are also where the kick plays in the break, so a change here needs the
    // same change in the drum part.
    for (int n : {0, 7}) {
      w.chord(bar, n, 2, Inst::Brass, c, 1.0);
      w.chord(bar, n, 3, Inst::Bass, {root});
    }
    // The rest of ten sixteenths lets the bass note that starts at 7 and lasts 3 end just as the
    // keys enter. In bar 32 six single sixteenths fill the gap and run into bar 33.
    w.line(bar, Inst::Keys, bar == 32 ? "r:10 B4:1 D5:1 E5:1 G5:1 A5:1 B5:1" : "r:10 E5:2 D5:2 B4:2", 0.8);
  }
  for (int bar = 33; bar <= 36; ++bar) {
    a_bar(bar);
    w.line(bar, Inst::Brass, bar % 2 ? "E5:3 D5:1 B4:2 G4:2 A4:4 r:4" : "r:4 G4:2 A4:2 B4:4 r:4", 0.85);
  }
  w.chord(37, 0, 16, Inst::Keys, em9);
  w.chord(37, 0, 16, Inst::Pad, em9, 0.8);
  w.chord(37, 0, 16, Inst::Bass, {midi_of("E2")});
  w.chord(37, 0, 8, Inst::Brass, {64, 71, 74}, 0.9);

  std::vector<Hit> h;
  w.hits = &h;
  w.pattern(0, Drum::HatClosed, "2...2...2...3...");
  for (int bar = 1; bar <= 36; ++bar) {
    const bool intro = bar <= 4, b_part = bar >= 13 && bar <= 20, brk = bar >= 29 && bar <= 32;
    const bool fill = bar == 12 || bar == 20 || bar == 28 || bar == 36;
    if (intro) {
      w.pattern(bar, Drum::HatClosed, "2.1.2.1.2.1.2.1.");
      w.pattern(bar, Drum::Kick, bar % 2 ? "2......2..2....." : "2.........2..2..");
      if (bar == 4) w.pattern(bar, Drum::Snare, "....3.......3.22");
      // Intro bars end here, so the section patterns, fills and crashes below do not apply to
      // them.
      continue;
    }
    if (brk) {
      w.pattern(bar, Drum::Kick, "2......2........");
      w.hit(bar, 0, bar % 2 ? Drum::CrashLeft : Drum::CrashRight, 3);
      w.hit(bar, 7, Drum::Snare, 3);
      w.pattern(bar, Drum::HatFoot, "........2...2...");
      if (bar == 32) w.pattern(bar, Drum::Snare, "..........2.2222");
      continue;
    }
    w.pattern(bar, Drum::Kick, bar % 2 ? "2......2..2....." : "2.........2..2..");
    if (b_part) {
      w.pattern(bar, Drum::Ride, fill ? "2.2.2.2........." : "2.2.2.2.2.2.2.2.");
    } else {
      // Ordinary bars leave sixteenths 13 to 15 empty, so the open hi-hat added at 14 needs no
      // closed hit removed first. Every fourth bar fills them with closed hits instead, unless it
      // is a fill.
      w.pattern(bar, Drum::HatClosed,
                fill ? "3121312........." : (bar % 4 == 0 ? "3121312131213121" : "3121312131213..."));
      if (!fill && bar % 4 != 0) w.hit(bar, 14, Drum::HatOpen, 2);
      if (bar % 4 == 1 && bar > 5) w.hit(bar, 0, Drum::HatFoot, 1);
    }
    if (fill) {
      // Twelve characters are enough: the snare rests from sixteenth 12 on, where the toms take
      // over.
      w.pattern(bar, Drum::Snare, "....3...2.1.");
      w.pattern(bar, Drum::Tom1, "............22..");
      w.pattern(bar, Drum::Tom2, "..............2.");
      w.pattern(bar, Drum::Tom3, "...............2");
    } else {
      w.pattern(bar, Drum::Snare, "....3..1.1..3..1");
    }
    if (bar == 5 || bar == 13 || bar == 21 || bar == 33) {
      h.erase(std::remove_if(h.begin(), h.end(),
                             [&](const Hit& x) {
                               // The foot hit is removed too, because bars 21 and 33 received one
                               // on this beat just above.
                               return x.bar == bar && x.tick == 0 &&
                                      (x.drum == Drum::HatClosed || x.drum == Drum::Ride || x.drum == Drum::HatFoot);
                             }),
              h.end());
      w.hit(bar, 0, bar == 13 ? Drum::CrashRight : Drum::CrashLeft, 3);
    }
  }
  w.hit(37, 0, Drum::Kick, 3);
  w.hit(37, 0, Drum::CrashLeft, 3);
  w.hit(37, 0, Drum::CrashRight, 3);
  // The hits move into the chart, so no drum call may follow.
  s.charts = {{"sunday_shuffle.zscf", "", 4.70, std::move(h)}};
  return s;
}

// ---- Iron Comet: double bass, 170 then 180 BPM, one bar of 3/4, ZVN ------------------------------

Song iron_comet() {
  Song s;
  s.folder = "iron_comet";
  s.title = "Iron Comet";
  s.artist = "Zorvan Sound Team";
  s.description = "Double bass at 170 BPM, a bar of 3/4 before the chorus and a last chorus at 180.";
  std::vector<Bar> b = bars(47, 170.0);
  // Twelve sixteenths make this the 3/4 bar. This and the tempo change must come before the
  // timeline is built, which works out the bar starts straight away.
  b[25].beats_x4 = 12;
  for (int i = 38; i < 47; ++i) b[i].bpm = 180.0;
  s.timeline = Timeline(b);
  s.preview_bar = 26;
  s.ground = 0x1c1c26;
  s.accent = 0xd9333f;
  s.motif = 2;
  Writer w{s};

  // Bb and A are taken an octave lower, at 34 and 33, so the roots stay within 33 to 41.
  const int D = 38, Bb = 46 - 12, C = 36, A = 45 - 12, F = 41;
  const int verse[] = {D, D, Bb, C};
  const int pre[] = {Bb, C, D, A};
  const int chorus[] = {D, Bb, F, C, D, Bb, C, A};
  auto root_of = [&](int bar) {
    // The intro borrows the verse row but swaps the second D for F, giving D, F, Bb, C.
    if (bar >= 1 && bar <= 4) return verse[(bar - 1) % 4] == D ? (bar == 2 ? F : D) : verse[(bar - 1) % 4];
    if (bar >= 5 && bar <= 20) return verse[(bar - 5) % 4];
    if (bar >= 21 && bar <= 24) return pre[bar - 21];
    if (bar == 25) return A;
    if (bar >= 26 && bar <= 33) return chorus[bar - 26];
    if (bar >= 34 && bar <= 37) return pre[bar - 34];
    if (bar >= 38 && bar <= 45) return chorus[bar - 38];
    return D;
  };
  for (int bar = 1; bar <= 45; ++bar) {
    const int r = root_of(bar), g = r + 12;
    const bool chugs = bar >= 5 && bar <= 20;
    const bool half = bar >= 34 && bar <= 37;
    if (bar == 25) {  // the 3/4 bar: three band hits
      // Three hits on sixteenths 0, 4 and 8, each followed by a short gap. The bar has only twelve
      // sixteenths, so an event from 12 on would sound in bar 26.
      for (int q = 0; q < 3; ++q) {
        w.chord(bar, q * 4, 3, Inst::Guitar, {g, g + 7, g + 12});
        w.chord(bar, q * 4, 3, Inst::Bass, {r});
      }
      continue;
    }
    if (chugs) {
      for (int n = 0; n < 16; ++n) {
        // Accents on 0, 6 and 12 split the bar into groups of 6, 6 and 4. They get the open guitar
        // with the octave added; the rest are muted and softer.
        const bool accent = n == 0 || n == 6 || n == 12;
        w.chord(bar, n, 1, accent ? Inst::Guitar : Inst::GuitarMute,
                accent ? std::initializer_list<int>{g, g + 7, g + 12} : std::initializer_list<int>{g, g + 7},
                accent ? 1.0 : 0.8);
      }
      for (int e = 0; e < 8; ++e) w.chord(bar, e * 2, 2, Inst::Bass, {r}, e % 2 ? 0.8 : 1.0);
      // The third is 27 above the guitar root for the minor D chord and 28 for the major Bb and C
      // chords.
      if (bar >= 13) w.chord(bar, 0, 16, Inst::Pad, {g + 24, g + 27 + (r == Bb || r == C ? 1 : 0), g + 31}, 0.6);
    } else if (half) {
      w.chord(bar, 0, 16, Inst::Guitar, {g, g + 7, g + 12}, 0.9);
      w.chord(bar, 0, 8, Inst::Bass, {r});
      w.chord(bar, 8, 8, Inst::Bass, {r + 7}, 0.9);
      // Root, fifth and octave without a third, so the same shape fits major and minor chords.
      w.chord(bar, 0, 16, Inst::Pad, {g + 24, g + 31, g + 36}, 0.8);
    } else {
      w.chord(bar, 0, 8, Inst::Guitar, {g, g + 7, g + 12});
      w.chord(bar, 8, 8, Inst::Guitar, {g, g + 7, g + 12}, 0.9);
      for (int e = 0; e < 8; ++e) w.chord(bar, e * 2, 2, Inst::Bass, {r}, e % 2 ? 0.85 : 1.0);
    }
  }
  const char* riff[] = {"D5:2 F5:2 E5:2 D5:2 A4:4 r:4", "D5:2 F5:2 G5:2 A5:2 F5:4 r:4", "Bb4:2 D5:2 F5:2 D5:2 Bb4:8",
                        "C5:2 E5:2 G5:2 E5:2 C5:4 E5:4"};
  for (int bar = 13; bar <= 20; ++bar) w.line(bar, Inst::Lead, riff[(bar - 13) % 4], 0.8);
  const char* lead[] = {"D5:2 F5:2 A5:3 G5:1", "F5:2 D5:2 Bb4:3 C5:1", "C5:2 F5:2 A5:2 C6:2", "G5:4 E5:2 C5:2",
                        "D6:2 C6:2 A5:3 G5:1", "F5:2 G5:2 A5:2 Bb5:2", "G5:2 E5:2 C5:2 E5:2", "A4:2 C#5:2 E5:4"};
  for (int i = 0; i < 8; ++i) {
    // Written in eighths: each string adds up to 8, and the unit of 2 makes that a full bar of
    // sixteen. The repeat from bar 38 sounds faster purely through the timeline's 180 BPM.
    w.line(26 + i, Inst::Lead, lead[i], 1.0, 2);
    w.line(38 + i, Inst::Lead, lead[i], 1.0, 2);
  }
  w.chord(46, 0, 16, Inst::Guitar, {D + 12, D + 19, D + 24});
  w.chord(46, 0, 16, Inst::Bass, {D});
  w.chord(46, 0, 16, Inst::Pad, {D + 36, D + 39, D + 43}, 0.8);

  std::vector<Hit> h;
  w.hits = &h;
  w.pattern(0, Drum::HatClosed, "2...2...2...3...");
  for (int bar = 1; bar <= 45; ++bar) {
    const bool intro = bar <= 4, verse = bar >= 5 && bar <= 20, pre = bar >= 21 && bar <= 24;
    const bool chorus = (bar >= 26 && bar <= 33) || bar >= 38, half = bar >= 34 && bar <= 37;
    const bool fill = bar == 12 || bar == 20 || bar == 33 || bar == 37 || bar == 45 || bar == 24;
    if (bar == 25) {
      for (int q = 0; q < 3; ++q) {
        w.hit(bar, q * 4, Drum::Kick, 3);
        w.hit(bar, q * 4, q == 1 ? Drum::CrashRight : Drum::CrashLeft, 3);
      }
      // The string has twelve places to match the short bar.
      w.pattern(bar, Drum::Snare, "..........2.");
      continue;
    }
    if (intro) {
      w.pattern(bar, Drum::Kick, "2.2.2.2.2.2.2.2.");
      w.pattern(bar, Drum::Snare, "....3.......3...");
      w.pattern(bar, bar % 2 ? Drum::CrashLeft : Drum::CrashRight, "3...2...2...2...");
      continue;
    }
    if (half) {
      w.pattern(bar, Drum::Kick, "2.2.2.2.2.2.2.2.");
      if (!fill) w.pattern(bar, Drum::Snare, "........3.......");
      if (!fill) w.pattern(bar, Drum::Ride, "3.2.2.2.3.2.2.2.");
    } else {
      // Double bass: right foot on the beat's sixteenths 1 and 3, left foot on 2 and 4.
      const bool dbl = verse || chorus;
      // With double bass, this part takes the even sixteenths and the left foot the odd ones, so
      // the two never land together. The bars before the chorus use the sparser kick alone.
      w.pattern(bar, Drum::Kick, dbl ? "2.2.2.2.2.2.2.2." : "2.......2.2.....");
      if (dbl) w.pattern(bar, Drum::LeftKick, ".2.2.2.2.2.2.2.2");
      if (!fill) w.pattern(bar, Drum::Snare, "....3.......3...");
      if (!fill) {
        if (chorus) {
          w.pattern(bar, bar % 2 ? Drum::CrashLeft : Drum::CrashRight, "3...2...2...2...");
        } else if (pre) {
          w.pattern(bar, Drum::Ride, "3.2.2.2.3.2.2.2.");
        } else {
          w.pattern(bar, Drum::HatClosed, "3.2.2.2.3.2.2.2.");
        }
      }
    }
    if (fill) {
      // The fill takes the whole bar: snare up to sixteenth 9, then two hits on each tom. That is
      // why the backbeat and the cymbal pattern are left out above, while the kicks carry on.
      w.pattern(bar, Drum::Snare, "3.2.3.2.22......");
      w.pattern(bar, Drum::Tom1, "..........22....");
      w.pattern(bar, Drum::Tom2, "............22..");
      w.pattern(bar, Drum::Tom3, "..............22");
    }
    // The chorus starts at 26 and 38 are not listed because the chorus pattern already opens with
    // a crash.
    if ((bar == 5 || bar == 13 || bar == 21 || bar == 34) && !fill) {
      h.erase(std::remove_if(h.begin(), h.end(),
                             [&](const Hit& x) {
                               return x.bar == bar && x.tick == 0 &&
                                      (x.drum == Drum::HatClosed || x.drum == Drum::Ride);
                             }),
              h.end());
      w.hit(bar, 0, bar == 21 ? Drum::CrashRight : Drum::CrashLeft, 3);
    }
  }
  w.hit(46, 0, Drum::Kick, 3);
  w.hit(46, 0, Drum::CrashLeft, 3);
  w.hit(46, 0, Drum::CrashRight, 3);
  s.charts = {{"iron_comet.zvn", "", 7.20, std::move(h)}};
  return s;
}

}  // namespace

// Composes the songs afresh on each call and returns them by value, so a caller may change its
// copies freely.
std::vector<Song> demo_songs() { return {open_road(), sunday_shuffle(), iron_comet()}; }

}  // namespace assetgen::demo
