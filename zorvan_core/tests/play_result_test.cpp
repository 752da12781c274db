/*
 * Checks how hits become a play's result: rate, rank, skill, score, combo, gauge, histogram and
 * count map. The first tests call the free functions with plain numbers; the later ones feed a
 * PlayResult through add_hit(), which updates the counts and the derived values together.
 * total_notes has to be set before the first hit, because score and rates are measured against it.
 * Chip judgements recorded by add_hit() are also what update_count_map() reads, together with the
 * table of chips per segment. Several tests walk through zero notes, NaN and values exactly on a
 * bound.
 */
#include "play_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stored/config/config.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace zorvan_core::play_result;
using zorvan_core::判定種別;
using zorvan_core::stored::config::AutoPlay種別;
using zorvan_core::stored::config::Config;
using zscformat::score::ChipKind;

// Empty braces set every flag to false.
constexpr AutoPlayFlags kNoAuto{};

Config all_auto_config() {
  Config c = Config::default_();
  for (auto& [kind, on] : c.AutoPlay) on = true;
  // Has to follow the loop: the flags are a copy of the AutoPlay map and do not change along with
  // it.
  c.copy_auto_play_to_flags();
  return c;
}

TEST(AchievementRate, Formula) {
  AutoPlayFlags bass{};
  bass[4] = true;
  // Declared without a value, so fill() must come before any use.
  AutoPlayFlags all;
  all.fill(true);
  struct Case {
    std::uint32_t n, p, g, m;
    AutoPlayFlags flags;
    double rate;
  };
  // The rate is (85 × Perfects + 35 × Greats) / notes plus 15 × combo / notes, each part cut to
  // hundredths before they are added. For 7 notes that gives 46.42 + 6.42 = 52.84, where cutting
  // the sum 52.857 once would give 52.85. The automatic bass halves the result.
  const Case cases[] = {
      {100, 100, 0, 100, kNoAuto, 100.0},
      {100, 90, 10, 100, kNoAuto, 95.0},
      {100, 90, 30, 100, kNoAuto, 95.0},    // only N − P Greats count
      {100, 120, 30, 100, kNoAuto, 100.0},  // more Perfects than notes: no Greats, capped
      {100, 100, 0, 100, bass, 50.0},
      {100, 100, 0, 100, all, 100.0},  // every lane automatic: factor 1.0, not the product
      {3, 1, 1, 1, kNoAuto, 45.0},     // 120 / 3 = 40.00, 15 / 3 = 5.00
      {3, 2, 0, 1, kNoAuto, 61.66},    // 56.666… → 56.66, 5.00
      {7, 3, 2, 3, kNoAuto, 52.84},    // 46.42857… → 46.42; 6.428… → 6.42
      {0, 0, 0, 0, kNoAuto, 100.0},    // no notes: the cap
      {0, 1, 0, 1, kNoAuto, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.p << " " << c.g << " " << c.m);
    EXPECT_DOUBLE_EQ(compute_achievement_rate(c.n, c.p, c.g, c.m, c.flags), c.rate);
  }
}

TEST(AchievementRate, RankThresholds) {
  struct Case {
    double rate;
    std::uint8_t rank;
  };
  // Each lower bound belongs to the better rank: 95, 80, 73, 63, 53 and 43. NaN fails every
  // comparison with a bound and so ends in the last rank, 6.
  for (const auto& c : {Case{100.0, 0}, Case{95.0, 0}, Case{94.99, 1}, Case{80.0, 1}, Case{79.99, 2}, Case{73.0, 2},
                        Case{63.0, 3}, Case{53.0, 4}, Case{43.0, 5}, Case{42.99, 6}, Case{0.0, 6},
                        Case{std::numeric_limits<double>::quiet_NaN(), 6}}) {
    EXPECT_EQ(rank_of(c.rate), c.rank) << c.rate;
  }
}

TEST(AchievementRate, SkillTruncatesToHundredths) {
  // Skill is level × rate × 0.2: 5.55 × 87.65 × 0.2 = 97.2915, cut to 97.29.
  EXPECT_DOUBLE_EQ(skill_of(5.55, 87.65), 97.29);
  EXPECT_DOUBLE_EQ(skill_of(5.0, 100.0), 100.0);
  EXPECT_DOUBLE_EQ(skill_of(1.0, 0.0), 0.0);
}

TEST(AchievementRate, OfStoredRecords) {
  RecordDBRecord r;
  r.TotalNotes = 100;
  r.Perfect = 100;
  r.MaxCombo = 100;
  // An automatic bass halves the full rate of 100 to the 50 expected below.
  r.AutoBass = 1;
  r.IdealPerfect = 90;
  r.IdealGreat = 10;
  r.IdealMaxCombo = 100;
  EXPECT_DOUBLE_EQ(achievement_rate(r), 50.0);
  // The ideal rate takes the configuration's flags, not the record's.
  EXPECT_DOUBLE_EQ(ideal_achievement_rate(r, Config::default_()), 95.0);
}

TEST(JudgementRates, Apportioning) {
  struct Case {
    std::array<std::uint32_t, 5> counts;
    std::array<std::uint32_t, 5> rates;
  };
  // The rates are whole numbers meant to add up to 100, so they are not plain rounding: 2 and 1
  // are 66.67 and 33.33 percent and become 66 and 34. Equal counts can differ too: 21 of 127 is
  // 16.5 percent and shows once as 17 and once as 16.
  const Case cases[] = {
      {{1, 0, 0, 0, 0}, {100, 0, 0, 0, 0}},
      {{1, 1, 1, 0, 0}, {33, 34, 33, 0, 0}},
      {{2, 1, 0, 0, 0}, {66, 34, 0, 0, 0}},
      {{1, 1, 0, 0, 0}, {50, 50, 0, 0, 0}},
      {{34, 21, 21, 50, 1}, {27, 17, 16, 39, 1}},
      {{0, 0, 1, 1, 6}, {0, 0, 13, 13, 75}},  // total 101: nothing lowers it afterwards
      {{1, 1, 1, 1, 1}, {20, 20, 20, 20, 20}},
  };
  for (const auto& c : cases) {
    JudgementCounts counts;
    // The position in kAll判定種別 ties a column of the table to its judgement, so the order of that
    // list matters here.
    for (std::size_t i = 0; i < 5; ++i) counts[kAll判定種別[i]] = c.counts[i];
    const auto rates = judgement_rates_of(counts);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(rates.at(kAll判定種別[i]), c.rates[i]) << "case " << testing::PrintToString(c.counts) << " kind " << i;
    }
  }
}

TEST(PlayResult, DefaultRecord) {
  const auto r = PlayResult::default_();
  EXPECT_FLOAT_EQ(r.excite_gauge, 0.75f);
  EXPECT_EQ(r.rank, 6);
  EXPECT_EQ(r.score, 0u);
  // at() throws on a missing key, so this also shows that each judgement has an entry before the
  // first hit.
  for (const auto kind : kAll判定種別) {
    EXPECT_EQ(r.判定別ヒット数.at(kind), 0u);
    EXPECT_EQ(r.judgement_rates.at(kind), 0u);
  }
  for (std::uint8_t b = 0; b <= 10; ++b) EXPECT_EQ(r.timing_histogram.at(b), 0u);
  ASSERT_TRUE(r.current_count_map && r.record_count_map && r.ideal_count_map);
  // Separate maps, so that writing the current one leaves the ideal one as it is.
  EXPECT_NE(r.current_count_map, r.ideal_count_map);
}

TEST(PlayResult, TimingBuckets) {
  struct Case {
    double d;
    std::uint8_t bucket;
  };
  // The bounds are 10, 25, 50, 75 and 100 ms on either side. A value on a bound goes to the bucket
  // farther from the middle: −0.01 to 4 and 0.01 to 6, while bucket 5 takes what is strictly
  // between them.
  for (const auto& c :
       {Case{-0.2, 0}, Case{-0.1, 0}, Case{-0.09, 1}, Case{-0.075, 1}, Case{-0.06, 2}, Case{-0.05, 2}, Case{-0.03, 3},
        Case{-0.025, 3}, Case{-0.01, 4}, Case{-0.0099, 5}, Case{0.0, 5}, Case{0.0099, 5}, Case{0.01, 6}, Case{0.025, 7},
        Case{0.05, 8}, Case{0.075, 9}, Case{0.1, 10}, Case{1.0, 10}}) {
    EXPECT_EQ(timing_bucket(c.d), c.bucket) << c.d;
  }
}

// Sets the total directly, so that a test needs no chart to count notes from.
PlayResult result_with_notes(std::uint32_t notes) {
  auto r = PlayResult::default_();
  r.total_notes = notes;
  return r;
}

TEST(PlayResult, HistogramAndCombo) {
  const Config config = Config::default_();
  auto r = result_with_notes(10);
  zscformat::score::Chip chip;
  r.add_hit(3.0, config, chip, 判定種別::Perfect, -0.1);
  r.add_hit(3.0, config, chip, 判定種別::Great, 0.02);
  EXPECT_EQ(r.combo, 2u);
  // An Ok ends the combo just as a Miss does, though it still counts in the histogram.
  r.add_hit(3.0, config, chip, 判定種別::Ok, 0.1);
  EXPECT_EQ(r.combo, 0u);
  r.add_hit(3.0, config, chip, 判定種別::Miss, 0.0);
  EXPECT_EQ(r.combo, 0u);
  EXPECT_EQ(r.max_combo, 2u);
  EXPECT_EQ(r.ideal_max_combo, 2u);
  EXPECT_EQ(r.timing_histogram.at(0), 1u);
  EXPECT_EQ(r.timing_histogram.at(6), 1u);
  EXPECT_EQ(r.timing_histogram.at(10), 1u);  // Ok is counted, the Miss is not
  EXPECT_EQ(r.timing_histogram.at(5), 0u);
  // The argument picks the side: false counts the early hit at −0.1, true the late ones at 0.02
  // and 0.1.
  EXPECT_EQ(r.fast_slow_count(false), 1u);
  EXPECT_EQ(r.fast_slow_count(true), 2u);
  EXPECT_EQ(r.chip_judgements.at(chip.id), 判定種別::Miss);  // one chip judged again keeps the latest
  EXPECT_EQ(r.判定別ヒット数.at(判定種別::Miss), 1u);
  EXPECT_FALSE(r.invalid);
}

TEST(PlayResult, ScoreOfAllPerfectPlays) {
  const Config config = Config::default_();
  // 49 and 50 stand on either side of a change of formula: below 50 notes a Perfect adds the combo
  // itself, from 50 on the points are scaled to reach a million.
  for (const std::uint32_t notes : {1u, 10u, 49u, 50u, 100u, 1234u}) {
    SCOPED_TRACE(notes);
    auto r = result_with_notes(notes);
    std::uint32_t previous = 0;
    std::uint64_t expected_small = 0;
    for (std::uint32_t i = 0; i < notes; ++i) {
      zscformat::score::Chip chip;
      r.add_hit(4.0, config, chip, 判定種別::Perfect, 0.0);
      ASSERT_LE(r.score, 1'000'000u);
      ASSERT_GE(r.score, previous);
      previous = r.score;
      expected_small += std::min<std::uint32_t>(i + 1, 50);
      // The last note is left out, because the hit that makes every note Perfect sets the score to
      // 1,000,000 whatever was added before. With 10 notes the score is 45 after nine hits and
      // then jumps.
      if (notes < 50 && i + 1 < notes) {
        EXPECT_EQ(r.score, expected_small);  // the combo as points
      }
    }
    EXPECT_EQ(r.score, 1'000'000u);
    EXPECT_DOUBLE_EQ(r.achievement_rate, 100.0);
    EXPECT_EQ(r.rank, 0);
    // Level 4.0 × 100 × 0.2.
    EXPECT_DOUBLE_EQ(r.skill, 80.0);
    EXPECT_EQ(r.judgement_rates.at(判定種別::Perfect), 100u);
  }
}

TEST(PlayResult, ScoreIncrementsFollowTheCombo) {
  const Config config = Config::default_();
  // 100 notes: factor 1e6 / 3775; combo 1 Great: floor(264.9 × 0.5) = 132; combo 2 Good: floor(529.8 × 0.2) = 105.
  auto r = result_with_notes(100);
  zscformat::score::Chip a, b, c;
  r.add_hit(1.0, config, a, 判定種別::Great, 0.0);
  EXPECT_EQ(r.score, 132u);
  r.add_hit(1.0, config, b, 判定種別::Good, 0.0);
  // The fraction is cut at each hit and not at the end: 132 + 105 = 237.
  EXPECT_EQ(r.score, 237u);
  r.add_hit(1.0, config, c, 判定種別::Ok, 0.0);
  EXPECT_EQ(r.score, 237u);
}

TEST(PlayResult, ScoreWithNoNotes) {
  const Config config = Config::default_();
  auto r = result_with_notes(0);
  zscformat::score::Chip chip;
  r.add_hit(1.0, config, chip, 判定種別::Great, 0.0);  // Perfect count 0 equals the total
  EXPECT_EQ(r.score, 1'000'000u);
  auto p = result_with_notes(0);
  p.add_hit(1.0, config, chip, 判定種別::Perfect, 0.0);
  // Here the Perfect count is 1 and the total 0, so the full score is not given. The hit adds its
  // combo, 1, as with any total below 50.
  EXPECT_EQ(p.score, 1u);
}

TEST(PlayResult, ExciteGaugeStaysWithinItsRange) {
  auto r = PlayResult::default_();
  // Starting at 0.75, twenty Perfects run into the upper limit. The gauge is held at exactly 1.0,
  // which allows an exact comparison.
  for (int i = 0; i < 20; ++i) r.add_excite_gauge(判定種別::Perfect);
  EXPECT_EQ(r.excite_gauge, 1.0f);
  // Twelve Misses leave something of a full gauge and the thirteenth empties it, so one Miss costs
  // between 1/13 and 1/12.
  for (int i = 0; i < 12; ++i) r.add_excite_gauge(判定種別::Miss);
  EXPECT_GT(r.excite_gauge, 0.0f);
  r.add_excite_gauge(判定種別::Miss);
  EXPECT_EQ(r.excite_gauge, 0.0f);
  r.add_excite_gauge(判定種別::Miss);
  EXPECT_EQ(r.excite_gauge, 0.0f);
  r.add_excite_gauge(判定種別::Great);
  EXPECT_EQ(r.excite_gauge, 0.01f);
}

TEST(PlayResult, AllAutoPlayInvalidatesTheResult) {
  const Config config = all_auto_config();
  auto r = result_with_notes(10);
  zscformat::score::Chip chip;
  r.add_hit(1.0, config, chip, 判定種別::Perfect, 0.0);
  EXPECT_TRUE(r.invalid);
  // A later hit with playable lanes does not make the result valid again: once set, the mark
  // stays.
  r.add_hit(1.0, Config::default_(), chip, 判定種別::Perfect, 0.0);
  EXPECT_TRUE(r.invalid);
}

TEST(PlayResult, StoredAsRecordOnlyWhenThePlayCounts) {
  zscformat::score::Chip chip;
  Config some = Config::default_();
  some.AutoPlay[AutoPlay種別::Bass] = true;
  some.AutoPlay[AutoPlay種別::HiHat] = true;
  some.copy_auto_play_to_flags();
  struct Case {
    const char* what;
    std::uint32_t notes;
    const Config* config;
    bool viewer_or_not_saved, seek, stored;
  };
  // The cases keep pointers to these configurations, so they have to live as long as the loop.
  const Config all = all_auto_config(), none = Config::default_();
  for (const Case& c :
       {Case{"played", 10, &none, false, false, true}, Case{"some lanes on auto", 10, &some, false, false, true},
        Case{"every lane on auto", 10, &all, false, false, false},
        Case{"viewer mode or saving off", 10, &none, true, false, false},
        Case{"moved to another bar", 10, &none, false, true, false},
        Case{"no notes to judge", 0, &none, false, false, false}}) {
    SCOPED_TRACE(c.what);
    auto r = result_with_notes(c.notes);
    // Set before the hit, which shows that add_hit() does not clear it under an ordinary
    // configuration.
    r.invalid = c.viewer_or_not_saved;
    // The case without notes records no hit, so the missing notes alone decide it.
    if (c.notes > 0) r.add_hit(1.0, *c.config, chip, 判定種別::Perfect, 0.0);
    if (c.seek) r.mark_repositioned();
    EXPECT_EQ(r.stored_as_record(), c.stored);
  }
}

ZscfScore chart_of(std::initializer_list<ChipKind> kinds) {
  ZscfScore score;
  for (const auto kind : kinds) {
    zscformat::score::Chip chip;
    chip.kind = kind;
    score.chips.push_back(chip);
  }
  return score;
}

TEST(PlayResult, CountsTheNotesToJudge) {
  const auto chart = chart_of({ChipKind::Snare, ChipKind::Bass, ChipKind::HiHat_Foot, ChipKind::Snare_Ghost,
                               ChipKind::BarLine, ChipKind::BGM, ChipKind::Ride, ChipKind::LeftCymbal_Mute});
  Config config = Config::default_();
  // Drummers: snare, bass and ride; the foot, ghost, lines, BGM and mutes are no notes.
  EXPECT_EQ(PlayResult::new_(config, chart).total_notes, 3u);
  // Nothing but the mode changes, and one of the kinds passed over in Drummers becomes a note.
  config.PlayMode = zorvan_core::stored::config::PlayMode::Gamers;
  EXPECT_EQ(PlayResult::new_(config, chart).total_notes, 4u);
  // Every lane automatic: the auto-play records decide.
  const Config all = all_auto_config();
  EXPECT_EQ(PlayResult::new_(all, chart).total_notes, 3u);
}

TEST(PlayResult, FailedLookupGivesNoNotes) {
  zorvan_core::test::LogCapture log;
  Config config = Config::default_();
  config.HitAttributeMap.clear();
  // A missing table gives a total of 0 and a log line; the play is not stopped, unlike a
  // ChipPlayState that lacks its attributes.
  EXPECT_EQ(PlayResult::new_(config, chart_of({ChipKind::Snare, ChipKind::Snare})).total_notes, 0u);
  EXPECT_TRUE(log.contains("ヒット属性マップの取得に失敗しました。"));
  config = Config::default_();
  for (auto& [mode, map] : config.InputDisplayAttributeMap) map.erase({static_cast<std::uint32_t>(ChipKind::Bass)});
  // One chip without an entry makes the whole count 0: the snare, which could still be looked up,
  // is not counted either.
  EXPECT_EQ(PlayResult::new_(config, chart_of({ChipKind::Snare, ChipKind::Bass})).total_notes, 0u);
  EXPECT_TRUE(log.contains("チップ別入力表示属性の取得に失敗しました。"));
}

TEST(CountMapUpdate, FillsSegmentsUpToThePlayPosition) {
  auto r = PlayResult::default_();
  // Stands for an ideal map already stored. Cell 2 gets a Miss below, so the current map shows 1
  // there while the ideal keeps the better 12.
  r.base_ideal_count_map.cells[2] = 12;
  SegmentChips segments;
  zscformat::score::Chip perfect, miss, late, open;
  segments[1] = {perfect.id};
  segments[2] = {miss.id};
  segments[3] = {open.id};
  segments[40] = {late.id};
  r.chip_judgements[perfect.id] = 判定種別::Perfect;
  r.chip_judgements[miss.id] = 判定種別::Miss;
  r.chip_judgements[late.id] = 判定種別::Good;

  // 50 / 100 × 64 puts the play position in segment 32. Segment 40 lies beyond it and stays 0,
  // although its chip has a judgement already.
  r.update_count_map(50.0, 100.0, segments);
  const auto current = r.current_count_map->read()->cells;
  const auto ideal = r.ideal_count_map->read()->cells;
  EXPECT_EQ(current[0], 12);  // no chips
  EXPECT_EQ(current[1], 12);
  EXPECT_EQ(current[2], 1);
  EXPECT_EQ(ideal[2], 12);   // the stored ideal holds
  EXPECT_EQ(current[3], 0);  // a chip still unjudged keeps the segment open
  EXPECT_EQ(ideal[3], 12);
  EXPECT_EQ(current[32], 12);  // the play position: segment 32 at half the length
  EXPECT_EQ(current[33], 0);
  EXPECT_EQ(current[40], 0);

  r.chip_judgements[open.id] = 判定種別::Great;
  // The position is the same as before, yet segment 3 fills now: each update goes over the earlier
  // segments again and picks up late judgements.
  r.update_count_map(50.0, 100.0, segments);
  const auto after = r.current_count_map->read()->cells;
  EXPECT_EQ(after[3], 12);
  EXPECT_EQ(after[32], 12);
  EXPECT_EQ(after[33], 0);
  // At the full length the position would be segment 64; it is held at 63, the last cell.
  r.update_count_map(100.0, 100.0, segments);
  EXPECT_EQ(r.current_count_map->read()->cells[63], 12);
  EXPECT_EQ(r.current_count_map->read()->cells[40], 12);
}

TEST(CountMapUpdate, OddLengthsNeverLeaveTheMap) {
  SegmentChips none;
  // 0 / 0 and NaN give no usable position, −5 lies before the map and 1e300 far behind it.
  // Converting such a double to an integer is undefined in C++, so the position has to be limited
  // before it becomes an index.
  for (const auto& [now, length] :
       {std::pair{0.0, 0.0}, std::pair{-5.0, 10.0}, std::pair{1e300, 1.0}, std::pair{std::nan(""), 10.0}}) {
    auto r = PlayResult::default_();
    r.update_count_map(now, length, none);
    const auto cells = r.current_count_map->read()->cells;
    // No segment has chips here, so a cell is either not reached, 0, or filled, 12.
    for (std::size_t k = 0; k < cells.size(); ++k) EXPECT_TRUE(cells[k] == 0 || cells[k] == 12);
  }
}

}  // namespace
