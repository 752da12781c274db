// The settings road in the real program, on a display (Xvfb), with keys pressed on the window: song selection's
// quick config leads to the settings; the lane layout, the master volume, the screen mode, the scroll speed and
// the timer are changed there and take effect (the mixer's gain at once, the window once it has switched, the
// clock of the drum input, the next play's scroll speed and lanes); the result's quick config leads back to the
// settings, where the play-record database is reset and the program restarts. A second test resets the chart
// database and then the settings file, each followed by a restart. A third opens the dialogs from the settings
// with the pointer and the keyboard: a Japanese player name (shown on the result), a key assigned to the left
// crash (then played with it), a song folder added through the folder picker (the song list rebuilt with its
// progress on the console), and each dialog cancelled once. Screenshots are written beside the data and named
// in the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/sqlite_db.hpp>
#include <vxk/src/graphics/gui_system.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>
#include <zorvan_resources/src/message_catalog.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/src/stage05_settings/number_panel_entity.hpp>
#include <zorvan_stages/src/stage05_settings/settings_stage.hpp>
#include <zorvan_stages/src/stage07_play/play_stage/play_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_stage.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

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
using zorvan_core::entity_system::EntityCell;
using zorvan_core::song_trees::NodeType;
using zorvan_core::stored::config::Gamersレーンレイアウト種別;
using zorvan_core::stored::config::TimerType;
using zorvan_stages::select_song::SelectSongStage;
using zorvan_stages::select_song::SelectSongState;
using zorvan_stages::stage05_settings::FolderPanelEntity;
using zorvan_stages::stage05_settings::FolderPickerState;
using zorvan_stages::stage05_settings::IntegerPanelEntity;
using zorvan_stages::stage05_settings::NumberPanelEntity;
using zorvan_stages::stage05_settings::SettingsStage;
using zorvan_stages::stage05_settings::SettingsStageState;
using zorvan_stages::stage05_settings::TextPanelEntity;
using zorvan_stages::stage08_result::ResultPhase;
using zorvan_stages::stage08_result::ResultStage;

constexpr std::string_view kTitle = "Settings Road";
constexpr test::Key kLeftKey{SDL_SCANCODE_LEFT, SDLK_LEFT};
constexpr test::Key kRightKey{SDL_SCANCODE_RIGHT, SDLK_RIGHT};
// The hi-hat (open) pad of the default keyboard: twice opens the result's quick config.
constexpr test::Key kHiHatPad{SDL_SCANCODE_A, SDLK_a};

fs::path root() {
  static const fs::path r = test::program_root("zorvan-settings-road");
  return r;
}

constexpr std::string_view kMoreTitle = "Folder Added";

class SettingsRoadEnvironment : public test::InProcessProgramEnvironment {
 public:
  SettingsRoadEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    // A folder outside the song folders, added through the folder picker.
    fs::create_directories(root() / "more" / "added");
    zorvan_core::test::write_wav(root() / "more" / "added" / "bgm.wav", 2.0, 330.0, 48000, 2);
    std::ofstream(root() / "more" / "added" / "added.zscf") << "Title=" << kMoreTitle << "\nArtist=Tests\nLevel=2.0\n"
                                                            << "Bgm=bgm.wav\nPart=0;Lane=bgm;Resolution=4;Chips=0\n"
                                                            << "Part=0;Lane=snare;Resolution=4;Chips=0\n";
    fs::create_directories(root() / "songs" / "road");
    zorvan_core::test::write_wav(root() / "songs" / "road" / "bgm.wav", 6.0, 220.0, 48000, 2);
    std::ofstream(root() / "songs" / "road" / "road.zscf") << "Title=" << kTitle << "\nArtist=Tests\nLevel=3.5\n"
                                                           << "Bgm=bgm.wav\n"
                                                           << "Part=0;Lane=bgm;Resolution=4;Chips=0\n"
                                                           << "Part=0;Lane=snare;Resolution=4;Chips=0,2\n"
                                                           << "Part=0;Lane=bass;Resolution=4;Chips=1,3\n"
                                                           << "Part=0;Lane=leftcrash;Resolution=4;Chips=0\n";
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsRoadEnvironment);

std::int64_t rows_of(const std::string& path, const char* table) {
  auto db = vxk::sqlite::Connection::open(path);
  if (!db) return -1;
  auto statement = db->prepare(std::string("SELECT COUNT(*) FROM ") + table);
  if (!statement || !statement->step()) return -1;
  return statement->column_int64(0);
}

/// Positions in the settings' root folder of the items the roads below reach past the first screen.
constexpr std::size_t kTimerItem = 34, kInputAssignItem = 40, kSongFoldersItem = 41, kResetFolderItem = 44,
                      kFinishItem = 45;

/// One thing to do on the settings screen: move the focus to `index` of the current folder, press `key`
/// `times` times, then run `after` in the menu once more.
struct Step {
  std::size_t index;
  test::Key key;
  int times = 1;
  std::function<void(AppContext&, SettingsStage&)> after;
};

struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}

  /// What each settings visit does, by life and visit.
  std::function<std::vector<Step>(int life, int visit)> settings_script;
  std::vector<Step> steps;
  std::size_t step = 0;
  int pressed_times = 0;
  bool step_checked = false;
  /// What song selection does, by life and visit: true goes on to the settings, false plays the song.
  std::function<bool(int life, int visit)> to_settings;
  /// Checks at the restart request of a life (state 16).
  std::function<void(int life, AppContext&)> at_restart;
  /// Checks once song selection is reached, by life and visit.
  std::function<void(int life, int visit, AppContext&)> at_selection;
  std::function<void(AppContext&, zorvan_stages::stage07_play::play_stage::PlayStage&)> in_play;
  /// Replaces the steps: runs every frame of a settings visit, whatever the stage's state.
  std::function<void(AppContext&, SettingsStage&, SettingsStageState)> in_settings;
  std::function<void(AppContext&, ResultStage&)> in_result;
  /// Runs in song selection before the song is played (every lane automatic unless it says otherwise).
  std::function<void(AppContext&)> before_play;
  /// Hits injected into the first play.
  std::vector<test::Press> presses;
  bool played_checked = false;

  /// A left click on the GUI widget of that identity or text, as the pointer on the window gives it.
  bool click(const AppContext& context, std::string_view name) {
    const auto rect = context.gui_system->read()->item_rect(name);
    if (!rect) return false;
    const auto client = *context.client_rect.read();
    const float cx = (rect->left + rect->right) * 0.5f, cy = (rect->top + rect->bottom) * 0.5f;
    const int x = static_cast<int>(cx * (client.right - client.left) / 1920.0f);
    const int y = static_cast<int>(cy * (client.bottom - client.top) / 1080.0f);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = context.hwnd.id;
    move.motion.x = x;
    move.motion.y = y;
    EXPECT_EQ(SDL_PushEvent(&move), 1);
    for (const bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = context.hwnd.id;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = x;
      e.button.y = y;
      EXPECT_EQ(SDL_PushEvent(&e), 1);
    }
    pressed = Clock::now();
    return true;
  }
  /// Characters typed (committed by the input method) into the focused text field.
  void type_text(const AppContext& context, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = context.hwnd.id;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    EXPECT_EQ(SDL_PushEvent(&e), 1);
    pressed = Clock::now();
  }
  bool waited(std::chrono::milliseconds gap) const { return Clock::now() - pressed > gap; }

  /// In a quick-configuration menu: to the settings entry, then decide.
  void choose_options(AppContext& context, zorvan_stages_common::QuickConfigEntity& menu) {
    const std::string label(context.message_catalog->get_text(context.locale_name, "オプション設定へ"));
    const auto& items = menu.items();
    const bool on_entry = menu.selected() < items.size() && items[menu.selected()]->item().label == label;
    press(context, on_entry ? test::kEnterKey : test::kDownKey, 250ms);
  }

  void settings_menu(AppContext& context, SettingsStage& stage) {
    if (step >= steps.size()) return;
    const Step& s = steps[step];
    std::size_t focus = 0;
    {
      const auto folder = stage.panel_list->lock_typed()->current_folder();
      focus = folder->borrow().as<FolderPanelEntity>()->focus;
    }
    if (pressed_times == s.times) {
      // The menu applies a press in the frame that takes it in: checked before that, a busy machine fails it.
      if (press_unseen()) return;
      if (!step_checked) {
        step_checked = true;
        if (s.after) s.after(context, stage);
      }
      ++step;
      pressed_times = 0;
      step_checked = false;
      return;
    }
    if (focus != s.index) {
      press(context, test::kDownKey, 80ms);
    } else if (press(context, s.key, 120ms)) {
      ++pressed_times;
    }
  }

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    if (begin_state(stage, context) && stage == CurrentStage::Settings) {
      steps = settings_script(life, visit);
      step = 0;
      pressed_times = 0;
      step_checked = false;
    }
    if (closing) return state;
    if (stuck(stage, state, context, 60.0)) return state;
    switch (stage) {
      case CurrentStage::Title:
        if (state == 3) press(context, test::kEnterKey, 1000ms);
        break;
      case CurrentStage::ModeSelect:
        // Gamers with the pads: the lane layout shows in its plays.
        if (state != 2 || seconds() < 0.8) break;
        if (pressed < entered) {
          test::press_key(context, test::kTom2Pad);
          pressed = Clock::now();
        } else {
          press(context, test::kLeftCrashPad, 1000ms);
        }
        break;
      case CurrentStage::SelectSong: {
        auto select = cell_of<SelectSongStage>(entities[stage]);
        const auto s = static_cast<SelectSongState>(state);
        if (s == SelectSongState::QuickConfigOpen) {
          choose_options(context, *select->lock_typed()->quick_config()->lock_typed());
          break;
        }
        if (s != SelectSongState::Selecting || seconds() < 1.0) break;
        if (at_selection) at_selection(life, visit, context);
        if (closing) break;
        if (to_settings(life, visit)) {
          // The quick config: the bass pad twice.
          if (Clock::now() - pressed > 1000ms) {
            test::press_key(context, test::kBassPad);
            test::press_key(context, test::kBassPad);
            pressed = Clock::now();
          }
        } else {
          {
            auto config = context.config->write();
            for (std::uint8_t k = 1; k <= 9; ++k)
              config->AutoPlay[static_cast<zorvan_core::stored::config::AutoPlay種別>(k)] = true;
          }
          if (before_play) before_play(context);
          go_to_song(context, kTitle, true);
        }
        break;
      }
      case CurrentStage::Settings: {
        auto settings = cell_of<SettingsStage>(entities[stage]);
        const auto s = static_cast<SettingsStageState>(state);
        if (in_settings) {
          if (seconds() > 0.8) in_settings(context, *settings->lock_typed(), s);
          break;
        }
        if (s == SettingsStageState::RebootApp) {
          if (at_restart) at_restart(life, context);
          at_restart_done = true;
          break;
        }
        if (s == SettingsStageState::Confirm) {
          // The dialog fades in: it is pictured, then confirmed, once it has shown for a moment.
          if (!confirm_since) confirm_since = Clock::now();
          if (Clock::now() - *confirm_since < 600ms) break;
          screenshot(context, "settings_confirm_" + std::to_string(life));
          press(context, test::kEnterKey, 400ms);
          break;
        }
        confirm_since.reset();
        if (s == SettingsStageState::RebootWait) screenshot(context, "settings_reboot_" + std::to_string(life));
        if (s != SettingsStageState::Menu || seconds() < 0.8) break;
        screenshot(context, "settings_" + std::to_string(life) + "_" + std::to_string(visit));
        settings_menu(context, *settings->lock_typed());
        break;
      }
      case CurrentStage::Play: {
        if (played_checked || seconds() < 1.5) break;
        played_checked = true;
        auto play = cell_of<zorvan_stages::stage07_play::play_stage::PlayStage>(entities[stage]);
        screenshot(context, "play_after_settings");
        if (in_play) in_play(context, *play->lock_typed());
        if (!presses.empty()) inject(context, presses);
        break;
      }
      case CurrentStage::Result: {
        auto result = cell_of<ResultStage>(entities[stage]);
        const auto phase = static_cast<ResultPhase>(state);
        if (in_result && phase == ResultPhase::Waiting) {
          // The screen settles a moment after the animations were skipped.
          if (!waiting_since) waiting_since = Clock::now();
          if (Clock::now() - *waiting_since > 1500ms) in_result(context, *result->lock_typed());
          break;
        }
        if (phase == ResultPhase::QuickConfig) {
          choose_options(context, *result->lock_typed()->quick_config->lock_typed());
        } else if (phase == ResultPhase::Presenting && seconds() > 0.5) {
          press(context, test::kEnterKey, 1000ms);
        } else if (phase == ResultPhase::Waiting && Clock::now() - pressed > 1000ms) {
          test::press_key(context, kHiHatPad);
          test::press_key(context, kHiHatPad);
          pressed = Clock::now();
        }
        break;
      }
      default: break;
    }
    return state;
  }
  bool at_restart_done = false;
  std::optional<Clock::time_point> waiting_since;
  std::optional<Clock::time_point> confirm_since;

 protected:
  void on_new_life() override { at_restart_done = false; }
};

/// One life; whether it asked for a restart.
bool run_life(const std::shared_ptr<Driver>& driver) {
  const auto restart = test::run_life(driver);
  EXPECT_TRUE(restart) << restart.error().to_string();
  return restart && *restart;
}

std::string config_path() { return zorvan_core::stored::config::CONFIG_PATH().unmasked(); }

/// Every test starts on an empty data folder (the tests of one process share the program's folders).
void fresh_data() {
  fs::remove_all(root() / "data" / "Zorvan4");
  fs::create_directories(root() / "data" / "Zorvan4");
}

TEST(SettingsRoad, ChangesTakeEffectAndTheResultLeadsBackToTheSettingsWhereARecordResetRestarts) {
  fresh_data();
  auto driver = std::make_shared<Driver>();
  std::vector<std::string> checked;
  driver->to_settings = [](int life, int visit) { return life == 1 && visit == 1 ? true : life == 1 ? false : true; };
  driver->settings_script = [&](int life, int visit) -> std::vector<Step> {
    using Config = zorvan_core::app_context::Config;
    const auto config = [](AppContext& c, const std::function<void(const Config&)>& f) { f(*c.config->read()); };
    if (life == 1 && visit == 1) {
      return {
          {2, kRightKey, 1,
           [&](AppContext& c, SettingsStage&) {
             config(c, [&](const Config& v) { EXPECT_EQ(v.GamersLaneLayout, Gamersレーンレイアウト種別::TypeB); });
             checked.push_back("layout");
           }},
          {4, kLeftKey, 21,
           [&](AppContext& c, SettingsStage&) {
             config(c, [&](const Config& v) { EXPECT_DOUBLE_EQ(v.AudioOutput.MasterVolume, 0.29); });
             const auto holder = c.audio_system->master_mixer();
             const auto mixer = holder->read();
             ASSERT_TRUE(mixer->has_value());
             EXPECT_FLOAT_EQ((*mixer)->gain(), 0.29f);
             checked.push_back("volume");
           }},
          {5, kRightKey, 1, nullptr},
          {6, kRightKey, 1,
           [&](AppContext& c, SettingsStage&) {
             config(c, [&](const Config& v) { EXPECT_EQ(v.ScrollSpeed, 1.25); });
             checked.push_back("scroll speed");
           }},
          {kTimerItem, kRightKey, 1,
           [&](AppContext& c, SettingsStage&) {
             config(c, [&](const Config& v) { EXPECT_EQ(v.TimerType, TimerType::System); });
             EXPECT_EQ(c.current_timer(), c.system_timer);
             checked.push_back("timer");
           }},
          {kFinishItem, test::kEnterKey, 1, nullptr},  // exit
      };
    }
    // From the result: the panels show what was set; then the play records are reset.
    return {
        {4, test::kDownKey, 0,
         [&](AppContext&, SettingsStage& s) {
           const auto root = s.panel_list->lock_typed()->current_folder();
           const auto items = root->borrow().as<FolderPanelEntity>()->children;
           EXPECT_EQ(items[4]->borrow().as<IntegerPanelEntity>()->value(), 29);
           EXPECT_EQ(items[6]->borrow().as<NumberPanelEntity>()->value(), 1.25);
           checked.push_back("shown again");
         }},
        {kResetFolderItem, test::kEnterKey, 1, nullptr},
        {3, test::kEnterKey, 1, nullptr},
    };
  };
  driver->at_selection = [&](int life, int visit, AppContext& c) {
    if (life == 1 && visit == 2 && !c.config->read()->Fullscreen) return;  // the window switches first
    if (life == 1 && visit == 2 && std::find(checked.begin(), checked.end(), "full screen") == checked.end()) {
      checked.push_back("full screen");
    }
  };
  driver->in_play = [&](AppContext&, zorvan_stages::stage07_play::play_stage::PlayStage& play) {
    EXPECT_EQ(play.children.scroll_speed->lock_typed()->current_speed(), 1.25);
    checked.push_back("play");
  };
  driver->at_restart = [&](int life, AppContext&) {
    if (life != 1 || driver->at_restart_done) return;
    EXPECT_EQ(rows_of(zorvan_core::stored::record_dbs::record_db_path(), "Records"), 0);
    checked.push_back("records reset");
  };
  EXPECT_TRUE(run_life(driver));

  const std::vector<CurrentStage> first_life = {
      CurrentStage::Setup,    CurrentStage::Title,      CurrentStage::ModeSelect, CurrentStage::SelectSong,
      CurrentStage::Settings, CurrentStage::SelectSong, CurrentStage::Loading,    CurrentStage::Play,
      CurrentStage::Result,   CurrentStage::Settings};
  EXPECT_EQ(driver->stages_seen[0], first_life);
  EXPECT_EQ(checked, (std::vector<std::string>{"layout", "volume", "scroll speed", "timer", "full screen", "play",
                                               "shown again", "records reset"}));
  // The restart kept the settings: the panel list saved them as the stage was left.
  auto saved = zorvan_core::app_context::Config::load(config_path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ScrollSpeed, 1.25);
  EXPECT_EQ(saved->GamersLaneLayout, Gamersレーンレイアウト種別::TypeB);
  EXPECT_TRUE(saved->Fullscreen);
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  for (const auto& shot : driver->screenshots) EXPECT_GT(fs::file_size(shot), 10'000u) << shot;
}

TEST(SettingsRoad, TheChartDatabaseAndThenTheSettingsFileAreResetEachWithARestart) {
  fresh_data();
  auto driver = std::make_shared<Driver>();
  std::vector<std::string> checked;
  driver->to_settings = [](int life, int) { return life <= 2; };
  // The first life changes the scroll speed, then resets the chart database; the second resets the settings.
  driver->settings_script = [](int life, int) -> std::vector<Step> {
    if (life == 1)
      return {{6, kRightKey, 1, nullptr},
              {kResetFolderItem, test::kEnterKey, 1, nullptr},
              {2, test::kEnterKey, 1, nullptr}};
    return {{kResetFolderItem, test::kEnterKey, 1, nullptr}, {1, test::kEnterKey, 1, nullptr}};
  };
  driver->at_restart = [&](int life, AppContext&) {
    if (driver->at_restart_done) return;
    if (life == 1) {
      EXPECT_EQ(rows_of(zorvan_core::stored::score_dbs::score_db_path(), "Scores"), 0);
      checked.push_back("charts reset");
    } else {
      EXPECT_FALSE(fs::exists(config_path()));
      checked.push_back("settings reset");
    }
  };
  driver->at_selection = [&](int life, int, AppContext& c) {
    if (life == 2 && checked.size() == 1) {
      // The chart reset's restart kept the settings.
      EXPECT_EQ(c.config->read()->ScrollSpeed, 1.25);
      checked.push_back("kept");
    }
    if (life != 3) return;
    // The settings file made anew from the defaults.
    const auto config = c.config->read();
    EXPECT_EQ(config->ScrollSpeed, 1.0);
    EXPECT_FALSE(config->Fullscreen);
    checked.push_back("defaults");
    driver->close(c);
  };
  EXPECT_TRUE(run_life(driver));
  EXPECT_TRUE(run_life(driver));
  EXPECT_FALSE(run_life(driver));
  EXPECT_EQ(checked, (std::vector<std::string>{"charts reset", "kept", "settings reset", "defaults"}));
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
}

/// Whether the current song tree holds a song of that title anywhere.
bool lists_song(AppContext& context, std::string_view title) {
  const auto info = context.songs_info->read();
  const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
  std::vector<zorvan_core::song_trees::WeakNode> nodes;
  {
    const auto root_node = tree.root_node->read();
    root_node->collect_descendants(nodes);
  }
  for (const auto& weak : nodes) {
    const auto node = weak.lock();
    if (node && node->read()->title_of(true, tree.difficulty_level) == title) return true;
  }
  return false;
}

TEST(SettingsRoad, DialogsOpenedFromTheSettingsApplyOkAndCancelAndTheNewKeyAndNamePlay) {
  fresh_data();
  auto driver = std::make_shared<Driver>();
  std::vector<std::string> checked;
  const std::string name = "やまだ";
  const fs::path key_file = zorvan_core::stored::key_config::KeyConfigPath().unmasked();
  int phase = 0;
  std::string key_file_before_cancel;
  bool console_seen = false;
  driver->to_settings = [](int, int visit) { return visit == 1; };
  driver->settings_script = [](int, int) { return std::vector<Step>{}; };
  // One step after the other: each phase acts once its condition holds, then moves on.
  driver->in_settings = [&](AppContext& c, SettingsStage& stage, SettingsStageState s) {
    using S = SettingsStageState;
    const auto focus = [&] {
      const auto folder = stage.panel_list->lock_typed()->current_folder();
      return folder->borrow().as<FolderPanelEntity>()->focus;
    };
    const auto select = [&](std::size_t index) {
      if (s != S::Menu) return false;
      if (focus() == index) return true;
      driver->press(c, test::kDownKey, 80ms);
      return false;
    };
    switch (phase) {
      case 0:  // the player name: typed in Japanese, confirmed with Ok
        if (select(1) && driver->press(c, test::kEnterKey, 300ms)) ++phase;
        break;
      case 1:
        if (s == S::EditPlayerName && stage.player_name_dialog && !stage.player_name_dialog->lock()->focus_request &&
            driver->waited(300ms)) {
          driver->type_text(c, name.c_str());
          ++phase;
        }
        break;
      case 2:
        if (driver->waited(300ms) && stage.player_name_dialog->lock()->name == name) {
          driver->screenshot(c, "settings_player_name_dialog");
          if (driver->click(c, c.message_catalog->get_text(c.locale_name, "Ok"))) ++phase;
        }
        break;
      case 3:
        if (s != S::Menu) break;
        EXPECT_EQ(c.config->read()->PlayerName, name);
        EXPECT_EQ(stage.panel_list->lock_typed()->focused_panel()->borrow().as<TextPanelEntity>()->value_text(), name);
        checked.push_back("name ok");
        ++phase;
        break;
      case 4:  // opened again, typed into, cancelled with Escape: nothing stored
        if (driver->press(c, test::kEnterKey, 300ms)) ++phase;
        break;
      case 5:
        if (s == S::EditPlayerName && stage.player_name_dialog && !stage.player_name_dialog->lock()->focus_request &&
            driver->waited(300ms)) {
          driver->type_text(c, "X");
          ++phase;
        }
        break;
      case 6:
        if (driver->waited(300ms) && driver->press(c, test::kEscapeKey, 150ms)) ++phase;
        break;
      case 7:
        if (s != S::Menu) break;
        EXPECT_EQ(c.config->read()->PlayerName, name);
        checked.push_back("name cancelled");
        ++phase;
        break;
      case 8:  // the input assignment: J from the keyboard onto the first pad, Ok writes the file
        if (select(kInputAssignItem) && driver->press(c, test::kEnterKey, 300ms)) ++phase;
        break;
      case 9:
        // Enter on "Listen" (where the focus starts), then J is taken.
        if (s == S::InputAssign && stage.input_assign_dialog && driver->waited(500ms)) {
          if (!stage.input_assign_dialog->lock()->listening) {
            driver->press(c, test::kEnterKey, 500ms);
            break;
          }
          test::press_key(c, {SDL_SCANCODE_J, SDLK_j});
          driver->pressed = Clock::now();
          ++phase;
        }
        break;
      case 10:
        // Enter on "Assign", where the focus went.
        if (!driver->waited(300ms)) break;
        if (const bool taken =
                [&] {
                  const auto dialog = stage.input_assign_dialog->lock();
                  return dialog->last_input && dialog->navigating();
                }();
            taken && driver->press(c, test::kEnterKey, 150ms)) {
          ++phase;
        }
        break;
      case 11:
        if (!driver->waited(300ms)) break;
        driver->screenshot(c, "settings_input_assign_dialog");
        if (driver->click(c, c.message_catalog->get_text(c.locale_name, "Ok"))) ++phase;
        break;
      case 12: {
        if (s != S::Menu || !c.save_writer->idle()) break;
        // Read as the test's own bytes: this runs under the stage's lock, where the program reads no file.
        {
          std::ifstream in(key_file, std::ios::binary);
          key_file_before_cancel.assign(std::istreambuf_iterator<char>(in), {});
        }
        auto keys = zorvan_core::app_context::KeyConfig::from_yaml_str(key_file_before_cancel);
        EXPECT_TRUE(keys.has_value());
        bool j_on_left_crash = false;
        if (keys) {
          for (const auto& device : keys->Devices) {
            const auto assigns = device.TypeAssigns.find(vxk::input::InputEventType::KeyboardKey);
            if (assigns == device.TypeAssigns.end()) continue;
            const auto key = assigns->second.KeyAssigns.find(74);
            j_on_left_crash |=
                key != assigns->second.KeyAssigns.end() && key->second == vxk::input::DrumsInputType::LeftCrash;
          }
        }
        EXPECT_TRUE(j_on_left_crash);
        checked.push_back("keys ok");
        ++phase;
        break;
      }
      case 13:  // opened again and cancelled with Escape: the file stays as it is
        if (driver->press(c, test::kEnterKey, 300ms)) ++phase;
        break;
      case 14:
        if (s == S::InputAssign && driver->waited(500ms)) {
          test::press_key(c, {SDL_SCANCODE_K, SDLK_k});
          driver->pressed = Clock::now();
          ++phase;
        }
        break;
      case 15:
        if (driver->waited(300ms) && driver->press(c, test::kEscapeKey, 150ms)) ++phase;
        break;
      case 16: {
        if (s != S::Menu) break;
        std::ifstream in(key_file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), key_file_before_cancel);
        checked.push_back("keys cancelled");
        ++phase;
        break;
      }
      case 17:  // the song folders: one more folder through the picker, Ok rebuilds the song list
        if (select(kSongFoldersItem) && driver->press(c, test::kEnterKey, 300ms)) ++phase;
        break;
      case 18:
        if (s == S::SongFolders && driver->waited(500ms) && driver->click(c, "add")) ++phase;
        break;
      case 19:
        if (s == S::FolderPicker && stage.folder_picker && stage.folder_picker->lock()->chooser.open &&
            driver->waited(300ms)) {
          stage.folder_picker->lock()->chooser.enter(root() / "more");
          driver->pressed = Clock::now();
          ++phase;
        }
        break;
      case 20:
        if (!driver->waited(300ms)) break;
        driver->screenshot(c, "settings_folder_picker");
        if (driver->click(c, c.message_catalog->get_text(c.locale_name, "決定"))) ++phase;
        break;
      case 21:
        if (s != S::SongFolders || !driver->waited(500ms)) break;
        EXPECT_EQ(stage.editing_song_folders->size(), 2u);
        driver->screenshot(c, "settings_song_folders_dialog");
        if (driver->click(c, c.message_catalog->get_text(c.locale_name, "Ok"))) ++phase;
        break;
      case 22:
        if (s == S::RebuildSongList) {
          // The console's lines are drawn in the frame after they were first seen.
          if (console_seen) driver->screenshot(c, "settings_rebuild_console");
          const auto lines = *stage.console->lock_typed()->lines->read();
          const auto started = std::find(lines.begin(), lines.end(), "Started to rebuild the song list.");
          if (started != lines.end()) console_seen = true;
        }
        if (s != S::Menu) break;
        EXPECT_TRUE(console_seen);
        EXPECT_EQ(c.config->read()->SongPath, (std::vector<std::string>{"$(Exe)", (root() / "more").string()}));
        checked.push_back("folders ok");
        ++phase;
        break;
      case 23:
        if (select(kFinishItem) && driver->press(c, test::kEnterKey, 300ms)) ++phase;
        break;
      default: break;
    }
  };
  driver->at_selection = [&](int, int visit, AppContext& c) {
    if (visit == 2 && checked.size() == 5) {
      if (!lists_song(c, kMoreTitle)) return;
      checked.push_back("added song listed");
    }
  };
  // The play: the left crash is played by hand, with the J key the input assignment gave it (the chart's crash
  // on the first beat, 2 s into the play, stamped on the system clock).
  driver->before_play = [](AppContext& c) {
    auto config = c.config->write();
    config->AutoPlay[zorvan_core::stored::config::AutoPlay種別::LeftCrash] = false;
    config->TimerType = TimerType::System;
  };
  driver->presses = {{74, 2.0, 0.0}};
  driver->in_play = [&](AppContext& c, zorvan_stages::stage07_play::play_stage::PlayStage&) {
    EXPECT_EQ(c.config->read()->PlayerName, name);
    checked.push_back("play");
  };
  driver->in_result = [&](AppContext& c, ResultStage& result) {
    driver->screenshot(c, "result_with_player_name");
    EXPECT_EQ(result.player_panel->lock_typed()->player_name()->lock_typed()->name(), name);
    // Every note Perfect, the crash hit with J among them; nothing missed.
    const auto& rows = result.result_parameters->lock_typed()->rows();
    EXPECT_EQ(rows.at(0).value, 5u);
    EXPECT_EQ(rows.at(4).value, 0u);
    checked.push_back("result");
    driver->close(c);
  };
  EXPECT_FALSE(run_life(driver));
  EXPECT_EQ(checked, (std::vector<std::string>{"name ok", "name cancelled", "keys ok", "keys cancelled", "folders ok",
                                               "added song listed", "play", "result"}));
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace zorvan
