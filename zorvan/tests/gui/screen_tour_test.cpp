// A player's tour of the game's screens in the real program on a display (Xvfb), keys pressed on the window:
// title → mode select (Drummers) → song selection with its quick config → settings (its list paged through) →
// song selection → a chart played automatically (cymbals on both sides) → result with its quick config → song
// selection → title → mode select (Gamers) → the chart played again → result. Every screen is written as a picture of
// the back buffer, and as a picture of the whole display, as the window shows it at the display's size (with
// ImageMagick's `import`, where it is found). The tour runs only when $ZORVAN_TOUR_DIR names the folder for its
// pictures (scripts/screen_tour.sh takes them at several display sizes and in both languages).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <zorvan_core/src/play_info.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_stages_common/src/song_list_access.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/stage_driver.hpp"
#include <zorvan_core/tests/support/wav_files.hpp>
#include "zorvan.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Key;
using test::press_key;
using zorvan_core::app_context::AppContext;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-screen-tour");
  return r;
}

/// The chart of the tour: eight bars of eighth-note hi-hats over snare and bass, with a picture of its own.
class TourEnvironment : public test::InProcessProgramEnvironment {
 public:
  TourEnvironment() : InProcessProgramEnvironment(root()) {}
  void SetUp() override {
    InProcessProgramEnvironment::SetUp();
    const fs::path song = root() / "Tour Song";
    fs::create_directories(song);
    zorvan_core::test::write_wav(song / "bgm.wav", 20.0, 220.0, 48000, 2);
    const auto jacket = zorvan_resources::asset_bytes("loading/background.png");
    std::ofstream(song / "jacket.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(jacket.data()), static_cast<std::streamsize>(jacket.size()));
    std::ofstream chart(song / "tour.zscf");
    chart << "Title=Screen Tour\nArtist=Zorvan Test Band\nLevel=5.40\nBgm=bgm.wav\nPreview.Image=jacket.png\n"
          << "Part=0;Lane=bgm;Resolution=4;Chips=0\n";
    for (int bar = 0; bar < 8; ++bar) {
      chart << "Part=" << bar << ";Lane=hihat;Resolution=8;Chips=0,1,2,3,4,5,6,7\n"
            << "Part=" << bar << ";Lane=snare;Resolution=4;Chips=1,3\n"
            << "Part=" << bar << ";Lane=bass;Resolution=4;Chips=0,2\n"
            << "Part=" << bar << ";Lane=leftcrash;Resolution=4;Chips=0\n"
            << "Part=" << bar << ";Lane=rightcrash;Resolution=4;Chips=2\n";
    }
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TourEnvironment);

constexpr Key kEnter = test::kEnterKey, kEscape = test::kEscapeKey, kUp = test::kUpKey, kDown = test::kDownKey;
// The bass pad (Space) and the hi-hat pad (A) of the default keyboard: twice, each opens a quick config.
constexpr Key kSpace{SDL_SCANCODE_SPACE, SDLK_SPACE}, kHiHat{SDL_SCANCODE_A, SDLK_a};

/// The test's side of the run: what each visit of a stage does, and what was seen.
struct Tour : test::StageDriver {
  Tour() : StageDriver(test::picture_folder(root())) {}
  Clock::time_point next_press;
  int step = 0;
  std::vector<std::string> shown;  // the names of the pictures taken, in order

  /// The back buffer as `name`.png, and the display as the player sees it as `name`_window.png.
  void picture(const AppContext& context, const std::string& name) {
    shown.push_back(name);
    screenshot(context, name);
    if (std::getenv("DISPLAY") == nullptr) return;
    const fs::path window = pictures_in() / (name + "_window.png");
    // The path goes to the shell in single quotes.
    if (window.string().find('\'') != std::string::npos) return;
    const std::string command = "import -display \"$DISPLAY\" -window root '" + window.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0) screenshots.push_back(window.string());
  }

  /// Presses `key` when the last press is `gap` old.
  bool press_every(const AppContext& context, Key key, std::chrono::milliseconds gap) {
    if (Clock::now() < next_press) return false;
    next_press = Clock::now() + gap;
    press_key(context, key);
    return true;
  }

  /// The focused row of song selection: its type and title.
  static std::pair<zorvan_core::song_trees::NodeType, std::string> focused_row(const AppContext& context) {
    const auto info = context.songs_info->read();
    const auto& tree = zorvan_stages_common::song_list::current_tree(*info);
    if (zorvan_stages_common::song_list::focus_count(tree) == 0) return {zorvan_core::song_trees::NodeType::Root, ""};
    const auto node = vxk::upgrade_weak_or_panic(tree.focused_node());
    const auto n = node->read();
    return {n->node_type, n->title_of(true, tree.difficulty_level)};
  }

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    if (begin_state(stage, context)) {
      next_press = entered;
      step = 0;
    }
    if (closing || stuck(stage, state, context, 120.0)) return state;
    switch (stage) {
      case CurrentStage::Title:
        // The prompt comes in after 2.25 s.
        if (state != 3 || seconds() < 2.6) break;
        if (step == 0) picture(context, visit == 1 ? "title" : "title_again");
        step = 1;
        press_every(context, kEnter, 1s);
        break;
      case CurrentStage::ModeSelect:
        if (state != 2 || seconds() < 0.8) break;
        if (step == 0) {
          picture(context, visit == 1 ? "mode_select" : "mode_select_gamers");
          // Up chooses the Drummers mode, down the Gamers mode; Enter decides.
          press_key(context, visit == 1 ? kUp : kDown);
          step = 1;
          next_press = Clock::now() + 300ms;
        } else {
          press_every(context, kEnter, 1s);
        }
        break;
      case CurrentStage::SelectSong: return select_song(state, context);
      case CurrentStage::Settings: return settings(state, context);
      case CurrentStage::Play: {
        // Once 24 chips are judged the play's own numbers are on screen (counted by judgement, not by combo:
        // the left crash is left to the player and missed, so the combo starts again every bar).
        std::uint32_t judged = 0;
        {
          const auto info = context.play_info->read();
          for (const auto& [kind, count] : info->play_result.read()->判定別ヒット数) judged += count;
        }
        if (step == 0 && judged >= 24) {
          picture(context, visits[CurrentStage::Play] == 1 ? "play" : "play_gamers");
          step = 1;
        }
        break;
      }
      case CurrentStage::Result:
      case CurrentStage::ResultSimple: {
        const std::string name = visit == 1 ? "result" : "result_gamers";
        // The new best's numbers are under way 2.4 s in; the screen waits for the player from about 5.5 s.
        if (step == 0 && seconds() > 2.4) {
          picture(context, name + "_rising");
          step = 1;
        } else if (step == 1 && state == 2 && seconds() > 6.5) {
          picture(context, name);
          step = 2;
        } else if (step == 2) {
          if (visit == 1) {
            // The hi-hat twice: the quick config over the result.
            press_key(context, kHiHat);
            press_key(context, kHiHat);
            next_press = Clock::now() + 1200ms;
            step = 3;
          } else {
            step = 5;
            close(context);
          }
        } else if (step == 3 && state == 3 && Clock::now() >= next_press) {
          picture(context, "result_quick_menu");
          press_key(context, kEscape);
          next_press = Clock::now() + 1s;
          step = 4;
        } else if (step == 4) {
          // An Escape the menu did not take yet is pressed again; then Enter leaves the result.
          press_every(context, state == 3 ? kEscape : kEnter, 1s);
        }
        break;
      }
      default: break;
    }
    return state;
  }

  std::uint8_t select_song(std::uint8_t state, AppContext& context) {
    // The opening transition is over 3 s in.
    if (seconds() < 3.0) return state;
    const int seen = visits[CurrentStage::SelectSong];
    // Selecting (2), or with the quick config open (3) on the first visit.
    if (state != 2 && !(seen == 1 && state == 3)) return state;
    if (seen == 1) {
      // The list with its rows and its quick config, then on to the settings (the quick config's road there is a
      // test of its own).
      if (step == 0) {
        picture(context, "song_selection");
        press_key(context, kSpace);
        press_key(context, kSpace);
        next_press = Clock::now() + 1200ms;
        step = 1;
      } else if (step == 1 && state == 3 && Clock::now() >= next_press) {
        picture(context, "quick_menu");
        press_key(context, kEscape);
        next_press = Clock::now() + 1s;
        step = 2;
      } else if (step == 2 && state == 3) {
        // An Escape the opening menu did not take yet is pressed again.
        press_every(context, kEscape, 1s);
      } else if (step == 2 && state == 2 && Clock::now() >= next_press + 1s) {
        return 9;
      }
      return state;
    }
    if (seen == 3) {
      // Back from the first result: out to the title.
      press_every(context, kEscape, 1s);
      return state;
    }
    const auto [type, title] = focused_row(context);
    if (type == zorvan_core::song_trees::NodeType::Song && title == "Screen Tour") {
      // The frame after the one that moved the cursor shows it on the chart.
      if (step == 0) {
        step = 1;
        return state;
      }
      if (step == 1 && seen == 2) picture(context, "song_selection_chart");
      step = 2;
      if (press_every(context, kEnter, 1s)) {
        // Played automatically on every lane but one the chart has none of: the record is kept, so the first
        // play is a new best.
        auto config = context.config->write();
        for (auto& [kind, on] : config->AutoPlay) on = true;
        config->AutoPlay[zorvan_core::stored::config::AutoPlay種別::LeftCrash] = false;
      }
    } else {
      press_every(context, kDown, 150ms);
    }
    return state;
  }

  std::uint8_t settings(std::uint8_t state, AppContext& context) {
    if (state != 1 || seconds() < 1.2) return state;
    // A picture, then eleven rows down, until the list's end; then back to song selection.
    constexpr int kPages = 6, kRowsPerPage = 11;
    if (step % (kRowsPerPage + 1) == 0) {
      if (Clock::now() < next_press) return state;
      const int page = step / (kRowsPerPage + 1);
      if (page >= kPages) return 18;
      picture(context, "settings_" + std::to_string(page + 1));
      ++step;
      return state;
    }
    if (press_every(context, kDown, 120ms)) {
      ++step;
      // The list settles before the next picture.
      if (step % (kRowsPerPage + 1) == 0) next_press = Clock::now() + 600ms;
    }
    return state;
  }
};

TEST(ScreenTour, EveryScreenFromTheTitleToTheResultInBothPlayModes) {
  // Minutes long on a debug build: run for its pictures (scripts/screen_tour.sh), not with the suite.
  if (std::getenv("ZORVAN_TOUR_DIR") == nullptr) GTEST_SKIP() << "set ZORVAN_TOUR_DIR to take the tour";
  zorvan_core::test::LogCapture log;
  auto tour = std::make_shared<Tour>();
  {
    // The song folder is the program's own folder, where the tour's chart lies.
    auto restart = test::run_life(tour);
    ASSERT_TRUE(restart) << restart.error().to_string();
    EXPECT_FALSE(*restart);
  }
  for (const auto& failure : tour->failures) ADD_FAILURE() << failure;
  const std::vector<std::string> expected{"title",
                                          "mode_select",
                                          "song_selection",
                                          "quick_menu",
                                          "settings_1",
                                          "settings_2",
                                          "settings_3",
                                          "settings_4",
                                          "settings_5",
                                          "settings_6",
                                          "song_selection_chart",
                                          "play",
                                          "result_rising",
                                          "result",
                                          "result_quick_menu",
                                          "title_again",
                                          "mode_select_gamers",
                                          "play_gamers",
                                          "result_gamers_rising",
                                          "result_gamers"};
  EXPECT_EQ(tour->shown, expected);
  for (const auto& picture : tour->screenshots) EXPECT_GT(fs::file_size(picture), 10'000u) << picture;
  EXPECT_EQ(log.text().find("Timeout!"), std::string::npos);
}

}  // namespace
}  // namespace zorvan
