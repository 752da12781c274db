// The song list service: progress lines, disposal, the rebuild with its save and restore, the chart database
// synchronisation, the background updater and the rating worker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <vxk/src/core/outside_file.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <vxk/src/sync/lock_layer.hpp>

#include "songs_info/background_update.hpp"
#include "song_and_score/score.hpp"
#include "songs_info/songs_info.hpp"
#include "songs_info/songs_info_inter_model.hpp"
#include "stored/db_common/transaction.hpp"
#include "stored/record_dbs/record_db.hpp"
#include "stored/score_dbs/score_db.hpp"
#include "support/db_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/lock_watch.hpp"
#include "support/song_tree_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zorvan_core::songs_info;
using zorvan_core::song_and_score::Score;
using zorvan_core::song_and_score::SharedScore;
using zorvan_core::song_and_score::Song;
using zorvan_core::song_trees::NodeInterModel;
using zorvan_core::song_trees::NodeType;
using zorvan_core::song_trees::SharedNode;
using zorvan_core::song_trees::SongTreeType;
using zorvan_core::song_trees::WeakNode;
using zorvan_core::songs_info::BackgroundUpdate;
using zorvan_core::stored::db_common::Transaction;
using zorvan_core::stored::record_dbs::RecordDB;
using zorvan_core::stored::record_dbs::RecordDBRecord;
using zorvan_core::stored::score_dbs::ScoreDB;
using zorvan_core::stored::score_dbs::ScoreDBRecord;
using zorvan_core::test::LogCapture;
using zorvan_core::test::rows;
using zorvan_core::test::TempAppData;
using Config = zorvan_core::stored::config::Config;

// Ends with a newline so that a test can append one more line, such as "#00211: 01", and get a
// chart of different content. Different content gives a different score key, while two files
// written with this text unchanged share one key.
constexpr const char* kChart = "#TITLE Fixture\n#ARTIST Someone\n#DLEVEL 35\n#BPM 120\n#00012: 01010101\n#00113: 01\n";

/// Waits up to `seconds` for `done`.
template <class F>
bool eventually(F done, double seconds = 10.0) {
  // The deadline uses the steady clock, so a change of the system time can neither cut the wait
  // short nor stretch it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asked once more after the deadline, so a condition that came true during the last 20 ms sleep
  // still counts, and a wait of 0 seconds still tests it once.
  return done();
}

// Each case runs one operation on its own shared list and compares the whole list afterwards, so a
// change to any line but the last would show as well.
TEST(SongsInfoService, ProgressLines) {
  struct Case {
    std::vector<std::string> lines;
    void (*op)(const ProgressLines&);
    std::vector<std::string> expected;
  };
  // Finishing appends " done." to the last line whatever it holds, so an empty placeholder becomes
  // " done." with its leading space. Removing drops just the last line and leaves an empty list
  // empty.
  const std::vector<Case> cases = {
      {{"a", "b"}, SongsInfo::finish_progress_line, {"a", "b done."}},
      {{"a", ""}, SongsInfo::finish_progress_line, {"a", " done."}},
      {{"a", "b"}, SongsInfo::remove_progress_line, {"a"}},
      {{}, SongsInfo::remove_progress_line, {}},
  };
  for (const auto& c : cases) {
    auto lines = std::make_shared<vxk::RwLockEx<std::vector<std::string>>>(c.lines);
    c.op(lines);
    EXPECT_EQ(*lines->read(), c.expected);
  }
  auto lines = std::make_shared<vxk::RwLockEx<std::vector<std::string>>>();
  SongsInfo::add_progress_line(lines, "x");
  EXPECT_EQ(*lines->read(), std::vector<std::string>{"x"});
}

TEST(SongsInfoService, TheStatusFillsOnlyThePlaceholderSoAFrameBetweenTwoWritesLosesNoLine) {
  // A frame draws the status between each of the rebuild's writes: the heading and the " done." it wrote stay.
  std::vector<std::string> lines;
  // Handed to every frame and never set by the test itself. It is the one thing besides the lines
  // that lives from frame to frame, so it is what lets a later frame recognise the text an earlier
  // one drew and replace "... 5" by "... 9".
  std::string shown;
  const auto frame = [&](const std::string& status, std::uint32_t count) {
    SongsInfo::show_progress_status(lines, status, count, shown);
  };
  frame("", 0);
  EXPECT_TRUE(lines.empty()) << "nothing to fill before the first line";
  // A heading is not empty and was not drawn by a frame, so the next frame has to leave it alone.
  lines.push_back("Started to rebuild the song list.");
  frame("", 0);
  lines.push_back("");
  frame("", 0);
  // The empty last line is the placeholder. The first status fills it with 5, and the second
  // overwrites that same line with 9 instead of adding another.
  frame("Enumerating songs ... [count]", 5);
  frame("Enumerating songs ... [count]", 9);
  EXPECT_EQ(lines, (std::vector<std::string>{"Started to rebuild the song list.", "Enumerating songs ... 9"}));
  // Once " done." is appended, the line is no longer what the last frame drew. The same status
  // with the same count must then leave it as it is, or the ending would be lost.
  lines.back() += " done.";
  frame("Enumerating songs ... [count]", 9);
  lines.push_back("");
  // A new placeholder takes a new status. Both [count] marks get the same number, so 41 reads as
  // 41/41.
  frame("Updating score from ScoreDB ... [count]/[count]", 41);
  EXPECT_EQ(lines, (std::vector<std::string>{"Started to rebuild the song list.", "Enumerating songs ... 9 done.",
                                             "Updating score from ScoreDB ... 41/41"}));
}

// The songs are also held in a vector outside the list. Disposal empties the list's own tables,
// and without these second owners there would be no song left on which to check the disposed flag.
TEST(SongsInfoService, DisposeDisposesEverySongAndKeepsTheTrees) {
  SongsInfo info = SongsInfo::new_();
  EXPECT_TRUE(info.trees.empty());
  EXPECT_EQ(info.current_tree_index, 0u);
  std::vector<zorvan_core::song_trees::SharedSong> songs;
  for (int i = 0; i < 3; ++i) {
    songs.push_back(zorvan_core::test::make_song({{i, {"t"}}}));
    // Song i carries its chart in slot i, hence the index below. The read guard ends with each
    // pass, so no song is still locked when dispose() comes to mark it.
    const auto guard = songs.back()->read();
    info.songs.emplace(vxk::Serial(guard->serial), songs.back());
    info.scores.emplace(guard->slots[static_cast<std::size_t>(i)]->read()->key,
                        guard->slots[static_cast<std::size_t>(i)]);
  }
  info.trees.push_back(zorvan_core::song_trees::SongTree::new_());
  info.dispose();
  for (const auto& song : songs) EXPECT_TRUE(song->read()->disposed);
  EXPECT_TRUE(info.songs.empty());
  EXPECT_TRUE(info.scores.empty());
  EXPECT_EQ(info.trees.size(), 1u);
  // A second disposal is a programming error that ends the process with this message. The death
  // test runs it in a child process, so the test program itself goes on.
  EXPECT_DEATH(info.dispose(), "既に dispose されているぞ");
}

// ---------------------------------------------------------------------------------------------------------

/// A song of one chart file, as the folder scan makes it.
SharedScore chart_of(const fs::path& file, Song& song, std::size_t slot = 2) {
  // The path also serves as the title. A chart whose record was never read thus shows its path,
  // and a test can tell by the title whether a synchronisation reached it.
  auto score = Score::default_();
  score.score.ScorePath = file.string();
  score.score.Title = file.string();
  // The key is computed from the file as it is now, so a later edit leaves the chart with the old
  // key. A file whose key cannot be computed gives 0, which still lets a test build a chart for a
  // path where nothing exists.
  score.key = zorvan_core::song_and_score::compute_score_key(file.string()).value_or(0);
  song.slots[slot] = std::make_shared<vxk::RwLockEx<Score>>(std::move(score));
  // The caller gets the very object the slot holds: what is done to it through the returned
  // pointer is seen through the song too, even after the song is moved into a list.
  return song.slots[slot];
}

/// A list holding one song per chart file (fresh chart objects each time).
SongsInfo list_of(const std::vector<fs::path>& files) {
  // Every call computes the keys anew and makes new objects, so nothing an earlier synchronisation
  // noted on a chart is carried over. That is how the tests imitate a fresh folder scan.
  SongsInfo info = SongsInfo::new_();
  for (const auto& file : files) {
    Song song;
    song.serial = vxk::random_id_bytes();
    const auto chart = chart_of(file, song);
    // Charts of equal content share a key, and the later one takes the entry. The song table is
    // keyed by random serial and keeps both songs, so it can hold more charts than the score
    // table.
    info.scores.insert_or_assign(chart->read()->key, chart);
    info.songs.emplace(vxk::Serial(song.serial), std::make_shared<vxk::RwLockEx<Song>>(std::move(song)));
  }
  return info;
}

// Reads slot 2, the default slot of chart_of, from the first song, so the list must hold at least
// one song. With several songs the random serials would decide which one comes first.
SharedScore only_chart(const SongsInfo& info) { return info.songs.begin()->second->read()->slots[2]; }

std::string summary(const LogCapture& log) {
  // Cuts out the first summary line, from its opening word to the line's end, so the log should
  // cover a single synchronisation. A log without a summary gives an empty string, which then
  // fails the comparison in the test.
  const auto text = log.text();
  const auto at = text.find("譜面数:");
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own application
// folder and databases, and no row passes from one test to the next.
class ChartSync : public ::testing::Test {
 protected:
  std::string sync(const SongsInfo& info) {
    // A capture of its own for each run, so that the summary found belongs to this run and not to
    // an earlier one in the same test.
    LogCapture log;
    const auto counter = std::make_shared<std::atomic<std::uint32_t>>(0);
    SongsInfo::sync_scores_and_score_db(info, counter, nullptr);
    return summary(log);
  }
  std::vector<std::vector<std::string>> score_rows(const std::string& columns) {
    // Ordered by key so that the row order does not depend on how the rows were written.
    return rows(app_.score_db(), "SELECT " + columns + " FROM Scores ORDER BY Key");
  }
  TempAppData app_;
};

// One file goes through four states in turn: no row yet, already synchronised objects, a current
// row met by new objects, and a row older than its file. Each step relies on the row the step
// before left, so the order matters. In each summary the five counts after the first add up to the
// number of charts.
TEST_F(ChartSync, AddsTakesKeepsAndReplacesRows) {
  const auto file = app_.write_file("songs/a.zvn", kChart);
  EXPECT_EQ(sync(SongsInfo::new_()), "譜面数:0, DB追加:0, DB更新:0, DB→譜面:0, 失敗:0, 変更なし:0");

  // A chart without a row gets one, and the record read from its file.
  auto first = list_of({file});
  EXPECT_EQ(sync(first), "譜面数:1, DB追加:1, DB更新:0, DB→譜面:0, 失敗:0, 変更なし:0");
  // The file is read here independently and the whole record compared, so a field the
  // synchronisation failed to copy would show.
  const auto from_file = ScoreDBRecord::from_file(file.string()).value();
  EXPECT_EQ(only_chart(first)->read()->score, from_file);
  EXPECT_EQ(score_rows("Title, Artist").at(0), (std::vector<std::string>{"Fixture", "Someone"}));
  // The same chart objects again: already synchronised.
  EXPECT_EQ(sync(first), "譜面数:1, DB追加:0, DB更新:0, DB→譜面:0, 失敗:0, 変更なし:1");

  // New chart objects take the player's values from the current row.
  zorvan_core::test::exec(app_.score_db(), "UPDATE Scores SET Rating = 4, BGMAdjust = -30");
  // The file is unchanged and its row is current, so the values come from the database. Rating 4
  // and BGMAdjust -30 exist nowhere but in that row, which proves where they came from.
  auto second = list_of({file});
  EXPECT_EQ(sync(second), "譜面数:1, DB追加:0, DB更新:0, DB→譜面:1, 失敗:0, 変更なし:0");
  EXPECT_EQ(only_chart(second)->read()->score.Rating, 4u);
  EXPECT_EQ(only_chart(second)->read()->score.BGMAdjust, -30);

  // Touched (same content, new time): re-read, and the player's values are kept.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(25));
  // The new time alone makes the row outdated, although the key stays the same because the content
  // does. It counts as one database update, and the rating of 4 survives in the chart as well as
  // in the row.
  auto third = list_of({file});
  EXPECT_EQ(sync(third), "譜面数:1, DB追加:0, DB更新:1, DB→譜面:0, 失敗:0, 変更なし:0");
  EXPECT_EQ(only_chart(third)->read()->score.Rating, 4u);
  EXPECT_EQ(score_rows("Rating, BGMAdjust").at(0), (std::vector<std::string>{"4", "-30"}));
}

TEST_F(ChartSync, EditedChartLosesItsOldRowsAndRemovedChartKeepsItsRow) {
  const auto file = app_.write_file("songs/a.zvn", kChart);
  // The first synchronisation stores the row under the old key. The key is noted now, because the
  // chart's content changes further down.
  auto before = list_of({file});
  sync(before);
  const auto old_key = static_cast<std::int64_t>(only_chart(before)->read()->key);
  {
    // A play recorded under the old key, so the test can see that the record goes together with
    // the old score row once the content has changed.
    auto db = RecordDB::open().value();
    auto tx = Transaction::begin(db.connection()).value();
    RecordDBRecord record;
    record.Key = old_key;
    ASSERT_TRUE(record.replace_into(tx));
    ASSERT_TRUE(tx.commit());
  }
  zorvan_core::test::exec(app_.score_db(), "UPDATE Scores SET Rating = 4");
  // The list was built before the edit: its chart still carries the old key.
  auto stale = list_of({file});
  app_.write_file("songs/a.zvn", std::string(kChart) + "#00211: 01\n");
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(25));
  // The edit counts as an update and not as an addition, since a row for this file existed. What
  // is left is one row under the new key with rating 0, and no play record under the old one.
  EXPECT_EQ(sync(stale), "譜面数:1, DB追加:0, DB更新:1, DB→譜面:0, 失敗:0, 変更なし:0");
  const auto keys = score_rows("Key, Rating");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NE(keys[0][0], std::to_string(old_key));
  EXPECT_EQ(keys[0][1], "0") << "new content starts without the old rating";
  EXPECT_TRUE(rows(app_.record_db(), "SELECT Key FROM Records").empty());

  // A chart whose file is gone: counted as failed, its row stays.
  auto gone = list_of({file});
  fs::remove(file);
  EXPECT_EQ(sync(gone), "譜面数:1, DB追加:0, DB更新:0, DB→譜面:0, 失敗:1, 変更なし:0");
  EXPECT_EQ(score_rows("Key").size(), 1u);
}

TEST_F(ChartSync, ChipLessChartsAnOlderVersionStoredLeaveTheListAndKeepTheirRecords) {
  // An older version listed an empty chart: it stored its row, and a play of it in RecordDB.
  const auto empty = app_.write_file("songs/empty.bms", "");
  const auto good = app_.write_file("songs/a.zvn", kChart);
  // Even an empty file has a key. The stored play is tied to it, and the last check looks for
  // exactly this key.
  const auto empty_key =
      static_cast<std::int64_t>(zorvan_core::song_and_score::compute_score_key(empty.string()).value());
  {
    // The rows are written straight into the databases, because a synchronisation refuses a chart
    // without chips and so could not produce this starting state.
    auto db = ScoreDB::open().value();
    auto tx = Transaction::begin(db.connection()).value();
    ASSERT_TRUE(ScoreDBRecord::from_file(empty.string()).value().replace_into(tx));
    ASSERT_TRUE(ScoreDBRecord::from_file(good.string()).value().replace_into(tx));
    ASSERT_TRUE(tx.commit());
    auto records = RecordDB::open().value();
    auto record_tx = Transaction::begin(records.connection()).value();
    RecordDBRecord record;
    record.Key = empty_key;
    ASSERT_TRUE(record.replace_into(record_tx));
    ASSERT_TRUE(record_tx.commit());
  }
  // The score table holds weak references, so each entry is locked to reach its chart. Every entry
  // must therefore still have a living owner, otherwise the lock would yield null and be
  // dereferenced.
  const auto listed = [](const SongsInfo& info, const fs::path& file) {
    return std::any_of(info.scores.begin(), info.scores.end(), [&](const auto& entry) {
      return entry.second.lock()->read()->score.ScorePath == file.string();
    });
  };

  // The next start, from the cache: the chart is read again and leaves the list, with its report entry.
  auto cached = list_of({empty, good});
  for (const auto& [key, chart] : cached.scores) {
    // The path is copied out, so the read guard is gone again before the write lock on the same
    // chart is taken two lines below. Holding both at once on one thread would block.
    const auto path = chart.lock()->read()->score.ScorePath;
    const auto record = ScoreDBRecord::from_file(path).value();
    chart.lock()->write()->score.copy_from(record);
  }
  // Works from the records just copied in, which is why the loop above has to come first: list_of
  // alone fills in just the path, title and key.
  const auto problems = cached.drop_chipless_charts();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, zorvan_core::song_trees::FolderProblemKind::ChartNoChips);
  EXPECT_EQ(problems[0].path, empty.string());
  EXPECT_FALSE(listed(cached, empty));
  EXPECT_TRUE(listed(cached, good));
  // The song of the empty chart had no other chart, so it leaves the song table together with it.
  EXPECT_EQ(cached.songs.size(), 1u);

  // A rebuild, the file unchanged: the row is not taken as it stands; the chart is unplayable, its row goes.
  auto rebuilt = list_of({empty, good});
  std::vector<SharedScore> unplayable;
  const auto counter = std::make_shared<std::atomic<std::uint32_t>>(0);
  const auto counts = SongsInfo::sync_scores_and_score_db(rebuilt, counter, nullptr, nullptr, nullptr, &unplayable);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->failed, 1u);
  EXPECT_EQ(counts->taken_from_db, 1u);
  ASSERT_EQ(unplayable.size(), 1u);
  EXPECT_EQ(unplayable[0]->read()->score.ScorePath, empty.string());
  // Of the two rows stored at the start, the one left is the good chart's.
  EXPECT_EQ(score_rows("Key").size(), 1u);
  // The plays stay in RecordDB.
  EXPECT_EQ(rows(app_.record_db(), "SELECT Key FROM Records"),
            (std::vector<std::vector<std::string>>{{std::to_string(empty_key)}}));
}

// Both files have the same key, so a synchronisation that walked the score table would reach just
// one chart. Both titles start as paths, and both reading "Fixture" afterwards shows that the
// songs themselves are walked.
TEST_F(ChartSync, TwoChartsWithTheSameContentAreBothSynchronised) {
  const auto a = app_.write_file("songs/a.zvn", kChart);
  const auto b = app_.write_file("songs/b.zvn", kChart);
  auto info = list_of({a, b});
  EXPECT_EQ(info.scores.size(), 1u) << "the chart table keeps one of them";
  sync(info);
  for (const auto& [serial, song] : info.songs) EXPECT_EQ(song->read()->slots[2]->read()->score.Title, "Fixture");
}

// ---------------------------------------------------------------------------------------------------------

class Rebuild : public ::testing::Test {
 protected:
  // Three files of three different contents, hence three keys: the rebuild has to arrive at 3
  // songs and 3 scores. Equal contents would lower the number of scores.
  void SetUp() override {
    app_.write_file("songs/a.zvn", kChart);
    app_.write_file("songs/box/b.zvn", std::string(kChart) + "#00211: 01\n");
    app_.write_file("songs/box/c.zvn", std::string(kChart) + "#00311: 01\n");
    auto config = Config::default_();
    config.SongPath = {(app_.dir() / "songs").string()};
    context_.config = std::make_shared<vxk::RwLockEx<Config>>(std::move(config));
    context_.message_catalog = std::make_shared<zorvan_resources::MessageCatalog>();
    context_.songs_info = std::make_shared<vxk::RwLockEx<SongsInfo>>(SongsInfo::new_());
    // Never started, so no worker takes nodes from its queue. What the rebuild puts there stays
    // for the test to see.
    context_.background_update = std::make_shared<vxk::RwLockEx<BackgroundUpdate>>(BackgroundUpdate::new_({}, {}));
  }
  TempAppData app_;
  RebuildContext context_;
};

/// The shape of a tree's record with what a restore does not keep (sort flags, random lists) left out.
NodeInterModel shape(NodeInterModel m) {
  // Takes the record by value and clears the same fields at every depth, so the caller's record
  // stays as it was and two trees can be compared with ==.
  m.is_sorted = false;
  m.random_list.clear();
  for (auto& child : m.children) child = shape(child);
  return m;
}

TEST_F(Rebuild, BuildsSynchronisesSavesAndRestoresTheSameList) {
  // One run is checked at each of its outputs: the progress lines, the trees, the score rows, the
  // cache file and the updater's queue. The cache is then read back and compared with the list in
  // memory.
  SongsInfo::rebuild(context_);
  // No stage draws the status into the last line here, so the two counted phases end as " done." alone.
  EXPECT_EQ(*context_.progress_lines->read(),
            (std::vector<std::string>{"Started to rebuild the song list.", " done.", "3 songs, 3 scores found.",
                                      " done.", "Writing cache file ... done.", "Preparing to update songs ... done.",
                                      "rebuild done.", ""}));
  // The status is emptied at the end, so a frame drawn after the rebuild has nothing to put into
  // the trailing empty line.
  EXPECT_EQ(*context_.progress_status->read(), "");
  {
    const auto info = context_.songs_info->read();
    // The order of the trees counts, not just their number: other tests reach the default tree as
    // the first one.
    ASSERT_EQ(info->trees.size(), 3u);
    EXPECT_EQ(info->trees[0].tree_type, SongTreeType::Default);
    EXPECT_EQ(info->trees[1].tree_type, SongTreeType::RatingOrder);
    EXPECT_EQ(info->trees[2].tree_type, SongTreeType::Find);
  }
  EXPECT_EQ(rows(app_.score_db(), "SELECT Key FROM Scores").size(), 3u);
  ASSERT_TRUE(fs::exists(app_.dir() / "songs.msgpack"));
  // Every node below the root is queued for the background updater.
  EXPECT_FALSE(context_.background_update->read()->shared_state()->node_stack.read()->empty());

  auto restored = SongsInfo::from_cache_file();
  ASSERT_TRUE(restored) << restored.error().to_string();
  const auto info = context_.songs_info->read();
  // Both lists are turned into their saved form before the comparison. The live lists consist of
  // separate objects behind pointers and locks, so comparing them directly would tell nothing
  // about their content.
  const auto saved = 曲情報InterModel::from_songs_info(*info);
  const auto again = 曲情報InterModel::from_songs_info(*restored);
  EXPECT_EQ(again.all_songs, saved.all_songs);
  ASSERT_EQ(again.song_trees.size(), saved.song_trees.size());
  for (std::size_t i = 0; i < saved.song_trees.size(); ++i) {
    EXPECT_EQ(again.song_trees[i].tree_type, saved.song_trees[i].tree_type);
    EXPECT_EQ(shape(again.song_trees[i].root_node), shape(saved.song_trees[i].root_node));
  }
  EXPECT_EQ(restored->scores.size(), info->scores.size());
  // The restored score table must have the same keys, and each weak entry must lock, which means
  // that a song of the restored list owns the chart.
  for (const auto& [key, chart] : info->scores) EXPECT_TRUE(restored->scores.at(key).lock()) << key;
}

// Chart files the scan found that hold nothing to play are no songs: once the charts are read, the line of
// what was found counts the songs and scores the list kept, and the files refused.
TEST_F(Rebuild, TheFoundLineCountsWhatBecameSongsAndTheFilesRefused) {
  // The cases build on each other, as files from the first pass stay in the folder. The first pass
  // finds one refused file and the second finds two, which covers both the singular and the plural
  // wording.
  const struct {
    std::vector<std::string> refused;
    std::string line;
  } cases[] = {
      {{"songs/empty.bms"}, "3 songs, 3 scores found, 1 file refused."},
      {{"songs/empty.bms", "songs/box/title_only.zvn"}, "3 songs, 3 scores found, 2 files refused."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    for (const auto& name : c.refused) app_.write_file(name, name.ends_with(".bms") ? "" : "#TITLE Nothing\n");
    // Without this the second pass would read index 2 from the first rebuild's lines.
    context_.progress_lines->write()->clear();
    LogCapture log;
    SongsInfo::rebuild(context_);
    EXPECT_EQ(context_.progress_lines->read()->at(2), c.line);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_EQ(context_.songs_info->read()->songs.size(), 3u);
  }
}

TEST_F(Rebuild, SecondRebuildReplacesTheListAndSurvivesAnUnwritableCache) {
  SongsInfo::rebuild(context_);
  // Copies the shared pointer, so the old song outlives the list it belonged to and its serial can
  // still be looked up in the new one.
  const auto first_song = context_.songs_info->read()->songs.begin()->second;
  // A folder takes the place of the cache file under the same name. The old file has to be removed
  // first, since a folder cannot be renamed onto a file.
  fs::create_directory(app_.dir() / "songs.msgpack.d");
  fs::remove(app_.dir() / "songs.msgpack");
  fs::rename(app_.dir() / "songs.msgpack.d", app_.dir() / "songs.msgpack");  // a folder cannot be replaced
  context_.progress_lines->write()->clear();
  LogCapture log;
  SongsInfo::rebuild(context_);
  EXPECT_TRUE(log.contains("キャッシュファイルの出力に失敗しました。"));
  // A failed save is reported in the log alone: the progress line still ends with " done." and the
  // rebuild carries on to a complete list.
  EXPECT_EQ(context_.progress_lines->read()->at(4), "Writing cache file ... done.");
  const auto info = context_.songs_info->read();
  EXPECT_EQ(info->songs.size(), 3u);
  EXPECT_EQ(info->songs.count(vxk::Serial(first_song->read()->serial)), 0u) << "a new list, not the old one";
  EXPECT_EQ(log.count("全曲ツリーを構築します。"), 2u);
}

TEST_F(Rebuild, ThePlayerStaysInTheBoxOnTheSongOrTheOneNowAtItsPlace) {
  // Songs are listed oldest first: s1, s2, s3.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(10);
  int age = 0;
  // Each title gets its own content and a time one hour later than the one before, so s1 is 9
  // hours old, s2 is 8 and s3 is 7. The order then does not depend on how fast the files were
  // written.
  for (const char* name : {"s1", "s2", "s3"}) {
    const auto file = app_.write_file(std::string("songs/Drums/") + name + "/c.zvn",
                                      std::string("#TITLE ") + name + "\n#BPM 120\n#00012: 01010101\n#00113: 01\n");
    const auto time = base + std::chrono::hours(++age);
    fs::last_write_time(file, time);
    // Set after the chart is written, because creating a file in a folder moves the folder's own
    // time.
    fs::last_write_time(file.parent_path(), time);
  }
  app_.write_file("songs/Drums/box.def", "#TITLE Drums\n");
  SongsInfo::rebuild(context_);
  // Gives the box and the song as "box/song", for example "Drums/s2". It reads the list anew on
  // each call, so it follows a rebuild that has replaced every node.
  const auto focused_title = [&] {
    const auto info = context_.songs_info->read();
    const auto node = info->trees.front().focused_node().lock()->read();
    const auto holder = info->trees.front().focus_holder.lock()->read();
    return holder->title + "/" + node->title_of(true, 2);
  };
  // Works in two steps: the first loop enters the box by making it the focus holder at index 0,
  // and the second searches the list now in focus, which is the box's own. A title that is not
  // found changes nothing, hence the check right after the call.
  const auto go_to = [&](std::string_view box, std::string_view title) {
    auto info = context_.songs_info->write();
    auto& tree = info->trees.front();
    for (const auto& weak : tree.focus_list()) {
      if (weak.lock()->read()->title == box) tree.set_focus(weak, 0);
    }
    for (std::size_t i = 0; i < tree.focus_list().size(); ++i) {
      if (tree.focus_list()[i].lock()->read()->title_of(true, 2) == title) tree.set_focus(tree.focus_holder, i);
    }
  };
  go_to("Drums", "s2");
  ASSERT_EQ(focused_title(), "Drums/s2");
  // One step for the box and one for the song inside it. The trail is taken before the rebuild and
  // can be compared afterwards, although the nodes themselves are new objects.
  const auto trail = context_.songs_info->read()->trees.front().focus_trail();
  ASSERT_EQ(trail.steps.size(), 2u);

  // Built again from the same folders: the same box, the same song.
  SongsInfo::rebuild(context_);
  EXPECT_EQ(focused_title(), "Drums/s2");
  EXPECT_EQ(context_.songs_info->read()->trees.front().focus_trail(), trail);
  // The song gone: the one now at its place; the box gone: the box's place in the song folder.
  fs::remove_all(app_.dir() / "songs/Drums/s2");
  SongsInfo::rebuild(context_);
  EXPECT_EQ(focused_title(), "Drums/s3");
  fs::remove_all(app_.dir() / "songs/Drums");
  SongsInfo::rebuild(context_);
  const auto info = context_.songs_info->read();
  // With the box gone the root holds the focus, and the trail shrinks from two steps to one.
  EXPECT_EQ(info->trees.front().focus_holder.lock(), info->trees.front().root_node);
  EXPECT_EQ(info->trees.front().focus_trail().steps.size(), 1u);
}

TEST_F(Rebuild, TheReportTellsWhatTheFoldersHoldThatCannotBeTaken) {
  using zorvan_core::song_trees::FolderProblem;
  using zorvan_core::song_trees::FolderProblemKind;
  using zorvan_core::song_trees::FolderReport;
  // The limits apply to the whole process, so they are kept here and put back at the end of the
  // test.
  const auto saved = vxk::outside_file_limits();
  auto limits = saved;
  // 2 MiB lies between the two large files: the dense chart has about 400 KB and is read, the
  // other has 3 MiB and is refused for its size.
  limits.chart = 2u << 20;
  vxk::set_outside_file_limits(limits);
  // More chips than a chart keeps: one bar of 200,100 objects.
  std::string dense = "#TITLE Dense\n#00111:";
  // Two characters per object make one line of a little over 400,200 bytes.
  for (int i = 0; i < 200'100; ++i) dense += "01";
  const auto cut = app_.write_file("songs/dense.zvn", dense + "\n");
  // Larger than a chart may be: listed, but it cannot be read.
  const auto huge = app_.write_file("songs/huge.zvn", kChart);
  // Growing the file leaves its valid beginning in place, so its size is the only reason to refuse
  // it.
  fs::resize_file(huge, 3u << 20);
  fs::create_symlink(app_.dir() / "gone", app_.dir() / "songs/dangling");
  // Files with a chart's name and nothing to play: none is a song, each is in the report with its reason.
  const auto empty = app_.write_file("songs/empty.bms", "");
  std::string noise;
  // Fixed noise, the same bytes on every run: the unsigned product wraps at 32 bits and its top
  // byte is taken. For i = 0, 1 and 2 that gives 0, 158 and 60.
  for (unsigned i = 0; i < 600; ++i) noise += static_cast<char>((i * 2654435761u) >> 24);
  const auto random = app_.write_file("songs/random.bms", noise);
  // Three of the four lines are invalid and the title line is valid, which is where the "3 invalid
  // lines" expected below come from.
  const auto invalid = app_.write_file("songs/invalid.bms", "not a chart\nnor this\n#AB\n#TITLE Words only\n");
  // The same in the ZSCF format.
  const auto random_zscf = app_.write_file("songs/random.zscf", noise);
  // Here two lines are invalid. The second has an equals sign and still does not count as valid,
  // so the expected number is 2.
  const auto invalid_zscf = app_.write_file("songs/invalid.zscf", "not a chart\nnor = this\nTitle=Words only\n");
  const auto fifo = app_.dir() / "songs/pipe.bms";
  // An ordinary open of a pipe for reading waits until someone writes to it, and nobody does here.
  // The scan therefore has to refuse it by its file type, or the rebuild would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  context_.folder_report = std::make_shared<vxk::RwLockEx<zorvan_core::song_trees::FolderReportState>>();

  LogCapture log;
  SongsInfo::rebuild(context_);
  {
    // Listed: the three songs of the fixture and the cut chart; nothing that cannot be played.
    const auto info = context_.songs_info->read();
    EXPECT_EQ(info->songs.size(), 4u);
    std::vector<std::string> listed;
    for (const auto& [key, chart] : info->scores) listed.push_back(chart.lock()->read()->score.ScorePath);
    for (const auto& path : {huge, empty, random, invalid, random_zscf, invalid_zscf}) {
      EXPECT_EQ(std::count(listed.begin(), listed.end(), path.string()), 0) << path;
    }
    // Taking a chart out of the song table is not enough: a song node left in a tree would point
    // to an expired song. Each tree is walked in full to make sure that none is left.
    for (const auto& tree : info->trees) {
      std::vector<zorvan_core::song_trees::WeakNode> nodes;
      tree.root_node->read()->collect_descendants(nodes);
      for (const auto& weak : nodes) {
        const auto node = weak.lock()->read();
        if (node->node_type == NodeType::Song) {
          EXPECT_TRUE(node->song && !node->song->expired());
        }
      }
    }
  }
  // A file of random bytes is logged once, by its name and why, with nothing of its bytes; a file with a chart's
  // line names its invalid lines, at most three.
  EXPECT_LE(log.count("無効な行です。"), 3u);
  for (const auto& path : {random, random_zscf}) {
    EXPECT_TRUE(log.contains("譜面として読み込めません。無効な行: ") && log.contains(path.string() + "]")) << path;
  }
  const zorvan_resources::MessageCatalog catalog;
  const auto expected_cut = FolderProblem{FolderProblemKind::ChartCut, cut.string(), "", 0, 0};
  // Used three times: on the report in memory, on the one read back from its file, and on the one
  // after a second rebuild. A failed ASSERT leaves just this lambda, and the test goes on after
  // the call.
  const auto check = [&](const FolderReport& report) {
    // Seven refused files from the table below, the cut chart and the broken link make nine.
    ASSERT_EQ(report.problems.size(), 9u);
    const auto at = [&](const fs::path& path, FolderProblemKind kind) {
      return std::find_if(report.problems.begin(), report.problems.end(),
                          [&](const FolderProblem& p) { return p.kind == kind && p.path == path.string(); });
    };
    struct Case {
      fs::path path;
      FolderProblemKind kind;
      std::string english, japanese;
    };
    for (const Case& c :
         {Case{empty, FolderProblemKind::ChartNoChips, "it has no chips.", "チップがないため。"},
          Case{random, FolderProblemKind::ChartNoChips, "it is not a chart: ", "譜面ではないため"},
          Case{invalid, FolderProblemKind::ChartNoChips, "it is not a chart: 3 invalid lines.", "無効な行が 3 行"},
          Case{random_zscf, FolderProblemKind::ChartNoChips, "it is not a chart: ", "譜面ではないため"},
          Case{invalid_zscf, FolderProblemKind::ChartNoChips, "it is not a chart: 2 invalid lines.", "無効な行が 2 行"},
          Case{fifo, FolderProblemKind::ChartUnreadable, "it is not an ordinary file", "通常のファイルではなく"},
          Case{huge, FolderProblemKind::ChartUnreadable, "larger than the game reads", "大きさを超えています"}}) {
      SCOPED_TRACE(c.path.string());
      const auto entry = at(c.path, c.kind);
      ASSERT_NE(entry, report.problems.end());
      // Each reason is checked in both languages, so a text lacking in one catalogue shows up
      // here.
      EXPECT_THAT(FolderReport::describe(*entry, catalog, "en-US"), ::testing::HasSubstr(c.english));
      EXPECT_THAT(FolderReport::describe(*entry, catalog, "ja-JP"), ::testing::HasSubstr(c.japanese));
    }
    // The refused file's count is a count (there is none), not the error's code.
    EXPECT_EQ(at(huge, FolderProblemKind::ChartUnreadable)->count, 0u);
    // More than three, although the log names no more than three lines of a file: the report's
    // count is not held to that limit.
    EXPECT_GT(at(random, FolderProblemKind::ChartNoChips)->count, 3u);
    EXPECT_GT(at(random_zscf, FolderProblemKind::ChartNoChips)->count, 3u);
    const auto find = [&](FolderProblemKind kind) {
      return std::find_if(report.problems.begin(), report.problems.end(),
                          [&](const FolderProblem& p) { return p.kind == kind; });
    };
    const auto cut_entry = find(FolderProblemKind::ChartCut);
    ASSERT_NE(cut_entry, report.problems.end());
    EXPECT_EQ(cut_entry->path, expected_cut.path);
    // The bar's chips beyond the cap, plus the bar and beat lines that did not fit either.
    EXPECT_GE(cut_entry->count, 100u);
    // The cut chart stays in the list and so has a key, which the entry carries.
    EXPECT_NE(cut_entry->key, 0u);
    EXPECT_NE(find(FolderProblemKind::BrokenLink), report.problems.end());
  };
  {
    const auto shown = context_.folder_report->read();
    EXPECT_TRUE(shown->loaded);
    EXPECT_TRUE(shown->unseen) << "the next song selection shows it once";
    check(shown->report);
  }
  // The report's file reads back as the same report.
  check(FolderReport::load(app_.dir() / "SongFolderReport.yaml"));

  // Rebuilt with nothing changed: the cut chart is not read again, and the report still names it.
  context_.folder_report->write()->unseen = false;
  SongsInfo::rebuild(context_);
  check(context_.folder_report->read()->report);
  // Tests that run later in this process would otherwise read their charts under the lowered
  // limit.
  vxk::set_outside_file_limits(saved);
}

// ---------------------------------------------------------------------------------------------------------

/// Nodes without a graphics system: the refresh marks them up to date and makes no images.
std::vector<SharedNode> plain_nodes(std::size_t n) {
  std::vector<SharedNode> nodes;
  for (std::size_t i = 0; i < n; ++i) {
    auto node = zorvan_core::song_trees::Node::new_("n" + std::to_string(i), NodeType::Box, std::nullopt);
    // The serial carries the node's index in its low part. The log prints the serial, and
    // refresh_order gets the index back from there.
    node.serial = vxk::Serial::from_parts(0, i);
    nodes.push_back(zorvan_core::song_trees::share(std::move(node)));
  }
  return nodes;
}

/// The refreshed nodes, by the low part of their serial, in refresh order.
std::vector<int> refresh_order(const std::string& log) {
  std::vector<int> order;
  const std::string mark = "開始: Node#Serial(GUID { data: [";
  for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const auto end = log.find("] })", at);
    // The data is a list of numbers separated by a comma and a space, and the part after the last
    // space is the low end. Data ending in ", 0, 7" gives 7, the index plain_nodes put in.
    const auto data = log.substr(at + mark.size(), end - at - mark.size());
    order.push_back(std::stoi(data.substr(data.rfind(' ') + 1)));
  }
  return order;
}

TEST(BackgroundUpdater, RefreshOrderPauseAndStop) {
  LogCapture log;
  auto updater = BackgroundUpdate::new_({}, {});
  updater.start_with({}, {});
  // Paused before anything is queued, so the worker meets the complete queue. Otherwise it could
  // take the first nodes before the later ones arrive, and the order would depend on timing.
  updater.pause();
  const auto nodes = plain_nodes(8);
  updater.add_nodes({nodes[0], nodes[1]});
  updater.add_nodes({nodes[2]});
  // These five come to lie above the earlier ones and are taken from the ends inwards: 3, 7, 4, 6,
  // 5. Below them the queue works as a stack, so 2, 1, 0 follow.
  updater.add_nodes_from_both_ends({nodes[3], nodes[4], nodes[5], nodes[6], nodes[7]});
  // Time enough for a worker that ignored the pause to log something.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(refresh_order(log.text()).empty()) << "nothing is refreshed while paused";
  updater.resume();
  // Node 0 was queued first and is refreshed last, so once it is up to date the other seven are
  // done as well.
  ASSERT_TRUE(eventually([&] { return nodes[0]->read()->is_up_to_date; }));
  EXPECT_EQ(refresh_order(log.text()), (std::vector<int>{3, 7, 4, 6, 5, 2, 1, 0}));

  // Stopping has to work from the paused state too: a worker that waited for resume() would never
  // end, and the wait below would not return.
  updater.pause();
  updater.begin_stop().wait();
  EXPECT_TRUE(log.contains("終了完了通知を受け取りました。"));
  // A second stop finds no thread. It must still return something that can be waited on and
  // completes.
  updater.begin_stop().wait();
  EXPECT_TRUE(log.contains("現行化用スレッド[background_update]は生成されていません。"));
  updater.dispose();
}

TEST(BackgroundUpdater, ClearingTwiceKeepsTheNodesQueuedAfterwards) {
  auto idle = BackgroundUpdate::new_({}, {});
  idle.clear_stack();  // no thread: returns at once
  auto updater = BackgroundUpdate::new_({}, {});
  updater.start_with({}, {});
  // Two rounds on the same thread, so that anything the first clearing left behind would strike
  // the nodes of the second round.
  for (int round = 0; round < 2; ++round) {
    updater.pause();
    const auto stale = plain_nodes(3);
    updater.add_nodes({stale[0], stale[1], stale[2]});
    updater.clear_stack();
    const auto fresh = plain_nodes(4);
    updater.add_nodes({fresh[0], fresh[1]});
    // Fresh nodes go in by both ways of queueing, right after the clearing and still paused. A
    // clearing that took effect only on resume would remove them, and the wait below would run
    // out.
    updater.add_nodes_from_both_ends({fresh[2], fresh[3]});
    updater.resume();
    EXPECT_TRUE(eventually([&] {
      return std::all_of(fresh.begin(), fresh.end(), [](const auto& n) { return n->read()->is_up_to_date; });
    })) << "round "
        << round;
    // The stale nodes are still owned by this round, so they stayed untouched because the queue
    // was cleared and not because they had expired.
    for (const auto& n : stale) EXPECT_FALSE(n->read()->is_up_to_date) << "round " << round;
  }
  updater.begin_stop().wait();
  updater.dispose();
}

TEST(BackgroundUpdater, DroppedNodesAreSkipped) {
  LogCapture log;
  auto updater = BackgroundUpdate::new_({}, {});
  updater.start_with({}, {});
  updater.pause();
  auto kept = plain_nodes(1);
  {
    auto dropped = plain_nodes(1);
    // The queue does not keep its nodes alive. The second node loses its last owner at the end of
    // this block, while the worker is still paused.
    updater.add_nodes({kept[0], dropped[0]});
  }
  updater.resume();
  ASSERT_TRUE(eventually([&] { return kept[0]->read()->is_up_to_date; }));
  // Both nodes have serial 0, since each comes from its own plain_nodes(1). A refresh of the
  // dropped one would therefore appear as a second 0 in the list.
  EXPECT_EQ(refresh_order(log.text()), std::vector<int>{0});
  EXPECT_TRUE(eventually([&] { return !updater.is_updating(); }));
  updater.begin_stop().wait();
  updater.dispose();
}

TEST(BackgroundUpdater, ChartRefreshTakesOutChartsWhoseFileIsGoneAndReadsBestRecords) {
  TempAppData app;
  const auto file = app.write_file("songs/a.zvn", kChart);
  Song song;
  const auto kept = chart_of(file, song, 2);
  // No file is ever written at this path, so the refresh finds the chart's file absent and empties
  // slot 3.
  chart_of(app.dir() / "songs/gone.zvn", song, 3);
  {
    auto db = RecordDB::open().value();
    auto tx = Transaction::begin(db.connection()).value();
    RecordDBRecord record;
    // The best record is stored under the kept chart's key, which is how the refresh finds it. The
    // 12 is just a value to recognise.
    record.Key = static_cast<std::int64_t>(kept->read()->key);
    record.Perfect = 12;
    ASSERT_TRUE(record.replace_into(tx));
    ASSERT_TRUE(tx.commit());
  }
  auto shared_song = std::make_shared<vxk::RwLockEx<Song>>(std::move(song));
  const zorvan_core::songs_info::BackgroundUpdateShared state({}, {});
  LogCapture log;
  // Called directly on the test's thread, so no worker has to be started and the result can be
  // checked at once.
  zorvan_core::songs_info::background_update::update_score(shared_song, state);
  EXPECT_EQ(log.count("未設定"), 3u);
  EXPECT_FALSE(shared_song->read()->slots[3]);
  ASSERT_TRUE(kept->read()->record);
  EXPECT_EQ(kept->read()->record->Perfect, 12u);
  EXPECT_TRUE(kept->read()->images_current);
  EXPECT_TRUE(kept->read()->record_current);
  // A second refresh does nothing more.
  LogCapture again;
  zorvan_core::songs_info::background_update::update_score(shared_song, state);
  EXPECT_TRUE(again.contains("画像は現行化済みです。"));
  EXPECT_TRUE(again.contains("現行化済みです。"));
}

TEST(BackgroundUpdater, NodeRefreshMarksNodesUpToDateExceptSongNodesWithoutSong) {
  const zorvan_core::songs_info::BackgroundUpdateShared state({}, {});
  const auto song = zorvan_core::test::make_song({{2, {"t"}}});
  struct Case {
    NodeType type;
    bool with_song;
    bool already;
    const char* message;
    bool up_to_date;
  };
  // One row for each way a refresh can end. A song node without a song is the only one left not up
  // to date. A box without an image has nothing to load and is still marked, so it is not taken up
  // again.
  const std::vector<Case> cases = {
      {NodeType::Song, false, false, "この Node は Score を持ちません。無視します。", false},
      {NodeType::Song, true, false, "Node から Song を取得しました。", true},
      {NodeType::Box, false, false, "画像の指定がありません。", true},
      {NodeType::Box, false, true, "この Node は現行化済みです。無視します。", true},
  };
  for (const auto& c : cases) {
    auto node = zorvan_core::song_trees::Node::new_("n", c.type, std::nullopt);
    // The node holds its song weakly. The song above outlives the loop, so the reference can still
    // be locked during the refresh.
    if (c.with_song) node.song = zorvan_core::song_trees::WeakSong(song);
    node.is_up_to_date = c.already;
    const auto shared = zorvan_core::song_trees::share(std::move(node));
    LogCapture log;
    zorvan_core::songs_info::background_update::update_node(shared, state);
    EXPECT_TRUE(log.contains(c.message)) << c.message;
    EXPECT_EQ(shared->read()->is_up_to_date, c.up_to_date) << c.message;
  }
}

// ---------------------------------------------------------------------------------------------------------

void sync_all(const SongsInfo& info) {
  SongsInfo::sync_scores_and_score_db(info, std::make_shared<std::atomic<std::uint32_t>>(0), nullptr);
}

TEST(UpdateScores, WritesRatingsInQueueOrderThenTheCacheOnce) {
  TempAppData app;
  const auto a = app.write_file("songs/a.zvn", kChart);
  const auto b = app.write_file("songs/b.zvn", std::string(kChart) + "#00211: 01\n");
  SongsInfo list = list_of({a, b});
  sync_all(list);
  auto shared = std::make_shared<vxk::RwLockEx<SongsInfo>>(std::move(list));
  std::vector<SharedScore> charts;
  for (const auto& [serial, song] : shared->read()->songs) charts.push_back(song->read()->slots[2]);
  // The new ratings stand on the charts themselves. A request carries only weak references to
  // charts, so the worker has to read the rating from there.
  charts[0]->write()->score.Rating = 5;
  charts[1]->write()->score.Rating = 2;
  // A request has one entry per slot. Those left empty ask for nothing, and a request with no
  // entry set is the one refused below.
  UpdateRequest first{};
  first[2] = zorvan_core::song_and_score::WeakScore(charts[0]);
  UpdateRequest second{};
  second[2] = zorvan_core::song_and_score::WeakScore(charts[1]);

  LogCapture log;
  SongsInfo::start_update_scores(shared, UpdateRequest{});
  EXPECT_TRUE(log.contains("譜面のない曲の評価更新要求は無視します。"));
  // The first request is already queued when the worker starts for the second.
  shared->read()->update_requests->lock()->push_front(first);
  SongsInfo::start_update_scores(shared, second);
  ASSERT_TRUE(eventually([&] {
    const auto info = shared->read();
    // The handle may still be empty, so it is tested before its finished flag is read. Both guards
    // end with each poll and let the worker in between.
    const auto handle = info->update_scores_thread->lock();
    return *handle && (*handle)->finished->load();
  }));
  EXPECT_EQ(log.count("曲キャッシュファイルを再構築しました。"), 1u);
  const auto text = log.text();
  // Rating 5 belongs to the first request and has to be written before the 2 of the second.
  EXPECT_LT(text.find("評価を 5 に更新します。"), text.find("評価を 2 に更新します。"));
  const auto ratings = rows(app.score_db(), "SELECT Rating FROM Scores ORDER BY Rating");
  EXPECT_EQ(ratings, (std::vector<std::vector<std::string>>{{"2"}, {"5"}}));
  EXPECT_TRUE(fs::exists(app.dir() / "songs.msgpack"));
}

// Both databases held by another connection for 6 s, longer than the busy time-out, while the updater reads
// the best record (song selection) and the rating worker writes (the result's rating): neither holds the
// chart's or the list's lock across a query, so their writers never wait and nothing stops; the queries
// give up with a logged error and the files stay whole.
TEST(SlowStore, DatabasesHeldByAnotherConnectionKeepNoChartWaiting) {
  using namespace std::chrono_literals;
  TempAppData app;
  const auto file = app.write_file("songs/a.zvn", kChart);
  SongsInfo list = list_of({file});
  sync_all(list);
  auto shared = std::make_shared<vxk::RwLockEx<SongsInfo>>(std::move(list));
  // Done while nothing is locked yet, so that the database has been opened successfully once
  // before the other connection takes hold of it.
  ASSERT_TRUE(RecordDB::open());
  const auto song = shared->read()->songs.begin()->second;
  const auto chart = only_chart(*shared->read());
  chart->write()->score.Rating = 4;
  // Earlier tests in this process may already have left reports, so the number before and after is
  // compared instead of expecting none.
  const auto reports = vxk::sync::blocking_call_reports().size();

  std::atomic<bool> held{false};
  std::thread other([&] {
    auto score_db = vxk::SQLiteDB::open(app.score_db());
    auto record_db = vxk::SQLiteDB::open(app.record_db());
    if (!score_db || !record_db) return;
    // BEGIN EXCLUSIVE takes the database lock at once instead of at the first write, so the hold
    // needs no change to the data.
    const bool begun = score_db->Connection.execute_batch("BEGIN EXCLUSIVE").has_value() &&
                       record_db->Connection.execute_batch("BEGIN EXCLUSIVE").has_value();
    // Set only once both transactions stand. The main thread waits for it, so its queries cannot
    // slip in before the locks are taken.
    held = begun;
    std::this_thread::sleep_for(6s);
    if (begun) {
      EXPECT_TRUE(score_db->Connection.execute_batch("COMMIT"));
      EXPECT_TRUE(record_db->Connection.execute_batch("COMMIT"));
    }
  });
  ASSERT_TRUE(eventually([&] { return held.load(); }, 5.0));
  {
    using ChartWatch = zorvan_core::test::LockWatch<Score>;
    using ListWatch = zorvan_core::test::LockWatch<SongsInfo>;
    // The watchers ask for write access, which is granted only while nobody holds a guard of
    // either kind. Even a read guard kept across a blocked query would thus show up as a long
    // wait.
    ChartWatch chart_writer(chart, ChartWatch::Kind::Write, 10ms);
    ListWatch list_writer(shared, ListWatch::Kind::Write, 10ms);
    LogCapture log;
    const zorvan_core::songs_info::BackgroundUpdateShared state({}, {});
    // Runs on this thread and returns after its query has given up, before the rating request is
    // made. The two users of the databases thus meet the lock one after the other.
    zorvan_core::songs_info::background_update::update_score(song, state);
    UpdateRequest request{};
    request[2] = zorvan_core::song_and_score::WeakScore(chart);
    SongsInfo::start_update_scores(shared, request);
    EXPECT_TRUE(eventually(
        [&] {
          const auto info = shared->read();
          const auto handle = info->update_scores_thread->lock();
          return *handle && (*handle)->finished->load();
        },
        20.0));
    // Both watchers are stopped before their longest waits are printed, so the numbers no longer
    // change.
    chart_writer.stop();
    list_writer.stop();
    std::printf("databases held 6 s: longest wait for the chart %.2f ms, for the list %.2f ms\n",
                std::chrono::duration<double, std::milli>(chart_writer.longest()).count(),
                std::chrono::duration<double, std::milli>(list_writer.longest()).count());
    EXPECT_TRUE(log.contains("database is locked")) << log.text();
  }
  // The other connection commits before its thread ends, so the checks below find both databases
  // free again.
  other.join();
  EXPECT_EQ(vxk::sync::blocking_call_reports().size(), reports);
  // SQLite answers this check with the single row "ok" when it finds nothing wrong in the file.
  EXPECT_EQ(rows(app.score_db(), "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
  EXPECT_EQ(rows(app.record_db(), "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
}

}  // namespace
