// The settings stage on a display (Xvfb), driven frame by frame with keys and pads pressed through the drum
// input: the whole panel tree walked, a value of every kind changed and the settings file holding exactly
// those changes after leaving; the three resets asked, declined, done and failed; the song-list rebuild's
// progress; the restart notice. Screenshots of the panel list, the confirm dialog, the console and each
// notice are written for review and named in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_source.hpp>
#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/audio/uncompressed_on_memory_audio_clip.hpp>
#include <vxk/src/core/join_later.hpp>
#include <vxk/src/graphics/gui_pad.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/song_and_score/wav_cache.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/stored/config/input_correction.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/key_config/key_config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <zorvan_core/src/stored/pending_saves/pending_store.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_stages/src/stage05_settings/latency_calibration.hpp>
#include <zorvan_stages/src/stage05_settings/number_panel_entity.hpp>
#include <zorvan_stages/src/stage05_settings/settings_stage.hpp>
#include <zorvan_stages/src/stage05_settings/text_panel_entity.hpp>

#include <vxk/tests/support/temp_folder.hpp>
#include "support/front_fixture.hpp"

namespace zorvan_stages::stage05_settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvan_core::entity_system::EntityCell;
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using S = SettingsStageState;
using Config = zorvan_core::app_context::Config;
namespace vk = test::vk;
constexpr std::uint16_t kLeft = 37, kRight = 39, kSnarePad = 88;  // the snare pad (X) steps left as well

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// The stage's slow work, recorded and answered as the test says.
struct FakeWork {
  std::vector<std::string> calls;
  vxk::Result<void> answer;
  /// The rebuild: progress as the song list gives it, then held until released (or cancelled).
  std::atomic<bool> release{false};
  std::atomic<bool> cancel_seen{false};
  bool rebuild_fails = false;
  /// The rebuild finds a link loop, as the real one reports what it could not take.
  bool rebuild_finds_problem = false;

  SettingsWork work() {
    SettingsWork w;
    w.delete_config_file = [this] { return record("config"); };
    w.reset_score_db = [this] { return record("score_db"); };
    w.reset_record_db = [this] { return record("record_db"); };
    w.rebuild_song_list = [this](zorvan_core::songs_info::RebuildContext c) -> vxk::Result<void> {
      using zorvan_core::songs_info::SongsInfo;
      SongsInfo::add_progress_line(c.progress_lines, "Started to rebuild the song list.");
      SongsInfo::add_progress_line(c.progress_lines, "");
      *c.progress_status->write() = "Enumerating songs ... [count]";
      c.progress_counter->store(42);
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!release && std::chrono::steady_clock::now() < deadline) {
        if (c.cancel->load()) {
          cancel_seen = true;
          return vxk::fail(vxk::hresult::E_ABORT, "cancelled");
        }
        std::this_thread::sleep_for(1ms);
      }
      if (rebuild_fails) return vxk::fail("no songs for you");
      if (rebuild_finds_problem && c.folder_report) {
        namespace st = zorvan_core::song_trees;
        auto shown = c.folder_report->write();
        shown->report.add({st::FolderProblemKind::LinkLoop, "/songs/loop", "/songs"});
        shown->unseen = true;
      }
      return {};
    };
    return w;
  }
  vxk::Result<void> record(std::string name) {
    calls.push_back(std::move(name));
    return answer;
  }
};

class SettingsStageTest : public test::FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    context.wav_cache = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::WavCache>>();
    context.play_info = std::make_shared<vxk::RwLockEx<zorvan_core::app_context::PlayInfo>>(audio);
    context.system_timer = input_clock;
    context.audio_timer = input_clock;
    context.audio_system = audio;
    fs::remove(config_path());
  }

  static fs::path config_path() { return zorvan_core::stored::config::CONFIG_PATH().unmasked(); }

  std::shared_ptr<EntityCell<SettingsStage>> make_stage() {
    return make_entity<SettingsStage>(context.eye_catch_system, fake.work(), [now = now_] { return *now; });
  }
  S state() { return stage->lock_typed()->stage_state(); }
  std::string focused_name() {
    return stage->lock_typed()->panel_list->lock_typed()->focused_panel()->borrow()->info().name;
  }
  std::size_t focus() {
    auto s = stage->lock_typed();
    const auto folder = s->panel_list->lock_typed()->current_folder();
    return folder->borrow().as<FolderPanelEntity>()->focus;
  }
  std::size_t folder_size() {
    auto s = stage->lock_typed();
    const auto folder = s->panel_list->lock_typed()->current_folder();
    return folder->borrow().as<FolderPanelEntity>()->children.size();
  }
  std::string text(std::string_view key) const { return std::string(context.message_catalog->get_text("en-US", key)); }

  /// A key for the next frame, and that frame.
  void key(std::uint16_t vkey) {
    press(vkey);
    frame(*stage);
  }
  /// Moves the focus to `index` of the current folder with down.
  void go_to(std::size_t index) {
    for (std::size_t n = 0; focus() != index && n < 60; ++n) key(vk::Down);
    ASSERT_EQ(focus(), index);
  }
  /// From the root, into the initialisation folder and onto its reset `item`, which is pressed.
  void press_reset(std::size_t item) {
    key(vk::Up);
    key(vk::Up);
    key(vk::Enter);  // the initialisation folder
    go_to(item);
    key(vk::Enter);
  }
  /// Enters the stage and waits until the panels have flipped in.
  void enter() {
    activate(*stage);
    frame(*stage);
    ASSERT_EQ(state(), S::Menu);
    for (int i = 0; i < 40; ++i) frame(*stage);
  }
  void screenshot(const std::string& name) {
    frame(*stage);
    zorvan_test::write_for_review(zorvan_test::read_pixels(context.graphics_system, *target), name);
  }
  /// Whether the stage shows that child.
  template <class T>
  bool shown(Cell<T> SettingsStage::*child) {
    auto s = stage->lock_typed();
    return s->shown((*s).*child);
  }

  /// The GUI the dialogs are drawn with.
  void make_gui() {
    auto gui =
        vxk::graphics::GuiSystem::create(*context.graphics_system, zorvan_resources::asset_bytes("fonts/gui.ttf"),
                                         zorvan_resources::asset_bytes("fonts/gui_symbols.ttf"));
    ASSERT_TRUE(gui.has_value());
    context.gui_system = std::make_shared<vxk::RwLockEx<vxk::graphics::GuiSystem>>(std::move(*gui));
  }
  /// A key on the GUI (the dialogs' buttons take Enter and the arrows), and its frame.
  void gui_key(vxk::graphics::GuiKey k) {
    vxk::graphics::GuiRawInput input;
    input.events = {vxk::graphics::GuiEvent::key_event(k, true), vxk::graphics::GuiEvent::key_event(k, false)};
    context.gui_system->write()->set_raw_input(std::move(input));
    frame(*stage);
    context.gui_system->write()->set_raw_input({});
  }

  // ---- the latency calibration ----
  std::shared_ptr<vxk::MutexEx<LatencyCalibrationDialog>> latency_dialog() {
    return stage->lock_typed()->latency_dialog;
  }
  LatencyCalibrationDialog::Part part() { return latency_dialog()->lock()->part; }
  /// Moves the drum input's clock to `t` a frame at a time (30 a second: each one is drawn on the software
  /// renderer), running the frames.
  void run_until(double t) {
    while (input_time + 1.0 / 30.0 < t) {
      input_time += 1.0 / 30.0;
      input_clock->set(input_time);
      frame(*stage);
    }
  }
  /// A snare-pad press stamped `t`, and its frame.
  void tap_at(double t) {
    run_until(t - 0.002);
    input_time = t - 0.001;
    key(kSnarePad);
  }
  /// Taps the run under way `offset()` after each of its tapping clicks and runs it to its outcome; gives
  /// the offsets.
  std::vector<double> tap_run(const std::function<double()>& offset) {
    const LatencyCalibration calibration = *latency_dialog()->lock()->run;
    std::vector<double> offsets;
    for (std::size_t i = 0; i < LatencyCalibration::kTapClicks; ++i) {
      offsets.push_back(offset());
      tap_at(calibration.click_time(LatencyCalibration::kLeadInClicks + i) + offsets.back());
    }
    run_until(calibration.click_time(calibration.click_count() - 1) + calibration.interval());
    frame(*stage);
    return offsets;
  }
  /// From the menu at the calibration's item: opens the dialog.
  void open_latency_calibration() {
    go_to(38);
    ASSERT_EQ(focused_name(), text("SETTINGS_遅延調整"));
    key(vk::Enter);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return shown(&SettingsStage::latency_host) && latency_dialog(); }, 10));
    frame(*stage);
  }

  /// The open song-folder report lists its one problem; Escape closes it and the menu comes back.
  void check_report_and_close_it(const std::string& picture) {
    for (int i = 0; i < 4; ++i) frame(*stage);
    EXPECT_EQ(stage->lock_typed()->folder_report_dialog->lock()->entries().size(), 1u);
    screenshot(picture);
    {
      vxk::graphics::GuiRawInput escape;
      escape.events = {vxk::graphics::GuiEvent::key_event(vxk::graphics::GuiKey::Escape, true),
                       vxk::graphics::GuiEvent::key_event(vxk::graphics::GuiKey::Escape, false)};
      context.gui_system->write()->set_raw_input(escape);
    }
    EXPECT_TRUE(frames_until(
        *stage, [&] { return state() == S::Menu; }, 60));
    context.gui_system->write()->set_raw_input({});
  }

  FakeWork fake;
  std::shared_ptr<EntityCell<SettingsStage>> stage;
};

TEST_F(SettingsStageTest, WalksTheTreeChangesOneValueOfEveryKindAndSavesExactlyThatOnLeaving) {
  on_screen([&] {
    stage = make_stage();
    enter();
    screenshot("settings_panel_list.png");

    // The whole root, item by item, each with its description on the left.
    ASSERT_EQ(folder_size(), 46u);
    std::vector<std::string> names;
    for (int i = 0; i < 46; ++i) {
      names.push_back(focused_name());
      frame(*stage);
      {
        auto s = stage->lock_typed();
        const auto focused = s->panel_list->lock_typed()->focused_panel();
        EXPECT_EQ(s->description_panel->lock_typed()->text(), focused->borrow()->info().description);
      }
      key(vk::Down);
    }
    EXPECT_EQ(names.front(), text("SETTINGS_自動演奏"));
    EXPECT_EQ(names.back(), text("SETTINGS_設定完了"));
    EXPECT_EQ(focus(), 0u);  // down on the last item wraps to the first

    // Into the auto-play folder and through its eleven items, out again with cancel.
    key(vk::Enter);
    ASSERT_EQ(folder_size(), 11u);
    for (int i = 0; i < 11; ++i) key(vk::Down);
    key(vk::Escape);
    EXPECT_EQ(state(), S::Menu);
    EXPECT_EQ(folder_size(), 46u);
    EXPECT_EQ(focused_name(), text("SETTINGS_自動演奏"));
    // Into the initialisation folder, through it, out through its back item.
    key(vk::Up);
    key(vk::Up);
    EXPECT_EQ(focused_name(), text("SETTINGS_初期化"));
    key(vk::Enter);
    ASSERT_EQ(folder_size(), 4u);
    for (int i = 0; i < 4; ++i) key(vk::Down);
    EXPECT_EQ(focused_name(), text("SETTINGS_戻る"));
    key(vk::Enter);
    EXPECT_EQ(folder_size(), 46u);
    EXPECT_EQ(state(), S::Menu);

    // One value of every kind: on/off (decide), list (right), number (right), integer (the snare pad: left).
    go_to(3);
    key(vk::Enter);
    go_to(2);
    key(kRight);
    go_to(6);
    key(kRight);
    go_to(8);
    key(kSnarePad);
    screenshot("settings_panel_list_changed.png");
    // Text: the player name, through its dialog (drawn by the GUI) as the player confirms it.
    auto gui =
        vxk::graphics::GuiSystem::create(*context.graphics_system, zorvan_resources::asset_bytes("fonts/gui.ttf"),
                                         zorvan_resources::asset_bytes("fonts/gui_symbols.ttf"));
    ASSERT_TRUE(gui.has_value());
    context.gui_system = std::make_shared<vxk::RwLockEx<vxk::graphics::GuiSystem>>(std::move(*gui));
    go_to(1);
    key(vk::Enter);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::EditPlayerName && stage->lock_typed()->player_name_dialog; }, 60));
    {
      const auto dialog = stage->lock_typed()->player_name_dialog;
      auto d = dialog->lock();
      d->name = "やまだ";
      d->result = PlayerNameEditResult::Ok;
    }
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::Menu; }, 60));
    EXPECT_EQ(
        stage->lock_typed()->panel_list->lock_typed()->focused_panel()->borrow().as<TextPanelEntity>()->value_text(),
        "やまだ");

    // The song-folder report, with what the last rebuild found; Escape closes it and the menu comes back.
    {
      namespace st = zorvan_core::song_trees;
      context.folder_report = std::make_shared<vxk::RwLockEx<st::FolderReportState>>();
      context.folder_report->write()->report.add({st::FolderProblemKind::LinkLoop, "/songs/loop", "/songs"});
    }
    go_to(43);
    EXPECT_EQ(focused_name(), text("SONGREPORT_曲フォルダのレポート"));
    key(vk::Enter);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::FolderReport && stage->lock_typed()->folder_report_dialog; }, 60));
    check_report_and_close_it("settings_folder_report.png");

    // Cancel at the root: the panels fold, the half-turn transition covers the screen, then song selection.
    key(vk::Escape);
    EXPECT_EQ(state(), S::LeaveWait);
    EXPECT_EQ(context.eye_catch_system->read()->kind(), EyeCatchKind::HalfTurnBlack);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::SelectSong; }, 600));
    deactivate(*stage);
    EXPECT_EQ(state(), S::Start);

    Config expected = Config::default_();
    expected.CymbalFree = false;
    expected.GamersLaneLayout = zorvan_core::stored::config::Gamersレーンレイアウト種別::TypeB;
    expected.ScrollSpeed = 1.25;
    expected.LaneOpacity = 65;
    expected.PlayerName = "やまだ";
    const fs::path expected_path = config_path().parent_path() / "expected.yaml";
    ASSERT_TRUE(expected.save(expected_path));
    EXPECT_EQ(file_text(config_path()), file_text(expected_path));
    stage->lock_typed()->dispose();
    context.gui_system.reset();
  });
}

TEST_F(SettingsStageTest, EachResetAsksAndADeclinedOneChangesNothing) {
  on_screen([&] {
    struct Reset {
      std::size_t item;
      std::string call;
      S begin;
    };
    const std::vector<Reset> resets = {{1, "config", S::ResetConfigBegin},
                                       {2, "score_db", S::ResetScoreDBBegin},
                                       {3, "record_db", S::ResetRecordDBBegin}};
    for (const auto& reset : resets) {
      SCOPED_TRACE(reset.call);
      fake.calls.clear();
      stage = make_stage();
      enter();
      press_reset(reset.item);
      ASSERT_EQ(state(), S::Confirm);
      EXPECT_TRUE(shown(&SettingsStage::confirm_dialog));
      if (reset.item == 1) screenshot("settings_confirm_reset.png");
      // Declined with the second choice, then with cancel: nothing happens.
      key(kRight);
      key(vk::Enter);
      EXPECT_EQ(state(), S::Menu);
      EXPECT_FALSE(shown(&SettingsStage::confirm_dialog));
      EXPECT_EQ(stage->lock_typed()->panel_list->lock_typed()->request, PanelListRequest::Handled);
      EXPECT_FALSE(stage->lock_typed()->panel_list->lock_typed()->skip_config_save);
      key(vk::Enter);
      key(vk::Escape);
      EXPECT_EQ(state(), S::Menu);
      EXPECT_TRUE(fake.calls.empty());
      EXPECT_FALSE(stage->lock_typed()->panel_list->lock_typed()->skip_config_save);

      // Taken: one frame with the initializing notice, then the work, then the restart notice for 2 s.
      key(vk::Enter);
      key(vk::Enter);
      EXPECT_EQ(state(), reset.begin);
      frame(*stage);
      EXPECT_TRUE(shown(&SettingsStage::initializing_message));
      EXPECT_TRUE(fake.calls.empty());
      if (reset.item == 1) screenshot("settings_initializing.png");
      frame(*stage);  // the work handed to the save writer, the notice still shown
      ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
      EXPECT_EQ(fake.calls, std::vector<std::string>{reset.call});
      EXPECT_TRUE(shown(&SettingsStage::initializing_message));
      frame(*stage);  // its outcome taken
      EXPECT_EQ(state(), S::RebootWait);
      frame(*stage);
      const double shown_at = elapsed();
      EXPECT_FALSE(shown(&SettingsStage::initializing_message));
      EXPECT_TRUE(shown(&SettingsStage::reboot_message));
      if (reset.item == 1) screenshot("settings_reboot.png");
      ASSERT_TRUE(frames_until(
          *stage, [&] { return state() == S::RebootApp; }, 400));
      EXPECT_GT(elapsed() - shown_at, SettingsStage::kRebootWait - 1e-9);
      EXPECT_LT(elapsed() - shown_at, SettingsStage::kRebootWait + 0.1);

      // Leaving for the restart saves the settings, unless they were reset.
      fs::remove(config_path());
      deactivate(*stage);
      EXPECT_EQ(fs::exists(config_path()), reset.item != 1);
      stage->lock_typed()->dispose();
    }
  });
}

TEST_F(SettingsStageTest, AFailedResetIsLoggedHidesItsNoticeRestartsTheUpdaterAndTheSettingsAreStillSaved) {
  on_screen([&] {
    zorvan_core::test::LogCapture log;
    fake.answer = vxk::fail("disk on fire");
    stage = make_stage();
    enter();
    for (const std::size_t item : {1, 2}) {
      go_to(44);
      key(vk::Enter);
      go_to(item);
      key(vk::Enter);
      key(vk::Enter);  // yes
      // The reset looks for the updater's end frame by frame, then hands its work to the save writer.
      for (int i = 0; i < 1000 && state() != S::Menu; ++i) {
        frame(*stage);
        ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
      }
      EXPECT_EQ(state(), S::Menu);
      EXPECT_FALSE(shown(&SettingsStage::initializing_message));
      EXPECT_FALSE(shown(&SettingsStage::reboot_message));
      EXPECT_TRUE(context.background_update->read()->has_thread());
      key(vk::Escape);  // back to the root
    }
    EXPECT_TRUE(log.contains("設定ファイルの削除に失敗しました。disk on fire"));
    EXPECT_TRUE(log.contains("曲DBの初期化に失敗しました。disk on fire"));
    EXPECT_FALSE(stage->lock_typed()->panel_list->lock_typed()->skip_config_save);

    // A change made after the failed reset reaches the file when the stage is left.
    go_to(6);
    key(kRight);
    key(vk::Escape);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::SelectSong; }, 600));
    deactivate(*stage);
    auto saved = Config::load(config_path());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ScrollSpeed, 1.25);
    stage->lock_typed()->dispose();
  });
}

// A reset of a database another program holds keeps itself for when the lock goes (or the next start): the
// notice says so in words and Escape leaves it; once the other program lets go the reset is done.
TEST_F(SettingsStageTest, AResetOfAStoreAnotherProgramHoldsIsKeptAndEscapeLeavesIt) {
  on_screen([&] {
    namespace stored = zorvan_core::stored;
    namespace pending = zorvan_core::stored::pending_saves;
    struct Reset {
      std::size_t item;
      std::string store;
      std::string kept;  // what keeps it for the next start
      std::function<bool()> open;
    };
    const std::vector<Reset> resets = {
        {2, stored::score_dbs::score_db_path(), pending::pending_score_db_reset_path(),
         [] { return stored::score_dbs::ScoreDB::open().has_value(); }},
        {3, stored::record_dbs::record_db_path(), pending::pending_records_path(),
         [] { return stored::record_dbs::RecordDB::open().has_value(); }},
    };
    for (const auto& reset : resets) {
      const std::string name = fs::path(reset.store).filename().string();
      SCOPED_TRACE(name);
      ASSERT_TRUE(reset.open());  // the store as a player's data folder has it
      auto holder = vxk::sqlite::Connection::open(reset.store);
      ASSERT_TRUE(holder.has_value());
      ASSERT_TRUE(holder->execute_batch("BEGIN EXCLUSIVE"));
      SettingsWork work = SettingsWork::program();
      work.delete_config_file = [] { return vxk::Result<void>{}; };
      stage = make_entity<SettingsStage>(context.eye_catch_system, std::move(work), [now = now_] { return *now; });
      enter();
      press_reset(reset.item);
      key(vk::Enter);  // yes
      const auto held_text = [&] { return stage->lock_typed()->initializing_message->lock_typed()->held_text(); };
      ASSERT_TRUE(frames_until(
          *stage, [&] { return !held_text().empty(); }, 1000, 10ms));
      EXPECT_NE(held_text().find(name), std::string::npos);
      EXPECT_NE(held_text().find("Escape"), std::string::npos);
      EXPECT_TRUE(shown(&SettingsStage::initializing_message));
      if (reset.item == 3) screenshot("settings_reset_held.png");
      key(vk::Down);  // nothing but Escape leaves
      EXPECT_EQ(state(), reset.item == 2 ? S::ResetScoreDBRun : S::ResetRecordDBRun);
      key(vk::Escape);
      EXPECT_EQ(state(), S::Menu);
      EXPECT_FALSE(shown(&SettingsStage::initializing_message));
      EXPECT_TRUE(held_text().empty());
      EXPECT_TRUE(context.background_update->read()->has_thread());
      // Kept for the next start while the lock stays, then done once it goes.
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!fs::exists(reset.kept) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(fs::exists(reset.kept));
      ASSERT_TRUE(holder->execute_batch("COMMIT"));
      ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
      EXPECT_FALSE(fs::exists(reset.kept));
      deactivate(*stage);
      stage->lock_typed()->dispose();
    }
  });
}

TEST_F(SettingsStageTest, RebuildShowsItsProgressAndReportsAFailureOnTheConsole) {
  on_screen([&] {
    zorvan_core::test::LogCapture log;
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(fails ? "failing" : "succeeding");
      fake.release = false;
      fake.rebuild_fails = fails;
      stage = make_stage();
      enter();
      go_to(42);
      EXPECT_EQ(focused_name(), text("SETTINGS_曲リストの更新"));
      key(vk::Enter);
      ASSERT_EQ(state(), S::Confirm);
      key(vk::Enter);
      ASSERT_EQ(state(), S::RebuildSongList);
      frame(*stage);  // the worker starts
      EXPECT_TRUE(shown(&SettingsStage::loading_spinner));
      EXPECT_TRUE(shown(&SettingsStage::console));
      // The last line shows the running phase with its count.
      const auto progress = [&] { return *stage->lock_typed()->console->lock_typed()->lines->read(); };
      ASSERT_TRUE(frames_until(
          *stage, [&] { return !progress().empty() && progress().back() == "Enumerating songs ... 42"; }, 400, 2ms));
      // The lines before the running phase keep their texts (a first frame may have drawn an empty line).
      const auto lines = progress();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "Started to rebuild the song list."), 1);
      if (!fails) screenshot("settings_rebuild_console.png");
      fake.release = true;
      ASSERT_TRUE(frames_until(
          *stage, [&] { return state() == S::Menu; }, 600, 2ms));
      EXPECT_FALSE(shown(&SettingsStage::loading_spinner));
      EXPECT_FALSE(stage->lock_typed()->rebuild_running());
      EXPECT_EQ(stage->lock_typed()->panel_list->lock_typed()->request, PanelListRequest::Handled);
      EXPECT_EQ(shown(&SettingsStage::console), fails);
      if (fails) {
        EXPECT_EQ(progress().back(), "Failed to rebuild the song list.");
        screenshot("settings_rebuild_failed.png");
        key(vk::Down);  // the next action puts the console away
        EXPECT_FALSE(shown(&SettingsStage::console));
      }
      deactivate(*stage);
      stage->lock_typed()->dispose();
    }
    EXPECT_EQ(log.count("info 完了。"), 1u);
    EXPECT_TRUE(log.contains("曲リストの再構築に失敗しました。no songs for you"));

    // Leaving the program during a rebuild asks the worker to stop and does not wait for it under the stage's
    // lock; the shut-down waits for it with no lock held.
    fake.release = false;
    stage = make_stage();
    enter();
    go_to(42);
    key(vk::Enter);
    key(vk::Enter);
    frame(*stage);
    ASSERT_TRUE(stage->lock_typed()->rebuild_running());
    deactivate(*stage);
    stage->lock_typed()->dispose();
    ASSERT_TRUE(vxk::wait_for_joined_later(std::chrono::seconds(10)));
    EXPECT_TRUE(fake.cancel_seen);
  });
}

// What a rebuild could not take is shown where the player asked for it, once the scan is done, and song
// selection has nothing left to show.
TEST_F(SettingsStageTest, ARebuildThatFindsProblemsOpensTheReportInTheSettingsOnceItEnds) {
  on_screen([&] {
    namespace st = zorvan_core::song_trees;
    context.folder_report = std::make_shared<vxk::RwLockEx<st::FolderReportState>>();
    fake.rebuild_finds_problem = true;
    fake.release = false;
    make_gui();
    stage = make_stage();
    enter();
    go_to(42);
    key(vk::Enter);
    key(vk::Enter);
    ASSERT_EQ(state(), S::RebuildSongList);
    frame(*stage);
    EXPECT_TRUE(shown(&SettingsStage::console)) << "the progress shows while the scan runs";
    fake.release = true;
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::FolderReport && stage->lock_typed()->folder_report_dialog; }, 600, 2ms));
    EXPECT_FALSE(context.folder_report->read()->unseen);
    check_report_and_close_it("settings_rebuild_report.png");
    EXPECT_EQ(stage->lock_typed()->panel_list->lock_typed()->request, PanelListRequest::Handled);
    deactivate(*stage);
    stage->lock_typed()->dispose();
    context.gui_system.reset();
  });
}

TEST_F(SettingsStageTest, FrameLatencyAsksForTheRestartAtOnceAndTheChangeSurvivesIt) {
  on_screen([&] {
    stage = make_stage();
    enter();
    go_to(35);
    EXPECT_EQ(focused_name(), text("SETTINGS_最大遅延フレーム数"));
    key(vk::Enter);
    EXPECT_EQ(state(), S::RebootWait);
    frame(*stage);
    EXPECT_TRUE(shown(&SettingsStage::reboot_message));
    EXPECT_FALSE(shown(&SettingsStage::initializing_message));
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::RebootApp; }, 400));
    deactivate(*stage);
    auto saved = Config::load(config_path());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->MaximumFrameLatency, 2u);
    stage->lock_typed()->dispose();
  });
}

TEST_F(SettingsStageTest, ExitLeavesOverTheCapturedScreenAndAcknowledgedRequestsReturnToTheMenu) {
  on_screen([&] {
    stage = make_stage();
    enter();
    go_to(39);
    EXPECT_EQ(focused_name(), text("SETTINGS_オーディオ出力デバイス"));
    key(vk::Enter);
    EXPECT_EQ(state(), S::AcknowledgeRequest);
    frame(*stage);
    EXPECT_EQ(state(), S::Menu);
    EXPECT_EQ(stage->lock_typed()->panel_list->lock_typed()->request, PanelListRequest::Handled);

    go_to(45);
    key(vk::Enter);
    EXPECT_EQ(state(), S::LeaveWait);
    EXPECT_EQ(context.eye_catch_system->read()->kind(), EyeCatchKind::FadeoutlessFade);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::SelectSong; }, 600));
    deactivate(*stage);
    // Activated again: a fresh tree at the root, the request cleared, the overlays hidden.
    activate(*stage);
    EXPECT_EQ(state(), S::Start);
    EXPECT_EQ(stage->lock_typed()->panel_list->lock_typed()->request, PanelListRequest::None);
    EXPECT_FALSE(shown(&SettingsStage::reboot_message));
    EXPECT_EQ(focus(), 0u);
    deactivate(*stage);
    stage->lock_typed()->dispose();
  });
}

TEST_F(SettingsStageTest, LatencyCalibrationStoresTheMedianOfSteadyTapsAndRefusesScatteredOnes) {
  on_screen([&] {
    make_gui();
    stage = make_stage();
    enter();
    const auto dialog = [&] { return latency_dialog(); };
    using vxk::graphics::GuiKey;
    using Part = LatencyCalibrationDialog::Part;
    std::mt19937 random(42);
    std::uniform_real_distribution<double> scattered(-0.080, 0.080);
    struct Run {
      const char* name;
      std::function<double()> offset;
      bool accepted;
    };
    const Run runs[] = {{"late", [] { return 0.030; }, true},
                        {"early", [] { return -0.020; }, true},
                        {"scattered", [&] { return scattered(random); }, false}};
    for (const Run& r : runs) {
      SCOPED_TRACE(r.name);
      open_latency_calibration();
      if (std::string_view(r.name) == "late") screenshot("settings_latency_menu.png");
      const std::uint32_t before = context.config->read()->AudioOutput.TotalLatency;
      // The focus starts on "Tap along".
      gui_key(GuiKey::Enter);
      ASSERT_EQ(part(), Part::Tapping);
      std::vector<double> offsets = tap_run(r.offset);
      ASSERT_EQ(part(), Part::Outcome);
      const auto outcome = dialog()->lock()->run->outcome();
      EXPECT_EQ(outcome.taps, LatencyCalibration::kTapClicks);
      std::sort(offsets.begin(), offsets.end());
      EXPECT_NEAR(outcome.median, (offsets[7] + offsets[8]) / 2.0, 0.002);
      // The buttons take presses once the run's late taps are over.
      EXPECT_FALSE(dialog()->lock()->navigating());
      run_until(input_time + LatencyCalibrationDialog::kSettle + 0.05);
      EXPECT_TRUE(dialog()->lock()->navigating());
      screenshot("settings_latency_" + std::string(r.name) + ".png");
      const std::uint32_t minimum = dialog()->lock()->minimum_latency;
      if (r.accepted) {
        EXPECT_EQ(outcome.verdict, LatencyCalibration::Verdict::Accepted);
        gui_key(GuiKey::Enter);  // "Store" has the focus
        frame(*stage);
        EXPECT_EQ(state(), S::Menu);
        // Less what a buffer the game lengthened after breaks added (none unless this machine broke the sound up).
        const double left_out = dialog()->lock()->widening_left_out();
        const auto expected = static_cast<std::uint32_t>(
            std::max<double>(minimum, std::round(before + (outcome.median - left_out) * 1000.0)));
        EXPECT_EQ(context.config->read()->AudioOutput.TotalLatency, expected);
        // The panel shows what was stored, and its description what the device measures.
        go_to(37);
        EXPECT_EQ(
            stage->lock_typed()->panel_list->lock_typed()->focused_panel()->borrow().as<IntegerPanelEntity>()->value(),
            static_cast<std::int32_t>(expected));
        if (std::string_view(r.name) == "late") {
          // The description opens over a tenth of a second.
          static_cast<void>(frames_until(
              *stage, [&] { return stage->lock_typed()->description_panel->lock_typed()->opening() >= 1.0f; }, 50,
              std::chrono::milliseconds(5)));
          screenshot("settings_total_latency.png");
        }
      } else {
        EXPECT_EQ(outcome.verdict, LatencyCalibration::Verdict::TooWide);
        gui_key(GuiKey::Enter);  // "Retry" has the focus: runs again rather than storing
        EXPECT_EQ(part(), Part::Tapping);
        key(vk::Escape);
        EXPECT_EQ(part(), Part::Menu);
        // The sight part (right of "Tap along"): the marker lit just after a click.
        run_until(input_time + LatencyCalibrationDialog::kSettle + 0.05);
        gui_key(GuiKey::RightArrow);
        gui_key(GuiKey::Enter);
        ASSERT_EQ(part(), Part::Sight);
        const double first = input_time + LatencyCalibrationDialog::kInterval;
        run_until(first + 2 * LatencyCalibrationDialog::kInterval + 0.02);
        screenshot("settings_latency_sight.png");
        // From there, taps to the marker alone, 30 ms behind it: the judgement takes them off every press,
        // the sounds move as much.
        gui_key(GuiKey::Enter);
        ASSERT_EQ(part(), Part::Tapping);
        ASSERT_EQ(dialog()->lock()->measure, LatencyCalibrationDialog::Measure::Sight);
        const double lit = dialog()->lock()->run->click_time(LatencyCalibration::kLeadInClicks + 1) + 0.02;
        run_until(lit);
        screenshot("settings_latency_sight_run.png");
        static_cast<void>(tap_run([] { return 0.030; }));
        ASSERT_EQ(part(), Part::Outcome);
        EXPECT_NEAR(dialog()->lock()->run->outcome().median, 0.030, 0.002);
        run_until(input_time + LatencyCalibrationDialog::kSettle + 0.05);
        screenshot("settings_latency_sight_outcome.png");
        gui_key(GuiKey::Enter);
        frame(*stage);
        EXPECT_EQ(state(), S::Menu);
        EXPECT_EQ(context.input_correction->read()->InputLatency, 30);
        EXPECT_EQ(context.config->read()->AudioOutput.TotalLatency,
                  std::max<std::uint32_t>(minimum, before > 30 ? before - 30 : 0));
        ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
        EXPECT_EQ(file_text(zorvan_core::stored::config::INPUT_CORRECTION_PATH().unmasked()), "InputLatency: 30\n");
      }
    }
    stage->lock_typed()->dispose();
    context.gui_system.reset();
  });
}

// A player with a drum kit and no keyboard or mouse: the kit's pads (MIDI notes only) move through the menu, type
// the player name with the on-screen character picker, and add a song folder through the folder chooser.
TEST_F(SettingsStageTest, AKitAloneTypesThePlayerNameAndAddsASongFolder) {
  // The kit's pads with a menu action: left crash decides, toms 1 and 2 go up and down, snare and tom 3 left
  // and right.
  constexpr std::uint8_t kDecide = 49, kUp = 48, kDown = 45, kLeftPad = 38, kRightPad = 43;
  const std::string kKit = "ALSA#Kit#Kit MIDI 1";
  {
    zorvan_core::stored::key_config::DeviceInfo kit;
    kit.Type = vxk::input::InputDeviceType::MidiIn;
    kit.PermanentId = "ALSA#Kit--->" + kKit;
    using D = vxk::input::DrumsInputType;
    auto& notes = kit.TypeAssigns[vxk::input::InputEventType::MidiInNote].KeyAssigns;
    for (const auto& [note, type] :
         {std::pair{kDecide, D::LeftCrash}, std::pair{kUp, D::Tom1}, std::pair{kDown, D::Tom2},
          std::pair{kLeftPad, D::Snare}, std::pair{kRightPad, D::Tom3}}) {
      notes[vxk::input::pack_midi_key(9, note)] = type;
    }
    context.key_config->write()->Devices.push_back(std::move(kit));
  }
  bus->plug(kKit, "Kit");
  const auto input = context.drums_input_system->read()->input_system().lock();
  vxk::input::InputSystem::scan_midi_ports(*input);
  // The folder chooser opens in the home folder, which holds the songs' folder.
  const vxk::test::TempFolder scratch("kit_player_home");
  const fs::path& home = scratch.path();
  fs::create_directories(home / "Drum Songs");
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);

  on_screen([&] {
    auto gui =
        vxk::graphics::GuiSystem::create(*context.graphics_system, zorvan_resources::asset_bytes("fonts/gui.ttf"),
                                         zorvan_resources::asset_bytes("fonts/gui_symbols.ttf"));
    ASSERT_TRUE(gui.has_value());
    context.gui_system = std::make_shared<vxk::RwLockEx<vxk::graphics::GuiSystem>>(std::move(*gui));
    const auto pad = [&](std::uint8_t note) {
      input_time += 0.001;
      input_clock->set(input_time);
      ASSERT_TRUE(bus->send(kKit, {0x99, note, 100}));
      input_clock->set(input_time + 0.001);
      frame(*stage);
    };
    const auto focused = [&](std::string_view name) {
      return vxk::graphics::gui_item_focused(*context.gui_system->read(), name);
    };
    // Pads `note` until the GUI's focus is on the widget, at most 30 times.
    const auto focus_on = [&](std::string_view name, std::uint8_t note) {
      for (int n = 0; n < 30 && !focused(name); ++n) pad(note);
      ASSERT_TRUE(focused(name)) << name;
    };
    const auto menu_to = [&](std::string_view key) {
      for (int n = 0; n < 60 && focused_name() != text(key); ++n) pad(kDown);
      ASSERT_EQ(focused_name(), text(key));
    };

    context.config->write()->PlayerName = "やまだ";
    stage = make_stage();
    enter();

    // The player name: the picker appears under the field, the field keeps out of the focus's way.
    menu_to("SETTINGS_プレイヤー名");
    pad(kDecide);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::EditPlayerName && stage->lock_typed()->player_name_dialog; }, 60));
    for (int i = 0; i < 3; ++i) frame(*stage);
    const auto dialog = stage->lock_typed()->player_name_dialog;
    // The focus starts on the picker's first character.
    ASSERT_TRUE(focused("pick:A"));
    focus_on("pick:space", kDown);
    focus_on("pick:erase", kRightPad);
    // Whole characters go.
    pad(kDecide);
    pad(kDecide);
    EXPECT_EQ(dialog->lock()->name, "や");
    pad(kDecide);
    EXPECT_EQ(dialog->lock()->name, "");
    // Up the eight rows of characters, then left to A.
    for (int row = 0; row < 8; ++row) pad(kUp);
    focus_on("pick:A", kLeftPad);
    // Along the first row (A to J).
    const std::string first_row = "ABCDEFGHIJ";
    std::size_t at = 0;
    for (const char c : std::string("CAFE")) {
      const std::size_t to = first_row.find(c);
      for (; at < to; ++at) pad(kRightPad);
      for (; at > to; --at) pad(kLeftPad);
      ASSERT_TRUE(focused(std::string("pick:") + c));
      pad(kDecide);
    }
    EXPECT_EQ(dialog->lock()->name, "CAFE");
    // The kana pages: down to the page buttons, the hiragana page, then up to its first row (あ to こ).
    focus_on("pick:space", kDown);
    focus_on("pick:hiragana", kRightPad);
    pad(kDecide);
    ASSERT_TRUE(focused("pick:hiragana"));
    for (int row = 0; row < 9; ++row) pad(kUp);
    focus_on("pick:あ", kLeftPad);
    pad(kDecide);
    pad(kRightPad);
    ASSERT_TRUE(focused("pick:い"));
    pad(kDecide);
    screenshot("settings_player_name_hiragana.png");
    focus_on("pick:space", kDown);
    focus_on("pick:katakana", kRightPad);
    pad(kDecide);
    for (int row = 0; row < 9; ++row) pad(kUp);
    focus_on("pick:ア", kLeftPad);
    pad(kDecide);
    EXPECT_EQ(dialog->lock()->name, "CAFEあいア");
    screenshot("settings_player_name_from_the_kit.png");
    focus_on(text("Ok"), kDown);
    pad(kDecide);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::Menu; }, 60));
    EXPECT_EQ(context.config->read()->PlayerName, "CAFEあいア");

    // A song folder: Add, the chooser, the folder chosen and opened, decided, Ok.
    fake.release = true;
    menu_to("SETTINGS_曲読み込みフォルダ");
    pad(kDecide);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::SongFolders && stage->lock_typed()->song_folders_dialog; }, 60));
    for (int i = 0; i < 3; ++i) frame(*stage);
    const std::vector<std::string> before = context.config->read()->SongPath;
    // The focus starts on Add.
    ASSERT_TRUE(focused("add"));
    pad(kDecide);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::FolderPicker && stage->lock_typed()->folder_picker; }, 60));
    for (int i = 0; i < 3; ++i) frame(*stage);
    // The folder is listed on a thread of its own; frames go on meanwhile.
    ASSERT_TRUE(frames_until(
        *stage, [&] { return !stage->lock_typed()->folder_picker->lock()->chooser.listing; }, 600));
    // The focus starts on the folder list's first entry.
    EXPECT_TRUE(focused("entry0"));
    pad(kDecide);  // chosen
    EXPECT_EQ(stage->lock_typed()->folder_picker->lock()->chooser.chosen, std::vector<fs::path>{home / "Drum Songs"});
    pad(kDecide);  // opened
    EXPECT_EQ(stage->lock_typed()->folder_picker->lock()->chooser.current, home / "Drum Songs");
    ASSERT_TRUE(frames_until(
        *stage, [&] { return !stage->lock_typed()->folder_picker->lock()->chooser.listing; }, 600));
    frame(*stage);
    screenshot("settings_folder_chooser_from_the_kit.png");
    // An empty folder: the focus is on the parent button; down reaches the buttons.
    EXPECT_TRUE(focused("parent"));
    focus_on(text("決定"), kDown);
    pad(kDecide);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::SongFolders; }, 60));
    for (int i = 0; i < 3; ++i) frame(*stage);
    // Back with a folder added, the focus is on Ok.
    ASSERT_TRUE(focused(text("Ok")));
    screenshot("settings_song_folders_from_the_kit.png");
    pad(kDecide);
    ASSERT_TRUE(frames_until(
        *stage, [&] { return state() == S::Menu; }, 600, 1ms));
    std::vector<std::string> expected = before;
    expected.push_back((home / "Drum Songs").string());
    EXPECT_EQ(context.config->read()->SongPath, expected);

    stage->lock_typed()->dispose();
    context.gui_system.reset();
  });
  ::setenv("HOME", saved_home.c_str(), 1);
}

/// Waits at most `limit` for `done`; whether it held.
template <class Done>
bool wait_for(std::chrono::milliseconds limit, Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

/// Lengthens the output's buffer as a break does: a silent sound plays while the render thread is held up once
/// for longer than the buffer lasts, then stops; the buffer grows once nothing plays. Gives whether it grew.
bool lengthen_output(vxk::audio::AudioSystem& audio) {
  static std::atomic<int> holds{0};
  const std::uint32_t rate = audio.mix_format().samples_per_sec;
  auto clip = vxk::audio::UncompressedOnMemoryAudioClip::create(std::vector<float>(std::size_t{rate} * 2 * 2), 2, rate);
  if (!clip) return false;
  auto sound = vxk::audio::ClipAudioSource::from_clip(*clip, 1.0);
  if (!sound || !audio.play_source(*sound, false, std::nullopt)) return false;
  const auto breaks = audio.output_breaks().count;
  const auto widenings = audio.output_buffer().widenings;
  const double delay = audio.output_delay();
  holds = 1;
  vxk::audio::set_audio_stall_hook([](vxk::audio::AudioThreadPoint point) {
    if (point == vxk::audio::AudioThreadPoint::Render && holds.fetch_sub(1) > 0) std::this_thread::sleep_for(50ms);
  });
  const bool held = wait_for(5s, [] { return holds.load() < 0; });
  vxk::audio::set_audio_stall_hook(nullptr);
  const bool broke = wait_for(5s, [&] { return audio.output_breaks().count > breaks; });
  static_cast<void>(audio.stop_source((*sound)->id()));
  return held && broke &&
         wait_for(5s, [&] { return audio.output_buffer().widenings > widenings && audio.output_delay() > delay; });
}

// After the sound broke up the game lengthens its buffer for a while: the total latency's description and the
// calibration tell the delay of now with it, and a run tapped on the clicks as heard proposes the delay at the
// player's buffer, not the lengthened one. Last in this file: the process's output stays lengthened until it has
// been calm a minute.
TEST_F(SettingsStageTest, AfterALengtheningTheCalibrationShowsTheDelayOfNowAndLeavesItOutOfTheProposal) {
  bool changed_again = false;
  on_screen([&] {
    make_gui();
    stage = make_stage();
    enter();
    go_to(37);
    frame(*stage);
    const auto description = [&] { return stage->lock_typed()->description_panel->lock_typed()->text(); };
    const auto tells = [&](std::string_view key, double seconds) {
      return description().find(fmt::format("{}: {:.1f} ms", text(key), seconds * 1000.0)) != std::string::npos;
    };
    EXPECT_TRUE(tells("SETTINGS_遅延調整_今の出力遅延", audio->output_delay())) << description();

    // Lengthened while the list is open: the description follows.
    ASSERT_TRUE(lengthen_output(*audio)) << "the output was not lengthened";
    const HeardDelay heard = heard_delay_of(*audio);
    ASSERT_GT(heard.widening, 0.001);
    for (int i = 0; i < 3; ++i) frame(*stage);
    EXPECT_TRUE(tells("SETTINGS_遅延調整_今の出力遅延", heard.delay)) << description();
    EXPECT_TRUE(tells("SETTINGS_遅延調整_広げた分_短", heard.widening)) << description();
    static_cast<void>(frames_until(
        *stage, [&] { return stage->lock_typed()->description_panel->lock_typed()->opening() >= 1.0f; }, 50,
        std::chrono::milliseconds(5)));
    screenshot("settings_total_latency_lengthened.png");

    // The calibration's menu shows the delay with its parts and the lengthening (the dialog's own test checks
    // the lines).
    open_latency_calibration();
    EXPECT_EQ(latency_dialog()->lock()->output, heard);
    screenshot("settings_latency_menu_lengthened.png");

    // Taps exactly on the clicks as they are heard: placed early by the stored latency, heard the delay of now
    // after that.
    const std::uint32_t latency = context.config->read()->AudioOutput.TotalLatency;
    const auto changes = [&] {
      const auto b = audio->output_buffer();
      return b.widenings + b.narrowings;
    };
    const auto changes_before = changes();
    gui_key(vxk::graphics::GuiKey::Enter);
    ASSERT_EQ(part(), LatencyCalibrationDialog::Part::Tapping);
    static_cast<void>(tap_run([&] { return heard.delay - static_cast<double>(latency) / 1000.0; }));
    ASSERT_EQ(part(), LatencyCalibrationDialog::Part::Outcome);
    changed_again = changes() != changes_before;
    const auto outcome = latency_dialog()->lock()->run->outcome();
    run_until(input_time + LatencyCalibrationDialog::kSettle + 0.05);
    if (changed_again) {
      stage->lock_typed()->dispose();
      context.gui_system.reset();
      return;
    }
    ASSERT_EQ(outcome.verdict, LatencyCalibration::Verdict::Accepted);
    screenshot("settings_latency_lengthened_outcome.png");
    const std::uint32_t minimum = latency_dialog()->lock()->minimum_latency;
    EXPECT_NEAR(latency_dialog()->lock()->widening_left_out(), heard.widening, 1e-12);
    // The delay at the player's buffer (what the game comes back to), not the lengthened one.
    const auto at_setting = static_cast<std::uint32_t>(
        std::max<double>(minimum, std::round(latency + (outcome.median - heard.widening) * 1000.0)));
    EXPECT_NEAR(static_cast<double>(at_setting), std::max<double>(minimum, (heard.delay - heard.widening) * 1000.0),
                2.0);
    gui_key(vxk::graphics::GuiKey::Enter);  // "Store"
    frame(*stage);
    EXPECT_EQ(state(), S::Menu);
    EXPECT_EQ(context.config->read()->AudioOutput.TotalLatency, at_setting);
    stage->lock_typed()->dispose();
    context.gui_system.reset();
  });
  if (changed_again) {
    GTEST_SKIP() << "the output changed its buffer again during the run (a break on this machine, or a minute's "
                    "calm): its taps cannot judge the proposal";
  }
}

}  // namespace
}  // namespace zorvan_stages::stage05_settings
