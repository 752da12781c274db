// The ZVN loader: line grammar, header commands, channel lines, completion after the last line, dialects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// Feeds chart text to the ZVN loader and checks the score and the log lines it gives back. Most
// tests are tables of Case handed to run(), which loads each text under a fresh LogLines, passes
// the score to the row's check and compares the errors. The loader adds tempo, bar lines, beat
// lines and bar starts of its own, so line_chips() filters them out where a test is about the
// chart's lines, and the Completion tests look at them directly. The fixed path shows up in the
// default sound folder and in messages that name the file.
ZscfScore load(std::string_view text, ZvnDialect dialect = ZvnDialect::Zvn) {
  return score_zvn_loader::load_from_text(text, "/charts/song/test.zvn", dialect);
}

// The chips the chart's lines made: without the generated initial tempo, beat lines, bar lines and bar starts.
std::vector<Chip> line_chips(const ZscfScore& s) {
  std::vector<Chip> out;
  for (const auto& c : s.chips) {
    bool generated = c.kind == ChipKind::BarStart || (c.kind == ChipKind::BarLine && c.resolution == 1) ||
                     (c.kind == ChipKind::BeatLine && c.resolution != 384) ||
                     (c.kind == ChipKind::BPM && c.volume == 8 && c.resolution == 384 && c.bar == 0 &&
                      c.position == 0 && c.wav_id == 0);
    if (!generated) out.push_back(c);
  }
  return out;
}

std::vector<Chip> of_kind(const ZscfScore& s, ChipKind kind) {
  std::vector<Chip> out;
  std::copy_if(s.chips.begin(), s.chips.end(), std::back_inserter(out), [&](const Chip& c) { return c.kind == kind; });
  return out;
}

// Takes the first tempo chip at the very start, whether generated or written in the chart. The
// -1.0 for a missing one equals no expected tempo, so its absence fails the comparison.
double initial_tempo(const ZscfScore& s) {
  for (const auto& c : s.chips) {
    if (c.kind == ChipKind::BPM && c.bar == 0 && c.position == 0) return c.bpm;
  }
  return -1.0;
}

struct Case {
  const char* text;
  // May be nullptr when a row is about its errors alone.
  std::function<void(const ZscfScore&)> check;
  // The complete list in order of logging; an empty one demands that the load logs no error.
  // Warnings are not compared.
  Errors errors;
};

void run(const std::vector<Case>& cases, ZvnDialect dialect = ZvnDialect::Zvn) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // One capture per row, opened before the load, so that messages of one row can't count for the
    // next.
    LogLines log;
    auto score = load(c.text, dialect);
    // A failed ASSERT inside the check leaves just that lambda, so the errors are still compared
    // afterwards.
    if (c.check) c.check(score);
    EXPECT_EQ(log.errors(), c.errors);
  }
}

// A command needs a separator and a parameter part: "#TITLE" alone is refused, while "#TITLE:"
// sets an empty title. Blanks, the full-width space included, or a colon separate the two, and a
// semicolon cuts off the rest of the line.
TEST(ZvnLoader, LineGrammar) {
  // A command that is no header is tried as a channel line, which needs five characters, three for
  // the bar and two for the channel: #ABC and #RANK are too short and reported, #GENRE and
  // #SUBTITLE are long enough and dropped without an error. Notes such as "# note" pass without an
  // error at the head of a file, but are reported once a title has come before them.
  run({
      {"# note\n#\tsome note\n", [](const ZscfScore& s) { EXPECT_EQ(s.title, "(no title)"); }, {}},
      {"#TITLE a\n#TITLE b\n# note\n# some note\n",
       nullptr,
       {"行が正規表現に適合しません。[# note]", "文字の長さが不足しています。[4行]"}},
      {"#TITLE: My Song ; old title", [](const ZscfScore& s) { EXPECT_EQ(s.title, "My Song"); }, {}},
      {"#TITLE\n#TITLE t", nullptr, {"行が正規表現に適合しません。[#TITLE]"}},
      {"#TITLE:", [](const ZscfScore& s) { EXPECT_EQ(s.title, ""); }, {}},
      {"#title x\r\n", [](const ZscfScore& s) { EXPECT_EQ(s.title, "x"); }, {}},
      {"  #TITLE \t x y  ", [](const ZscfScore& s) { EXPECT_EQ(s.title, "x y"); }, {}},
      {"#TITLE\u3000曲名", [](const ZscfScore& s) { EXPECT_EQ(s.title, "曲名"); }, {}},
      {"#TITLE01 suffixed", [](const ZscfScore& s) { EXPECT_EQ(s.title, "suffixed"); }, {}},
      {"title x\n\n;only a comment\n#TITLE t", nullptr, {"無効な行です。[title x]"}},
      {"#GENRE Rock\n#SUBTITLE x\n#ENDIF\n#TITLE t", nullptr, {"行が正規表現に適合しません。[#ENDIF]"}},
      {"#ABC x\n#RANK 2\n#TITLE t",
       nullptr,
       {"文字の長さが不足しています。[1行]", "文字の長さが不足しています。[2行]"}},
      {"#TITLEあ x", [](const ZscfScore& s) { EXPECT_EQ(s.title, "(no title)"); }, {}},
      {"\n\n# :\n#TITLE t", nullptr, {"文字の長さが不足しています。[3行]"}},
      // Nothing in it reads as a chart's line: told as no chart, with the file's name and nothing of its lines.
      {"\n\n# :",
       nullptr,
       {"譜面の行がひとつもないため、譜面として読み込めません。無効な行: 1 行 [/charts/song/test.zvn]"}},
  });
}

TEST(ZvnLoader, InvalidLinesAreLoggedAFewThenCountedOnce) {
  // A file of random bytes, a line of them after another: three logged as the lines they are (a long one cut),
  // the rest told once with their count and the first line numbers.
  std::string text = std::string(300, 'x') + "\n";
  for (int i = 0; i < 40; ++i) text += "noise " + std::to_string(i) + "\n";
  // #AB, with no parameter, is the 42nd invalid line. The hi-hat after it keeps the text a chart;
  // without one readable line the load would give the single "no chart" message instead.
  text += "#AB\n#00111: 01\n";
  LogLines log;
  const auto score = load(text, ZvnDialect::Bms);
  EXPECT_EQ(score.invalid_lines, 42u);
  EXPECT_TRUE(v007::has_playable_chip(score));
  const auto errors = log.errors();
  // Three lines told one by one and one summary. The summary's 42 includes the three already
  // shown.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "無効な行です。[" + std::string(120, 'x') + "…]");
  EXPECT_EQ(errors[1], "無効な行です。[noise 0]");
  EXPECT_EQ(errors[2], "無効な行です。[noise 1]");
  // Only the start is compared, which holds the count and the first line numbers.
  EXPECT_THAT(errors[3], ::testing::StartsWith("無効な行が 42 行あります（1, 2, 3 行目ほか）。"));
  // Nothing but invalid lines and the lines every chart is given: no chip to play.
  EXPECT_FALSE(v007::has_playable_chip(load("only words\n", ZvnDialect::Bms)));
  EXPECT_FALSE(v007::has_playable_chip(load("", ZvnDialect::Bms)));
}

// What a chart puts into the log is bounded and free of control codes; a file of random bytes is told by its
// name and why, and nothing of its bytes reaches the log.
TEST(ZvnLoader, TheLogGetsNoChartBytesButBoundedEscapedTexts) {
  // A fixed seed gives the same bytes on each run, as the standard fixes the sequence of mt19937,
  // so a failure can be repeated.
  std::mt19937 rng(81);
  std::string noise(64u << 10, '\0');
  for (auto& b : noise) b = static_cast<char>(rng());
  {
    // The block closes this capture before run() below opens its own.
    LogLines log;
    // The noise takes the way of a real file, first the decoder and then the loader, so invalid
    // encodings are part of the test.
    const auto decoded = zscformat::decode_chart_text(noise);
    const auto score = load(decoded.text, ZvnDialect::Bms);
    EXPECT_FALSE(v007::has_playable_chip(score));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    // The number of lines depends on where the noise has line breaks, so the expected text takes
    // it from the score.
    EXPECT_EQ(errors[0], fmt::format("譜面の行がひとつもないため、譜面として読み込めません。無効な行: {} 行 "
                                     "[/charts/song/test.zvn]",
                                     score.invalid_lines));
  }
  // A chart with some bad lines names them, each cut and with its control codes written out.
  run({
      {"#TITLE ok\n\x1b[31mred\x07\n", nullptr, {"無効な行です。[\\u{1b}[31mred\\u{7}]"}},
      {"#TITLE ok\n\u009b2J\n", nullptr, {"無効な行です。[\\u{9b}2J]"}},
      {"#TITLE ok\n\xff\xfe\n", nullptr, {"無効な行です。[\\xFF\\xFE]"}},
  });
  LogLines log;
  // The x at the end of 5 MiB of digits makes the number unreadable, which forces the loader to
  // quote it in an error.
  load("#TITLE ok\n#BPM " + std::string(5u << 20, '9') + "x\n");
  const auto errors = log.errors();
  ASSERT_FALSE(errors.empty());
  // size() counts bytes, and a Japanese character takes three in UTF-8, so the limit leaves room
  // for the message around the 120 quoted characters.
  for (const auto& e : errors) EXPECT_LT(e.size(), 400u) << e.substr(0, 200);
  EXPECT_NE(errors[0].find(std::string(120, '9') + "…]"), std::string::npos) << errors[0].substr(0, 300);
}

TEST(ZvnLoader, TextHeaderCommands) {
  // The adjacent literals form one chart. The backslash in #PATH_WAV is kept as written, #WALL
  // sets the same field as #BACKGROUND, and a chart without #PATH_WAV gets the folder of its own
  // path.
  run({{"#ARTIST a\n#COMMENT c d\n#PATH_WAV snd\\x\n#PREVIEW p.ogg\n#PREIMAGE i.png\n#PREMOVIE m.mp4\n"
        "#BACKGROUND b.png\n#PANEL 1",
        [](const ZscfScore& s) {
          EXPECT_EQ(s.artist, "a");
          EXPECT_EQ(s.description, "c d");
          EXPECT_EQ(s.path_wav, "snd\\x");
          EXPECT_EQ(s.preview_sound, "p.ogg");
          EXPECT_EQ(s.preview_image, "i.png");
          EXPECT_EQ(s.preview_movie, "m.mp4");
          EXPECT_EQ(s.background_image, "b.png");
        },
        {}},
       {"#WALL w.png", [](const ZscfScore& s) { EXPECT_EQ(s.background_image, "w.png"); }, {}},
       {"", [](const ZscfScore& s) { EXPECT_EQ(s.path_wav, "/charts/song"); }, {}}});
}

TEST(ZvnLoader, ResourceCommands) {
  auto wav = [](std::int32_t id, std::string file) {
    // Captures by copy, since run() calls the check long after wav() has returned. The same holds
    // for the other check builders below.
    return [id, file](const ZscfScore& s) {
      // Leaves the check before at() would throw on a missing number.
      ASSERT_TRUE(s.wav_list.contains(id)) << id;
      const auto& w = s.wav_list.at(id);
      EXPECT_EQ(w.file_name, file);
      // These are the values of a sound that no channel line and no #PAN has touched;
      // ChannelRulesForSoundsAndMovies shows what changes the first two.
      EXPECT_TRUE(w.multi);
      EXPECT_FALSE(w.bgm);
      EXPECT_EQ(w.pan, 0.0);
    };
  };
  // The number is the last two characters of the command in base 36: ZZ is 35*36+35 = 1295, and a
  // bare #WAV reads its own "AV" as 10*36+31 = 391. 00 is refused, and a repeated number keeps the
  // later file. #BGMWAV works before its #WAV has been read. In #PARTMEMO the first of the three
  // bar characters may be a letter worth hundreds, so A05 is 10*100+5 = 1005, and the memo starts
  // after the first comma, keeping later ones.
  run({
      {"#WAV01 a.wav", wav(1, "a.wav"), {}},
      {"#wav01 a.wav", wav(1, "a.wav"), {}},
      {"#WAVZZ z.wav", wav(1295, "z.wav"), {}},
      {"#WAV kick.wav", wav(391, "kick.wav"), {}},
      {"#WAV+1 a.wav", wav(1, "a.wav"), {}},
      {"#WAV01 a.wav\n#WAV01 b.wav", wav(1, "b.wav"), {}},
      {"#WAV00 a.wav",
       [](const ZscfScore& s) { EXPECT_TRUE(s.wav_list.empty()); },
       {"#WAV のWAV番号に 01～ZZ 以外の値が指定されています。[1行]"}},
      {"#AVI01 a.mp4\n#VIDEO02 b.mp4",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.avi_list.at(1), "a.mp4");
         EXPECT_EQ(s.avi_list.at(2), "b.mp4");
       },
       {}},
      {"#AVI00 a.mp4", nullptr, {"#AVI のAVI番号に 01～ZZ 以外の値が指定されています。[1行]"}},
      {"#BGMWAV 05\n#WAV05 a.ogg\n#WAV06 b.ogg",
       [](const ZscfScore& s) {
         EXPECT_TRUE(s.wav_list.at(5).bgm);
         EXPECT_FALSE(s.wav_list.at(6).bgm);
       },
       {}},
      {"#BGMWAV 5\n#BGMWAV 00\n#BGMWAV あ",
       nullptr,
       {"#BGMWAV の値の取得に失敗しました。[1行]", "#BGMWAV のWAV番号に 01～ZZ 以外の値が指定されています。[2行]",
        "#BGMWAV の値の取得に失敗しました。[3行]"}},
      {"#PARTMEMO 012,Intro\n#PARTMEMO A05,x,y",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.part_memos.at(12), "Intro");
         EXPECT_EQ(s.part_memos.at(1005), "x,y");
       },
       {}},
      {"#PARTMEMO 12,x\n#PARTMEMO 012\n#PARTMEMO 0X2,x\n#PARTMEMO あ,x",
       [](const ZscfScore& s) { EXPECT_TRUE(s.part_memos.empty()); },
       {"#PARTMEMO の小節番号は3文字である必要があります。[1行]", "#PARTMEMO にカンマ(,)がありません。[2行]",
        "#PARTMEMO の小節番号の取得に失敗しました。[3行]", "#PARTMEMO の小節番号の取得に失敗しました。[4行]"}},
  });
}

TEST(ZvnLoader, NumericHeaderCommands) {
  // Compared with a tolerance of a few last digits, as the level comes out of a division; the
  // tempos and speeds below are compared exactly.
  auto level = [](double want) { return [want](const ZscfScore& s) { EXPECT_DOUBLE_EQ(s.level, want); }; };
  auto tempo = [](double want) { return [want](const ZscfScore& s) { EXPECT_EQ(initial_tempo(s), want); }; };
  auto speed = [](double want) { return [want](const ZscfScore& s) { EXPECT_EQ(s.viewer_play_speed, want); }; };
  const char* level_error = "#DLEVEL(PLAYLEVEL) の値の取得に失敗しました。[1行]";
  // A level of two digits is divided by 10 and one of three by 100, then held within 1.0 to 9.99:
  // 72 gives 7.2, 850 gives 8.5, 0 gives 1.0. A refused value leaves the default: level 5.0, tempo
  // 120, speed 1.0. #BPM takes a decimal comma, #DLEVEL does not. Text that is no number logs two
  // errors for #BPM, the failed parse and the refusal, whereas NaN parses and logs the refusal
  // alone. #BPM01 defines a numbered tempo and leaves the initial one at 120.
  run({
      {"#DLEVEL 72", level(7.2), {}},
      {"#PLAYLEVEL 850", level(8.5), {}},
      {"#DLEVEL 5", level(5.0), {}},
      {"#DLEVEL 0", level(1.0), {}},
      {"#DLEVEL 10", level(1.0), {}},
      {"#DLEVEL 999", level(9.99), {}},
      {"#DLEVEL 5000", level(9.99), {}},
      {"#DLEVEL abc", level(5.0), {level_error}},
      {"#DLEVEL 7,5", level(5.0), {level_error}},
      {"#DLEVEL nan", level(5.0), {level_error}},
      {"#DLEVEL -inf", level(5.0), {level_error}},
      {"#BPM 150", tempo(150.0), {}},
      {"#BPM00 150", tempo(150.0), {}},
      {"#BPM01 150", tempo(120.0), {}},
      {"#BPM 120,5", tempo(120.5), {}},
      {"#BPM 1e2", tempo(100.0), {}},
      {"#BPM 0", tempo(120.0), {"#BPM のBPM値が 0 です。[1行]"}},
      {"#BPM 1000", tempo(120.0), {"#BPM のBPM値が不正です。[1行]"}},
      {"#BPM -1", tempo(120.0), {"#BPM のBPM値が不正です。[1行]"}},
      {"#BPM NaN", tempo(120.0), {"#BPM のBPM値が不正です。[1行]"}},
      {"#BPM abc",
       tempo(120.0),
       {"実数の取得に失敗しました。invalid float literal[abc]", "#BPM のBPM値が不正です。[1行]"}},
      {"#BPM:",
       tempo(120.0),
       {"実数の取得に失敗しました。cannot parse float from empty string[]", "#BPM のBPM値が不正です。[1行]"}},
      {"#ZVNVPLAYSPEED 0.5", speed(0.5), {}},
      {"#ZVNVPLAYSPEED -1", speed(-1.0), {}},
      {"#ZVNVPLAYSPEED x", speed(1.0), {"#ZVNVPLAYSPEED の値の取得に失敗しました。[1行]"}},
  });
}

TEST(ZvnLoader, BaseBpmFeedsTempoChips) {
  auto first_tempo_chip_bpm = [](double want) {
    return [want](const ZscfScore& s) {
      auto chips = line_chips(s);
      // Guards the index below, and shows that #BASEBPM makes no chip itself.
      ASSERT_EQ(chips.size(), 1u);
      EXPECT_EQ(chips[0].bpm, want);
    };
  };
  const char* failed = "#BASEBPM の値の取得に失敗しました。[1行]";
  // Channel 03 holds the tempo as two hex digits, and the base is added as the line is read: 0F is
  // 15, plus 10 gives 25. So the order of lines counts: 78 is 120 and becomes 220 after "#BASEBPM
  // 100", but stays 120 before it. A refused base leaves 0.
  run({
      {"#BASEBPM 10\n#00103: 0F", first_tempo_chip_bpm(25.0), {}},
      {"#BASEBPM 10,5\n#00103: 0F", first_tempo_chip_bpm(25.5), {}},
      {"#BASEBPM 100\n#00203: 78", first_tempo_chip_bpm(220.0), {}},
      {"#00203: 78\n#BASEBPM 100", first_tempo_chip_bpm(120.0), {}},
      {"#BASEBPM -1\n#00103: 0F", first_tempo_chip_bpm(15.0), {"#BASEBPM の値に負数が指定されています。[1行]"}},
      {"#BASEBPM inf\n#00103: 0F", first_tempo_chip_bpm(15.0), {failed}},
      {"#BASEBPM nan\n#00103: 0F", first_tempo_chip_bpm(15.0), {failed}},
      {"#BASEBPM 5000\n#00103: 0F", first_tempo_chip_bpm(15.0), {failed}},
      {"#BASEBPM x\n#00103: 0F",
       first_tempo_chip_bpm(15.0),
       {"実数の取得に失敗しました。invalid float literal[x]", failed}},
  });
}

TEST(ZvnLoader, ChannelLinesPlaceObjects) {
  // Expects chips of one kind in one bar. The positions are compared as a whole list, so a missing
  // or surplus chip fails as well as a misplaced one.
  auto places = [](ChipKind kind, std::int32_t bar, std::vector<std::uint32_t> positions) {
    return [=](const ZscfScore& s) {
      auto chips = line_chips(s);
      std::vector<std::uint32_t> got;
      for (const auto& c : chips) {
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.bar, bar);
        EXPECT_EQ(c.resolution, 384u);
        got.push_back(c.position);
      }
      EXPECT_EQ(got, positions);
    };
  };
  // The channel gives no chip; whether that is an error is told by the row's list.
  auto nothing = [](const ZscfScore& s) { EXPECT_TRUE(line_chips(s).empty()); };
  // The bar's 384 steps are shared among the pairs of digits, and 00 is a rest: 01000100 has four
  // pairs 96 apart, so chips lie at 0 and 192. Underscores don't count and an odd last digit is
  // dropped. Reading stops at the first bad pair but keeps the chips before it, still spaced by
  // the full count: in 01zz!!01 the zz lies at 96 and the last 01 is lost. Bar Z99 is 35*100+99 =
  // 3599.
  run({
      {"#00111: 01000100", places(ChipKind::HiHat_Close, 1, {0, 192}), {}},
      {"#00111: 01_00_01_00", places(ChipKind::HiHat_Close, 1, {0, 192}), {}},
      {"#00111 01000100", places(ChipKind::HiHat_Close, 1, {0, 192}), {}},
      {"#00113: 010101", places(ChipKind::Bass, 1, {0, 128, 256}), {}},
      {"#00113: 0101010", places(ChipKind::Bass, 1, {0, 128, 256}), {}},
      {"#A0512: 01", places(ChipKind::Snare, 1005, {0}), {}},
      {"#Z9912: 01", places(ChipKind::Snare, 3599, {0}), {}},
      {"#00G12: 01", nothing, {}},
      {"#0011D: 01", nothing, {}},
      {"#001XY: 01", nothing, {"チャンネル番号「XY」が不正です。[1行]"}},
      {"#00103: 0G", nothing, {"オブジェクトの記述に不正があります。[1行目]"}},
      {"#00112: 0あ01", nothing, {"オブジェクトの記述に不正があります。[1行目]"}},
      {"#00112: 01 01", places(ChipKind::Snare, 1, {0}), {"オブジェクトの記述に不正があります。[1行目]"}},
      {"#00111: 01zz!!01",
       [](const ZscfScore& s) {
         auto chips = line_chips(s);
         ASSERT_EQ(chips.size(), 2u);
         EXPECT_EQ(chips[0].wav_id, 1);
         EXPECT_EQ(chips[1].wav_id, 1295);
         EXPECT_EQ(chips[1].position, 96u);
       },
       {"オブジェクトの記述に不正があります。[1行目]"}},
      {"#00153: 01020304",
       [](const ZscfScore& s) {
         std::vector<ChipKind> kinds;
         for (const auto& c : line_chips(s)) kinds.push_back(c.kind);
         // On channel 53 the objects 01 and 03 start a fill-in, 02 and 04 end one; the next row
         // shows 05 as a start.
         EXPECT_EQ(kinds, (std::vector<ChipKind>{ChipKind::FillInStart, ChipKind::FillInEnd, ChipKind::FillInStart,
                                                 ChipKind::FillInEnd}));
       },
       {}},
      {"#00153: 05", places(ChipKind::FillInStart, 1, {0}), {}},
      {"#00111: 01", [](const ZscfScore& s) { EXPECT_EQ(line_chips(s).at(0).wav_id, 1); }, {}},
  });
}

TEST(ZvnLoader, EveryChannelKind) {
  struct Row {
    const char* channel;
    ChipKind kind;
    bool visible;
  };
  // The rows take the ends of the channel ranges. For sound effects the channel reads as a decimal
  // number less 60, so 61 is SE1, 70 is SE10 and 92 is SE32. C2 still makes a chip, of kind
  // Unknown, unlike the silent channels further down.
  const Row rows[] = {
      {"01", ChipKind::BGM, false},        {"03", ChipKind::BPM, false},         {"08", ChipKind::BPM, false},
      {"11", ChipKind::HiHat_Close, true}, {"12", ChipKind::Snare, true},        {"13", ChipKind::Bass, true},
      {"14", ChipKind::Tom1, true},        {"15", ChipKind::Tom2, true},         {"16", ChipKind::RightCrash, true},
      {"17", ChipKind::Tom3, true},        {"18", ChipKind::HiHat_Open, true},   {"19", ChipKind::Ride, true},
      {"1A", ChipKind::LeftCrash, true},   {"1b", ChipKind::HiHat_Foot, true},   {"1C", ChipKind::LeftBass, true},
      {"20", ChipKind::GuitarAuto, false}, {"27", ChipKind::GuitarAuto, false},  {"50", ChipKind::BarLine, true},
      {"51", ChipKind::BeatLine, true},    {"53", ChipKind::FillInStart, false}, {"54", ChipKind::BGV, false},
      {"5A", ChipKind::BGV, false},        {"61", ChipKind::SE1, false},         {"65", ChipKind::SE5, false},
      {"66", ChipKind::SE6, false},        {"69", ChipKind::SE9, false},         {"70", ChipKind::SE10, false},
      {"79", ChipKind::SE19, false},       {"80", ChipKind::SE20, false},        {"89", ChipKind::SE29, false},
      {"90", ChipKind::SE30, false},       {"92", ChipKind::SE32, false},        {"A0", ChipKind::BassAuto, false},
      {"A7", ChipKind::BassAuto, false},   {"C2", ChipKind::Unknown, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.channel);
    // Bar 2 keeps the chip apart from the generated ones of bar 0.
    auto score = load(std::string("#BPM01 100\n#002") + row.channel + ": 01");
    std::vector<Chip> in_bar;
    for (const auto& c : score.chips) {
      if (c.bar == 2 && c.resolution == 384) in_bar.push_back(c);
    }
    ASSERT_EQ(in_bar.size(), 1u);
    EXPECT_EQ(in_bar[0].kind, row.kind);
    EXPECT_EQ(in_bar[0].visible, row.visible);
  }
  // Several of these lie right beside a range that does make chips: 28 after the guitar's 27, 6A
  // after SE9, 93 after SE32 and A8 after the bass's A7.
  for (const char* silent : {"00", "04", "1D", "28", "52", "6A", "7F", "93", "A8", "C1", "FF"}) {
    auto score = load(std::string("#002") + silent + ": 01");
    EXPECT_TRUE(line_chips(score).empty()) << silent;
  }
}

TEST(ZvnLoader, BarLengthChannel) {
  // Bar 5 lies beyond the last chip: the closing bar (1) would take the ratio of bar 0.
  auto ratio = [](double want) { return [want](const ZscfScore& s) { EXPECT_EQ(s.bar_length_ratio(5), want); }; };
  const char* failed = "ch02 のパラメータ（小節長倍率）の値の取得に失敗しました。[1行目]";
  // A ratio must be above 0 and at most 100, with a decimal point or comma. Zero and negative
  // values, -inf among them, have a message of their own; the rest share the general one, preceded
  // by a parse error when the text is no number. A refused ratio leaves the bar at 1.0.
  run({
      {"#00502: 0.75", ratio(0.75), {}},
      {"#00502: 0,75", ratio(0.75), {}},
      {"#00502: 100", ratio(100.0), {}},
      {"#00502: 0", ratio(1.0), {"ch02 のパラメータ（小数長倍率）に 0 または負数を指定することはできません。[1行目]"}},
      {"#00502: -2", ratio(1.0), {"ch02 のパラメータ（小数長倍率）に 0 または負数を指定することはできません。[1行目]"}},
      {"#00502: -inf",
       ratio(1.0),
       {"ch02 のパラメータ（小数長倍率）に 0 または負数を指定することはできません。[1行目]"}},
      {"#00502: x", ratio(1.0), {"実数の取得に失敗しました。invalid float literal[x]", failed}},
      {"#00502: inf", ratio(1.0), {failed}},
      {"#00502: nan", ratio(1.0), {failed}},
      {"#00502: 1e300", ratio(1.0), {failed}},
      {"#00502: 100.5", ratio(1.0), {failed}},
  });
}

TEST(ZvnLoader, ChannelRulesForSoundsAndMovies) {
  // The first object on channel 01 names the background music, so 0201 gives b.ogg; with no #WAV
  // for it the name stays empty. Use on an effect channel or the guitar channel clears multi,
  // whichever other channels play the sound, and the guitar channel marks it as bgm without making
  // it the score's music. Likewise the first movie object gives bgv, and a later one adds its chip
  // but doesn't replace the name.
  run({
      {"#WAV01 bgm.ogg\n#00101: 01",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.bgm, "bgm.ogg");
         EXPECT_TRUE(s.wav_list.at(1).multi);
         EXPECT_TRUE(s.wav_list.at(1).bgm);
       },
       {}},
      {"#WAV01 bgm.ogg\n#00101: 01\n#00161: 01",
       [](const ZscfScore& s) {
         EXPECT_FALSE(s.wav_list.at(1).multi);
         EXPECT_TRUE(s.wav_list.at(1).bgm);
       },
       {}},
      {"#WAV01 a.ogg\n#WAV02 b.ogg\n#00101: 0201", [](const ZscfScore& s) { EXPECT_EQ(s.bgm, "b.ogg"); }, {}},
      {"#WAV01 gtr.ogg\n#00120: 01\n#00112: 01",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.bgm, "");
         EXPECT_FALSE(s.wav_list.at(1).multi);
         EXPECT_TRUE(s.wav_list.at(1).bgm);
       },
       {}},
      {"#00101: 01", [](const ZscfScore& s) { EXPECT_EQ(s.bgm, ""); }, {}},
      {"#AVI01 a.mp4\n#AVI02 b.mp4\n#00154: 0001\n#0015A: 02",
       [](const ZscfScore& s) {
         EXPECT_EQ(s.bgv, "a.mp4");
         EXPECT_EQ(of_kind(s, ChipKind::BGV).size(), 2u);
       },
       {}},
  });
}

TEST(ZvnLoader, CompletionOfAnEmptyChart) {
  auto s = load("");
  // Kind, bar, position and resolution. The order matters as well: where positions coincide, the
  // bar start comes first, then the bar line, then the tempo.
  std::vector<std::tuple<ChipKind, std::int32_t, std::uint32_t, std::uint32_t>> got;
  for (const auto& c : s.chips) got.emplace_back(c.kind, c.bar, c.position, c.resolution);
  using K = ChipKind;
  // Even an empty chart has bar 0 and a closing bar 1 that consists of a bar start and a bar line.
  // The beat lines leave out position 0, where the bar line already lies.
  const std::vector<std::tuple<ChipKind, std::int32_t, std::uint32_t, std::uint32_t>> want = {
      {K::BarStart, 0, 0, 1},    {K::BarLine, 0, 0, 1},     {K::BPM, 0, 0, 384},    {K::BeatLine, 0, 25, 100},
      {K::BeatLine, 0, 50, 100}, {K::BeatLine, 0, 75, 100}, {K::BarStart, 1, 0, 1}, {K::BarLine, 1, 0, 1},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(s.bar_length_ratios, (std::map<std::int32_t, double>{{0, 1.0}, {1, 1.0}}));
  auto tempo = of_kind(s, ChipKind::BPM).at(0);
  EXPECT_EQ(tempo.bpm, 120.0);
  EXPECT_EQ(tempo.volume, 8);
  EXPECT_FALSE(tempo.visible);
  EXPECT_EQ(of_kind(s, ChipKind::BarLine).at(0).volume, 7);
  // Four beats at the default 120 BPM take 2.0 s, which is where the closing bar line falls.
  EXPECT_EQ(s.chips.back().time, 2.0);
}

TEST(ZvnLoader, CompletionInitialTempo) {
  auto tempos = [](std::vector<std::pair<std::uint32_t, double>> want) {
    return [want](const ZscfScore& s) {
      std::vector<std::pair<std::uint32_t, double>> got;
      for (const auto& c : of_kind(s, ChipKind::BPM)) got.emplace_back(c.position, c.bpm);
      EXPECT_EQ(got, want);
    };
  };
  // A tempo written at the very start takes the place of the generated one, even against #BPM 180,
  // and so does a reference through channel 08. In 008C the tempo sits at 192, so the start still
  // needs the generated 180. 8C is hex for 140.
  run({
      {"#00003: 8C\n#BPM 180", tempos({{0, 140.0}}), {}},
      {"#00003: 008C\n#BPM 180", tempos({{0, 180.0}, {192, 140.0}}), {}},
      {"#BPM01 90\n#00008: 01", tempos({{0, 90.0}}), {}},
  });
}

TEST(ZvnLoader, CompletionTempoReferences) {
  auto ref_chip = [](ChipKind kind, double bpm) {
    return [=](const ZscfScore& s) {
      auto chips = line_chips(s);
      ASSERT_EQ(chips.size(), 1u);
      EXPECT_EQ(chips[0].kind, kind);
      EXPECT_EQ(chips[0].bpm, bpm);
    };
  };
  // Text, kind, tempo and number of warnings. Unlike channel 03, a reference on channel 08 is
  // resolved after the last line, so #BPM01 and #BASEBPM may follow it: 140 + 10 = 150 in both
  // orders. An undefined number counts as 0 plus the base, which gives 10; with no base either,
  // the chip ends up as Unknown.
  for (auto c : std::vector<std::tuple<const char*, ChipKind, double, std::size_t>>{
           {"#BPM01 140\n#BASEBPM 10\n#00108: 01", ChipKind::BPM, 150.0, 0},
           {"#00108: 01\n#BPM01 140\n#BASEBPM 10", ChipKind::BPM, 150.0, 0},
           {"#BASEBPM 10\n#00108: 01", ChipKind::BPM, 10.0, 1},
           {"#00108: 01", ChipKind::Unknown, 0.0, 1},
       }) {
    SCOPED_TRACE(std::get<0>(c));
    LogLines log;
    // Calls the check directly instead of through run(), because the messages expected here are
    // warnings.
    ref_chip(std::get<1>(c), std::get<2>(c))(load(std::get<0>(c)));
    // Builds that many copies of the text, so a count of 0 expects no warning at all.
    EXPECT_EQ(log.at(vxk::log::Level::warn), Errors(std::get<3>(c), "定義されていない #BPM が参照されています。"));
  }
}

TEST(ZvnLoader, CompletionBarLengthsCarryForward) {
  // The ratio of bar 1 holds on for bars 2 and 3, which set none. The last chip is in bar 3, so
  // bar 4 closes the chart and takes the ratio before it, 0.5, over its own 2. Bar 10 lies beyond
  // the end and keeps its entry, but gets no bar line.
  auto s = load("#00102: 0.5\n#00312: 01\n#01002: 0.5\n#00402: 2");
  EXPECT_EQ(s.bar_length_ratios,
            (std::map<std::int32_t, double>{{0, 1.0}, {1, 0.5}, {2, 0.5}, {3, 0.5}, {4, 0.5}, {10, 0.5}}));
  std::vector<std::pair<std::int32_t, std::uint32_t>> beats;
  for (const auto& c : of_kind(s, ChipKind::BeatLine)) {
    // Bar 0 has full length, so its beat lines have resolution 100, not the 50 of the half bars
    // checked here.
    if (c.bar == 0) continue;
    beats.emplace_back(c.bar, c.position);
    EXPECT_EQ(c.resolution, 50u);
  }
  EXPECT_EQ(beats, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, 25}, {2, 25}, {3, 25}}));
  std::vector<std::int32_t> bar_lines;
  for (const auto& c : of_kind(s, ChipKind::BarLine)) bar_lines.push_back(c.bar);
  EXPECT_EQ(bar_lines, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  // Bar 0 lasts 2.0 s, the half bars 1 and 2 1.0 s each.
  EXPECT_EQ(line_chips(s).at(0).time, 4.0);

  struct Beats {
    const char* ratio;
    std::vector<std::uint32_t> positions;
    std::uint32_t resolution;
  };
  // A beat is 25 units and the bar 100 times its ratio, with beat lines strictly inside it. At
  // 0.25 the first beat would fall on the end of the bar, so there is none; 0.26 has 26 units and
  // just fits one at 25.
  for (const auto& b : {Beats{"0.25", {}, 0}, Beats{"0.26", {25}, 26}, Beats{"1.5", {25, 50, 75, 100, 125}, 150},
                        Beats{"0.5", {25}, 50}}) {
    auto chart = load(std::string("#00002: ") + b.ratio);
    std::vector<std::uint32_t> positions;
    for (const auto& c : of_kind(chart, ChipKind::BeatLine)) {
      positions.push_back(c.position);
      EXPECT_EQ(c.resolution, b.resolution);
    }
    EXPECT_EQ(positions, b.positions) << b.ratio;
  }
}

TEST(ZvnLoader, CompletionPanAndVolume) {
  struct Vol {
    int percent;
    int volume;
  };
  // The volume is percent * 8 / 100 rounded down, plus 1, and at most 8. The pairs sit on both
  // sides of each step: 12 gives 0.96 and so volume 1, 13 gives 1.04 and so volume 2.
  for (auto v :
       {Vol{0, 1}, Vol{12, 1}, Vol{13, 2}, Vol{24, 2}, Vol{25, 3}, Vol{37, 3}, Vol{38, 4}, Vol{49, 4}, Vol{50, 5},
        Vol{62, 5}, Vol{63, 6}, Vol{74, 6}, Vol{75, 7}, Vol{87, 7}, Vol{88, 8}, Vol{100, 8}, Vol{250, 8}}) {
    auto s = load("#VOLUME01 " + std::to_string(v.percent) + "\n#00112: 01");
    EXPECT_EQ(line_chips(s).at(0).volume, v.volume) << v.percent;
  }
  // A chip takes volume and pan from its object number, even when no #WAV defines it: #PAN02
  // reaches the chip but creates no entry in wav_list. The chip keeps the pan in percent, held at
  // -100 for -150, while the sound keeps it as a fraction, -30 becoming -0.3. Without #VOLUME the
  // volume is 8.
  run({
      {"#00112: 01", [](const ZscfScore& s) { EXPECT_EQ(line_chips(s).at(0).volume, 8); }, {}},
      {"#WAVVOL01 50\n#00103: 01\n#00112: 01",
       [](const ZscfScore& s) {
         auto chips = line_chips(s);
         EXPECT_EQ(chips.at(0).volume, 8);  // a tempo chip plays no WAV
         EXPECT_EQ(chips.at(1).volume, 5);
         for (const auto& c : of_kind(s, ChipKind::BarLine)) EXPECT_EQ(c.volume, 7);
       },
       {}},
      {"#PAN01 -30\n#WAV01 x.wav\n#00112: 01\n#PAN02 50\n#00216: 02",
       [](const ZscfScore& s) {
         auto chips = line_chips(s);
         EXPECT_EQ(chips.at(0).pan, -30);
         EXPECT_EQ(chips.at(1).pan, 50);
         EXPECT_DOUBLE_EQ(s.wav_list.at(1).pan, -0.3);
         EXPECT_FALSE(s.wav_list.contains(2));
       },
       {}},
      {"#WAVPAN01 -150\n#00112: 01", [](const ZscfScore& s) { EXPECT_EQ(line_chips(s).at(0).pan, -100); }, {}},
      {"#PAN01 x\n#PAN00 5\n#VOLUME01 -5\n#VOLUME00 5",
       nullptr,
       {"#PAN(WAVPAN) のPAN値の取得に失敗しました。[1行]",
        "#PAN(WAVPAN) のWAV番号に 01～ZZ 以外の値が指定されています。[2行]",
        "#VOLUME(WAVVOL) の値の取得に失敗しました。[3行]",
        "#VOLUME(WAVVOL) のWAV番号に 01～ZZ 以外の値が指定されています。[4行]"}},
  });
}

TEST(ZvnLoader, TimesFollowTempoAndBarLengths) {
  // The bar length comes after the tempo line of the same bar and still counts, as times are
  // worked out once the lines are read. F0 is hex for 240.
  auto s = load(
      "#BPM 60\n"
      "#00011: 0101\n"  // bar 0 at 60 BPM: 0.0 and 2.0 s
      "#00103: 00F0\n"  // 240 BPM from the middle of bar 1, at 4.0 + 1.0 s
      "#00102: 0.5\n"   // bars 1 and 2 are half bars
      "#00212: 01\n");  // the second half of bar 1 at 240 BPM takes 0.25 s
  auto chips = line_chips(s);
  std::vector<std::pair<ChipKind, double>> got;
  for (const auto& c : chips) got.emplace_back(c.kind, c.time);
  EXPECT_EQ(
      got,
      (std::vector<std::pair<ChipKind, double>>{
          {ChipKind::HiHat_Close, 0.0}, {ChipKind::HiHat_Close, 2.0}, {ChipKind::BPM, 5.0}, {ChipKind::Snare, 5.25}}));
}

TEST(ZvnLoader, ChipsBeyondTheCapAreDroppedWithAWarningNamingTheFile) {
  std::string one_line = "#00011:";
  // Far more objects than the 384 steps of a bar, so many share a position; chips are counted one
  // by one regardless.
  for (std::size_t i = 0; i < kMaxChips + 500; ++i) one_line += "01";
  const struct {
    const char* name;
    std::string text;
    std::size_t hi_hats;
  } cases[] = {
      {"one bar of more chips than the cap", one_line + "\n", kMaxChips},
      // Beat lines of 400 per bar up to the last bar a chart can name, from two short lines.
      {"beat lines without end", "#00002: 100\n#Z9911: 01\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines log;
    const auto score = load(c.text);
    // In the second case the hi-hat sits in the last bar and still survives: the chips of the
    // lines are kept, and the generated beat lines are what runs into the cap.
    EXPECT_EQ(of_kind(score, ChipKind::HiHat_Close).size(), c.hi_hats);
    // Bar lines, bar starts and the initial tempo are made whatever the cap.
    EXPECT_LE(score.chips.size(), kMaxChips + 2 * (kMaxBarNumber + 2) + 1);
    const auto warnings = log.at(vxk::log::Level::warn);
    // One warning for the whole chart, however many chips are dropped.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("譜面のチップ数が上限（200000個）に達したため"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("[/charts/song/test.zvn]"), std::string::npos) << warnings[0];
  }
}

TEST(ZvnLoader, GdaDialect) {
  auto one = [](ChipKind kind) {
    return [kind](const ZscfScore& s) {
      auto chips = line_chips(s);
      ASSERT_EQ(chips.size(), 1u);
      EXPECT_EQ(chips[0].kind, kind);
    };
  };
  // Channels go by letters here, in either case, and the digits mean something else than in ZVN:
  // 02 is a sound effect, and the bar length is BL. Effect channels are hex, so 0F is SE15 and 20
  // is SE32. GW, BW and DS make no chip, and an unknown channel is quoted as it was written.
  run(
      {
          {"#001hh: 01", one(ChipKind::HiHat_Close), {}},
          {"#001SD: 01", one(ChipKind::Snare), {}},
          {"#001CY: 01", one(ChipKind::RightCrash), {}},
          {"#001G3: 01", one(ChipKind::GuitarAuto), {}},
          {"#00102: 01", one(ChipKind::SE2), {}},
          {"#0010F: 01", one(ChipKind::SE15), {}},
          {"#00120: 01", one(ChipKind::SE32), {}},
          {"#001B7: 01", one(ChipKind::BassAuto), {}},
          {"#001FI: 02", one(ChipKind::FillInEnd), {}},
          {"#001TC: 8C", one(ChipKind::BPM), {}},
          {"#001GW: 01\n#001BW: 01\n#001DS: 01", [](const ZscfScore& s) { EXPECT_TRUE(line_chips(s).empty()); }, {}},
          {"#005BL: 0.5", [](const ZscfScore& s) { EXPECT_EQ(s.bar_length_ratio(5), 0.5); }, {}},
          {"#001ZZ: 01\n#001xY: 01",
           nullptr,
           {"チャンネル番号「ZZ」が不正です。[1行]", "チャンネル番号「xY」が不正です。[2行]"}},
      },
      ZvnDialect::Gda);
  // The letter names belong to the Gda dialect; under Bms the same line is an error.
  run({{"#001hh: 01", nullptr, {"チャンネル番号「hh」が不正です。[1行]"}}}, ZvnDialect::Bms);
}

// Takes the extension without its dot. An unknown or empty one falls back to Zvn, the reading that
// a name such as chart.zvn.bak needs.
TEST(ZvnLoader, DialectByExtension) {
  EXPECT_EQ(dialect_by_extension("gda"), ZvnDialect::Gda);
  EXPECT_EQ(dialect_by_extension("g2d"), ZvnDialect::G2d);
  EXPECT_EQ(dialect_by_extension("bms"), ZvnDialect::Bms);
  EXPECT_EQ(dialect_by_extension("bme"), ZvnDialect::Bme);
  EXPECT_EQ(dialect_by_extension("zvn"), ZvnDialect::Zvn);
  EXPECT_EQ(dialect_by_extension("bak"), ZvnDialect::Zvn);
  EXPECT_EQ(dialect_by_extension(""), ZvnDialect::Zvn);
}

// The failure reaches the caller as an error code and the log as one line naming the step that
// failed. No empty score stands in for the unread file.
TEST(ZvnLoader, FileThatCannotBeRead) {
  LogLines log;
  auto score = score_zvn_loader::load_from_file("/nonexistent/chart.zvn", ZvnDialect::Zvn);
  ASSERT_FALSE(score);
  EXPECT_EQ(score.error().code(), vxk::hresult::E_FILE_NOT_FOUND);
  EXPECT_EQ(log.errors(), Errors{"read_whole_file: stat: No such file or directory"});
}

}  // namespace
