#pragma once
// The in-memory chart: header texts, a flat list of chips placed by bar and fraction of a bar, the sound and
// movie lists the chips refer to, bar-length ratios and bar memos. Every loader produces this one model.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace zscformat::score::v007 {

enum class ChipKind : std::int32_t {
  Unknown = 0,
  LeftCrash = 1,
  Ride = 2,
  Ride_Cup = 3,
  China = 4,
  Splash = 5,
  HiHat_Open = 6,
  HiHat_HalfOpen = 7,
  HiHat_Close = 8,
  HiHat_Foot = 9,
  Snare = 10,
  Snare_OpenRim = 11,
  Snare_ClosedRim = 12,
  Snare_Ghost = 13,
  Bass = 14,
  Tom1 = 15,
  Tom1_Rim = 16,
  Tom2 = 17,
  Tom2_Rim = 18,
  Tom3 = 19,
  Tom3_Rim = 20,
  RightCrash = 21,
  BPM = 22,
  BarLine = 23,
  BeatLine = 24,
  BGV = 25,
  LeftCymbal_Mute = 27,
  RightCymbal_Mute = 28,
  BarStart = 29,
  BGM = 30,
  SE1 = 31,
  SE2 = 32,
  SE3 = 33,
  SE4 = 34,
  SE5 = 35,
  GuitarAuto = 36,
  BassAuto = 37,
  LeftBass = 38,
  SE6 = 39,
  SE7 = 40,
  SE8 = 41,
  SE9 = 42,
  SE10 = 43,
  SE11 = 44,
  SE12 = 45,
  SE13 = 46,
  SE14 = 47,
  SE15 = 48,
  SE16 = 49,
  SE17 = 50,
  SE18 = 51,
  SE19 = 52,
  SE20 = 53,
  SE21 = 54,
  SE22 = 55,
  SE23 = 56,
  SE24 = 57,
  SE25 = 58,
  SE26 = 59,
  SE27 = 60,
  SE28 = 61,
  SE29 = 62,
  SE30 = 63,
  SE31 = 64,
  SE32 = 65,
  FillInStart = 66,
  FillInEnd = 67,
  Marker = 68,
};

/// The kind's name as written in the enumeration ("HiHat_Close"); "" for a value that is no kind.
std::string_view chip_kind_name(ChipKind kind);

/// True for the drum kinds 1 to 21, 27, 28 and 38.
bool is_drum_kind(ChipKind kind);

/// Takes the next value of the process-wide chip id counter (one atomic step, shared by every thread).
std::uint64_t next_chip_id();

struct WavDefinition {
  std::string file_name;
  double pan = 0.0;
  bool multi = false;
  bool bgm = false;
};

struct Chip {
  std::uint64_t id = next_chip_id();
  double time = -1.0;
  double bpm = 120.0;
  ChipKind kind = ChipKind::Unknown;
  std::int32_t bar = 0;
  std::uint32_t resolution = 1;
  std::uint32_t position = 0;
  std::int32_t wav_id = 0;
  std::int32_t volume = 7;
  std::int32_t pan = 0;
  bool visible = false;
};

/// The sort priority of a chip kind (higher sorts first among chips of one place); the smallest i32 for a
/// value that is no kind.
std::int32_t chip_sort_priority(ChipKind kind);

/// Limits of values read from charts. A tempo or bar length beyond them is treated as a bad value: it would
/// only come from a broken chart and would make the timing or the generated beat lines explode.
inline constexpr double kMaxBpm = 1000.0;            // exclusive
inline constexpr double kMaxBarLengthRatio = 100.0;  // inclusive
inline constexpr std::int32_t kMaxBarNumber = 3599;  // "Z99", the largest bar a ZVN chart can write
/// The most chips a load keeps from a chart file, its beat lines included: many times what a chart made to
/// be played holds, yet few enough that loading, ordering and resetting them take a fraction of a second.
inline constexpr std::size_t kMaxChips = 200'000;

/// What a load refuses beyond `kMaxChips`, logged once at the end of the load (`report`).
struct ChipCap {
  std::uint64_t refused = 0;
  /// Whether a list of `count` chips may take one more; counts the refusal when not.
  bool admits(std::size_t count) {
    if (count < kMaxChips) return true;
    ++refused;
    return false;
  }
  /// Logs a warning naming the file when chips were refused.
  void report(std::string_view log_target, const std::filesystem::path& path) const;
};

class ZscfScore {
 public:
  std::string title = "(no title)";
  std::string artist;
  /// Line breaks are CR LF.
  std::string description;
  std::string preview_image;
  std::string preview_sound;
  std::string preview_movie;
  std::string bgv;
  std::string bgm;
  std::string background_image;
  /// Folder of the chart's sound, image and movie files: absolute, or relative to the chart's folder; empty
  /// means the chart's folder.
  std::string path_wav;
  std::filesystem::path score_path;
  /// The encoding the chart's text was read in ("UTF-8", "Shift_JIS"): the file names it writes are looked
  /// for in it too. Empty for a chart made in memory.
  std::string text_encoding;
  /// The chips the load left out beyond `kMaxChips`.
  std::uint64_t chips_refused = 0;
  /// The lines of a text chart that were no command at all (the file may be no chart).
  std::uint64_t invalid_lines = 0;
  std::vector<Chip> chips;
  std::map<std::int32_t, WavDefinition> wav_list;
  std::map<std::int32_t, std::string> avi_list;
  double level = 5.0;
  double viewer_play_speed = 1.0;
  std::map<std::int32_t, double> bar_length_ratios;
  std::map<std::int32_t, std::string> part_memos;

  /// Loads a chart, choosing the reader by the file's extension.
  static vxk::Result<ZscfScore> from_file(const std::filesystem::path& path);

  /// Adds a `BarStart` chip to every bar from 0 to the last bar (none when there are no chips), then orders
  /// and times the chips.
  void add_bar_starts_and_time();
  /// Orders the chips and computes every chip's time from the places alone.
  void sort_and_time_chips();

  /// The largest bar over all chips; -1 when there are none.
  std::int32_t last_bar_number() const;
  double bar_length_ratio(std::int32_t bar) const;
  void set_bar_length_ratio(std::int32_t bar, double ratio);

  /// The parent of `score_path`; "/" (the root) when it has none.
  std::filesystem::path folder() const;
  /// The folder the chart's file names are resolved against (`path_wav` applied to `folder`).
  std::filesystem::path base_folder() const;
  /// A file name of the chart (as written: `\` separators, any letter case) as a path on disk.
  std::filesystem::path resolve_file(std::string_view file_name) const;

  /// The viewer play speed as it may be used: inside [min_speed, max_speed]; a value that is not a number
  /// counts as 1.0.
  double usable_viewer_play_speed(double min_speed, double max_speed) const;
};

/// Whether the chart has a chip the player plays (a drum chip): one without is no song to play.
bool has_playable_chip(const ZscfScore& score);

/// Appends the lines both loaders draw: beat lines every quarter of a 4/4 bar (none at a bar's start, none in
/// a bar of ratio 0.25 or less) in bars 0 to `last_bar`, then bar lines in bars 0 to `last_bar` + 1. With a
/// `cap`, beat lines stop where the chart is full.
void append_beat_and_bar_lines(ZscfScore& score, std::int32_t last_bar, ChipCap* cap = nullptr);

// Text routines of the ZVN reader. Each reading fails with E_INVALIDARG.

/// The slice from character `start` to character `end`; a `start` at or beyond the character count counts as
/// 0, an `end` beyond it runs to the end of the text.
std::string_view char_substring(std::string_view text, std::size_t start, std::size_t end);
/// The first two bytes as a base-16 number (0 to 255); "+" may stand for the first digit.
vxk::Result<std::int32_t> parse_hex_pair(std::string_view text);
/// The first two bytes as a base-36 number (0 to 1295); "+" may stand for the first digit.
vxk::Result<std::int32_t> parse_base36_pair(std::string_view text);
/// A three-character bar number: one base-36 digit × 100 plus two decimal digits (0 to 3599).
vxk::Result<std::int32_t> parse_bar_number(std::string_view text);

}  // namespace zscformat::score::v007
