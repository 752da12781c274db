// The game's front door on a display (Xvfb), with the program's own stages and keys pressed on the window:
// setup → title → mode select (Drummers with the keyboard) → song selection → settings → reboot, then in the
// restarted life title → mode select (Gamers with the pads) → song selection → title → Escape → farewell →
// done, the window closing cleanly. Screenshots of the title, mode-select and farewell screens are written
// beside the test's data and named in its log. The song selection and settings stages are not part of the
// program yet: their state is scripted here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <zorvan_core/stored/config/config.hpp>

#include "support/in_process_program.hpp"
#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/program_drive.hpp"
#include "zorvan.hpp"
#include "zorvan_loader.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-front-door");
  return r;
}

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::InProcessProgramEnvironment(root(), {"data", "runtime"}));

using test::Key;
using test::press_key;
constexpr Key kEnter = test::kEnterKey, kEscape = test::kEscapeKey, kUp = test::kUpKey;
using test::kLeftCrashPad;
using test::kTom2Pad;

/// The test's side of one program run: what each stage visit does, and what was seen.
struct Driver {
  int life = 0;
  CurrentStage visiting = CurrentStage::Unset;
  int visit = 0;  // visits of the current stage kind in this life
  std::map<CurrentStage, int> visits;
  Clock::time_point entered;
  Clock::time_point pressed;
  std::uint8_t pressed_in = 255;
  std::vector<std::string> screenshots;
  std::vector<std::string> failures;
  struct Chosen {
    zorvan_core::stored::config::PlayMode mode;
    bool drum_sound;
    bool scoring;
    bool file_saved;
  };
  std::vector<Chosen> chosen;
  bool screenshot_taken = false;

  double seconds() const { return std::chrono::duration<double>(Clock::now() - entered).count(); }

  void screenshot(const AppContext& context, const std::string& name) {
    if (screenshot_taken) return;
    screenshot_taken = true;
    test::take_screenshot(context, root(), name, screenshots, failures);
  }

  /// Presses `key` once in state `state`, and again when the state has not moved on a second later.
  void press_once(const AppContext& context, std::uint8_t state, Key key) {
    if (pressed_in == state && Clock::now() - pressed < 1s) return;
    pressed_in = state;
    pressed = Clock::now();
    press_key(context, key);
  }

  /// Called after every update of a stage with a state byte; returns the state the application reads.
  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    if (stage != visiting) {
      visiting = stage;
      visit = ++visits[stage];
      entered = Clock::now();
      pressed_in = 255;
      screenshot_taken = false;
    }
    switch (stage) {
      case CurrentStage::Title:
        if (state != 3) break;
        if (life == 1 && seconds() < 2.6) break;  // the prompt comes in after 2.25 s
        if (life == 1) screenshot(context, "title");
        if (life == 1)
          press_once(context, state, kLeftCrashPad);
        else if (visit == 1)
          press_once(context, state, kEnter);
        else
          press_once(context, state, kEscape);
        break;
      case CurrentStage::ModeSelect:
        if (state != 2 || seconds() < 0.8) break;
        if (life == 1) {
          screenshot(context, "mode_select");
          // Up, then Enter one step later.
          if (pressed_in == 255) {
            press_key(context, kUp);
            pressed_in = 254;
          } else {
            press_once(context, state, kEnter);
          }
        } else if (pressed_in == 255) {
          press_key(context, kTom2Pad);
          pressed_in = 254;
        } else {
          press_once(context, state, kLeftCrashPad);
        }
        break;
      case CurrentStage::SelectSong: {
        if (visit == 1) {
          const auto config = context.config->read();
          const std::string path = zorvan_core::stored::config::CONFIG_PATH().unmasked();
          chosen.push_back({config->PlayMode, config->DrumSound, config->Scoring, fs::exists(path)});
        }
        // The song selection stands in: the first life goes on to the settings, the second back to the title.
        return life == 1 ? 9 : 7;
      }
      case CurrentStage::Settings: return 16;  // a change that needs a restart
      case CurrentStage::Exit:
        if (seconds() > 0.9) screenshot(context, "exit");
        break;
      default: break;
    }
    return state;
  }
};

TEST(FrontDoor, SetupTitleModeSelectRebootAndFarewell) {
  zorvan_core::test::LogCapture log;
  auto driver = std::make_shared<Driver>();
  std::vector<bool> restarts;
  const auto deadline = Clock::now() + 150s;
  // As the program's entry does: a new life as long as one asks for a restart.
  while (Clock::now() < deadline && restarts.size() < 3) {
    ++driver->life;
    driver->visits.clear();
    driver->visiting = CurrentStage::Unset;
    // A life that follows another needs the sound device the previous one released: the loader returns only
    // after the previous life's frame thread has disposed its audio system, which waits for that release.
    auto restart = ZorvanLoader::run(zorvan_core::viewer::CommandLineOptions{}, test::driven_stages(driver));
    ASSERT_TRUE(restart) << restart.error().to_string();
    restarts.push_back(*restart);
    if (!*restart) break;
  }
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  EXPECT_EQ(restarts, (std::vector<bool>{true, false}));

  // Drummers with the keyboard in the first life, Gamers with the pads in the second; the file saved each time.
  ASSERT_EQ(driver->chosen.size(), 2u);
  EXPECT_EQ(driver->chosen[0].mode, zorvan_core::stored::config::PlayMode::Drummers);
  EXPECT_FALSE(driver->chosen[0].drum_sound);
  EXPECT_EQ(driver->chosen[1].mode, zorvan_core::stored::config::PlayMode::Gamers);
  EXPECT_TRUE(driver->chosen[1].drum_sound);
  for (const auto& c : driver->chosen) {
    EXPECT_TRUE(c.scoring);
    EXPECT_TRUE(c.file_saved);
  }

  const std::string text = log.text();
  std::size_t at = 0;
  for (const char* line :
       {"起動ステージを開始します。", "All setup done", "起動ステージを終了します。", "タイトルステージを開始します。",
        "モード選択ステージを開始します。", "アプリ再起動ステージを開始します。",
        "ウィンドウへクローズメッセージを送信しました。", "Zorvan の実行を終了しました。", "起動ステージを開始します。",
        "タイトルステージを開始します。", "モード選択ステージを開始します。", "タイトルステージを開始します。",
        "終了ステージを開始します。", "終了ステージを終了します。", "アプリ終了ステージを開始します。",
        "ウィンドウへクローズメッセージを送信しました。", "Zorvan の実行を終了しました。"}) {
    if (std::string_view(line) == "All setup done") continue;  // a console line, not logged
    const auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  EXPECT_EQ(text.find("Timeout!"), std::string::npos);

  EXPECT_EQ(driver->screenshots.size(), 3u);
  for (const auto& shot : driver->screenshots) {
    EXPECT_GT(fs::file_size(shot), 10'000u) << shot;
  }
}

}  // namespace
}  // namespace zorvan
