#pragma once
// The note-level score of a demo song: one timeline of bars, the drum hits that become chart chips and the
// pitched notes that become the backing track. Chart and audio are both rendered from it, so they agree to
// the sample.
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen::demo {

inline constexpr int kRate = 48000;
/// Ticks per quarter note: enough for sixteenths, triplets and thirty-seconds.
inline constexpr int kTicksPerBeat = 24;

/// The drum voices a five-piece kit with hi-hat, two crashes and a ride offers.
enum class Drum { Kick, LeftKick, Snare, HatClosed, HatOpen, HatFoot, Ride, CrashLeft, CrashRight, Tom1, Tom2, Tom3 };

/// Hand drums (everything but the pedals): no more than two of them may sound at one instant.
inline bool is_hand(Drum d) { return d != Drum::Kick && d != Drum::LeftKick && d != Drum::HatFoot; }

struct Bar {
  int beats_x4 = 16;  // length in sixteenths: 16 is a 4/4 bar, 12 a 3/4 bar
  double bpm = 120.0;
  double ratio() const { return beats_x4 / 16.0; }
  int ticks() const { return beats_x4 * kTicksPerBeat / 4; }
};

/// A drum hit: `vel` 1 soft (ghost), 2 normal, 3 accent.
struct Hit {
  int bar;
  int tick;
  Drum drum;
  int vel = 2;
};

enum class Inst { Bass, Guitar, GuitarMute, Keys, Pad, Lead, Brass };

struct Note {
  int bar;
  int tick;
  int len_ticks;
  int midi;
  Inst inst;
  double vel = 1.0;
};

class Timeline {
 public:
  explicit Timeline(std::vector<Bar> bars);
  const std::vector<Bar>& bars() const { return bars_; }
  /// Seconds from the start of bar 0 to `tick` of `bar` (a tick past the bar's end runs on into the next).
  double seconds(int bar, double tick) const;
  /// The first sample of that instant at 48 kHz.
  std::int64_t sample(int bar, double tick) const;
  double end_seconds() const { return starts_.back(); }

 private:
  std::vector<Bar> bars_;
  std::vector<double> starts_;  // bars_.size() + 1 entries
};

/// One chart of a song: its drum part and its own header values.
struct Chart {
  std::string file;   // "basic.zvn"
  std::string label;  // difficulty label for set.def; empty for a single chart
  double level;
  std::vector<Hit> hits;
};

enum class Format { Zvn, Zscf };

struct Song {
  std::string folder;
  std::string title;
  std::string artist;
  std::string description;
  Format format = Format::Zvn;
  Timeline timeline{{}};
  std::vector<Note> notes;
  std::vector<Chart> charts;
  /// Where the preview starts (bar) and how long it lasts.
  int preview_bar = 0;
  double preview_seconds = 12.0;
  /// Colours of the jacket art: ground and accent, 0xRRGGBB.
  std::uint32_t ground = 0x40404c;
  std::uint32_t accent = 0xbf1a26;
  int motif = 0;
};

std::vector<Song> demo_songs();

/// Note name ("C#4", "Bb2") to MIDI number.
int midi_of(const std::string& name);

}  // namespace assetgen::demo
