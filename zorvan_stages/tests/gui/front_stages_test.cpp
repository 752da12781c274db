// The title, mode-select, exit and closing stages driven frame by frame without a screen: keys and pads
// pressed by hand, the transitions and animations on a clock the test moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/db_common/store_file.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>

#include "stage02_title/credit_line_entity.hpp"
#include "stage02_title/hit_cymbal_entity.hpp"
#include "stage02_title/title_stage.hpp"
#include "stage03_mode_select/mode_select_stage.hpp"
#include "stage09_exit/exit_stage.hpp"
#include "stage10_reboot_app/reboot_app_stage.hpp"
#include "stage11_done_app/done_app_stage.hpp"
#include "support/front_fixture.hpp"

namespace zorvan_stages::test {
namespace {

using stage02_title::SettingsResetNotice;
using stage02_title::TitleStage;
using stage03_mode_select::ModeSelectStage;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;

// Drives the front stages through activate, update and draw on a clock moved by hand, and judges
// them by the state number each reports and by the kind and phase of the shared transition. The
// stages of a test work on one context, so configuration, pending notices and the running
// transition carry over from one visit to the next. A test activates a stage before its first
// frame and deactivates it before activating it again. Keys are queued with press and acted on by
// the next frame; waits run frames until a state is reached.
class FrontStages : public FrontFixture {
 protected:
  // The read lock is a temporary that ends with the statement, so a following write() on the
  // transition system is not blocked by this check.
  EyeCatchKind kind() { return context.eye_catch_system->read()->kind(); }
  EyeCatchPhase phase() { return context.eye_catch_system->read()->phase(); }
};

// ---- title ----

TEST_F(FrontStages, TitleOpensThenDecideWinsOverCancelAndLeadsToTheModeSelect) {
  on_screen([&] {
    auto title = make_entity<TitleStage>(context.eye_catch_system);
    press(vk::Enter);  // before the stage: cleared by the activation
    activate(*title);
    frame(*title);
    // One frame takes the stage from 0, where activation leaves it, to 2, where it waits for the
    // transition to open.
    EXPECT_EQ(title->lock_typed()->state(), 2);
    EXPECT_EQ(kind(), EyeCatchKind::FadeWithLogo);
    EXPECT_EQ(phase(), EyeCatchPhase::Opening);
    // Decide while the transition opens is consumed and ignored.
    press(vk::Enter);
    frame(*title);
    ASSERT_TRUE(frames_until(*title, [&] { return title->lock_typed()->state() == 3; }));
    frame(*title);
    // The extra frame gives an Enter left in the queue its chance to act: had the press outlived
    // the opening, the state would now be 4.
    EXPECT_EQ(title->lock_typed()->state(), 3);

    // Escape is queued first, so arrival order cannot explain the result: 4 is the decide path,
    // while cancel would give 6.
    press(vk::Escape);
    press(vk::Enter);
    frame(*title);
    EXPECT_EQ(title->lock_typed()->state(), 4);
    EXPECT_EQ(kind(), EyeCatchKind::RevolvingCurtainVantora);
    // Once covered, the song trees are reset and the mode select is next.
    ASSERT_TRUE(frames_until(*title, [&] { return title->lock_typed()->state() == 7; }));
    EXPECT_EQ(phase(), EyeCatchPhase::Closed);
    deactivate(*title);
  });
}

TEST_F(FrontStages, TitleCancelLeadsToTheExitAtOnceAndEveryVisitStartsOver) {
  on_screen([&] {
    zorvan_core::test::LogCapture log;
    auto title = make_entity<TitleStage>(context.eye_catch_system);
    activate(*title);
    ASSERT_TRUE(frames_until(*title, [&] { return title->lock_typed()->state() == 3; }));
    press(vk::Escape);
    frame(*title);
    // Cancel goes from 3 to 6 within one frame, whereas decide passes through 4 and reaches 7 only
    // when the screen is covered.
    EXPECT_EQ(title->lock_typed()->state(), 6);
    EXPECT_EQ(kind(), EyeCatchKind::FadeWithLogo);  // no transition of its own
    deactivate(*title);

    activate(*title);
    // The 6 left by the last visit must be gone before any frame runs, or the title would lead to
    // the exit again by itself.
    EXPECT_EQ(title->lock_typed()->state(), 0);
    frame(*title);
    EXPECT_EQ(title->lock_typed()->state(), 2);
    // The capture spans both activations, so 2 means one start message for each.
    EXPECT_EQ(log.count("タイトルステージを開始します。"), 2u);
  });
}

TEST_F(FrontStages, TitleOverlayFollowsTheSettingAtEveryActivation) {
  on_screen([&] {
    auto title = make_entity<TitleStage>(context.eye_catch_system);
    // Shown, hidden, shown on the same stage object: the overlay has to come back as well as go
    // away.
    for (const bool shown : {true, false, true}) {
      // Set before activate, because that is where the overlay picks the setting up; the write
      // lock is released at the end of the statement.
      context.config->write()->ShowSystemInfo = shown;
      activate(*title);
      {
        // The guard lives only in this block, so the stage is not still locked by the test when
        // deactivate runs.
        auto t = title->lock_typed();
        // The enabled flag sits on the title's child entry, not on the overlay itself, so the
        // entry is looked up by the overlay's id.
        EXPECT_EQ(t->base_mut().find_child_by_id(t->system_info->lock_typed()->base().id)->enabled, shown);
      }
      deactivate(*title);
    }
  });
}

// A game started without its audio device says so first, in the player's language, with any reset settings.
TEST(SettingsResetNoticeText, SaysFirstThatTheGameRunsWithoutSound) {
  const zorvan_resources::MessageCatalog catalog;
  const std::vector<zorvan_core::stored::yaml::ResetNotice> reset{{"KeyConfiguration.yaml", "bad", ""}};
  struct Case {
    const char* locale;
    const char* without_sound;
  };
  for (const Case c :
       {Case{"en-US", "could not be opened, so the game runs without sound"}, Case{"ja-JP", "音なしで動きます"}}) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(SettingsResetNotice::compose(catalog, c.locale, {}, false), "");
    const std::string alone = SettingsResetNotice::compose(catalog, c.locale, {}, true);
    EXPECT_NE(alone.find(c.without_sound), std::string::npos) << alone;
    EXPECT_EQ(alone.find('\n'), std::string::npos) << alone;
    const std::string both = SettingsResetNotice::compose(catalog, c.locale, reset, true);
    // Equal offsets show that the sound message comes first: settings lines put ahead of it would
    // push it further into the text.
    EXPECT_EQ(both.find(c.without_sound), alone.find(c.without_sound)) << both;
    // The leading newline proves that the settings part starts on a line of its own.
    EXPECT_NE(both.find("\nKeyConfiguration.yaml: bad"), std::string::npos) << both;
  }
}

// A file kept after a repair: what was changed, line by line, each line cut to what a screen can show.
TEST(SettingsResetNoticeText, SaysWhatARepairChangedAndWhereTheOriginalIs) {
  const zorvan_resources::MessageCatalog catalog;
  zorvan_core::stored::yaml::ResetNotice notice;
  notice.file_name = "Configuration.yaml";
  notice.backup_name = "Configuration.yaml.20261215-171500.bak";
  notice.repaired = true;
  // The second change carries 400 digits, more than the 300 bytes allowed below, so the notice is
  // forced to cut it.
  notice.changes = {"MaxRange.Ok: - → 0.1328", "ScrollSpeed: " + std::string(400, '9') + " → 8"};
  const std::string en = SettingsResetNotice::compose(catalog, "en-US", {notice});
  // One search over consecutive lines checks the heading, the order of the changes and that each
  // line repeats the file name. It stops at the first digits because the rest of that line may be
  // cut.
  EXPECT_NE(en.find("values in a settings file could not be used and were corrected:\n"
                    "Configuration.yaml: MaxRange.Ok: - → 0.1328\n"
                    "Configuration.yaml: ScrollSpeed: 999"),
            std::string::npos)
      << en;
  EXPECT_NE(en.find("\nThe old file was kept as Configuration.yaml.20261215-171500.bak"), std::string::npos) << en;
  // Walks the text line by line. For the last line find gives npos, which min turns into the
  // text's size; start then passes the end and the loop stops. Lengths are in bytes, so an arrow
  // counts as three.
  for (std::size_t start = 0, end; start < en.size(); start = end + 1) {
    end = std::min(en.find('\n', start), en.size());
    EXPECT_LE(end - start, 300u) << "a line of the notice is cut";
  }
  // With the changes gone but repaired still set, the encoding alone has to produce a message.
  notice.changes.clear();
  notice.encoding = "Shift_JIS";
  const std::string ja = SettingsResetNotice::compose(catalog, "ja-JP", {notice});
  EXPECT_NE(ja.find("設定ファイルが UTF-8 ではなかったため、Shift_JIS として読み込みました。"), std::string::npos)
      << ja;
}

TEST_F(FrontStages, SettingsResetAtStartAreToldAtTheFirstTitleInThePlayersLanguage) {
  const zorvan_core::stored::yaml::ResetNotice notice{
      "Configuration.yaml",
      "Metronome: unknown variant `Quarter`, expected one of `Off`, `Quater` at line 50 column 12",
      "Configuration.yaml.20261215-171500.bak"};
  on_screen([&] {
    auto title = make_entity<TitleStage>(context.eye_catch_system);
    for (const char* locale : {"en-US", "ja-JP"}) {
      SCOPED_TRACE(locale);
      context.locale_name = locale;
      // Refilled for each language, because activation empties the list.
      context.settings_reset = {notice};
      activate(*title);
      // Read straight after activate, before any frame: the text is already composed by then.
      // Copying it lets both locks go at the end of the statement.
      const std::string text = title->lock_typed()->settings_reset_notice->lock_typed()->text();
      EXPECT_NE(text.find(locale == std::string("ja-JP") ? "既定の設定に戻しました" : "reset to the defaults"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Configuration.yaml: Metronome: unknown variant `Quarter`"), std::string::npos) << text;
      // This is the tail of the reason, so finding it shows that a reason of this length is told
      // to its end.
      EXPECT_NE(text.find("at line 50 column 12"), std::string::npos) << text;
      EXPECT_NE(text.find("Configuration.yaml.20261215-171500.bak"), std::string::npos) << text;
      EXPECT_TRUE(context.settings_reset.empty());
      // Waits until the opening transition is over, so that it does not cover the notice in the
      // picture taken next.
      ASSERT_TRUE(frames_until(*title, [&] { return title->lock_typed()->state() == 3; }));
      const auto shown = zorvan_test::read_pixels(context.graphics_system, *target);
      zorvan_test::write_for_review(shown, std::string("title_settings_reset_") + locale + ".png");
      deactivate(*title);
    }
    // Told once: the next visit to the title has nothing to say.
    activate(*title);
    EXPECT_TRUE(title->lock_typed()->settings_reset_notice->lock_typed()->text().empty());
    deactivate(*title);
  });
}

// Damaged stores are set aside at their first open (a new, empty one takes their place); the title says
// which, and where the old file was kept, in the player's language.
TEST_F(FrontStages, DamagedStoresSetAsideAreToldAtTheTitle) {
  namespace fs = std::filesystem;
  // Discards whatever was recorded as set aside earlier, so that the title tells only of the files
  // damaged here.
  static_cast<void>(zorvan_core::stored::db_common::take_set_aside_stores());
  std::string garbage(65536, '\0');
  // Fills the file with scattered but repeatable bytes, the same on each run: index 0 gives 0, and
  // index 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string stores[] = {zorvan_core::stored::record_dbs::record_db_path(),
                                zorvan_core::stored::score_dbs::score_db_path()};
  on_screen([&] {
    auto title = make_entity<TitleStage>(context.eye_catch_system);
    for (const char* locale : {"en-US", "ja-JP"}) {
      SCOPED_TRACE(locale);
      context.locale_name = locale;
      // Damaged again for each language, since the previous round's open left a new store in
      // place. The stream is a temporary, so the bytes are written out and the file closed before
      // the opens below.
      for (const auto& path : stores) std::ofstream(path, std::ios::binary | std::ios::trunc) << garbage;
      // Opening must succeed in spite of the damage. The returned store is a temporary too, gone
      // before the title is activated.
      ASSERT_TRUE(zorvan_core::stored::record_dbs::RecordDB::open().has_value());
      ASSERT_TRUE(zorvan_core::stored::score_dbs::ScoreDB::open().has_value());
      activate(*title);
      const std::string text = title->lock_typed()->settings_reset_notice->lock_typed()->text();
      EXPECT_NE(
          text.find(locale == std::string("ja-JP") ? "壊れたデータベースを退避" : "A damaged database was set aside"),
          std::string::npos)
          << text;
      for (const auto& path : stores) {
        const std::string name = fs::path(path).filename().string();
        // Looks for the store's name, an arrow and the same name with .bak- added. The backup's
        // name then runs from after the arrow to the end of the line; if no newline follows,
        // substr stops at the end of the text.
        const auto at = text.find(name + " → " + name + ".bak-");
        ASSERT_NE(at, std::string::npos) << text;
        // The backup named is there, holding the damaged bytes.
        const std::string backup = text.substr(at + name.size() + std::string_view(" → ").size(),
                                               text.find('\n', at) - at - name.size() - std::string_view(" → ").size());
        // Only the size is compared: 65536 bytes tell the damaged file from the new, empty store.
        EXPECT_EQ(fs::file_size(fs::path(path).parent_path() / backup), garbage.size()) << backup;
      }
      ASSERT_TRUE(frames_until(*title, [&] { return title->lock_typed()->state() == 3; }));
      zorvan_test::write_for_review(zorvan_test::read_pixels(context.graphics_system, *target),
                                    std::string("title_damaged_stores_") + locale + ".png");
      deactivate(*title);
    }
    // Told once.
    activate(*title);
    EXPECT_TRUE(title->lock_typed()->settings_reset_notice->lock_typed()->text().empty());
    deactivate(*title);
  });
}

TEST_F(FrontStages, HitCymbalPromptComesInAfterTwoSeconds) {
  struct Case {
    float speed;
    double scale;  // time factor: 1 / speed
  };
  for (const Case c : {Case{1.0f, 1.0}, Case{2.0f, 0.5}}) {
    stage02_title::HitCymbalEntity prompt;
    prompt.base_mut().animation_speed = c.speed;
    at(0.0);
    ASSERT_TRUE(prompt.activate(context, target));
    // The clock has not moved since activation, so t0 is the zero point for the sample times.
    const double t0 = elapsed();
    struct Sample {
      double t, band, offset, opacity;
    };
    // Before the start, halfway and finished. At 2.125 s the offset has covered 10 of its 20 and
    // the other two values stand at 0.5; at speed 2 the same sample is taken at 2.125 × 0.5 =
    // 1.0625 s.
    for (const Sample s : {Sample{1.9, 0.0, -20.0, 0.0}, Sample{2.125, 0.5, -10.0, 0.5}, Sample{2.3, 1.0, 0.0, 1.0}}) {
      at(t0 + s.t * c.scale);
      const auto v = prompt.values();
      ASSERT_TRUE(v);
      EXPECT_NEAR(v->band_scale, s.band, 1e-6) << s.t << " at speed " << c.speed;
      EXPECT_NEAR(v->prompt_offset, s.offset, 1e-6) << s.t;
      EXPECT_NEAR(v->prompt_opacity, s.opacity, 1e-6) << s.t;
    }
    ASSERT_TRUE(prompt.deactivate(context));
    // Values exist only while the prompt is active; after deactivate the result is empty rather
    // than the last sample.
    EXPECT_FALSE(prompt.values());
  }
  // The locale is matched exactly: "ja" and "ja-jp" both get the English picture, and only "ja-JP"
  // the Japanese one.
  for (const auto& [locale, picture] : {std::pair{"ja-JP", stage02_title::HitCymbalEntity::kPromptJa},
                                        std::pair{"ja", stage02_title::HitCymbalEntity::kPromptEn},
                                        std::pair{"ja-jp", stage02_title::HitCymbalEntity::kPromptEn},
                                        std::pair{"en-US", stage02_title::HitCymbalEntity::kPromptEn}}) {
    EXPECT_EQ(stage02_title::HitCymbalEntity::prompt_picture(locale), picture) << locale;
  }
}

TEST_F(FrontStages, CreditLinePopsUpAfterThreeQuartersOfASecondAndSlides) {
  // At speed 0.5 the factor f is 2, so the line must still be hidden at 1.48 s and visible at 1.52
  // s.
  for (const float speed : {1.0f, 0.5f}) {
    stage02_title::CreditLineEntity line;
    line.base_mut().animation_speed = speed;
    at(0.0);
    ASSERT_TRUE(line.activate(context, target));
    const double t0 = elapsed();
    const double f = 1.0 / speed;
    at(t0 + 0.74 * f);
    // An empty result means that the line is not shown yet, which differs from a line at position
    // 0.
    EXPECT_FALSE(line.visible_left());
    at(t0 + 0.76 * f);
    ASSERT_TRUE(line.visible_left());
    // Just after appearing the line still stands at its starting place; the two later samples find
    // it at 628 and 728.
    EXPECT_NEAR(*line.visible_left(), 532.0, 1e-6);
    at(t0 + 1.0 * f);
    EXPECT_NEAR(*line.visible_left(), 628.0, 1e-6);
    at(t0 + 1.3 * f);
    EXPECT_NEAR(*line.visible_left(), 728.0, 1e-6);
  }
}

// ---- mode select ----

class ModeSelect : public FrontStages {
 protected:
  // The base set-up runs first because the configuration used here belongs to its context.
  // Drummers with both flags off is the starting point the tests compare with: choosing Gamers
  // changes all three, cancel none.
  void SetUp() override {
    FrontStages::SetUp();
    // As loaded from the file: none of the three in-memory fields chosen yet.
    auto config = context.config->write();
    config->PlayMode = zorvan_core::stored::config::PlayMode::Drummers;
    config->DrumSound = false;
    config->Scoring = false;
  }
  /// Activates the stage as the title leaves it (covered by the revolving curtain) and waits for the menu.
  void enter(const zorvan_core::entity_system::EntityCell<ModeSelectStage>& stage) {
    context.eye_catch_system->write()->start_close(EyeCatchKind::RevolvingCurtainVantora, context, target);
    // Only the transition is updated, since the stage is not active yet. The limit of 600 steps of
    // 1/60 s, ten seconds in all, keeps a transition that does not close from hanging the test.
    for (int i = 0; i < 600 && phase() != EyeCatchPhase::Closed; ++i) {
      at(elapsed() + 1.0 / 60.0);
      context.eye_catch_system->write()->update(context, target);
    }
    ASSERT_EQ(phase(), EyeCatchPhase::Closed);
    activate(stage);
    frame(stage);
    EXPECT_EQ(stage.lock_typed()->state(), 1);
    EXPECT_EQ(phase(), EyeCatchPhase::Opening);
    // The menu takes keys from state 2 on, so callers may press as soon as enter returns.
    ASSERT_TRUE(frames_until(stage, [&] { return stage.lock_typed()->state() == 2; }));
  }
  // Returns the whole saved file as text. A file that cannot be opened gives an empty string, not
  // an error, so callers must also look for something that has to be there.
  std::string config_file() {
    std::ifstream in(zorvan_core::stored::config::CONFIG_PATH().unmasked());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ModeSelect, SameFramePressesGoByPriority) {
  on_screen([&] {
    struct Case {
      std::vector<std::uint16_t> keys;
      std::uint8_t state;
      std::uint8_t mode;
    };
    // Decide beats cancel (3), cancel beats a cursor move (4, mode still 0), and Down with Up ends
    // on 0 just as Up alone does. Up on the first entry stays there instead of wrapping round to
    // 1.
    for (const Case& c : {Case{{vk::Escape, vk::Enter}, 3, 0}, Case{{vk::Up, vk::Escape}, 4, 0},
                          Case{{vk::Down, vk::Up}, 2, 0}, Case{{vk::Down}, 2, 1}, Case{{vk::Up}, 2, 0}}) {
      // A new stage for each case, so no cursor or state is carried over. The first case decides
      // on Drummers, the value already set, and so leaves the next cases' starting point
      // unchanged.
      auto stage = make_entity<ModeSelectStage>(context.eye_catch_system);
      enter(*stage);
      for (const auto key : c.keys) press(key);
      frame(*stage);
      EXPECT_EQ(stage->lock_typed()->state(), c.state) << c.keys.size();
      EXPECT_EQ(stage->lock_typed()->selected_mode(), c.mode) << c.keys.size();
      deactivate(*stage);
    }
  });
}

TEST_F(ModeSelect, GamersChosenOnThePadsIsWrittenSavedAndRemembered) {
  on_screen([&] {
    auto stage = make_entity<ModeSelectStage>(context.eye_catch_system);
    enter(*stage);
    press(vk::Tom2);  // down pad
    frame(*stage);
    EXPECT_EQ(stage->lock_typed()->selected_mode(), 1);
    // With the old file removed, whatever is read below must have been written by this decision.
    std::filesystem::remove(zorvan_core::stored::config::CONFIG_PATH().unmasked());
    press(vk::LeftCrash);  // a cymbal decides
    frame(*stage);
    EXPECT_EQ(stage->lock_typed()->state(), 3);
    {
      // The block ends the read lock before the wait below, so the test holds no configuration
      // lock while the save is finished.
      const auto config = context.config->read();
      EXPECT_EQ(config->PlayMode, zorvan_core::stored::config::PlayMode::Gamers);
      EXPECT_TRUE(config->DrumSound);
      EXPECT_TRUE(config->Scoring);
    }
    // The decision only hands the save over, so the file may be read once the writer is idle;
    // after 30 seconds without that the test fails.
    ASSERT_TRUE(context.save_writer->wait_idle(vxk::Duration::from_secs(30)));
    const std::string saved = config_file();
    // Proves that a file with settings in it was read. Without this check a missing file would
    // pass the loop below, which only looks for absent keys.
    EXPECT_NE(saved.find("ShowSystemInfo"), std::string::npos);
    // The mode and its two flags live in memory only, so none of these names may reach the file.
    for (const char* key : {"PlayMode", "DrumSound", "Scoring", "ModeSelected", "PlayDrumSounds"}) {
      EXPECT_EQ(saved.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(kind(), EyeCatchKind::RevolvingCurtainVantora);
    ASSERT_TRUE(frames_until(*stage, [&] { return stage->lock_typed()->state() == 6; }));
    deactivate(*stage);

    // Back again: the cursor still stands on Gamers; up moves it to Drummers.
    enter(*stage);
    // The same stage object is entered a second time, and the choice must survive both its
    // deactivation and the new activation.
    EXPECT_EQ(stage->lock_typed()->selected_mode(), 1);
    EXPECT_EQ(ModeSelectStage::cursor_position(1).y, 619.0f);
    press(vk::Tom1);
    frame(*stage);
    EXPECT_EQ(stage->lock_typed()->selected_mode(), 0);
    press(vk::Enter);
    frame(*stage);
    EXPECT_EQ(context.config->read()->PlayMode, zorvan_core::stored::config::PlayMode::Drummers);
    // The flag follows the mode in both directions: Gamers switched it on above, and Drummers has
    // to switch it off again.
    EXPECT_FALSE(context.config->read()->DrumSound);
    deactivate(*stage);
  });
}

TEST_F(ModeSelect, CancelLeavesTheConfigurationAloneAndGoesBackToTheTitle) {
  on_screen([&] {
    auto stage = make_entity<ModeSelectStage>(context.eye_catch_system);
    enter(*stage);
    // Moves the cursor to Gamers before cancelling, so the checks below would notice a choice
    // written on the move rather than on the decision.
    press(vk::Down);
    frame(*stage);
    press(vk::Escape);
    frame(*stage);
    EXPECT_EQ(stage->lock_typed()->state(), 4);
    // Cancel closes with the logo fade and ends in 5; decide uses the revolving curtain and ends
    // in 6.
    EXPECT_EQ(kind(), EyeCatchKind::FadeWithLogo);
    ASSERT_TRUE(frames_until(*stage, [&] { return stage->lock_typed()->state() == 5; }));
    const auto config = context.config->read();
    EXPECT_EQ(config->PlayMode, zorvan_core::stored::config::PlayMode::Drummers);
    EXPECT_FALSE(config->DrumSound);
    EXPECT_FALSE(config->Scoring);
  });
}

TEST(ModeSelectPictures, LanguageVersionsOnlyForJaJp) {
  using S = ModeSelectStage;
  // Near matches such as "ja" and "ja-jp" fall back to the English pictures instead of failing.
  for (const char* locale : {"ja", "en-US", "ja-jp", ""}) {
    EXPECT_EQ(S::picture(S::Guide, locale), "mode/guide_en.png") << locale;
    EXPECT_EQ(S::picture(S::GamersCaption, locale), "mode/gamers_caption_en.png") << locale;
  }
  EXPECT_EQ(S::picture(S::Guide, "ja-JP"), "mode/guide_ja.png");
  EXPECT_EQ(S::picture(S::DrummersCaption, "ja-JP"), "mode/drummers_caption_ja.png");
  // The panel has no language versions, so its name carries no suffix even for ja-JP.
  EXPECT_EQ(S::picture(S::Panel, "ja-JP"), "mode/panel.png");
}

// ---- exit ----

TEST_F(FrontStages, ExitBannerSlidesInAndTheStageEndsWithItsStoryboard) {
  on_screen([&] {
    for (const float speed : {1.0f, 2.0f}) {
      auto exit = make_entity<stage09_exit::ExitStage>();
      exit->lock_typed()->base_mut().animation_speed = speed;
      at(0.0);
      activate(*exit);
      const double t0 = elapsed(), f = 1.0 / speed;
      // Takes storyboard seconds and scales them by f, so 1.52 means 0.76 s at speed 2. Update
      // runs before draw, so what the draw finds out reaches the state only with the next step's
      // update.
      auto step = [&](double t) {
        at(t0 + t * f);
        ASSERT_TRUE((*exit).lock()->update(context, target));
        ASSERT_TRUE((*exit).lock()->draw(context, target, std::nullopt));
      };
      step(0.0);
      EXPECT_EQ(exit->lock_typed()->state(), 2);
      struct Sample {
        double t, offset, opacity;
      };
      // 0.35 is the middle between 0.1 and 0.6: half of the 30 offset is left and the opacity is
      // 0.5.
      for (const Sample s : {Sample{0.1, -30.0, 0.0}, Sample{0.35, -15.0, 0.5}, Sample{0.6, 0.0, 1.0}}) {
        step(s.t);
        const auto v = exit->lock_typed()->banner_values();
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->first, s.offset, 1e-6) << s.t;
        EXPECT_NEAR(v->second, s.opacity, 1e-6) << s.t;
        EXPECT_EQ(exit->lock_typed()->state(), 2);
      }
      // Stepped twice at the same time, because an ending noticed by the first draw would change
      // the state only in the second update.
      step(1.45);
      step(1.45);
      EXPECT_EQ(exit->lock_typed()->state(), 2) << speed;
      // The farewell sound is not loaded here, so it is silent at once: the storyboard alone decides.
      step(1.52);  // the draw sees the storyboard finished
      // The clock stands still from here on: each further update moves the stage one state, 2 to 3
      // and then 3 to 4.
      step(1.52);  // → 3
      step(1.52);  // → 4
      EXPECT_EQ(exit->lock_typed()->state(), 4) << speed;
      deactivate(*exit);
    }
  });
}

// ---- reboot and done ----

TEST_F(FrontStages, ClosingStagesPostOneCloseRequestPerActivation) {
  // Generic over the cell type, so both closing stages go through the same checks. The log capture
  // is local to a call, so one stage's messages do not count for the other.
  auto check = [&](auto stage_cell, std::string_view name) {
    zorvan_core::test::LogCapture log;
    activate(*stage_cell);
    // Three updates in one activation, of which only one may post; the single update after the
    // second activation posts again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE((*stage_cell).lock()->update(context, target));
    EXPECT_TRUE(stage_cell->lock_typed()->close_posted());
    deactivate(*stage_cell);
    activate(*stage_cell);
    // Activation clears the flag; if it stayed set, the second visit would post nothing.
    EXPECT_FALSE(stage_cell->lock_typed()->close_posted());
    ASSERT_TRUE((*stage_cell).lock()->update(context, target));
    EXPECT_EQ(log.count("ウィンドウへクローズメッセージを送信しました。"), 2u) << name;
    EXPECT_EQ(log.count(std::string(name) + "を開始します。"), 2u) << name;
    EXPECT_TRUE(stage_cell->lock_typed()->base().children.empty());
  };
  int posts = 0;
  // Stands in for the real close request: it counts the calls and, as the count is at least 1
  // after the increment, reports success each time.
  auto count = [&posts](zorvan_core::app_context::AppContext&) { return ++posts > 0; };
  check(make_entity<stage10_reboot_app::RebootAppStage>(count), "アプリ再起動ステージ");
  // Four updates over two activations gave two posts. The counter is not reset, so the second
  // stage brings it to 4.
  EXPECT_EQ(posts, 2);
  check(make_entity<stage11_done_app::DoneAppStage>(count), "アプリ終了ステージ");
  EXPECT_EQ(posts, 4);

  auto failing =
      make_entity<stage11_done_app::DoneAppStage>([](zorvan_core::app_context::AppContext&) { return false; });
  activate(*failing);
  // The update runs in a child process, so its abort does not end the test run; the message has to
  // appear on that process's error output.
  EXPECT_DEATH(static_cast<void>(failing->lock()->update(context, target)), "アプリの終了に失敗しました。");
}

}  // namespace
}  // namespace zorvan_stages::test
