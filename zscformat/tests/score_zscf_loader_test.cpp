// The ZSCF loader: header lines, bar memos, body commands, chip items and their attribute letters, the
// generated beat and bar lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "score/loaders.hpp"
#include "utils.hpp"
#include "support/log_lines.hpp"

namespace {

using namespace zscformat::score;
using zscformat::test::LogLines;
using Errors = std::vector<std::string>;

// The chips the chart placed: without the generated beat and bar lines.
std::vector<Chip> placed(const ZscfScore& s) {
  std::vector<Chip> out;
  for (const auto& c : s.chips) {
    // BarStart is skipped too, because tests may call add_bar_starts_and_time() before they
    // filter. The order of the score is kept, so callers can index the result.
    if (c.kind != ChipKind::BeatLine && c.kind != ChipKind::BarLine && c.kind != ChipKind::BarStart) out.push_back(c);
  }
  return out;
}

// One chart text, a check on the loaded score, and the exact error lines in order. An empty list
// demands that nothing was logged as an error; an empty check means that only the log matters.
struct Case {
  const char* text;
  std::function<void(const ZscfScore&)> check;
  Errors errors;
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Created before the load, so that it catches the lines logged while loading, and anew for
    // each case, so that errors do not pile up from one case to the next.
    LogLines log;
    auto score = score_zscf_loader::load_from_text(c.text);
    // An ASSERT that fails inside a check returns from that check only, so the errors are still
    // compared afterwards.
    if (c.check) c.check(score);
    EXPECT_EQ(log.errors(), c.errors);
  }
}

TEST(ZscfLoader, HeaderLines) {
  // These helpers build the check for a row. They capture the wanted value by copy, because the
  // check runs long after the helper has returned.
  auto title = [](std::string want) { return [want](const ZscfScore& s) { EXPECT_EQ(s.title, want); }; };
  auto level = [](double want) { return [want](const ZscfScore& s) { EXPECT_EQ(s.level, want); }; };
  auto speed = [](double want) { return [want](const ZscfScore& s) { EXPECT_EQ(s.viewer_play_speed, want); }; };
  // Names match by their beginning and in any case: "levels" sets the level and "bgvolume" the
  // BGV. Only the first "=" splits the line, "#" starts a remark, and blanks around the value go,
  // the ideographic space included. A number out of range is clamped (12.5 to 9.99, 0.05 to 0.1),
  // while text that is no number keeps the creation value. "Title" alone logs twice, since the
  // refused header line is then read as a body line.
  run({
      {"Title = My Song ", title("My Song"), {}},
      {"TITLE=My Song # old", title("My Song"), {}},
      {"\tTitle\t=\tA=B", title("A=B"), {}},
      {"Title=曲\u3000", title("曲"), {}},
      {"Title",
       title("(no title)"),
       {"Title の書式が不正です。スキップします。[1行目]",
        "コマンドとパラメータの記述書式が不正です。このコマンドをスキップします。[1行目]"}},
      {"Artist=someone\nDescription=first\\nsecond\nPreview.Sound=p.ogg\nPreview.Image=p.png\nPreview.Movie=p.mp4",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.artist, "someone");
         // The chart holds a backslash and an n as two characters; the loader turns them into CR
         // LF.
         EXPECT_EQ(s.description, "first\r\nsecond");
         EXPECT_EQ(s.preview_sound, "p.ogg");
         EXPECT_EQ(s.preview_image, "p.png");
         EXPECT_EQ(s.preview_movie, "p.mp4");
       },
       {}},
      {"bgvolume=3",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.bgv, "3");
         // The file also goes into the movie list under id 1, the id that BGV chips carry.
         EXPECT_EQ(s.avi_list.at(1), "3");
       },
       {}},
      {"Bgm=a.ogg\nBgm=b.ogg",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.bgm, "b.ogg");
         // Both Bgm lines write to id 1, so the second replaces the first and the list does not
         // grow.
         ASSERT_EQ(s.wav_list.size(), 1u);
         const auto& w = s.wav_list.at(1);
         EXPECT_EQ(w.file_name, "b.ogg");
         EXPECT_EQ(w.pan, 0.0);
         EXPECT_FALSE(w.multi);
         EXPECT_TRUE(w.bgm);
       },
       {}},
      {"Level=7.5", level(7.5), {}},
      {"levels=7", level(7.0), {}},
      {"Level=12.5", level(9.99), {}},
      {"Level=-1", level(0.0), {}},
      {"Level=1e0", level(1.0), {}},
      {"Level=abc", level(5.0), {"Level の右辺が不正です。スキップします。[1行目]"}},
      {"Level=nan", level(5.0), {"Level の右辺が不正です。スキップします。[1行目]"}},
      {"Level=-Infinity", level(5.0), {"Level の右辺が不正です。スキップします。[1行目]"}},
      {"ViewerPlaySpeed=0.05", speed(0.1), {}},
      {"ViewerPlaySpeed=-3", speed(0.1), {}},
      {"ViewerPlaySpeed=NaN", speed(0.1), {}},
      {"ViewerPlaySpeed=2.5", speed(2.5), {}},
      {"ViewerPlaySpeed=fast", speed(1.0), {"ViewerPlaySpeed の右辺が不正です。スキップします。[1行目]"}},
  });
}

TEST(ZscfLoader, PartMemoLines) {
  // Compares the whole map, so a memo stored under a wrong bar fails as well as a missing one.
  auto memos = [](std::map<std::int32_t, std::string> want) {
    return [want](const ZscfScore& s) { EXPECT_EQ(s.part_memos, want); };
  };
  run({
      {"PartMemo=3,Chorus", memos({{3, "Chorus"}}), {}},
      {"partmemo=+3,a,b\\nc\nPartMemo=3,again", memos({{3, "again"}}), {}},
      {"PartMemo=3,intro # not the memo", memos({{3, "intro"}}), {}},
      {"PartMemo=3", memos({}), {"PartMemo の書式が不正です。スキップします。[1]行目]"}},
      {"PartMemo,3=x", memos({}), {"PartMemo の書式が不正です。スキップします。[1]行目]"}},
      {"PartMemo=x,y", memos({}), {"PartMemo の小節番号が不正です。スキップします。[1]行目]"}},
      {"PartMemo=-1,y", memos({}), {"PartMemo の小節番号が不正です。スキップします。[1]行目]"}},
      {"PartMemo= 3,y", memos({}), {"PartMemo の小節番号が不正です。スキップします。[1]行目]"}},
      {"\n\nPartMemo",
       memos({}),
       {"PartMemo の書式が不正です。スキップします。[3]行目]",
        "コマンドとパラメータの記述書式が不正です。このコマンドをスキップします。[3行目]"}},
  });
}

TEST(ZscfLoader, BodyLineExample) {
  // The same line in three spellings that must load alike: semicolons, colons, and mixed case with
  // blanks, a plus sign and a trailing separator.
  for (const char* line : {"Part=2s0.75;Lane=snare;Resolution=16;Chips=0,4o,8g,12v3",
                           "Part=2s0.75:Lane=snare:Resolution=16:Chips=0,4o,8g,12v3",
                           " part = 2S0.75 ; LANE = SNARE ; resolution=+16 ; chips = 0, 4O ,8g,12V3 ;"}) {
    SCOPED_TRACE(line);
    LogLines log;
    auto s = score_zscf_loader::load_from_text(line);
    auto chips = placed(s);
    // Stops here if chips are missing, since the loop below indexes four of them.
    ASSERT_EQ(chips.size(), 4u);
    const ChipKind kinds[] = {ChipKind::Snare, ChipKind::Snare_OpenRim, ChipKind::Snare_Ghost, ChipKind::Snare};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(chips[i].kind, kinds[i]);
      EXPECT_EQ(chips[i].bar, 2);
      // The chart writes 0, 4, 8 and 12, which is 4 * i.
      EXPECT_EQ(chips[i].position, 4 * i);
      EXPECT_EQ(chips[i].resolution, 16u);
      EXPECT_TRUE(chips[i].visible);
      // Only the last item has a "v3"; the others keep the default volume 7.
      EXPECT_EQ(chips[i].volume, i == 3 ? 3 : 7);
      EXPECT_EQ(chips[i].wav_id, 0);
    }
    // The "s0.75" after the bar number sets the length ratio of bar 2.
    EXPECT_EQ(s.bar_length_ratio(2), 0.75);
    EXPECT_TRUE(log.errors().empty());
  }
}

TEST(ZscfLoader, LanesAndLetters) {
  struct Row {
    const char* lane;
    const char* item;
    ChipKind kind;
    // False for the rows that steer playback (tempo, movie, music, fill-in marks) and true for the
    // drum lanes.
    bool visible;
  };
  // Letters apply from left to right and the last one wins: "0oc" ends closed, "0CO" open, and
  // "0es" is a fill-in start again. The same letter depends on the lane: "c" is the cup on ride, a
  // closed hi-hat on foot and a closed rim on snare. Left crash and ride share one mute kind.
  const Row rows[] = {
      {"leftcrash", "0", ChipKind::LeftCrash, true},
      {"leftcrash", "0m", ChipKind::LeftCymbal_Mute, true},
      {"ride", "0", ChipKind::Ride, true},
      {"ride", "0c", ChipKind::Ride_Cup, true},
      {"ride", "0m", ChipKind::LeftCymbal_Mute, true},
      {"china", "0v3", ChipKind::China, true},
      {"splash", "0", ChipKind::Splash, true},
      {"hihat", "0", ChipKind::HiHat_Close, true},
      {"hihat", "0o", ChipKind::HiHat_Open, true},
      {"hihat", "0h", ChipKind::HiHat_HalfOpen, true},
      {"hihat", "0f", ChipKind::HiHat_Foot, true},
      {"hihat", "0oc", ChipKind::HiHat_Close, true},
      {"hihat", "0CO", ChipKind::HiHat_Open, true},
      {"foot", "0", ChipKind::HiHat_Foot, true},
      {"foot", "0c", ChipKind::HiHat_Close, true},
      {"snare", "0c", ChipKind::Snare_ClosedRim, true},
      {"bass", "0", ChipKind::Bass, true},
      {"tom1", "0r", ChipKind::Tom1_Rim, true},
      {"tom2", "0r", ChipKind::Tom2_Rim, true},
      {"tom3", "0R", ChipKind::Tom3_Rim, true},
      {"rightcrash", "0m", ChipKind::RightCymbal_Mute, true},
      {"bpm", "0b150", ChipKind::BPM, false},
      {"bgv", "0", ChipKind::BGV, false},
      {"bgm", "0", ChipKind::BGM, false},
      {"fillin", "0", ChipKind::FillInStart, false},
      {"fillin", "0e", ChipKind::FillInEnd, false},
      {"fillin", "0es", ChipKind::FillInStart, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.lane) + " " + row.item);
    LogLines log;
    // No Part or Resolution is given, so the chip lands in bar 0 at the default resolution.
    auto s = score_zscf_loader::load_from_text(std::string("Lane=") + row.lane + ";Chips=" + row.item);
    auto chips = placed(s);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].kind, row.kind);
    EXPECT_EQ(chips[0].visible, row.visible);
    bool movie_or_music = row.kind == ChipKind::BGM || row.kind == ChipKind::BGV;
    // Music and movie chips point at entry 1, where the Bgm and Bgv header lines store their file.
    // The other kinds keep 0.
    EXPECT_EQ(chips[0].wav_id, movie_or_music ? 1 : 0);
    EXPECT_TRUE(log.errors().empty());
  }
}

TEST(ZscfLoader, ChipItemFaults) {
  // Checks which items survived, by position, for the cases where whole items are dropped.
  auto positions = [](std::vector<std::uint32_t> want) {
    return [want](const ZscfScore& s) {
      std::vector<std::uint32_t> got;
      for (const auto& c : placed(s)) got.push_back(c.position);
      EXPECT_EQ(got, want);
    };
  };
  // Checks the single chip that must remain when only an attribute is refused. The values are
  // captured by copy, as the check runs later.
  auto one = [](ChipKind kind, std::int32_t volume, double bpm) {
    return [=](const ZscfScore& s) {
      auto chips = placed(s);
      ASSERT_EQ(chips.size(), 1u);
      EXPECT_EQ(chips[0].kind, kind);
      EXPECT_EQ(chips[0].volume, volume);
      EXPECT_EQ(chips[0].bpm, bpm);
    };
  };
  // Empty items are passed over without an error but still counted, so in "1,,2,x" the x is the
  // fourth chip. Position 16 is refused at resolution 16, where 0 to 15 are valid. A refused
  // volume or tempo leaves the chip with 7 or 120 and reading goes on, so "0v0v2" ends at volume
  // 2. On a lane without "b", the digits after it are read as further letters, so "0b1" gives two
  // errors. Before any Lane the kind is Unknown, and volume still applies.
  run({
      {"Lane=snare;Resolution=16;Chips=1,,2,x,16,1.5,",
       positions({1, 2}),
       {"チップの位置指定の記述がありません。このチップをスキップします。[1行目; 4個目のチップ]",
        "チップの位置が解像度(Resolution)以上の値になっています。このチップをスキップします。[1行目; 5個目のチップ]",
        "チップの位置指定の記述が不正です。このチップをスキップします。[1行目; 6個目のチップ]"}},
      {"Lane=china;Chips=0o",
       one(ChipKind::China, 7, 120.0),
       {"未対応の属性「o」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=snare;Chips=0X",
       one(ChipKind::Snare, 7, 120.0),
       {"未対応の属性「x」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=snare;Chips=0 4",
       one(ChipKind::Snare, 7, 120.0),
       {"未対応の属性「 」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]",
        "未対応の属性「4」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=snare;Chips=0あ",
       one(ChipKind::Snare, 7, 120.0),
       {"未対応の属性「あ」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=snare;Chips=0v9",
       one(ChipKind::Snare, 7, 120.0),
       {"チップの音量が適正範囲（1～8）を超えています。このチップをスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=snare;Chips=0v0v2",
       one(ChipKind::Snare, 2, 120.0),
       {"チップの音量が適正範囲（1～8）を超えています。このチップをスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=snare;Chips=0v",
       one(ChipKind::Snare, 7, 120.0),
       {"チップの音量指定の記述がありません。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=snare;Chips=0v1.5",
       one(ChipKind::Snare, 7, 120.0),
       {"チップの音量指定の記述が不正です。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=bpm;Chips=0b0",
       one(ChipKind::BPM, 7, 120.0),
       {"BPM数値の記述が不正です。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=bpm;Chips=0b",
       one(ChipKind::BPM, 7, 120.0),
       {"BPM数値の記述がありません。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=bpm;Chips=0b1.2.3",
       one(ChipKind::BPM, 7, 120.0),
       {"BPM数値の記述が不正です。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=bpm;Chips=0b1000",
       one(ChipKind::BPM, 7, 120.0),
       {"BPM数値の記述が不正です。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Lane=bpm;Chips=0b999.5v2", one(ChipKind::BPM, 2, 999.5), {}},
      {"Lane=snare;Chips=0b1",
       one(ChipKind::Snare, 7, 120.0),
       {"未対応の属性「b」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]",
        "未対応の属性「1」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]"}},
      {"Chips=0v2", one(ChipKind::Unknown, 2, 120.0), {}},
      {"Chips=0o",
       one(ChipKind::Unknown, 7, 120.0),
       {"未対応の属性「o」が指定されています。この属性をスキップします。[1行目; 1個目のチップ]"}},
  });
}

TEST(ZscfLoader, CommandFaults) {
  // Both values are read from the one chip, as a chip takes the bar and resolution in force when
  // it is placed.
  auto bar_and_resolution = [](std::int32_t bar, std::uint32_t resolution) {
    return [=](const ZscfScore& s) {
      auto chips = placed(s);
      ASSERT_EQ(chips.size(), 1u);
      EXPECT_EQ(chips[0].bar, bar);
      EXPECT_EQ(chips[0].resolution, resolution);
    };
  };
  // The whole map is compared, so an empty one means that the refused ratio left no entry behind.
  auto ratios = [](std::map<std::int32_t, double> want) {
    return [want](const ZscfScore& s) { EXPECT_EQ(s.bar_length_ratios, want); };
  };
  // A refused command leaves the earlier value in force: "Part=3;Part=x" stays in bar 3, and a bad
  // Resolution stays at 384. Bars end at 3599, the same as the largest three-character bar number
  // Z99, and ratios at 100. The last "s" counts, so "s0.5 S2" gives 2.0. A command without "="
  // ends its line, so the Chips after it places nothing. Level inside a body line does not set the
  // level, and "#" cuts off the chips behind it.
  run({
      {"Resolution=x;Chips=0",
       bar_and_resolution(0, 384),
       {"Resolution（小節解像度指定）コマンドの解像度が不正です。このコマンドをスキップします。[1行目]"}},
      {"Resolution=0;Chips=0",
       bar_and_resolution(0, 384),
       {"Resolution（小節解像度指定）コマンドの解像度は 1 "
        "以上でなければなりません。このコマンドをスキップします。[1行目]"}},
      {"Part=3;Part=x;Chips=0",
       bar_and_resolution(3, 384),
       {"Part（小節番号）コマンドに小節番号の記述がありません。このコマンドをスキップします。[1行目]"}},
      {"Part=1.5;Chips=0",
       bar_and_resolution(0, 384),
       {"Part（小節番号）コマンドの小節番号が不正です。このコマンドをスキップします。[1行目]"}},
      {"Part=99999999999s2;Chips=0",
       bar_and_resolution(0, 384),
       {"Part（小節番号）コマンドの小節番号が不正です。このコマンドをスキップします。[1行目]"}},
      {"Part=3599;Chips=0", bar_and_resolution(3599, 384), {}},
      {"Part=3600s2;Chips=0",
       bar_and_resolution(0, 384),
       {"Part（小節番号）コマンドの小節番号が不正です。このコマンドをスキップします。[1行目]"}},
      {"Part=1s",
       ratios({}),
       {"Part（小節番号）コマンドに小節長倍率の記述がありません。この属性をスキップします。[1行目]"}},
      {"Part=1s0",
       ratios({}),
       {"Part（小節番号）コマンドの小節長倍率が 0.0 または負数です。この属性をスキップします。[1行目]"}},
      {"Part=1s1.2.3",
       ratios({}),
       {"Part（小節番号）コマンドの小節長倍率が不正です。この属性をスキップします。[1行目]"}},
      {"Part=1s101", ratios({}), {"Part（小節番号）コマンドの小節長倍率が不正です。この属性をスキップします。[1行目]"}},
      {"Part=1s99999999999999999999",
       ratios({}),
       {"Part（小節番号）コマンドの小節長倍率が不正です。この属性をスキップします。[1行目]"}},
      {"Part=1s100", ratios({{1, 100.0}}), {}},
      {"Part=1 x s0.5 S2", ratios({{1, 2.0}}), {}},
      {"Lane=kick",
       nullptr,
       {"Lane（レーン指定）コマンドのパラメータ記述 'kick' が不正です。このコマンドをスキップします。[1行目]"}},
      {"Lane=SNARE;Lane=Kick;Chips=0",
       [](const ZscfScore& s) { EXPECT_EQ(placed(s).at(0).kind, ChipKind::Snare); },
       {"Lane（レーン指定）コマンドのパラメータ記述 'kick' が不正です。このコマンドをスキップします。[1行目]"}},
      {"Lane=snare;Chips;Chips=0",
       [](const ZscfScore& s) { EXPECT_TRUE(placed(s).empty()); },
       {"コマンドとパラメータの記述書式が不正です。このコマンドをスキップします。[1行目]"}},
      {"Part=1;Level=3;Tempo=9;;Chips=0", [](const ZscfScore& s) { EXPECT_EQ(s.level, 5.0); }, {}},
      {"Lane=snare;Chips=0#,1,2", [](const ZscfScore& s) { EXPECT_EQ(placed(s).size(), 1u); }, {}},
  });
}

TEST(ZscfLoader, ContextCarriesAcrossLines) {
  // Bar, lane and resolution stay in force until they are set again, across blank lines too. The
  // second chip names only its bar and must still be a Tom2 at resolution 8.
  auto s = score_zscf_loader::load_from_text("Part=4;Lane=tom2;Resolution=8\n\nChips=2\nPart=5\nChips=3\n");
  auto chips = placed(s);
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].bar, 4);
  EXPECT_EQ(chips[1].bar, 5);
  EXPECT_EQ(chips[1].kind, ChipKind::Tom2);
  EXPECT_EQ(chips[1].resolution, 8u);
}

TEST(ZscfLoader, GeneratedBeatAndBarLines) {
  auto empty = score_zscf_loader::load_from_text("Title=nothing\n");
  // Even a chart without any chip gets the bar line of bar 0, so unlike a bare ZscfScore it is not
  // empty here.
  ASSERT_EQ(empty.chips.size(), 1u);
  EXPECT_EQ(empty.chips[0].kind, ChipKind::BarLine);
  EXPECT_EQ(empty.chips[0].bar, 0);
  empty.add_bar_starts_and_time();
  // That bar line is a chip in bar 0, so one bar start is added, and it sorts ahead of the line.
  ASSERT_EQ(empty.chips.size(), 2u);
  EXPECT_EQ(empty.chips[0].kind, ChipKind::BarStart);
  EXPECT_EQ(empty.chips[0].bar, 0);

  // Bar 0 has three beats, bar 1 a single one, and bar 2 is full length because the ratio of bar 1
  // does not carry over.
  auto s = score_zscf_loader::load_from_text("Part=0s0.75;Lane=bass;Chips=0\nPart=1s0.25;Chips=0\nPart=2;Chips=0\n");
  // Beat lines are compared as bar, position and resolution, which also fixes how the fraction is
  // written and not just its value.
  std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t>> beats;
  std::vector<std::int32_t> bar_lines;
  for (const auto& c : s.chips) {
    if (c.kind == ChipKind::BeatLine) beats.emplace_back(c.bar, c.position, c.resolution);
    if (c.kind == ChipKind::BarLine) bar_lines.push_back(c.bar);
    if (c.kind == ChipKind::BeatLine || c.kind == ChipKind::BarLine) {
      EXPECT_TRUE(c.visible);
      EXPECT_EQ(c.volume, 7);
    }
  }
  using Beat = std::tuple<std::int32_t, std::uint32_t, std::uint32_t>;
  // The resolution is 100 * ratio with a beat every 25: 0.75 gives 75, with lines at 25 and 50.
  // Position 0 has no beat line, as the bar line stands there, and bar 1 with 0.25 has no room for
  // one.
  EXPECT_EQ(beats, (std::vector<Beat>{{0, 25, 75}, {0, 50, 75}, {2, 25, 100}, {2, 50, 100}, {2, 75, 100}}));
  // One line more than there are bars: the line of bar 3 closes bar 2.
  EXPECT_EQ(bar_lines, (std::vector<std::int32_t>{0, 1, 2, 3}));
}

TEST(ZscfLoader, BarLengthHoldsForOneBarOnlyAndTempoRescales) {
  auto s = score_zscf_loader::load_from_text(
      "Lane=bpm;Part=0;Chips=0b60\n"
      "Part=1s0.5;Lane=snare;Resolution=2;Chips=1\n"
      "Part=2;Chips=0\n");
  // Chip times are read below, so the bar starts are added and the chips timed first.
  s.add_bar_starts_and_time();
  std::vector<std::pair<std::int32_t, double>> snares;
  for (const auto& c : s.chips) {
    if (c.kind == ChipKind::Snare) snares.emplace_back(c.bar, c.time);
  }
  // At 60 BPM bar 0 lasts 4.0 s and the half bar 1 2.0 s; bar 2 has no ratio of its own.
  EXPECT_EQ(snares, (std::vector<std::pair<std::int32_t, double>>{{1, 5.0}, {2, 6.0}}));
  // Lane and Resolution carry over to the next line but the bar length does not, or bar 2 would
  // last 2.0 s.
  EXPECT_EQ(s.bar_length_ratio(2), 1.0);
  // The last chip is the closing bar line. Bar 2 starts at 6.0 and lasts 4.0 s at 60 BPM, so the
  // line falls at 10.0.
  EXPECT_EQ(s.chips.back().bar, 3);
  EXPECT_EQ(s.chips.back().time, 10.0);
}

TEST(ZscfLoader, LinesWithoutACommandAreCountedAndLoggedAFewThenOnce) {
  // Random words, a line without "=", a line of unknown commands: each is an invalid line. A line with one
  // known command is not, even beside a fault.
  std::string text = "Lane=snare;Chips;Chips=0\nTempo=9\n";
  for (int i = 0; i < 40; ++i) text += "noise " + std::to_string(i) + "\n";
  text += "Part=1;Lane=bass;Chips=0\n";
  LogLines log;
  const auto score = score_zscf_loader::load_from_text(text, "/charts/noise.zscf");
  // The 40 noise lines and "Tempo=9". The first line is not counted, because its Lane is a known
  // command.
  EXPECT_EQ(score.invalid_lines, 41u);
  // The bass on the last line must be read although 41 invalid lines came before it.
  EXPECT_TRUE(v007::has_playable_chip(score));
  EXPECT_EQ(
      log.errors(),
      (Errors{"コマンドとパラメータの記述書式が不正です。このコマンドをスキップします。[1行目]",
              "既知のコマンドがない行です。この行をスキップします。[2行目]",
              "コマンドとパラメータの記述書式が不正です。このコマンドをスキップします。[3行目]",
              "コマンドとパラメータの記述書式が不正です。このコマンドをスキップします。[4行目]",
              "無効な行が 41 行あります（2, 3, 4 行目ほか）。最初の 3 行のほかは記録しません。[/charts/noise.zscf]"}));
  // Only such lines, or nothing: no chip to play.
  EXPECT_FALSE(v007::has_playable_chip(score_zscf_loader::load_from_text("only words\n")));
  // A line with "=" is just as invalid as bare words when its command is unknown.
  EXPECT_EQ(score_zscf_loader::load_from_text("only words\nx=y\n").invalid_lines, 2u);
  // An empty text has no lines to count, so it is not taken for a chart of invalid ones.
  EXPECT_EQ(score_zscf_loader::load_from_text("").invalid_lines, 0u);
  // Nothing but such lines is no chart: its name and why, once, and nothing of its lines.
  log.clear();
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(81);
  std::string random(64u << 10, '\0');
  // Each call yields 32 bits, of which the cast keeps the lowest byte; all byte values can occur,
  // line ends and zeros included.
  for (auto& b : random) b = static_cast<char>(rng());
  // The loader is given decoded text, so the raw bytes go through the chart decoder first.
  const auto decoded = zscformat::decode_chart_text(random).text;
  const auto not_a_chart = score_zscf_loader::load_from_text(decoded, "/charts/noise.zscf");
  // The number of lines depends on where line ends happen to fall, so the count is taken from the
  // result. The exact list also proves that no single line was logged.
  EXPECT_EQ(log.errors(), (Errors{fmt::format("譜面の行がひとつもないため、譜面として読み込めません。無効な行: {} 行 "
                                              "[/charts/noise.zscf]",
                                              not_a_chart.invalid_lines)}));
  // A value quoted in a line is cut and its control codes written out.
  log.clear();
  // An escape character followed by 5 MiB of text, as the name of a lane. The loader puts a
  // refused lane name into its error, so without a cut the log entry would be just as long.
  score_zscf_loader::load_from_text("Lane=\x1b[2J" + std::string(5u << 20, 'x') + "\n");
  const auto errors = log.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_LT(errors[0].size(), 400u);
  // The escape must show up as written-out text, and the J as lower case, since lane names are
  // lowered before they are quoted.
  EXPECT_NE(errors[0].find("'\\u{1b}[2jxxx"), std::string::npos) << errors[0].substr(0, 300);
}

TEST(ZscfLoader, FileThatCannotBeRead) {
  LogLines log;
  // The result holds an error here instead of a score, so a file that cannot be read differs from
  // an empty chart.
  auto score = score_zscf_loader::load_from_file("/nonexistent/chart.zscf");
  ASSERT_FALSE(score);
  // The message names the step that failed and the reason the system gave.
  EXPECT_EQ(log.errors(), Errors{"read_whole_file: stat: No such file or directory"});
}

TEST(ZscfLoader, ChipsBeyondTheCapAreDroppedWithAWarningNamingTheFile) {
  // The resolution has to be above every position written below; at the default 384, the items
  // from 384 on would be refused as out of range and the cap would not be reached.
  std::string text = "Resolution=100000000\nPart=0;Lane=HiHat;Chips=";
  for (std::size_t i = 0; i < kMaxChips + 20; ++i) text += std::to_string(i) + ",";
  LogLines log;
  const auto score = score_zscf_loader::load_from_text(text + "\n", "/charts/huge.zscf");
  // Exactly the cap is kept, so generated lines do not take the place of chips from the chart.
  EXPECT_EQ(placed(score).size(), kMaxChips);
  const auto warnings = log.at(vxk::log::Level::warn);
  // One warning covers all that was dropped; an entry per chip would flood the log.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("残りの 23 個を読み込みませんでした。[/charts/huge.zscf]"), std::string::npos)
      << warnings[0];
}

}  // namespace
