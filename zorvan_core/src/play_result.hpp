#pragma once
// The running result of one play: counts per judgement, timing histogram, combo, score, excite gauge,
// achievement rate with rank and skill, and the count maps that show per segment how well the song went.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/count_map/count_map.hpp>
#include <zorvan_core/src/play_kinds.hpp>
#include <zorvan_core/src/stored/config/config_body.hpp>
#include <zorvan_core/src/stored/record_dbs/v013/record_db_record.hpp>
#include <zscformat/src/score/score.hpp>

namespace zorvan_core::play_result {

using count_map::CountMap;
using stored::config::ConfigBody;
using stored::record_dbs::RecordDBRecord;
using zscformat::score::Chip;
using zscformat::score::ZscfScore;

/// A count map shared with the display entity that draws it.
using SharedCountMap = std::shared_ptr<vxk::RwLockEx<CountMap>>;
/// Segment index (0 to 63) → ids of the chips judged in that segment.
using SegmentChips = std::unordered_map<std::uint32_t, std::vector<std::uint64_t>>;
using JudgementCounts = std::unordered_map<判定種別, std::uint32_t>;

inline constexpr std::array<判定種別, 5> kAll判定種別 = {判定種別::Perfect, 判定種別::Great, 判定種別::Good,
                                                         判定種別::Ok, 判定種別::Miss};

/// The nine auto-play lane flags in lane order LeftCrash, HiHat, LeftFoot, Snare, Bass, Tom1, Tom2, Tom3,
/// RightCrash.
using AutoPlayFlags = std::array<bool, 9>;

/// Achievement rate 0.0 to 100.0 with the auto-play handicap; a total of 0 gives 100.0.
double compute_achievement_rate(std::uint32_t total_notes, std::uint32_t perfect, std::uint32_t great,
                                std::uint32_t max_combo, const AutoPlayFlags& auto_play);
/// Rank 0 (best) to 6 of a rate; a rate that is not a number gives 6.
std::uint8_t rank_of(double rate);
/// level × rate / 5, truncated to hundredths.
double skill_of(double level, double rate);
/// Whole-number percentage of each judgement kind (normally totalling 100).
JudgementCounts judgement_rates_of(const JudgementCounts& counts);
/// The histogram bucket (0 to 10) of a timing difference in seconds (negative: early).
std::uint8_t timing_bucket(double time_difference);

/// The nine auto-play flags of the configuration, in lane order.
AutoPlayFlags auto_play_flags_of(const ConfigBody& config);
/// The rate of a stored play record, with the record's own auto-play columns.
double achievement_rate(const RecordDBRecord& record);
/// Whether a stored record has a rate to show: one without a note to judge (stored by an earlier version for
/// a chart without chips) would show the 100.00 of a division by zero.
inline bool has_judged_notes(const RecordDBRecord& record) noexcept { return record.TotalNotes > 0; }
/// The rate of a record's ideal counts under the configuration's current auto-play flags.
double ideal_achievement_rate(const RecordDBRecord& record, const ConfigBody& config);
/// The record of `stored` (when there is one) that a play whose record alone is `play`, at achievement rate
/// `play_rate`, leaves: the play values taken only when the rate improved, the ideal values only raised.
/// Merging the same play again changes nothing, so a play written twice is written once. Pure.
RecordDBRecord merge_records(const std::optional<RecordDBRecord>& stored, const RecordDBRecord& play, double play_rate);

struct PlayResult {
  CountMap base_ideal_count_map;
  JudgementCounts 判定別ヒット数;
  JudgementCounts judgement_rates;
  JudgementCounts ideal_judgement_counts;
  std::unordered_map<std::uint64_t, 判定種別> chip_judgements;
  std::unordered_map<std::uint8_t, std::uint32_t> timing_histogram;
  double achievement_rate = 0.0;
  double skill = 0.0;
  SharedCountMap current_count_map;
  SharedCountMap record_count_map;
  SharedCountMap ideal_count_map;
  std::uint32_t total_notes = 0;
  std::uint32_t score = 0;
  std::uint32_t combo = 0;
  std::uint32_t max_combo = 0;
  std::uint32_t ideal_max_combo = 0;
  float excite_gauge = 0.75f;
  std::uint8_t rank = 6;
  bool invalid = false;
  /// The play is not to be recorded: best-record saving was off when it began, or the play was restarted or
  /// moved to another measure (the play stage sets it then).
  bool skip_record = false;

  /// Every judgement kind and histogram bucket present with 0, gauge 0.75, rank 6, three new count maps.
  static PlayResult default_();
  /// The default result with the notes to judge counted over the chart's chips, not to be recorded when
  /// best-record saving is off. A failed attribute lookup is logged and leaves the count at 0.
  static PlayResult new_(const ConfigBody& config, const ZscfScore& score);

  /// Records one judged chip: counts, histogram, combo, score, rate, rank, skill, percentages.
  void add_hit(double level, const ConfigBody& config, const Chip& chip, 判定種別 judgement, double time_difference);
  /// Whether the play is stored as a record: it counts (not `invalid`: every lane on auto play, viewer mode,
  /// best-record saving off, a seek), it is not to be skipped, and it judged at least one note.
  bool stored_as_record() const noexcept { return !invalid && !skip_record && total_notes > 0; }
  /// The play was restarted or moved to another bar: it no longer counts and is not recorded.
  void mark_repositioned() {
    invalid = true;
    skip_record = true;
  }
  /// Moves the excite gauge by the judgement's amount, kept within 0.0 to 1.0.
  void add_excite_gauge(判定種別 judgement);
  /// Hits at least 0.01 s late (`slow`) or early.
  std::uint32_t fast_slow_count(bool slow) const;
  /// Completes the count-map segments from the first open one up to the play position.
  void update_count_map(double now, double length, const SegmentChips& segment_chips);
};

}  // namespace zorvan_core::play_result
