// The score model: creation values, bar helpers, folders, the text routines of the ZVN reader, chip order and
// timing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "score/score.hpp"

namespace {

using namespace zscformat::score;
namespace fs = std::filesystem;

// Fills only the place, kind and tempo; id, time, volume and visibility keep the values a new Chip
// gets. A chip sits at position/resolution of its bar, so 1 of 4 is a quarter of the way in. At
// the default 120 BPM a full bar lasts 2.0 s, which most times below are built on.
Chip chip(ChipKind kind, std::int32_t bar, std::uint32_t position, std::uint32_t resolution, double bpm = 120.0) {
  Chip c;
  c.kind = kind;
  c.bar = bar;
  c.position = position;
  c.resolution = resolution;
  c.bpm = bpm;
  return c;
}

TEST(ScoreModel, CreationValuesAndBarHelpers) {
  ZscfScore s;
  EXPECT_EQ(s.title, "(no title)");
  EXPECT_EQ(s.level, 5.0);
  EXPECT_EQ(s.viewer_play_speed, 1.0);
  EXPECT_TRUE(s.chips.empty() && s.wav_list.empty() && s.avi_list.empty() && s.bar_length_ratios.empty());
  // Without chips the last bar is -1, so a loop from bar 0 up to it runs zero times.
  EXPECT_EQ(s.last_bar_number(), -1);
  // A bar without an entry of its own, even a negative one, counts as a full bar.
  EXPECT_EQ(s.bar_length_ratio(-1), 1.0);
  s.set_bar_length_ratio(3, 0.75);
  // A second ratio for the same bar replaces the first instead of multiplying it.
  s.set_bar_length_ratio(3, 0.5);
  EXPECT_EQ(s.bar_length_ratio(3), 0.5);
  // The higher bar comes first, so taking the bar of the last chip in the list would give 2 and
  // fail.
  s.chips = {chip(ChipKind::Snare, 4, 0, 1), chip(ChipKind::Bass, 2, 0, 1)};
  EXPECT_EQ(s.last_bar_number(), 4);

  Chip a;
  Chip b;
  EXPECT_NE(a.id, b.id);
  // A chip that has not been timed holds -1.0, which differs from the 0.0 of a chip at the start
  // of the chart.
  EXPECT_EQ(a.time, -1.0);
  EXPECT_EQ(a.volume, 7);
}

TEST(ScoreModel, ChipIdsAreUniqueAcrossThreads) {
  // Sized before the threads start and not resized after, so the reference each thread holds to
  // its own list stays valid and no list is shared.
  std::vector<std::vector<std::uint64_t>> ids(4);
  {
    // The jthreads join when this inner block ends, so the lists are complete before they are read
    // below.
    std::vector<std::jthread> threads;
    for (auto& list : ids) {
      threads.emplace_back([&list] {
        for (int i = 0; i < 10000; ++i) list.push_back(Chip{}.id);
      });
    }
  }
  std::set<std::uint64_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // 4 threads of 10000 chips each; one repeated id would leave fewer than 40000 in the set.
  EXPECT_EQ(all.size(), 40000u);
}

TEST(ScoreModel, FoldersAndBaseFolder) {
  struct Case {
    fs::path score_path;
    std::string path_wav;
    fs::path folder;
    fs::path base;
  };
  // A score without a path falls back to the root, while a bare file name has an empty folder.
  // path_wav is joined to the folder with its backslashes read as separators, and an absolute one
  // replaces the folder altogether.
  const Case cases[] = {
      {"", "", "/", "/"},
      {"chart.zvn", "", "", ""},
      {"/songs/a/chart.zvn", "", "/songs/a", "/songs/a"},
      {"/songs/a/chart.zvn", "snd", "/songs/a", "/songs/a/snd"},
      {"/songs/a/chart.zvn", "snd\\drums", "/songs/a", "/songs/a/snd/drums"},
      {"/songs/a/chart.zvn", "/media", "/songs/a", "/media"},
  };
  for (const auto& c : cases) {
    ZscfScore s;
    s.score_path = c.score_path;
    s.path_wav = c.path_wav;
    EXPECT_EQ(s.folder(), c.folder) << c.score_path;
    EXPECT_EQ(s.base_folder(), c.base) << c.score_path << " + " << c.path_wav;
  }
}

TEST(ScoreModel, ResolvesFileNamesWrittenOnWindows) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("zscformat-resolve-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Sounds");
  // The unnamed stream closes at the end of the statement, so the file is on disk before the first
  // lookup.
  std::ofstream(dir / "Sounds" / "Kick.WAV") << "x";
  ZscfScore s;
  s.score_path = dir / "chart.zvn";
  // The result must carry the spelling found on disk, not the one asked for, in both the folder
  // and the file name.
  EXPECT_EQ(s.resolve_file("sounds\\kick.wav"), dir / "Sounds" / "Kick.WAV");
  EXPECT_EQ(s.resolve_file("Sounds/Kick.WAV"), dir / "Sounds" / "Kick.WAV");
  // Missing files keep the name as written, under the base folder.
  EXPECT_EQ(s.resolve_file("sounds\\none.wav"), dir / "sounds" / "none.wav");
  // Here the wrong case is in the base folder itself, so the lookup has to match that part as well
  // as the file name.
  s.path_wav = "SOUNDS";
  EXPECT_EQ(s.resolve_file("KICK.wav"), dir / "Sounds" / "Kick.WAV");
  fs::remove_all(dir);
}

TEST(ScoreModel, UsableViewerPlaySpeedStaysInRange) {
  struct Case {
    double stored;
    double used;
  };
  // Values outside the range move to the nearer bound, infinities included. NaN has no nearer
  // bound and becomes the normal speed 1.0.
  const Case cases[] = {{1.5, 1.5},       {0.0, 0.01},       {-2.0, 0.01}, {std::nan(""), 1.0},
                        {INFINITY, 10.0}, {-INFINITY, 0.01}, {20.0, 10.0}};
  for (const auto& c : cases) {
    ZscfScore s;
    s.viewer_play_speed = c.stored;
    EXPECT_EQ(s.usable_viewer_play_speed(0.01, 10.0), c.used) << c.stored;
  }
}

TEST(TextRoutines, CharSubstring) {
  // The last argument is an end position, not a length: 1 to 2 of three kana is one character,
  // where a length of 2 would give two. Positions count characters, not bytes, an end past the
  // text is cut to it, and 3 to 3 of "abc" yields the whole text.
  EXPECT_EQ(char_substring("abc", 3, 3), "abc");
  EXPECT_EQ(char_substring("abc", 1, 10), "bc");
  EXPECT_EQ(char_substring("abc", 0, 2), "ab");
  EXPECT_EQ(char_substring("あいう", 1, 2), "い");
  EXPECT_EQ(char_substring("", 0, 3), "");
}

TEST(TextRoutines, PairsAndBarNumbers) {
  struct Case {
    std::string_view text;
    // Both pair readers look at the first two characters only, so "A05" is read as A0: 160 in hex
    // and 10 * 36 + 0 = 360 in base 36. Either letter case works, and a leading plus is taken, so
    // "+F" is 15.
    std::int32_t hex;  // -1: error
    std::int32_t base36;
    // One base-36 digit for the hundreds, then two decimal places: "Z99" is 35 * 100 + 99 = 3599.
    // "0+5" gives 5 because the last two characters may carry a plus, but a plus in the first
    // place is refused.
    std::int32_t bar;
  };
  const Case cases[] = {
      {"00", 0, 0, -1},     {"0F", 15, 15, -1},      {"ff", 255, 555, -1},    {"+F", 15, 15, -1},
      {"ZZ", -1, 1295, -1}, {"zz", -1, 1295, -1},    {"-1", -1, -1, -1},      {"F", -1, -1, -1},
      {"", -1, -1, -1},     {"0G", -1, 16, -1},      {"++", -1, -1, -1},      {"\xE3\x81", -1, -1, -1},
      {"001", 0, 0, 1},     {"A05", 160, 360, 1005}, {"Z99", -1, 1269, 3599}, {"0+5", -1, -1, 5},
      {"+05", 0, 0, -1},    {"0A1", 10, 10, -1},     {"G01", -1, 576, 1601},
  };
  for (const auto& c : cases) {
    auto hex = parse_hex_pair(c.text);
    auto b36 = parse_base36_pair(c.text);
    auto bar = parse_bar_number(c.text);
    EXPECT_EQ(hex ? *hex : -1, c.hex) << c.text;
    EXPECT_EQ(b36 ? *b36 : -1, c.base36) << c.text;
    EXPECT_EQ(bar ? *bar : -1, c.bar) << c.text;
    if (!hex) {
      EXPECT_EQ(hex.error().code(), vxk::hresult::E_INVALIDARG);
    }
  }
}

TEST(ChipOrder, PlaceThenPriority) {
  ZscfScore s;
  // Pushed in an order unlike the wanted one, apart from BGM before BarStart, which tests that
  // ties keep their order.
  const ChipKind kinds[] = {
      ChipKind::BPM,      ChipKind::Snare,           ChipKind::Tom2,    ChipKind::LeftCrash, ChipKind::Bass,
      ChipKind::LeftBass, ChipKind::LeftCymbal_Mute, ChipKind::BarLine, ChipKind::BeatLine,  ChipKind::BGV,
      ChipKind::BGM,      ChipKind::BarStart};
  for (auto k : kinds) s.chips.push_back(chip(k, 0, 0, 4));
  s.chips.push_back(chip(ChipKind::Snare, 0, 1, 2));   // later in the bar
  // Bar -1 must come first although 3/4 is the largest fraction here: the bar is compared before
  // the position.
  s.chips.push_back(chip(ChipKind::Snare, -1, 3, 4));  // earlier bar
  s.sort_and_time_chips();
  std::vector<ChipKind> got;
  for (const auto& c : s.chips) got.push_back(c.kind);
  const std::vector<ChipKind> want = {ChipKind::Snare,
                                      ChipKind::BGM,
                                      ChipKind::BarStart,
                                      ChipKind::BGV,
                                      ChipKind::BeatLine,
                                      ChipKind::BarLine,
                                      ChipKind::LeftCymbal_Mute,
                                      ChipKind::LeftBass,
                                      ChipKind::Bass,
                                      ChipKind::LeftCrash,
                                      ChipKind::Tom2,
                                      ChipKind::BPM,
                                      ChipKind::Snare,
                                      ChipKind::Snare};
  EXPECT_EQ(got, want);
  // The wanted list holds three snares that look alike by kind; bar and position tell which one
  // stands at each end.
  EXPECT_EQ(s.chips.front().bar, -1);
  EXPECT_EQ(s.chips.back().position, 1u);
  // BGM came before BarStart and keeps that order (stable); the BPM chip sorts after the snare of its place.
  EXPECT_EQ(s.chips[11].kind, ChipKind::BPM);
  EXPECT_EQ(s.chips[12].kind, ChipKind::Snare);
}

TEST(ChipTiming, BarsRatiosAndTempoChanges) {
  struct Case {
    const char* name;
    std::vector<Chip> chips;
    std::vector<std::pair<std::int32_t, double>> ratios;
    // Compared exactly, without a tolerance, so the cases keep to values a double holds exactly.
    std::vector<double> times;  // in sorted order
  };
  // Each time is the sum of the bars before it plus the part of its own bar, with a bar lasting
  // 240 / BPM * ratio seconds. "tempo changes chain" gives 240 / 60 = 4.0 for bar 0, then 240 /
  // 240 = 1.0 for bar 1, hence 5.0. An entry for bar -1 moves the start of time back to that bar,
  // so bar 0 begins at 2.0.
  const std::vector<Case> cases = {
      {"bar 3, 1/4", {chip(ChipKind::Snare, 3, 1, 4)}, {}, {6.5}},
      {"ratio 0.75 lasts 1.5 s",
       {chip(ChipKind::Snare, 1, 0, 1), chip(ChipKind::Snare, 2, 0, 1)},
       {{0, 1.0}, {1, 0.75}},
       {2.0, 3.5}},
      {"240 at 2.0 s halves later distances",
       {chip(ChipKind::BPM, 1, 0, 1, 240.0), chip(ChipKind::Snare, 2, 0, 1), chip(ChipKind::Snare, 0, 1, 2)},
       {},
       {1.0, 2.0, 3.0}},
      {"tempo changes chain",
       {chip(ChipKind::BPM, 0, 0, 1, 60.0), chip(ChipKind::BPM, 1, 0, 1, 240.0), chip(ChipKind::Snare, 2, 0, 1)},
       {},
       {0.0, 4.0, 5.0}},
      {"last chip is a tempo change",
       {chip(ChipKind::Snare, 1, 0, 1), chip(ChipKind::BPM, 2, 0, 1, 60.0)},
       {},
       {2.0, 4.0}},
      {"lead-in bar -1", {chip(ChipKind::Snare, 0, 0, 1), chip(ChipKind::Snare, 0, 1, 2)}, {{-1, 1.0}}, {2.0, 3.0}},
      {"first entry after the first chips",
       {chip(ChipKind::Snare, 0, 0, 1), chip(ChipKind::Snare, 3, 0, 1)},
       {{2, 0.5}},
       {0.0, 5.0}},
      {"unusable tempo changes nothing",
       {chip(ChipKind::BPM, 1, 0, 1, 0.0), chip(ChipKind::BPM, 2, 0, 1, std::nan("")), chip(ChipKind::Snare, 3, 0, 1)},
       {},
       {2.0, 4.0, 6.0}},
  };
  for (const auto& c : cases) {
    ZscfScore s;
    s.chips = c.chips;
    // The ratios have to be in place before the timing call, which reads them.
    for (auto [bar, ratio] : c.ratios) s.set_bar_length_ratio(bar, ratio);
    s.sort_and_time_chips();
    std::vector<double> times;
    for (const auto& ch : s.chips) times.push_back(ch.time);
    EXPECT_EQ(times, c.times) << c.name;
    // Timing again from the places alone gives the same times.
    s.sort_and_time_chips();
    std::vector<double> again;
    for (const auto& ch : s.chips) again.push_back(ch.time);
    EXPECT_EQ(again, c.times) << c.name;
  }
}

TEST(ChipTiming, ManyTempoChangesStayFastAndAgree) {
  // Quadratic work is folded into one affine map per chip beyond a budget; both ways give the same times.
  auto build = [](int changes) {
    ZscfScore s;
    // One tempo change on each quarter of a bar. The even ones set 100 BPM and the odd ones 150,
    // so each beat is timed with a different tempo from the one before.
    for (int i = 0; i < changes; ++i)
      s.chips.push_back(chip(ChipKind::BPM, i / 4, static_cast<std::uint32_t>(i % 4), 4, i % 2 ? 150.0 : 100.0));
    s.sort_and_time_chips();
    return s;
  };
  auto small = build(400);
  auto large = build(40000);
  // The small chart is the beginning of the large one, and later chips do not affect earlier
  // times, so its chips must agree one by one. The tolerance allows for the different rounding of
  // the two ways.
  for (std::size_t i = 0; i < small.chips.size(); ++i) {
    EXPECT_NEAR(large.chips[i].time, small.chips[i].time, 1e-9) << i;
  }
  // 100 bars of 4 beats at alternating 100 and 150 BPM: 2 beats of 0.6 s and 2 of 0.4 s per bar.
  EXPECT_NEAR(small.chips.back().time, 99 * 2.0 + 0.6 + 0.4 + 0.6, 1e-9);
}

TEST(ChipTiming, BarStartsOnlyWithChips) {
  ZscfScore empty;
  // Without chips there is no last bar, so no bar start is added either.
  empty.add_bar_starts_and_time();
  EXPECT_TRUE(empty.chips.empty());

  ZscfScore s;
  s.chips = {chip(ChipKind::Snare, 2, 0, 1)};
  s.add_bar_starts_and_time();
  // One snare in bar 2 brings bar starts for bars 0, 1 and 2, four chips in all. The assertion
  // ends the test before the loop could index past the end.
  ASSERT_EQ(s.chips.size(), 4u);
  for (int bar = 0; bar < 3; ++bar) {
    // Index 2 must hold the start of bar 2, although the snare has the same place: the bar start
    // sorts ahead of it.
    EXPECT_EQ(s.chips[static_cast<std::size_t>(bar)].kind, ChipKind::BarStart);
    EXPECT_EQ(s.chips[static_cast<std::size_t>(bar)].time, 2.0 * bar);
    EXPECT_TRUE(s.chips[static_cast<std::size_t>(bar)].visible);
  }
}

TEST(ChipKinds, NamesAndDrums) {
  EXPECT_EQ(chip_kind_name(ChipKind::HiHat_Close), "HiHat_Close");
  EXPECT_EQ(chip_kind_name(ChipKind::SE6), "SE6");
  EXPECT_EQ(chip_kind_name(ChipKind::SE32), "SE32");
  // 26 belongs to no named kind. It gives an empty name and the lowest possible priority, not a
  // failure.
  EXPECT_EQ(chip_kind_name(static_cast<ChipKind>(26)), "");
  EXPECT_EQ(chip_sort_priority(static_cast<ChipKind>(26)), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(chip_sort_priority(ChipKind::SE32), 99);
  EXPECT_TRUE(is_drum_kind(ChipKind::LeftBass));
  EXPECT_TRUE(is_drum_kind(ChipKind::RightCymbal_Mute));
  EXPECT_FALSE(is_drum_kind(ChipKind::BPM));
}

}  // namespace
