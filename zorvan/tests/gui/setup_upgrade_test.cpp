// The setup stage of the real program on a display (Xvfb), over a data folder that an earlier release left:
// a first run over a song folder writes the stores and the song cache; then the play-record store is put back
// to its old version with rows in it, and the next start upgrades it row for row and restores the song list
// from the cache without rebuilding it; then the chart store is put back to its old version, and the next
// start upgrades it, keeping each chart's own values, and rebuilds the cache before restoring it (a chart store
// of a new form may change what the cache holds). Every run shows its progress on the setup console, reaches
// the title and ends cleanly. Screenshots of the finished setup screens are named in the test log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_stages/src/stage01_setup/setup_stage.hpp>

#include <zorvan_core/tests/support/db_fixture.hpp>
#include <zorvan_core/tests/support/log_capture.hpp>
#include <zorvan_core/tests/support/old_stores.hpp>
#include "support/stage_driver.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvan_core::app_context::AppContext;
using zorvan_core::test::Row;
using zorvan_core::test::rows;
using zorvan_core::test::user_version;
using SetupStage = zorvan_stages::stage01_setup::起動ステージ;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-setup-upgrade");
  return r;
}
fs::path app_data() { return root() / "data" / "Zorvan4"; }
fs::path songs() { return root() / "songs"; }

/// The song folder the first run is set to scan.
class SetupEnvironment : public test::InProcessProgramEnvironment {
 public:
  SetupEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    fs::create_directories(songs());
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SetupEnvironment);

/// What one run showed of its setup stage.
struct SetupRun : test::StageDriver {
  explicit SetupRun(std::string name) : StageDriver(root()), name(std::move(name)) {}
  std::string name;
  std::vector<std::string> last_lines;  // every last console line the frames showed, once each
  std::vector<std::string> console;     // the console at the setup's last frame
  int frames_after_done = 0;
  bool title_reached = false;

  /// The setup console is read after every update; the title closes the window at once.
  std::uint8_t on_state(CurrentStage kind, std::uint8_t state, AppContext& context) {
    begin_state(kind, context);
    if (kind == CurrentStage::Setup) {
      std::vector<std::string> lines;
      {
        const auto stage = test::cell_of<SetupStage>(entities[kind])->lock_typed();
        lines = *stage->console->lock_typed()->lines->read();
      }
      if (!lines.empty() && (last_lines.empty() || last_lines.back() != lines.back())) {
        last_lines.push_back(lines.back());
      }
      // The back buffer holds the frame before this update: the finished console shows a frame later.
      if (!lines.empty() && lines.back() == "All setup done." && ++frames_after_done == 2) {
        screenshot(context, name);
      }
      console = std::move(lines);
    } else if (kind == CurrentStage::Title) {
      title_reached = true;
      close(context);
    }
    return state;
  }
  bool screenshot_taken() const { return shot(name); }
};

/// One start of the program over the data folder; what its setup showed, and its log.
std::shared_ptr<SetupRun> start_program(const std::string& name, std::string& log_text) {
  // The previous run's sound device is free again: the loader returned once its audio system had released it.
  auto run = std::make_shared<SetupRun>(name);
  zorvan_core::test::LogCapture log;
  const auto restart = test::run_life(run);
  EXPECT_TRUE(restart) << name << ": " << (restart ? "" : restart.error().to_string());
  if (restart) {
    EXPECT_FALSE(*restart) << name;
  }
  log_text = log.text();
  for (const auto& failure : run->failures) ADD_FAILURE() << name << ": " << failure;
  EXPECT_TRUE(run->title_reached) << name;
  EXPECT_EQ(log_text.find("Timeout!"), std::string::npos) << name;
  return run;
}

bool has(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

/// Whether the console holds lines beginning with `heads` in this order (each with its own tail).
::testing::AssertionResult console_in_order(const std::vector<std::string>& console,
                                            const std::vector<std::pair<std::string, std::string>>& heads) {
  std::size_t at = 0;
  for (const auto& [head, tail] : heads) {
    while (at < console.size() && !(console[at].starts_with(head) && console[at].ends_with(tail))) ++at;
    if (at == console.size()) {
      std::string all;
      for (const auto& line : console) all += "\n  " + line;
      return ::testing::AssertionFailure() << "no line \"" << head << "…" << tail << "\" in order in:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

fs::file_time_type mtime(const fs::path& path) { return fs::last_write_time(path); }

/// Removes a store file with what SQLite may have left beside it.
void remove_store(const fs::path& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

TEST(SetupUpgrade, OldStoresAreUpgradedRowForRowAndTheSongCacheIsRestored) {
  const fs::path a = songs() / "alpha.zscf", b = songs() / "beta.zscf";
  std::ofstream(a) << "Title=Alpha\nLevel=2.0\nPart=0;Lane=snare;Resolution=4;Chips=0,1,2,3\n";
  std::ofstream(b) << "Title=Beta\nLevel=3.5\nPart=0;Lane=bass;Resolution=4;Chips=0,2\n"
                   << "Part=1;Lane=hihat;Resolution=2;Chips=0,1\n";
  {
    auto config = zorvan_core::stored::config::Config::default_();
    config.SongPath = {songs().string()};
    ASSERT_TRUE(config.save(zorvan_core::stored::config::CONFIG_PATH().unmasked()));
  }
  const fs::path score_db = app_data() / "ScoreDB.sqlite3", record_db = app_data() / "RecordDB.sqlite3";
  const fs::path cache = app_data() / "songs.msgpack";

  // An earlier run: no stores and no cache yet. The restore fails, the song list is built and cached.
  std::string log;
  auto run = start_program("setup_first_run", log);
  EXPECT_TRUE(has(log, "失敗。曲キャッシュの再構築をやり直します。"));
  EXPECT_TRUE(has(log, "完了。（全2曲、全2譜面）"));
  ASSERT_TRUE(fs::exists(cache));
  ASSERT_EQ(user_version(score_db), 12);
  const auto charts = rows(score_db, "SELECT ScorePath, LastWriteTime FROM Scores ORDER BY ScorePath");
  ASSERT_EQ(charts.size(), 2u);

  // The play-record store as an earlier release kept it, with a record of each chart.
  remove_store(record_db);
  const std::string map = "0123456789ABC" + std::string(51, 'C');
  zorvan_core::test::exec(
      record_db, std::string(zorvan_core::test::kV10Table) +
                     zorvan_core::test::v10_row(a.string(), "2024-05-01 21:03:07.250000", "4, 3, 1, 0, 0, 0, 4", map,
                                                "0, 0, 0, 0, 0, 0, 0, 0, 0") +
                     zorvan_core::test::v10_row(b.string(), "2023-12-31 23:59:59.123456", "4, 2, 1, 1, 0, 0, 2", map,
                                                "1, 0, 0, 0, 0, 0, 0, 0, 1"));
  const auto cache_written = mtime(cache);
  run = start_program("setup_record_store_upgraded", log);
  EXPECT_EQ(user_version(record_db), 13);
  // The time stamps pass through a double on the way: the second is kept, the last microsecond may move.
  const auto records = rows(record_db,
                            "SELECT ScorePath, substr(Timestamp, 1, 19), TotalNotes, Perfect, Great, Good, MaxCombo, "
                            "CountMap, AutoLeftCrash, AutoRightCrash FROM Records ORDER BY ScorePath");
  EXPECT_EQ(records, (std::vector<Row>{
                         {a.string(), "2024-05-01 21:03:07", "4", "3", "1", "0", "4", map, "0", "0"},
                         {b.string(), "2023-12-31 23:59:59", "4", "2", "1", "1", "2", map, "1", "1"},
                     }));
  EXPECT_TRUE(has(log, "RecordDB を v013 にアップデートしました。"));
  // Restored, not rebuilt: the rebuild is skipped and the cache file is read as it was.
  EXPECT_TRUE(has(log, "スキップしました。"));
  EXPECT_FALSE(has(log, "曲キャッシュ更新用スレッド[rebuild_song_cache]を生成しました。"));
  EXPECT_TRUE(has(log, "完了。（全2曲、全2譜面）"));
  EXPECT_EQ(mtime(cache), cache_written);
  EXPECT_TRUE(console_in_order(run->console, {{"Boot...", " done."},
                                              {"Creating system sounds...", " done."},
                                              {"Updating ScoreDB...", " done."},
                                              {"Updating RecordDB...", " done."},
                                              {"Restoring chached songs...", " done."},
                                              {"All setup done.", ""}}));
  EXPECT_TRUE(run->screenshot_taken());

  // The chart store as an earlier release kept it: each chart with its own timing adjustment and rating.
  remove_store(score_db);
  std::string old_rows;
  for (const auto& chart : charts) old_rows += zorvan_core::test::v8_row(chart[0], chart[1], "'Someone'", "-5, 4");
  zorvan_core::test::exec(score_db, std::string(zorvan_core::test::kV8Table) + old_rows);
  run = start_program("setup_chart_store_upgraded", log);
  EXPECT_EQ(user_version(score_db), 12);
  // The player's own values stay; what the chart file says (title, artist, notes) the rebuild reads anew.
  const auto upgraded =
      rows(score_db, "SELECT ScorePath, Title, BGMAdjust, Rating, Duration > 0 FROM Scores ORDER BY ScorePath");
  EXPECT_EQ(upgraded, (std::vector<Row>{{a.string(), "Alpha", "-5", "4", "1"}, {b.string(), "Beta", "-5", "4", "1"}}));
  EXPECT_TRUE(has(log, "ScoreDB を v012 にアップデートしました。"));
  // An upgraded chart store makes the setup rebuild the cache, then restore it from the new file.
  EXPECT_TRUE(has(log, "曲キャッシュ更新用スレッド[rebuild_song_cache]を生成しました。"));
  EXPECT_TRUE(has(log, "完了。（全2曲、全2譜面）"));
  EXPECT_NE(mtime(cache), cache_written);
  EXPECT_TRUE(console_in_order(run->console, {{"Updating ScoreDB...", " done."},
                                              {"Updating RecordDB...", " done."},
                                              {"Restoring chached songs...", " done."},
                                              {"All setup done.", ""}}));
  EXPECT_GT(run->console.size(), 10u) << "the rebuild's own lines are missing";
  EXPECT_TRUE(run->screenshot_taken());
  for (const auto& line : run->last_lines) std::cout << "setup line: " << line << "\n";
}

}  // namespace
}  // namespace zorvan
