/*
 * Turns judged hits into combo, score, achievement rate, rank and skill, and merges a finished
 * play into its stored record. A play starts from PlayResult::new_, which fixes the note total
 * that the score and rate are scaled by; add_hit then updates counts, combo, score and rate in
 * that order. It also keeps the judgement under the chip's id, which update_count_map reads to
 * close the count map cells as time advances. Live results and stored records get their rates from
 * the same formula, so they can be compared directly.
 */
#include "play_result.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/core/panic.hpp>

namespace zorvan_core::play_result {

namespace {

constexpr std::string_view kTarget = "zorvan_core::play_result";

using stored::config::AutoPlay種別;
using stored::config::ChipKey;

constexpr std::uint32_t kMaxScore = 1'000'000;

// Built once on first use; the keys are always present.
const std::unordered_map<判定種別, double>& 判定値表() {
  static const std::unordered_map<判定種別, double> table = {{判定種別::Perfect, 1.0},
                                                             {判定種別::Great, 0.5},
                                                             {判定種別::Good, 0.2},
                                                             {判定種別::Ok, 0.0},
                                                             {判定種別::Miss, 0.0}};
  return table;
}

// Gauge change per judgement on a scale of 0 to 1. One Miss takes away slightly more than three
// Perfects add (0.08 against 0.075).
const std::unordered_map<判定種別, float>& 判定別エキサイトゲージ加算料() {
  static const std::unordered_map<判定種別, float> table = {{判定種別::Perfect, 0.025f},
                                                            {判定種別::Great, 0.01f},
                                                            {判定種別::Good, 0.005f},
                                                            {判定種別::Ok, 0.0f},
                                                            {判定種別::Miss, -0.08f}};
  return table;
}

// Multipliers on the achievement rate for lanes played automatically. They compound: HiHat and
// Snare together leave 0.5 × 0.5 = 0.25 of the rate, while LeftFoot costs nothing.
const std::unordered_map<AutoPlay種別, double>& auto_play_factors() {
  static const std::unordered_map<AutoPlay種別, double> table = {
      {AutoPlay種別::LeftCrash, 0.9}, {AutoPlay種別::HiHat, 0.5}, {AutoPlay種別::LeftFoot, 1.0},
      {AutoPlay種別::Snare, 0.5},     {AutoPlay種別::Bass, 0.5},  {AutoPlay種別::Tom1, 0.7},
      {AutoPlay種別::Tom2, 0.7},      {AutoPlay種別::Tom3, 0.8},  {AutoPlay種別::RightCrash, 0.9}};
  return table;
}

// Returns a reference into the map, so a caller can change the entry in place. A missing key stops
// the program instead of creating an entry as operator[] would.
template <class Map, class Key>
auto& lookup_or_panic(Map& map, const Key& key, std::string_view message) {
  auto it = map.find(key);
  if (it == map.end()) vxk::panic(message);
  return it->second;
}

double trunc_hundredths(double v) { return std::trunc(v * 100.0) / 100.0; }

}  // namespace

// Perfects are worth up to 85 points, Greats 35 and the longest combo 15. With 200 notes, 150
// Perfects, 30 Greats and a combo of 120, the parts are 69.0 and 9.0, giving 78.0; with HiHat
// automatic that halves to 39.0.
double compute_achievement_rate(std::uint32_t total_notes, std::uint32_t perfect, std::uint32_t great,
                                std::uint32_t max_combo, const AutoPlayFlags& auto_play) {
  double factor = 1.0;
  // With all lanes automatic no reduction applies and the factor stays 1.0; the lanes' factors
  // count only for a partly automatic play.
  if (!std::all_of(auto_play.begin(), auto_play.end(), [](bool on) { return on; })) {
    for (std::size_t lane = 0; lane < auto_play.size(); ++lane) {
      if (!auto_play[lane]) continue;
      // Position 0 in the flags stands for the enumerator with value 1, so the order of the flags
      // and the enumerator values must change together.
      factor *= lookup_or_panic(auto_play_factors(), static_cast<AutoPlay種別>(lane + 1),
                                "バグ: auto_play_factors に登録されていない AutoPlay種別 があるぞ！");
    }
  }
  // Stored records may hold more Perfects and Greats than notes: only the Greats that fit count.
  const std::uint64_t sum = std::uint64_t{perfect} + great;
  // For 100 notes with 90 Perfects and 20 Greats, 10 Greats count; with more Perfects than notes,
  // none do.
  const std::uint32_t greats = sum <= total_notes ? great : (perfect <= total_notes ? total_notes - perfect : 0);
  const double n = total_notes;
  const double judgement = trunc_hundredths((35.0 * greats + 85.0 * perfect) / n);
  const double combo = trunc_hundredths(15.0 * max_combo / n);
  // fmin also turns the NaN or infinity of a zero total into the cap.
  return std::fmin(trunc_hundredths((combo + judgement) * factor), 100.0);
}

std::uint8_t rank_of(double rate) {
  if (rate >= 95.0) return 0;
  if (rate >= 80.0) return 1;
  if (rate >= 73.0) return 2;
  if (rate >= 63.0) return 3;
  if (rate >= 53.0) return 4;
  if (rate >= 43.0) return 5;
  return 6;
}

// Level times rate times 0.2, cut to two decimals: level 7.5 at a rate of 95.5 gives 143.25.
double skill_of(double level, double rate) { return std::trunc(level * rate * 20.0 / 100.0 * 100.0) / 100.0; }

// Converts counts to whole percentages, working from the largest count down. The largest is
// rounded down and the others to the nearest whole number, then a shortfall below 100 is handed
// out one point at a time. Kinds absent from the input count as zero.
JudgementCounts judgement_rates_of(const JudgementCounts& counts) {
  struct Item {
    判定種別 kind;
    std::uint32_t count;
    double x = 0.0;
    std::int64_t v = 0;
    bool marked = false;
  };
  std::uint64_t total = 0;
  std::vector<Item> items;
  for (const auto kind : kAll判定種別) {
    const auto it = counts.find(kind);
    const std::uint32_t count = it == counts.end() ? 0 : it->second;
    total += count;
    items.push_back({kind, count});
  }
  for (auto& item : items) item.x = static_cast<double>(item.count) * 100.0 / static_cast<double>(total);
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.count > b.count; });

  std::int64_t sum = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (i == 0) {
      item.v = vxk::sat_cast<std::int64_t>(std::floor(item.x));
      item.marked = true;
    } else {
      item.v = vxk::sat_cast<std::int64_t>(std::floor(item.x + 0.5));
    }
    sum += item.v;
    const bool later_hits = std::any_of(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, items.end(),
                                        [](const Item& o) { return o.count != 0; });
    // Keeps a point free for smaller counts still to come. Counts 990, 5 and 5 start as 99 and 1,
    // which already fill 100; the second drops to 0 and is marked, so the third can still show 1.
    if (sum >= 100 && later_hits) {
      item.v -= 1;
      item.marked = true;
      sum -= 1;
    }
  }
  if (sum < 100) {
    std::vector<Item*> rest;
    for (std::size_t i = 1; i < items.size(); ++i) rest.push_back(&items[i]);
    const auto weight = [](const Item* item) {
      return vxk::sat_cast<std::int64_t>(std::fabs(item->x - static_cast<double>(item->v)) * 1000.0);
    };
    // The value furthest from its exact share is raised first, and the largest count is not in
    // this list. Two Perfects and one Great round to 66 and 33, so Great is raised to 34.
    std::stable_sort(rest.begin(), rest.end(), [&](const Item* a, const Item* b) { return weight(a) > weight(b); });
    for (Item* item : rest) {
      if (sum >= 100) break;
      if (item->marked) continue;
      item->v += 1;
      sum += 1;
    }
  }
  JudgementCounts rates;
  // Clamped first because a negative value would become a huge number in the unsigned result.
  for (const auto& item : items) rates[item.kind] = static_cast<std::uint32_t>(std::max<std::int64_t>(item.v, 0));
  return rates;
}

// Bucket 5 is the centre, 0 to 4 hold negative differences and 6 to 10 positive ones, further out
// as the difference grows. −0.03 gives 3 and 0.03 gives 7; exactly ±0.01 is already outside the
// centre.
std::uint8_t timing_bucket(double d) {
  if (std::fabs(d) < 0.01) return 5;
  if (d < 0.0) {
    if (d <= -0.1) return 0;
    if (d <= -0.075) return 1;
    if (d <= -0.05) return 2;
    if (d <= -0.025) return 3;
    return 4;
  }
  if (d >= 0.1) return 10;
  if (d >= 0.075) return 9;
  if (d >= 0.05) return 8;
  if (d >= 0.025) return 7;
  return 6;
}

// The order must match the flags built from a record below and the lane numbering used in
// compute_achievement_rate.
AutoPlayFlags auto_play_flags_of(const ConfigBody& c) {
  return {c.AutoPlay_LeftCrash, c.AutoPlay_HiHat, c.AutoPlay_LeftFoot, c.AutoPlay_Snare,     c.AutoPlay_Bass,
          c.AutoPlay_Tom1,      c.AutoPlay_Tom2,  c.AutoPlay_Tom3,     c.AutoPlay_RightCrash};
}

double achievement_rate(const RecordDBRecord& r) {
  const AutoPlayFlags flags = {r.AutoLeftCrash != 0, r.AutoHiHat != 0, r.AutoFoot != 0,
                               r.AutoSnare != 0,     r.AutoBass != 0,  r.AutoTom1 != 0,
                               r.AutoTom2 != 0,      r.AutoTom3 != 0,  r.AutoRightCrash != 0};
  return compute_achievement_rate(r.TotalNotes, r.Perfect, r.Great, r.MaxCombo, flags);
}

// Uses the lanes automatic in the present configuration, whereas achievement_rate uses those saved
// with the record.
double ideal_achievement_rate(const RecordDBRecord& r, const ConfigBody& config) {
  return compute_achievement_rate(r.TotalNotes, r.IdealPerfect, r.IdealGreat, r.IdealMaxCombo,
                                  auto_play_flags_of(config));
}

RecordDBRecord merge_records(const std::optional<RecordDBRecord>& stored, const RecordDBRecord& play,
                             double play_rate) {
  if (!stored) return play;
  RecordDBRecord r = *stored;
  // The counts, combo, count map and lane flags are replaced as one set, because the rate is
  // recomputed from them together. A tie keeps the stored play.
  if (play_rate - achievement_rate(*stored) > 0.0) {
    r.Timestamp = play.Timestamp;
    r.TotalNotes = play.TotalNotes;
    r.Perfect = play.Perfect;
    r.Great = play.Great;
    r.Good = play.Good;
    r.Ok = play.Ok;
    r.Miss = play.Miss;
    r.MaxCombo = play.MaxCombo;
    r.CountMap = play.CountMap;
    r.AutoLeftCrash = play.AutoLeftCrash;
    r.AutoHiHat = play.AutoHiHat;
    r.AutoFoot = play.AutoFoot;
    r.AutoSnare = play.AutoSnare;
    r.AutoBass = play.AutoBass;
    r.AutoTom1 = play.AutoTom1;
    r.AutoTom2 = play.AutoTom2;
    r.AutoTom3 = play.AutoTom3;
    r.AutoRightCrash = play.AutoRightCrash;
  }
  // The ideal figures rise separately, even when the play did not beat the stored rate, so they
  // may come from different plays.
  r.IdealPerfect = std::max(r.IdealPerfect, play.IdealPerfect);
  r.IdealGreat = std::max(r.IdealGreat, play.IdealGreat);
  r.IdealMaxCombo = std::max(r.IdealMaxCombo, play.IdealMaxCombo);
  r.ScorePath = play.ScorePath;
  r.IdealCountMap = play.IdealCountMap;
  return r;
}

PlayResult PlayResult::default_() {
  PlayResult result;
  // All keys are filled in up front, since add_hit and fast_slow_count stop the program when a
  // count or bucket is missing.
  for (const auto kind : kAll判定種別) {
    result.判定別ヒット数[kind] = 0;
    result.judgement_rates[kind] = 0;
    result.ideal_judgement_counts[kind] = 0;
  }
  for (std::uint8_t bucket = 0; bucket <= 10; ++bucket) result.timing_histogram[bucket] = 0;
  result.current_count_map = std::make_shared<vxk::RwLockEx<CountMap>>();
  result.record_count_map = std::make_shared<vxk::RwLockEx<CountMap>>();
  result.ideal_count_map = std::make_shared<vxk::RwLockEx<CountMap>>();
  return result;
}

PlayResult PlayResult::new_(const ConfigBody& config, const ZscfScore& score) {
  PlayResult result = default_();
  result.skip_record = !config.SaveBestRecord;
  std::uint32_t count = 0;
  for (const auto& chip : score.chips) {
    const auto kind = static_cast<std::uint32_t>(chip.kind);
    const ChipKey key{kind, config.chip_placement_value(kind)};
    const auto display_map = config.InputDisplayAttributeMap.find(config.PlayMode);
    if (display_map == config.InputDisplayAttributeMap.end()) {
      vxk::log::error(kTarget, "入力表示属性マップの取得に失敗しました。");
      // A failed lookup drops the partial count, so the total ends as 0.
      count = 0;
      break;
    }
    const auto display = display_map->second.find(key);
    if (display == display_map->second.end()) {
      vxk::log::error(kTarget, "チップ別入力表示属性の取得に失敗しました。");
      count = 0;
      break;
    }
    const auto hit_map = config.HitAttributeMap.find(config.PlayMode);
    if (hit_map == config.HitAttributeMap.end()) {
      vxk::log::error(kTarget, "ヒット属性マップの取得に失敗しました。");
      count = 0;
      break;
    }
    const auto hit = hit_map->second.find(key);
    if (hit == hit_map->second.end()) {
      vxk::log::error(kTarget, "チップ別ヒット属性の取得に失敗しました。");
      count = 0;
      break;
    }
    const AutoPlay種別 lane = display->second.auto_play;
    // Chips without a lane are not notes; they are passed over before the AutoPlay lookup, which
    // stops the program on a missing key.
    if (lane == AutoPlay種別::Unknown) continue;
    const auto on = config.AutoPlay.find(lane);
    if (on == config.AutoPlay.end()) vxk::panic("バグ: Config::AutoPlay にないキーが指定されたぞ！");
    // The same chip may be judged in one mode and not in the other, so the total depends on which
    // lanes are automatic when the result is created.
    const auto& reaction = on->second ? hit->second.auto_reaction : hit->second.manual_reaction;
    if (reaction.judge != 0) ++count;
  }
  result.total_notes = count;
  return result;
}

void PlayResult::add_hit(double level, const ConfigBody& config, const Chip& chip, 判定種別 judgement,
                         double time_difference) {
  auto& hits = lookup_or_panic(判定別ヒット数, judgement, "バグ: 判定別ヒット数に登録されていない判定種別があるぞ！");
  hits += 1;
  auto& ideal = ideal_judgement_counts[judgement];
  ideal = std::max(ideal, hits);

  chip_judgements[chip.id] = judgement;

  // A Miss is left out of the histogram; an Ok still counts there although it breaks the combo.
  if (judgement != 判定種別::Miss) timing_histogram[timing_bucket(time_difference)] += 1;

  // The combo is settled before the score, because the increment below uses the combo including
  // this hit.
  if (judgement == 判定種別::Ok || judgement == 判定種別::Miss) {
    combo = 0;
  } else {
    combo += 1;
    max_combo = std::max(max_combo, combo);
    ideal_max_combo = std::max(ideal_max_combo, max_combo);
  }

  const std::uint32_t perfects = 判定別ヒット数[判定種別::Perfect];
  // Sets the full score directly, since the rounded-down increments could add up to slightly less.
  if (total_notes == perfects) {
    score = kMaxScore;
  } else {
    // 1275 is 1 + 2 + … + 50, the combo weights while climbing to the cap of 50; each later note
    // weighs 50. For 100 notes the divisor is 3775 and the factor about 264.9, so a Perfect at
    // combo 10 adds 2649 and a Great 1324.
    const double factor =
        total_notes <= 49 ? 1.0 : 1'000'000.0 / ((static_cast<double>(total_notes) - 50.0) * 50.0 + 1275.0);
    const double c = std::min<std::uint32_t>(combo, 50);
    const double value = lookup_or_panic(判定値表(), judgement, "バグ: 判定値表に登録されていない判定種別があるぞ！");
    const auto increment = vxk::sat_cast<std::uint32_t>(std::floor(factor * c * value));
    score = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{score} + increment, kMaxScore));
  }

  achievement_rate = compute_achievement_rate(total_notes, perfects, 判定別ヒット数[判定種別::Great], max_combo,
                                              auto_play_flags_of(config));
  rank = rank_of(achievement_rate);
  skill = skill_of(level, achievement_rate);
  judgement_rates = judgement_rates_of(判定別ヒット数);
  // Only ever set here, so the result stays invalid even if a lane is switched to manual later in
  // the play.
  if (config.is_all_auto_play()) invalid = true;
}

void PlayResult::add_excite_gauge(判定種別 judgement) {
  const float amount = lookup_or_panic(判定別エキサイトゲージ加算料(), judgement,
                                       "バグ: 判定別エキサイトゲージ加算料に登録されていない判定種別があるぞ！");
  const float g = excite_gauge + amount;
  excite_gauge = std::min(1.0f, std::max(0.0f, g));
}

std::uint32_t PlayResult::fast_slow_count(bool slow) const {
  std::uint32_t sum = 0;
  // Slow covers buckets 6 to 10 and fast 0 to 4; the centre bucket 5 belongs to neither.
  const std::uint8_t first = slow ? 6 : 0;
  for (std::uint8_t bucket = first; bucket <= first + 4; ++bucket) {
    sum += lookup_or_panic(timing_histogram, bucket, "バグ: タイミングヒストグラムに登録されていない区分があるぞ！");
  }
  return sum;
}

// Closes cells up to the current time: 12 for a cell without an Ok or Miss, 1 for one that has
// either. Both maps stay write-locked throughout, current before ideal, and other code taking both
// locks needs the same order to avoid a deadlock.
void PlayResult::update_count_map(double now, double length, const SegmentChips& segment_chips) {
  auto current = current_count_map->write();
  auto ideal = ideal_count_map->write();
  constexpr std::uint32_t kLast = CountMap::kCells - 1;
  const double position = (1.0 - (length - now) / length) * static_cast<double>(CountMap::kCells);
  const std::uint32_t s = std::min(vxk::sat_cast<std::uint32_t>(position), kLast);

  // Zero marks an open cell. Starting at the first one lets a call catch up on cells passed since
  // the last call and revisit those still waiting for judgements.
  const auto first_open = std::find(current->cells.begin(), current->cells.end(), std::uint8_t{0});
  if (first_open == current->cells.end()) return;
  const auto k0 = static_cast<std::uint32_t>(first_open - current->cells.begin());
  for (std::uint32_t k = k0; k <= s; ++k) {
    const auto list = segment_chips.find(k);
    if (list == segment_chips.end() || list->second.empty()) {
      current->cells[k] = 12;
      ideal->cells[k] = std::max<std::uint8_t>(base_ideal_count_map.cells[k], 12);
      continue;
    }
    if (chip_judgements.empty()) {
      ideal->cells[k] = 12;
      continue;
    }
    std::uint8_t e = 12;
    bool all_judged = true;
    for (const auto id : list->second) {
      const auto judged = chip_judgements.find(id);
      if (judged == chip_judgements.end()) {
        all_judged = false;
      } else if (judged->second == 判定種別::Ok || judged->second == 判定種別::Miss) {
        e = 1;
      }
    }
    // Until all chips of the cell are judged, the current cell stays 0 and the ideal one shows a
    // provisional 12. Once they are, a cell with a Miss becomes 1, and its ideal falls back to the
    // better of 1 and the base map's value.
    if (all_judged) {
      current->cells[k] = e;
      ideal->cells[k] = std::max(base_ideal_count_map.cells[k], e);
    } else {
      ideal->cells[k] = 12;
    }
  }
}

}  // namespace zorvan_core::play_result
