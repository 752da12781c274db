// The whole game on a slow disk, on a display (Xvfb) with keys pressed on the window: every write and fsync of
// a settings file in the data folder takes a second, and every write and sync of the play-record store a fifth
// of one. Mode select's decision, the song's choice, F11 during the play, the result's record and leaving the
// result all save something; none of it may run on the frame thread (the held calls note their threads; the
// longest frame gap of each stage is printed beside them).
// A first start, with no settings file yet, shows its first frame at once although every new file's fsync
// is held 3 s: the start-up's writes are the save writer's.
// The program is closed while a settings save is held: it ends only once every file is written, whole and
// current, with no temporary file left. A second road holds the play-record store with another connection
// for 12 s at the result: the screen goes on, the player sees that the store is in use, and the record is
// written once the store is free.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/window.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <vxk/src/core/thread.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/yaml/stored_file.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/src/stage08_result/play_record.hpp>
#include <zorvan_stages/src/stage08_result/result_stage.hpp>
#include <zorvan_core/src/stored/pending_saves/pending_store.hpp>
#include <zorvan_stages_common/src/quick_config_entity.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include <zorvan_core/tests/support/slow_sqlite.hpp>
#include "support/stage_driver.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

using test::cell_of;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;
using zorvan_stages::select_song::SelectSongState;
using zorvan_stages::stage08_result::ResultPhase;
using zorvan_stages::stage08_result::ResultStage;

constexpr std::string_view kTitle = "Slow Disk";
constexpr test::Key kF11Key{SDL_SCANCODE_F11, SDLK_F11};
/// How long each held settings write or fsync takes, and each held write or sync of the store.
constexpr auto kSettingsDelay = 1s;
constexpr auto kStoreDelay = 200ms;

fs::path root() {
  static const fs::path r = test::program_root("zorvan-slow-disk");
  return r;
}
fs::path data() { return root() / "data" / "Zorvan4"; }

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::SnareBarEnvironment(root(), "slow", std::string(kTitle)));

struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}

  /// The longest gap between two frames in each stage, and what was saved meanwhile.
  std::map<CurrentStage, Clock::duration> longest;
  std::optional<Clock::time_point> last_frame;
  bool fullscreen_pressed = false;
  bool record_seen_pending = false;
  bool record_shown = false;
  bool held_told = false;
  /// Called when the play and when the result are entered: the road that holds the store takes it as the play
  /// starts and lets it go 12 s after the result's record was asked for.
  std::function<void()> on_play;
  std::function<void()> on_result;
  /// When the road closes the program: once a held save is under way.
  std::optional<Clock::time_point> close_at;
  /// The road leaves the result while its record is still held, and notes when it closed the program.
  bool leave_result_while_held = false;
  std::optional<Clock::time_point> closed_at;
  /// Called once, just before the road closes the program.
  std::function<void(AppContext&)> on_close;

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    const auto now = Clock::now();
    if (last_frame) longest[stage] = std::max(longest[stage], now - *last_frame);
    last_frame = now;
    const bool entering = begin_state(stage, context);
    if (closing) return state;
    switch (stage) {
      case CurrentStage::Title:
        if (state == 3) press(context, test::kEnterKey, 1000ms);
        break;
      case CurrentStage::ModeSelect:
        if (state == 2 && seconds() > 0.8) press(context, test::kEnterKey, 1000ms);
        break;
      case CurrentStage::SelectSong:
        if (static_cast<SelectSongState>(state) != SelectSongState::Selecting) break;
        if (visit == 1) {
          auto config = context.config->write();
          // Every lane but the hi-hat pedal plays itself: a play with every lane automatic is not stored.
          for (std::uint8_t k = 1; k <= 9; ++k) {
            config->AutoPlay[static_cast<zorvan_core::stored::config::AutoPlay種別>(k)] = true;
          }
          config->AutoPlay[zorvan_core::stored::config::AutoPlay種別::LeftFoot] = false;
          static_cast<void>(go_to_song(context, kTitle, true));
        } else if (!close_at) {
          // Once more full screen and back: the program is closed while that save is held.
          press(context, kF11Key);
          close_at = now + 500ms;
        } else if (now > *close_at) {
          if (!closed_at) {
            closed_at = now;
            if (on_close) on_close(context);
          }
          close(context);
        }
        break;
      case CurrentStage::Play:
        if (entering && on_play) on_play();
        if (seconds() > 1.0 && !fullscreen_pressed) {
          press(context, kF11Key);
          fullscreen_pressed = true;
        }
        break;
      case CurrentStage::Result: {
        if (entering && on_result) on_result();
        const auto result = cell_of<ResultStage>(entities[stage]);
        const bool pending = result->lock_typed()->record_pending();
        record_seen_pending = record_seen_pending || pending;
        if (!context.save_writer->status().held.empty()) {
          held_told = true;
          // The notice at the foot of the screen, a frame after it was laid out.
          if (!pending && seconds() > 7.0) screenshot(context, "result_store_held");
        }
        if (pending) break;
        record_shown = true;
        if (static_cast<ResultPhase>(state) == ResultPhase::Presenting && seconds() > 0.5) {
          press(context, test::kEnterKey, 1000ms);
        } else if (static_cast<ResultPhase>(state) == ResultPhase::Waiting) {
          // The second road leaves once the store has taken the record.
          if (!on_result || leave_result_while_held || context.save_writer->idle()) {
            press(context, test::kEnterKey, 1000ms);
          }
        }
        break;
      }
      default: break;
    }
    return state;
  }
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t stored_records() {
  auto db = vxk::sqlite::Connection::open(zorvan_core::stored::record_dbs::record_db_path());
  if (!db) return -1;
  auto statement = db->prepare("SELECT COUNT(*) FROM Records");
  if (!statement || !statement->step()) return -1;
  return statement->column_int64(0);
}

void expect_whole_files() {
  for (const auto& entry : fs::directory_iterator(data())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " was left behind";
  }
  EXPECT_TRUE(zorvan_core::stored::config::Config::load(data() / "Configuration.yaml").has_value());
  EXPECT_TRUE(zorvan_core::stored::key_config::KeyConfig::load(data() / "KeyConfiguration.yaml").has_value());
}

TEST(SlowDiskRoad, NoSaveHoldsAFrameUpAndClosingWaitsForEverySave) {
  fs::remove_all(root() / "data");
  fs::create_directories(data());
  // The settings files are there, as after any earlier start.
  ASSERT_TRUE(zorvan_core::stored::config::Config::default_().save(data() / "Configuration.yaml"));
  ASSERT_TRUE(zorvan_core::stored::key_config::KeyConfig::default_().save(data() / "KeyConfiguration.yaml"));
  zorvan_core::test::LogCapture log;
  std::mutex held_m;
  std::set<std::string> held_threads;
  zorvan_core::stored::yaml::set_file_write_hook([&](std::string_view, const fs::path& path) {
    if (!path.string().starts_with(data().string())) return;
    {
      std::lock_guard g(held_m);
      held_threads.insert(vxk::current_thread_name());
      if (vxk::current_thread_name() == "update") ADD_FAILURE() << path << " written on the frame thread";
    }
    std::this_thread::sleep_for(kSettingsDelay);
  });
  auto driver = std::make_shared<Driver>();
  {
    zorvan_core::test::SlowSqlite slow_store(data().string(), kStoreDelay);
    const auto restart = test::run_life(driver);
    ASSERT_TRUE(restart) << restart.error().to_string();
    EXPECT_FALSE(*restart);
    EXPECT_GT(zorvan_core::test::SlowSqlite::held(), 0) << "the store's writes were held";
    // The frame thread never waited for the disk: every held call was the save writer's (or a start-up
    // worker's).
    EXPECT_FALSE(zorvan_core::test::SlowSqlite::threads().contains("update"));
  }
  zorvan_core::stored::yaml::set_file_write_hook({});
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;

  const std::vector<CurrentStage> seen = driver->stages_seen.at(0);
  for (const auto stage :
       {CurrentStage::ModeSelect, CurrentStage::SelectSong, CurrentStage::Play, CurrentStage::Result}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), stage), seen.end()) << static_cast<int>(stage);
    const auto gap = std::chrono::duration<double, std::milli>(driver->longest[stage]).count();
    std::printf("stage %d: longest frame gap %.0f ms\n", static_cast<int>(stage), gap);
  }
  {
    std::lock_guard g(held_m);
    EXPECT_TRUE(held_threads.contains("save_writer"));
    EXPECT_FALSE(held_threads.contains("update")) << "a settings file was written on the frame thread";
  }
  EXPECT_TRUE(driver->fullscreen_pressed);
  EXPECT_TRUE(driver->record_seen_pending) << "the result waited for its record with its frames going on";
  EXPECT_TRUE(driver->record_shown);
  EXPECT_EQ(stored_records(), 1) << "the record was written";

  // Closed while the last full-screen save was held: everything was written before the program ended.
  EXPECT_FALSE(log.contains("タイムアウトしました")) << log.text();
  EXPECT_TRUE(log.contains("保存の完了を待っています。"));
  expect_whole_files();
  EXPECT_NE(read(data() / "Configuration.yaml").find("Fullscreen: false"), std::string::npos)
      << "the last window mode was saved";
}

/// Another program's connection that holds the play-record store exclusively from `take` until `let_go`
/// says so (or `give_up` has passed).
struct StoreHolder {
  std::thread thread;
  std::atomic<bool> holding{false};

  void take(std::function<bool()> let_go, std::chrono::seconds give_up) {
    if (thread.joinable()) return;
    thread = std::thread([this, let_go = std::move(let_go), give_up] {
      auto db = vxk::sqlite::Connection::open(zorvan_core::stored::record_dbs::record_db_path());
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->execute_batch("BEGIN EXCLUSIVE"));
      holding = true;
      const auto until = Clock::now() + give_up;
      while (!let_go() && Clock::now() < until) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(db->execute_batch("COMMIT"));
      holding = false;
    });
    const auto until = Clock::now() + 5s;
    while (!holding && Clock::now() < until) std::this_thread::sleep_for(1ms);
  }
  ~StoreHolder() {
    if (thread.joinable()) thread.join();
  }
};

TEST(SlowDiskRoad, AStoreHeldByAnotherProgramKeepsTheRecordAndTellsThePlayer) {
  fs::remove_all(root() / "data");
  fs::create_directories(data());
  auto driver = std::make_shared<Driver>();
  StoreHolder holder;
  std::atomic<std::int64_t> release_at{0};
  const auto ticks = [] { return Clock::now().time_since_epoch().count(); };
  // Another program takes the store as the play starts and keeps it 12 s past the result's save, longer than
  // the busy wait of an attempt.
  driver->on_play = [&] { holder.take([&] { return release_at.load() != 0 && ticks() >= release_at.load(); }, 60s); };
  driver->on_result = [&] {
    if (release_at.load() == 0) release_at = ticks() + std::chrono::duration_cast<Clock::duration>(12s).count();
  };
  const auto restart = test::run_life(driver);
  if (holder.thread.joinable()) holder.thread.join();
  ASSERT_TRUE(restart) << restart.error().to_string();
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(driver->held_told) << "the player was told the store is in use";
  EXPECT_TRUE(driver->record_shown) << "the result was shown while the store was held";
  // Each attempt waits 5 s for the store: a frame thread that made one would show that gap.
  EXPECT_LT(driver->longest[CurrentStage::Result], 4s);
  EXPECT_EQ(stored_records(), 1) << "the record was written once the store was free";
  expect_whole_files();
}

/// Closes the program at its first frame, noting when that was.
struct FirstFrameDriver : test::StageDriver {
  FirstFrameDriver() : StageDriver(root()) {}
  std::optional<Clock::time_point> first_frame;
  /// Closes at the title instead, once the setup has done its work.
  bool until_title = false;
  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    if (!first_frame) first_frame = Clock::now();
    static_cast<void>(begin_state(stage, context));
    if (!until_title || stage == CurrentStage::Title || stuck(stage, state, context, 30.0)) close(context);
    return state;
  }
};

TEST(SlowDiskRoad, AFirstStartShowsItsFirstFrameWithoutWaitingForTheNewSettingsFiles) {
  fs::remove_all(root() / "data");
  fs::create_directories(data());
  // No configuration yet, and a key assignment that loads only once repaired: its copy as it was is made by
  // the save writer too.
  std::string keys = zorvan_core::stored::key_config::KeyConfig::default_().save_text().value();
  keys.replace(keys.find("FootPedalMin: 0"), std::string_view("FootPedalMin: 0").size(), "FootPedalMin: -5");
  std::ofstream(data() / "KeyConfiguration.yaml", std::ios::binary) << keys;
  zorvan_core::test::LogCapture log;
  std::atomic<int> held_on_frame_thread{0};
  constexpr auto kFsyncStall = 3s;
  zorvan_core::stored::yaml::set_file_write_hook([&](std::string_view call, const fs::path& path) {
    if (call != "fsync" || !path.string().starts_with(data().string())) return;
    if (vxk::current_thread_name() == "update") ++held_on_frame_thread;
    std::this_thread::sleep_for(kFsyncStall);
  });
  // When the window was made, seen in the log as it is written.
  std::atomic<bool> watching{true};
  std::optional<Clock::time_point> window_made;
  std::thread watcher([&] {
    while (watching && !window_made) {
      if (log.contains("ウィンドウの初期化を完了しました。")) window_made = Clock::now();
      std::this_thread::sleep_for(5ms);
    }
  });
  auto driver = std::make_shared<FirstFrameDriver>();
  const auto restart = test::run_life(driver);
  watching = false;
  watcher.join();
  zorvan_core::stored::yaml::set_file_write_hook({});
  ASSERT_TRUE(restart) << restart.error().to_string();
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  EXPECT_EQ(held_on_frame_thread.load(), 0) << "a new settings file was written on the frame thread";
  ASSERT_TRUE(window_made && driver->first_frame);
  const auto wait = std::chrono::duration<double>(*driver->first_frame - *window_made).count();
  std::printf("first frame %.3f s after the window was made\n", wait);
  // It waited for no write: it came before one fsync could have ended (how soon it comes is a figure of
  // bench_zorvan_start_to_title).
  EXPECT_LT(wait, std::chrono::duration<double>(kFsyncStall).count());
  // The files were written before the program ended, whole, and the repaired one's original kept.
  expect_whole_files();
  EXPECT_TRUE(log.contains("コンフィグファイルを新規に生成しました。"));
  std::size_t backups = 0;
  for (const auto& entry : fs::directory_iterator(data())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("KeyConfiguration.yaml.") && name.ends_with(".bak")) {
      ++backups;
      EXPECT_EQ(read(entry.path()), keys);
    }
  }
  EXPECT_EQ(backups, 1u);
  EXPECT_NE(read(data() / "KeyConfiguration.yaml").find("FootPedalMin: 0"), std::string::npos);
}

/// The rows of a table of the store of work kept for the next start.
std::int64_t pending_rows(const char* table) {
  if (!fs::exists(zorvan_core::stored::pending_saves::pending_records_path())) return 0;
  auto db = vxk::sqlite::Connection::open(zorvan_core::stored::pending_saves::pending_records_path());
  if (!db) return -1;
  auto statement = db->prepare(std::string("SELECT COUNT(*) FROM ") + table);
  if (!statement || !statement->step()) return -1;
  return statement->column_int64(0);
}

/// The play records kept for the next start.
std::int64_t pending_records() { return pending_rows("Records"); }

/// A road from a fresh data folder that leaves the result while its record is still held: `holder` takes the
/// store as the play starts and keeps it until `release`.
std::shared_ptr<Driver> held_store_road(StoreHolder& holder, std::atomic<bool>& release) {
  fs::remove_all(root() / "data");
  fs::create_directories(data());
  auto driver = std::make_shared<Driver>();
  driver->leave_result_while_held = true;
  driver->on_play = [&holder, &release] { holder.take([&release] { return release.load(); }, 120s); };
  driver->on_result = [] {};
  return driver;
}

/// The store let go, the program starts again up to the title: it writes what was kept, leaving `records`
/// stored, and removes the store that kept it.
void start_again_once_let_go(StoreHolder& holder, std::atomic<bool>& release, std::int64_t records) {
  release = true;
  holder.thread.join();
  auto next = std::make_shared<FirstFrameDriver>();
  next->until_title = true;
  const auto again = test::run_life(next);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(stored_records(), records);
  EXPECT_FALSE(fs::exists(zorvan_core::stored::pending_saves::pending_records_path()));
}

// Another program holds the play-record store from the play on and does not let go: the quit does not wait for
// it. The record is kept for the next start, which writes it once; a deletion of the chart's records asked as
// the program closes is kept after it (the kept play goes with it) and done by the next start.
TEST(SlowDiskRoad, AQuitDoesNotWaitForAStoreAnotherProgramHoldsAndTheNextStartWritesTheRecord) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "with the chart's records deleted at the quit" : "the play alone");
    StoreHolder holder;
    std::atomic<bool> release{false};
    auto driver = held_store_road(holder, release);
    if (deleted) {
      driver->on_close = [](AppContext& context) {
        std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>> chart;
        {
          const auto info = context.play_info->read();
          if (info->current_score) chart = info->current_score->lock();
        }
        ASSERT_TRUE(chart);
        // As the quick configuration's deletion asks it.
        context.held_work->run_record_work(
            {.write = [chart] { return zorvan_stages_common::quick_config::delete_chart_records(chart); },
             .keep =
                 [key = chart->read()->score.Key] {
                   return zorvan_core::stored::pending_saves::keep_chart_deletion(key);
                 },
             .finished = {},
             .held = {}});
      };
    }
    zorvan_core::test::LogCapture log;
    const auto restart = test::run_life(driver);
    const auto ended = Clock::now();
    ASSERT_TRUE(restart) << restart.error().to_string();
    for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
    ASSERT_TRUE(driver->closed_at);
    const double quit = std::chrono::duration<double>(ended - *driver->closed_at).count();
    std::printf("the quit took %.2f s with the store held\n", quit);
    EXPECT_LT(quit, 5.0);
    EXPECT_TRUE(driver->held_told);
    EXPECT_TRUE(log.contains("他のプログラムが使用中の保存を次回の起動時に書き込むよう残して終了します。"))
        << log.text();
    EXPECT_FALSE(log.contains("書き込みの終わらない保存を残して終了します。")) << log.text();
    EXPECT_TRUE(holder.holding.load()) << "the store was still held when the program ended";
    EXPECT_EQ(pending_records(), deleted ? 0 : 1) << "the play was kept for the next start";
    EXPECT_EQ(pending_rows("Held"), deleted ? 1 : 0) << "the deletion was kept for the next start";

    // The next start writes it, once, and removes what kept it.
    start_again_once_let_go(holder, release, deleted ? 0 : 1);
    expect_whole_files();
  }
}

// The quit waits for held work that cannot keep itself for the next start (here a piece of work whose store
// the test keeps busy, beside the play record another program holds): up to 15 s. A second Escape, or closing
// the window again, leaves as soon as the window takes it, with the play kept for the next start all the same.
TEST(SlowDiskRoad, ASecondEscapeOrCloseDuringTheQuitsWaitLeavesAtOnceWithThePlayKept) {
  for (const bool by_escape : {true, false}) {
    SCOPED_TRACE(by_escape ? "a second Escape" : "a second close");
    StoreHolder holder;
    std::atomic<bool> release{false};
    auto driver = held_store_road(holder, release);
    std::atomic<bool> ended{false};
    std::thread second;
    driver->on_close = [&](AppContext& context) {
      context.save_writer->run("held by the test", {"test-held-store"},
                               [] { return zorvan_core::stored::SaveAttempt::busy("held by the test"); });
      const auto window = context.hwnd;
      // Sent again and again: the window takes it once the first close's handshake lets it.
      second = std::thread([&ended, window, by_escape] {
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < 60 && !ended.load(); ++i) {
          if (by_escape) {
            for (const bool down : {true, false}) {
              SDL_Event e{};
              e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
              e.key.windowID = window.id;
              e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
              e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
              e.key.keysym.sym = SDLK_ESCAPE;
              SDL_PushEvent(&e);
            }
          } else {
            static_cast<void>(vxk::core::post_window_message(window, vxk::core::wm::WM_CLOSE));
          }
          std::this_thread::sleep_for(250ms);
        }
      });
    };
    zorvan_core::test::LogCapture log;
    const auto restart = test::run_life(driver);
    const auto quit_ended = Clock::now();
    ended = true;
    if (second.joinable()) second.join();
    ASSERT_TRUE(restart) << restart.error().to_string();
    for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
    ASSERT_TRUE(driver->closed_at);
    const double quit = std::chrono::duration<double>(quit_ended - *driver->closed_at).count();
    std::printf("the quit took %.2f s with %s\n", quit, by_escape ? "a second Escape" : "a second close");
    // Without it the quit waits 15 s for the held work and shows its farewell a second.
    EXPECT_LT(quit, 11.0);
    // The log lists the held work that the pending store does not keep as unfinished, not as kept for the next
    // start.
    EXPECT_TRUE(log.contains("書き込みの終わらない保存を残して終了します。")) << log.text();
    EXPECT_EQ(pending_records(), 1) << "the play was kept for the next start";
    // Kept once, however often the held store was tried again.
    const std::string text = log.text();
    std::size_t kept = 0;
    for (auto at = text.find("書き込めなかった演奏記録を次回の起動時のために保存しました"); at != std::string::npos;
         at = text.find("書き込めなかった演奏記録を次回の起動時のために保存しました", at + 1)) {
      ++kept;
    }
    EXPECT_EQ(kept, 1u);

    // The kept play is written once.
    start_again_once_let_go(holder, release, 1);
  }
}

}  // namespace
}  // namespace zorvan
