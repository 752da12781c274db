// The song-folder report: its sentences in both languages, its file, and what a new load replaces.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <vxk/src/core/outside_file.hpp>

#include "song_trees/folder_report.hpp"
#include "support/db_fixture.hpp"

namespace {

using namespace zorvan_core::song_trees;
using zorvan_core::test::TempAppData;

// One entry for each of five problem kinds, in a fixed order: the sentence test picks entries by
// index, and the reload test counts on exactly the last two sharing the path /songs/dense.zvn.
FolderReport sample() {
  FolderReport report;
  report.add({FolderProblemKind::FolderUnreadable, "/songs/locked", "Permission denied"});
  // "ロック" in Shift_JIS, in its text form.
  report.add({FolderProblemKind::LinkLoop, "/songs/\uEF83\uEF8D\uEF83b\uEF83N/back", "/songs"});
  // The last value is the error code. The expected sentence gives the reason in words taken from
  // this code, and the detail "read: too large" does not appear in it.
  report.add({FolderProblemKind::ChartUnreadable, "/songs/huge.zvn", "read: too large", 0, 0,
              static_cast<std::uint32_t>(vxk::E_FILE_TOO_LARGE)});
  // After the detail come the count and the key: 1234 is the number of chips left out, which the
  // sentence prints, while the key 99 is not shown.
  report.add({FolderProblemKind::ChartCut, "/songs/dense.zvn", "", 1234, 99});
  report.add({FolderProblemKind::SoundsMissing, "/songs/dense.zvn", "kick.wav, snare.wav", 2, 99});
  return report;
}

TEST(FolderReport, EachEntryIsASentenceInThePlayersLanguage) {
  const zorvan_resources::MessageCatalog catalog;
  const auto report = sample();
  struct Case {
    std::size_t entry;
    std::string english;
    std::string japanese;
  };
  // The first line of each text is the path in readable form, so entry 1 must come out as ロック
  // although it was added in its text form. The rest is the translated sentence with the detail or
  // count filled in.
  const Case cases[] = {
      {0, "/songs/locked\nThis folder could not be read; the songs in it are not in the list. Permission denied",
       "/songs/locked\nこのフォルダを読み込めなかったため、中の曲は一覧にありません。 Permission denied"},
      {1, "/songs/ロック/back\nThis link leads back into a folder that holds it, so it was not followed: /songs",
       "/songs/ロック/back\nこのリンクは自分を含むフォルダを指しているため、たどりませんでした: /songs"},
      {2, "/songs/huge.zvn\nThis chart cannot be played: it is larger than the game reads for such a file",
       "/songs/huge.zvn\nこの譜面は演奏できません: この種類のファイルとして読み込める大きさを超えています"},
      {3, "/songs/dense.zvn\nThis chart has more chips than a chart may have (200,000): 1234 chips were left out.",
       "/songs/dense.zvn\nこの譜面はチップ数の上限（200,000個）を超えているため、1234 "
       "個のチップを読み込みませんでした。"},
      {4, "/songs/dense.zvn\n2 of this chart's sounds could not be loaded; it plays without them: kick.wav, snare.wav",
       "/songs/dense.zvn\nこの譜面の音のうち 2 個を読み込めなかったため、それらの音なしで演奏します: kick.wav, "
       "snare.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderReport::describe(report.problems.at(c.entry), catalog, "en-US"), c.english);
    EXPECT_EQ(FolderReport::describe(report.problems.at(c.entry), catalog, "ja-JP"), c.japanese);
  }
}

TEST(FolderReport, ItsFileReadsBackAndAFaultyFileIsAnEmptyReport) {
  TempAppData app;
  auto report = sample();
  // Set by hand, since five entries leave nothing out; a value other than 0 shows that the count
  // itself is written and read back.
  report.left_out = 7;
  const auto path = app.dir() / "SongFolderReport.yaml";
  ASSERT_TRUE(report.save(path));
  const auto back = FolderReport::load(path);
  EXPECT_EQ(back.problems, report.problems);
  EXPECT_EQ(back.left_out, 7u);
  // The file names why a chart was refused in words, not by a code; an earlier version's code still reads.
  std::ifstream in(path, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(written.find("Reason: FileTooLarge"), std::string::npos) << written;
  // Searches the whole file, so no path or detail in the sample may contain this word.
  EXPECT_EQ(written.find("Code"), std::string::npos) << written;
  app.write_file("earlier.yaml", fmt::format("Problems: [{{Kind: ChartUnreadable, Path: /songs/huge.zvn, Detail: x, "
                                             "Count: 0, Key: 0, Code: {}}}]\nLeftOut: 0\n",
                                             static_cast<std::uint32_t>(vxk::E_FILE_TOO_LARGE)));
  const auto earlier = FolderReport::load(app.dir() / "earlier.yaml");
  ASSERT_EQ(earlier.problems.size(), 1u);
  EXPECT_EQ(earlier.problems[0].code, static_cast<std::uint32_t>(vxk::E_FILE_TOO_LARGE));
  EXPECT_TRUE(FolderReport::load(app.dir() / "missing.yaml").empty());
  // Three different faults: text that is not valid YAML, an unknown kind in an otherwise complete
  // entry, and a missing Problems list. Each must load as an empty report.
  for (const std::string text : {"Problems: [",
                                 "Problems: [{Kind: Nope, Path: a, Detail: b, Count: 0, Key: 0}]\n"
                                 "LeftOut: 0\n",
                                 "LeftOut: 0\n"}) {
    app.write_file("bad.yaml", text);
    EXPECT_TRUE(FolderReport::load(app.dir() / "bad.yaml").empty()) << text;
  }
}

TEST(FolderReport, AChartsNewLoadReplacesWhatItsLastOneFound) {
  TempAppData app;
  auto shared = std::make_shared<vxk::RwLockEx<FolderReportState>>();
  shared->write()->report = sample();
  const std::initializer_list<FolderProblemKind> chart_kinds = {
      FolderProblemKind::ChartUnreadable, FolderProblemKind::ChartNotLoaded, FolderProblemKind::ChartCut,
      FolderProblemKind::SoundsMissing};
  // Loaded again, now with every sound: its entries go, the others stay, and the file is written.
  add_and_save(shared, {}, "/songs/dense.zvn", chart_kinds);
  EXPECT_EQ(shared->read()->report.problems.size(), 3u);
  const auto written = FolderReport::load(FOLDER_REPORT_PATH().unmasked()).problems;
  EXPECT_EQ(written, shared->read()->report.problems);
  // A repeated entry replaces the earlier one; the report keeps at most its bound.
  FolderReport full;
  // With a bound of N this adds N + 3 entries over N + 2 different paths: the last index, N + 2,
  // wraps round to "/l0" again. N entries are kept and two are counted as left out; the repeat
  // must not raise that to three.
  for (std::size_t i = 0; i < FolderReport::kMaxProblems + 3; ++i) {
    full.add({FolderProblemKind::BrokenLink, "/l" + std::to_string(i % (FolderReport::kMaxProblems + 2))});
  }
  EXPECT_EQ(full.problems.size(), FolderReport::kMaxProblems);
  EXPECT_EQ(full.left_out, 2u);
}

}  // namespace
