/*
 * Turns a chart's flat chip list into an ordered, timed one, and holds helpers for building that
 * list and reading its numbers. The ZSCF loader fills chips and bar_length_ratios, appends beat
 * and bar lines, and last calls add_bar_starts_and_time, which hands over to sort_and_time_chips.
 * That sorts by place, computes times as if the tempo were 120 throughout, and lets
 * apply_tempo_changes stretch them, so each step relies on the one before. Kind names and sort
 * priorities come from one table built on first use.
 */
#include "score/v007/score.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>

#include "utils.hpp"

namespace zscformat::score::v007 {
namespace {

constexpr std::int32_t kNoPriority = std::numeric_limits<std::int32_t>::min();
// One more than the largest kind value, Marker = 68. The table is filled by kind value without a
// bounds check, so a kind with a higher value needs this raised first.
constexpr std::size_t kKindCount = 69;

struct KindInfo {
  std::string_view name;
  std::int32_t priority;
};

// Indexed by kind value; value 26 is no kind.
const std::array<KindInfo, kKindCount>& kind_table() {
  static const std::array<KindInfo, kKindCount> table = [] {
    std::array<KindInfo, kKindCount> t{};
    auto set = [&](ChipKind k, std::string_view name, std::int32_t priority) {
      t[static_cast<std::size_t>(k)] = {name, priority};
    };
    t[26] = {"", kNoPriority};
    set(ChipKind::Unknown, "Unknown", 99);
    set(ChipKind::LeftCrash, "LeftCrash", 70);
    set(ChipKind::Ride, "Ride", 60);
    set(ChipKind::Ride_Cup, "Ride_Cup", 50);
    set(ChipKind::China, "China", 70);
    set(ChipKind::Splash, "Splash", 60);
    set(ChipKind::HiHat_Open, "HiHat_Open", 50);
    set(ChipKind::HiHat_HalfOpen, "HiHat_HalfOpen", 50);
    set(ChipKind::HiHat_Close, "HiHat_Close", 50);
    set(ChipKind::HiHat_Foot, "HiHat_Foot", 50);
    set(ChipKind::Snare, "Snare", 50);
    set(ChipKind::Snare_OpenRim, "Snare_OpenRim", 50);
    set(ChipKind::Snare_ClosedRim, "Snare_ClosedRim", 50);
    set(ChipKind::Snare_Ghost, "Snare_Ghost", 50);
    set(ChipKind::Bass, "Bass", 74);
    set(ChipKind::Tom1, "Tom1", 50);
    set(ChipKind::Tom1_Rim, "Tom1_Rim", 50);
    set(ChipKind::Tom2, "Tom2", 60);
    set(ChipKind::Tom2_Rim, "Tom2_Rim", 60);
    set(ChipKind::Tom3, "Tom3", 70);
    set(ChipKind::Tom3_Rim, "Tom3_Rim", 70);
    set(ChipKind::RightCrash, "RightCrash", 70);
    set(ChipKind::BPM, "BPM", 50);
    set(ChipKind::BarLine, "BarLine", 80);
    set(ChipKind::BeatLine, "BeatLine", 85);
    set(ChipKind::BGV, "BGV", 90);
    set(ChipKind::LeftCymbal_Mute, "LeftCymbal_Mute", 76);
    set(ChipKind::RightCymbal_Mute, "RightCymbal_Mute", 76);
    set(ChipKind::BarStart, "BarStart", 99);
    set(ChipKind::BGM, "BGM", 99);
    static constexpr std::array<std::string_view, 32> se_names = {
        "SE1",  "SE2",  "SE3",  "SE4",  "SE5",  "SE6",  "SE7",  "SE8",  "SE9",  "SE10", "SE11",
        "SE12", "SE13", "SE14", "SE15", "SE16", "SE17", "SE18", "SE19", "SE20", "SE21", "SE22",
        "SE23", "SE24", "SE25", "SE26", "SE27", "SE28", "SE29", "SE30", "SE31", "SE32"};
    // The SE kinds are not contiguous: SE1 to SE5 are 31 to 35, then 36 to 38 belong to
    // GuitarAuto, BassAuto and LeftBass, and SE6 to SE32 run from 39 to 65. Index 5 gives slot 39
    // and index 31 gives slot 65.
    for (std::size_t i = 0; i < 5; ++i) t[31 + i] = {se_names[i], 99};
    for (std::size_t i = 5; i < 32; ++i) t[39 + i - 5] = {se_names[i], 99};
    set(ChipKind::GuitarAuto, "GuitarAuto", 99);
    set(ChipKind::BassAuto, "BassAuto", 99);
    set(ChipKind::LeftBass, "LeftBass", 75);
    set(ChipKind::FillInStart, "FillInStart", 99);
    set(ChipKind::FillInEnd, "FillInEnd", 99);
    set(ChipKind::Marker, "Marker", 50);
    return t;
  }();
  return table;
}

const KindInfo* kind_info(ChipKind kind) {
  auto v = static_cast<std::int32_t>(kind);
  if (v < 0 || v >= static_cast<std::int32_t>(kKindCount) || v == 26) return nullptr;
  return &kind_table()[static_cast<std::size_t>(v)];
}

// Feeds the default of Chip::id, so a newly made chip takes a fresh number while a copy keeps the
// one it was copied from.
std::atomic<std::uint64_t> g_next_chip_id{0};

// Where a chip lies inside its bar, as the fraction the timing and the order use.
double place_in_bar(const Chip& c) { return static_cast<double>(c.position) / static_cast<double>(c.resolution); }

bool is_usable_bpm(double bpm) { return std::isfinite(bpm) && bpm > 0.0; }

// Each tempo change stretches everything after it: (T - H) ÷ (B ÷ previous) + H, applied change by change.
// Applied literally to every later chip the work grows with chips × changes; beyond what ordinary charts
// need, the changes are folded into one affine map instead (the same times up to rounding). A tempo that is
// not a positive number changes nothing.
void apply_tempo_changes(std::vector<Chip>& chips) {
  constexpr std::uint64_t kLiteralBudget = 4'000'000;
  std::uint64_t work = 0;
  std::uint64_t changes_so_far = 0;
  for (const auto& c : chips) {
    work += changes_so_far;
    if (c.kind == ChipKind::BPM && is_usable_bpm(c.bpm)) ++changes_so_far;
  }
  // Must match the tempo sort_and_time_chips assumes when it counts 2.0 seconds for a 4/4 bar.
  double previous = 120.0;
  if (work <= kLiteralBudget) {
    struct Change {
      double at;
      double ratio;
    };
    std::vector<Change> changes;
    for (auto& c : chips) {
      // ch.at is an already stretched time, so the changes must be applied in list order. Example:
      // a change to 240 at 2.0 s has ratio 2, and a chip at 4.0 s moves to (4 - 2) / 2 + 2 = 3.0
      // s.
      for (const auto& ch : changes) c.time = (c.time - ch.at) / ch.ratio + ch.at;
      if (c.kind == ChipKind::BPM && is_usable_bpm(c.bpm)) {
        changes.push_back({c.time, c.bpm / previous});
        previous = c.bpm;
      }
    }
    return;
  }
  // Invariant: final time = time at 120 × scale + offset. A change to 240 at 2.0 s gives scale 0.5
  // and offset (0 - 2) / 2 + 2 = 1, so 4.0 s becomes 3.0 s here too.
  double scale = 1.0;
  double offset = 0.0;
  for (auto& c : chips) {
    c.time = c.time * scale + offset;
    if (c.kind == ChipKind::BPM && is_usable_bpm(c.bpm)) {
      double ratio = c.bpm / previous;
      scale /= ratio;
      offset = (offset - c.time) / ratio + c.time;
      previous = c.bpm;
    }
  }
}

}  // namespace

std::string_view chip_kind_name(ChipKind kind) {
  const auto* info = kind_info(kind);
  return info ? info->name : std::string_view{};
}

bool is_drum_kind(ChipKind kind) {
  auto v = static_cast<std::int32_t>(kind);
  return (v >= 1 && v <= 21) || v == 27 || v == 28 || v == 38;
}

std::uint64_t next_chip_id() { return g_next_chip_id.fetch_add(1, std::memory_order_relaxed); }

std::int32_t chip_sort_priority(ChipKind kind) {
  const auto* info = kind_info(kind);
  return info ? info->priority : kNoPriority;
}

// Each call adds another set of BarStart chips, so run it once per chart; to time the chips again
// later, call sort_and_time_chips.
void ZscfScore::add_bar_starts_and_time() {
  if (!chips.empty()) {
    std::int32_t last = last_bar_number();
    chips.reserve(chips.size() + static_cast<std::size_t>(last) + 1);
    for (std::int32_t bar = 0; bar <= last; ++bar) {
      // The default resolution 1 and position 0 put it at the very start of the bar, where its
      // priority 99 sorts it ahead of the bar line's 80.
      Chip c;
      c.kind = ChipKind::BarStart;
      c.bar = bar;
      c.visible = true;
      chips.push_back(c);
    }
  }
  sort_and_time_chips();
}

void ZscfScore::sort_and_time_chips() {
  if (chips.size() >= 2) {
    // Stable, so chips equal in bar, place and priority keep the order they were loaded in.
    std::stable_sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) {
      if (a.bar != b.bar) return a.bar < b.bar;
      // Needs a resolution of at least 1: 0 / 0 would give NaN, and the comparison would no longer
      // be a valid ordering. Equal fractions compare equal whatever the resolution, as 1/4 and
      // 4/16 do.
      double pa = place_in_bar(a);
      double pb = place_in_bar(b);
      if (pa != pb) return pa < pb;
      return chip_sort_priority(a.kind) > chip_sort_priority(b.kind);
    });
  }
  // Timing starts at the first bar with a length entry (bar -1 once the loading stage adds its lead-in), but
  // never after bar 0: a ZSCF chart whose first entry lies in a later bar keeps its earlier bars in place.
  std::int32_t running_bar = bar_length_ratios.empty() ? 0 : std::min(bar_length_ratios.begin()->first, 0);
  // Seconds up to the start of running_bar at tempo 120. As the chips are sorted, running_bar only
  // moves forward. Example: with bar 0 at ratio 0.5, a chip at 1/4 of bar 1 gets 0.25 * 2.0 + 1.0
  // = 1.5 s.
  double running_start = 0.0;
  for (auto& c : chips) {
    while (running_bar < c.bar) {
      running_start += 2.0 * bar_length_ratio(running_bar);
      ++running_bar;
    }
    c.time = place_in_bar(c) * (2.0 * bar_length_ratio(running_bar)) + running_start;
  }
  apply_tempo_changes(chips);
}

std::int32_t ZscfScore::last_bar_number() const {
  std::int32_t last = -1;
  for (const auto& c : chips) last = std::max(last, c.bar);
  return last;
}

double ZscfScore::bar_length_ratio(std::int32_t bar) const {
  // A bar without an entry counts as a plain 4/4 bar. find adds nothing to the map, which matters
  // because sort_and_time_chips takes its starting bar from the first key.
  auto it = bar_length_ratios.find(bar);
  return it == bar_length_ratios.end() ? 1.0 : it->second;
}

void ZscfScore::set_bar_length_ratio(std::int32_t bar, double ratio) { bar_length_ratios[bar] = ratio; }

std::filesystem::path ZscfScore::folder() const {
  if (score_path.empty() || score_path.relative_path().empty()) return "/";
  return score_path.parent_path();
}

std::filesystem::path ZscfScore::base_folder() const {
  // The loader's own value is the folder's bytes, in which a Shift_JIS name may hold the byte of `\`.
  if (path_wav.empty() || path_wav == folder().native()) return folder();
  std::filesystem::path wav = normalize_chart_path(path_wav);
  if (wav.is_absolute()) return wav;
  return folder() / wav;
}

std::filesystem::path ZscfScore::resolve_file(std::string_view file_name) const {
  return resolve_chart_path(base_folder(), file_name, text_encoding);
}

double ZscfScore::usable_viewer_play_speed(double min_speed, double max_speed) const {
  // std::clamp would let NaN through, because comparisons with it are false; infinities are
  // brought to a limit by the clamp itself. min_speed must not exceed max_speed.
  double speed = std::isnan(viewer_play_speed) ? 1.0 : viewer_play_speed;
  return std::clamp(speed, min_speed, max_speed);
}

bool has_playable_chip(const ZscfScore& score) {
  return std::any_of(score.chips.begin(), score.chips.end(), [](const Chip& chip) {
    const auto kind = static_cast<std::int32_t>(chip.kind);
    return (kind >= static_cast<std::int32_t>(ChipKind::LeftCrash) &&
            kind <= static_cast<std::int32_t>(ChipKind::RightCrash)) ||
           chip.kind == ChipKind::LeftCymbal_Mute || chip.kind == ChipKind::RightCymbal_Mute ||
           chip.kind == ChipKind::LeftBass;
  });
}

void ChipCap::report(std::string_view log_target, const std::filesystem::path& path) const {
  if (refused == 0) return;
  vxk::log::warn(log_target, "譜面のチップ数が上限（{}個）に達したため、残りの {} 個を読み込みませんでした。[{}]",
                 kMaxChips, refused, path.string());
}

void append_beat_and_bar_lines(ZscfScore& score, std::int32_t last_bar, ChipCap* cap) {
  auto line = [&](ChipKind kind, std::int32_t bar, std::uint32_t resolution, std::uint32_t position) {
    Chip c;
    c.kind = kind;
    c.bar = bar;
    c.resolution = resolution;
    c.position = position;
    c.visible = true;
    score.chips.push_back(c);
  };
  for (std::int32_t bar = 0; bar <= last_bar; ++bar) {
    double ratio = score.bar_length_ratio(bar);
    // One unit is a hundredth of a 4/4 bar, so beats stand equally far apart in time whatever the
    // bar's length. Ratio 0.75 gives resolution 75 with lines at 25 and 50; k = 3 fails the strict
    // comparison, as the next bar's line stands there.
    auto resolution = vxk::sat_cast<std::uint32_t>(ratio * 100.0);
    for (std::uint32_t k = 1; k * 0.25 < ratio; ++k) {
      // Goes on instead of leaving the loop, so that each beat line left out is counted in
      // refused.
      if (cap && !cap->admits(score.chips.size())) continue;
      line(ChipKind::BeatLine, bar, resolution, vxk::sat_cast<std::uint32_t>(k * 0.25 * 100.0));
    }
  }
  // Bar lines skip the cap. The extra one closes the last bar and raises last_bar_number() by one,
  // so a later BarStart pass covers that closing bar too. With last_bar -1 a single line goes into
  // bar 0.
  for (std::int32_t bar = 0; bar <= std::max(last_bar, -1) + 1; ++bar) line(ChipKind::BarLine, bar, 1, 0);
}

std::string_view char_substring(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t count = char_count(text);
  // Falls back to the beginning, not to an empty slice: "abc" with start 5 and end 2 gives "ab".
  if (start >= count) start = 0;
  auto offset_of = [&](std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!is_char_start(text[i])) continue;
      if (seen == n) return i;
      ++seen;
    }
    return text.size();
  };
  std::size_t from = offset_of(start);
  // An end before the start yields an empty slice; without the max, to - from would wrap around.
  std::size_t to = std::max(from, offset_of(end));
  return text.substr(from, to - from);
}

namespace {

vxk::Unexpected invalid_argument(std::string_view what, std::string_view text) {
  return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("{}: invalid digit in '{}'", what, text));
}

// A two-byte number of the given base; "+" may stand in place of the first digit.
vxk::Result<std::int32_t> parse_pair(std::string_view text, int base, std::string_view what) {
  if (text.size() < 2) {
    return vxk::fail(vxk::hresult::E_INVALIDARG, fmt::format("{}: fewer than two characters in '{}'", what, text));
  }
  int lo = digit_value(text[1], base);
  if (lo < 0) return invalid_argument(what, text);
  if (text[0] == '+') return lo;
  int hi = digit_value(text[0], base);
  if (hi < 0) return invalid_argument(what, text);
  // Base 36 "ZZ" gives 35 * 36 + 35 = 1295. Bytes after the first two are ignored.
  return hi * base + lo;
}

}  // namespace

vxk::Result<std::int32_t> parse_hex_pair(std::string_view text) { return parse_pair(text, 16, "parse_hex_pair"); }

vxk::Result<std::int32_t> parse_base36_pair(std::string_view text) { return parse_pair(text, 36, "parse_base36_pair"); }

vxk::Result<std::int32_t> parse_bar_number(std::string_view text) {
  if (text.size() < 3) {
    return vxk::fail(vxk::hresult::E_INVALIDARG,
                     fmt::format("parse_bar_number: fewer than three characters in '{}'", text));
  }
  int hundreds = digit_value(text[0], 36);
  if (hundreds < 0) return invalid_argument("parse_bar_number", text);
  // Since parse_pair takes "+" for the tens, "1+5" reads as 105; "A05" gives 10 * 100 + 5 = 1005.
  auto rest = parse_pair(text.substr(1, 2), 10, "parse_bar_number");
  if (!rest) return rest;
  return hundreds * 100 + *rest;
}

}  // namespace zscformat::score::v007
