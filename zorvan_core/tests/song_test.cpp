/*
 * Checks Song through charts written to a temporary directory and through songs assembled in
 * memory. The fixture makes the directory before a test and deletes it afterwards, so the loading
 * tests can use real files, missing files and altered file times. Those tests go through the
 * factories, while the others fill the five slots by hand and then query, convert or dispose the
 * song. Disposal comes last in a song's life: later calls on it end the process, which the death
 * tests observe.
 */
#include "song_and_score/song.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "song_and_score/song_inter_model.hpp"
#include "support/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::song_and_score;

class SongTest : public ::testing::Test {
 protected:
  // The process id and the test name keep the directories of tests running at the same time apart.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorvan_song_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before the
  // caller gets the path.
  fs::path chart(const std::string& name, const std::string& text = "#TITLE x\n") {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  static Song with_slots(std::initializer_list<int> filled) {
    Song song;
    for (const int i : filled) song.slots[i] = std::make_shared<vxk::RwLockEx<Score>>(Score::default_());
    return song;
  }
  fs::path dir_;
};

TEST_F(SongTest, NearestLevel) {
  struct Case {
    std::initializer_list<int> filled;
    std::array<std::uint32_t, 5> nearest;
  };
  // Higher levels are searched before lower ones, even when the lower one is closer: with slots 0
  // and 4 filled, level 1 gives 4. With slots 1 and 3, level 4 finds nothing above and falls back
  // to 3. An empty song returns the requested level unchanged.
  for (const auto& c : {Case{{1, 3}, {1, 1, 3, 3, 3}}, Case{{0}, {0, 0, 0, 0, 0}}, Case{{}, {0, 1, 2, 3, 4}},
                        Case{{4}, {4, 4, 4, 4, 4}}, Case{{0, 4}, {0, 4, 4, 4, 4}}}) {
    const Song song = with_slots(c.filled);
    for (std::uint32_t level = 0; level < 5; ++level) {
      EXPECT_EQ(song.nearest_level(level), c.nearest[level]) << "level " << level;
      EXPECT_EQ(song.nearest_score(level).has_value(), c.filled.size() > 0);
    }
  }
}

TEST_F(SongTest, FromSetDefFillsTheSlotsWhoseFilesExist) {
  chart("l4.zscf");
  chart("l3.zvn");
  std::array<SetDefLevel, 5> levels{};
  // A named file that does not exist leaves its slot empty, just like the untouched level 0. Level
  // 2 has a file but no label and so gets the default for its position.
  levels[1] = {"missing.zvn", "ADV"};
  levels[2] = {"l3.zvn", std::nullopt};
  levels[3] = {"l4.zscf", "Hard"};
  const Song song = Song::from_set_def(levels, dir_);
  EXPECT_FALSE(song.slots[0]);
  EXPECT_FALSE(song.slots[1]);
  ASSERT_TRUE(song.slots[2] && song.slots[3]);
  EXPECT_EQ(song.slots[2]->read()->label, "EXTREME");
  const auto l4 = song.slots[3]->read();
  EXPECT_EQ(l4->label, "Hard");
  EXPECT_EQ(l4->score.ScorePath, (dir_ / "l4.zscf").string());
  // The title is the path although the chart text has a #TITLE line, so loading does not take it
  // from the text.
  EXPECT_EQ(l4->score.Title, l4->score.ScorePath);
  EXPECT_EQ(l4->key, score_key_of_bytes("#TITLE x\n"));
  EXPECT_EQ(static_cast<std::uint64_t>(l4->score.Key), l4->key);
}

TEST_F(SongTest, FromScoreFileUsesSlotTwo) {
  const Song song = Song::from_score_file(chart("one.zvn"));
  for (const int i : {0, 1, 3, 4}) EXPECT_FALSE(song.slots[i]);
  ASSERT_TRUE(song.slots[2]);
  EXPECT_EQ(song.slots[2]->read()->label, "FREE");
  EXPECT_NE(song.slots[2]->read()->key, 0u);

  zorvan_core::test::LogCapture log;
  // A missing file still fills slot 2; the failed key shows up only as key 0 and a log message.
  const Song missing = Song::from_score_file(dir_ / "gone.zvn");
  EXPECT_EQ(missing.slots[2]->read()->key, 0u);
  EXPECT_TRUE(log.contains("譜面ファイルのキーの生成に失敗しました。"));
}

TEST_F(SongTest, LastWriteTimeIsComputedOnce) {
  const auto path = chart("a.zvn");
  const auto expected = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch())
                            .count();
  const Song song = Song::from_score_file(path);
  EXPECT_EQ(song.last_write_time(), static_cast<std::uint64_t>(expected));
  // Moving the file time one hour ahead would change a fresh reading, so an equal second result
  // proves that the first was kept.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
  EXPECT_EQ(song.last_write_time(), static_cast<std::uint64_t>(expected));
}

TEST_F(SongTest, InterModelKeepsSlotPositions) {
  Song song = with_slots({1, 3});
  song.slots[1]->write()->label = "one";
  song.slots[3]->write()->key = 33;
  *song.last_write_time_cache->write() = 1234;
  const auto model = SongInterModel::from_song(song);
  EXPECT_EQ(model.serial, song.serial);
  EXPECT_EQ(model.last_write_time_ms, 1234u);
  for (const int i : {0, 2, 4}) EXPECT_FALSE(model.scores[i]);
  ASSERT_TRUE(model.scores[1] && model.scores[3]);
  EXPECT_EQ(model.scores[1]->label, "one");
  EXPECT_EQ(model.scores[3]->key, 33u);
  EXPECT_EQ(SongInterModel::from_song(song).last_write_time_ms, 1234u);
}

TEST_F(SongTest, DisposeReleasesTheScores) {
  Song song = with_slots({0, 2});
  const WeakScore weak = song.slots[0];
  song.dispose();
  EXPECT_TRUE(weak.expired());
  EXPECT_DEATH(song.dispose(), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(song.nearest_level(0)), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(song.scores()), "既に dispose されているぞ");
  // A live song is needed here, since the disposed one would stop with the other message. Level 5
  // is the first value past the range.
  const Song live;
  EXPECT_DEATH(static_cast<void>(live.nearest_level(5)), "0～4 以外の難易度レベルが指定されたぞ");
}

}  // namespace
