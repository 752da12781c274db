// The game's front door on a display (Xvfb), with the program's own stages and keys pressed on the window:
// setup → title → mode select (Drummers with the keyboard) → song selection → settings → reboot, then in the
// restarted life title → mode select (Gamers with the pads) → song selection → title → Escape → farewell →
// done, the window closing cleanly. Screenshots of the title, mode-select and farewell screens are written
// beside the test's data and named in its log. The song selection and settings stages are not part of the
// program yet: their state is scripted here.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <zorvan_core/src/stored/config/config.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/stage_driver.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvan_core::app_context::AppContext;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-front-door");
  return r;
}

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::InProcessProgramEnvironment(root()));

using test::kEnterKey;
using test::kEscapeKey;
using test::kLeftCrashPad;
using test::kTom2Pad;
using test::kUpKey;

/// The test's side of the program's lives: what each stage visit does, and what was seen.
struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}

  struct Chosen {
    zorvan_core::stored::config::PlayMode mode;
    bool drum_sound;
    bool scoring;
    bool file_saved;
  };
  std::vector<Chosen> chosen;

  /// Called after every update of a stage with a state byte; returns the state the application reads.
  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    const bool entering = begin_state(stage, context);
    switch (stage) {
      case CurrentStage::Title:
        if (state != 3) break;
        if (life == 1 && seconds() < 2.6) break;  // the prompt comes in after 2.25 s
        if (life == 1) {
          screenshot(context, "title");
          press(context, kLeftCrashPad, 1000ms);
        } else {
          press(context, visit == 1 ? kEnterKey : kEscapeKey, 1000ms);
        }
        break;
      case CurrentStage::ModeSelect:
        if (state != 2 || seconds() < 0.8) break;
        if (life == 1) screenshot(context, "mode_select");
        // A move first (up to the Drummers with the keyboard, down to the Gamers with the pads), then the
        // choice once a frame has taken the move.
        if (pressed < entered) {
          test::press_key(context, life == 1 ? kUpKey : kTom2Pad);
          pressed = Clock::now();
        } else {
          press(context, life == 1 ? kEnterKey : kLeftCrashPad, 1000ms);
        }
        break;
      case CurrentStage::SelectSong: {
        if (entering && visit == 1) {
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
  const auto restarts = test::run_lives(driver, 3, 150s);
  ASSERT_TRUE(restarts) << restarts.error().to_string();
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  EXPECT_EQ(*restarts, (std::vector<bool>{true, false}));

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
