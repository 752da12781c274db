// The stage switching table: the player's journeys through the stages by each stage's named final states,
// the states that leave a stage current, and the stops of a play that ends in viewer mode; no stage is made
// for a number that names none.
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zorvan_stages/src/stage01_setup/setup_stage.hpp>
#include <zorvan_stages/src/stage02_title/title_stage.hpp>
#include <zorvan_stages/src/stage03_mode_select/mode_select_stage.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/src/stage05_settings/settings_stage.hpp>
#include <zorvan_stages/src/stage06_loading/loading_stage.hpp>
#include <zorvan_stages/src/stage07_play/play_stage/play_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_simple_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_stage.hpp>
#include <zorvan_stages/src/stage09_exit/exit_stage.hpp>

#include "stages.hpp"

namespace zorvan {
namespace {

using ::testing::HasSubstr;
using S = CurrentStage;

using zorvan_stages::select_song::SelectSongState;
using zorvan_stages::stage01_setup::SetupPhase;
using zorvan_stages::stage02_title::TitlePhase;
using zorvan_stages::stage03_mode_select::ModeSelectStage;
using zorvan_stages::stage05_settings::SettingsStageState;
using zorvan_stages::stage06_loading::LoadingStageState;
using zorvan_stages::stage07_play::play_stage::PlayPhase;
using zorvan_stages::stage08_result::ResultPhase;
using zorvan_stages::stage08_result::ResultSimpleState;
using zorvan_stages::stage09_exit::ExitStage;

// What a stage reports, and the stage the player sees next.
struct Step {
  // The byte a stage reports, as `stage_outcome` or a stage's own constant gives it. It doesn't
  // say which stage it belongs to; that follows from the row's place in its journey.
  std::uint8_t state;
  S next;
  // Rows that leave this out count as scored, so their clear must lead to Result; the one row with
  // false must lead to ResultSimple.
  bool scoring = true;  // the play's scoring choice, read when the play is cleared
};

// Walks from the setup stage through the stages each step's state leads to.
void walk(const char* journey, bool viewer, const std::vector<Step>& steps) {
  SCOPED_TRACE(journey);
  // Only the answers of `next_stage` move this on, so the order of the rows matters: each row's
  // state must belong to the stage the row before it led to.
  S current = S::Setup;
  for (const Step& step : steps) {
    // The cast makes the trace print a number; a `std::uint8_t` would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << current_stage_name(current) << " reports " << int(step.state));
    int scoring_reads = 0;
    // The scoring choice goes in as a callable, which lets the test count how often the table asks
    // for it.
    const auto next = next_stage(current, step.state, viewer, [&] {
      ++scoring_reads;
      return step.scoring;
    });
    // Must be an ASSERT, as `*next` is read below: an empty answer never equals a stage, so it
    // ends this walk here. It leaves only `walk`, so the test's later journeys still run.
    ASSERT_EQ(next, step.next);
    // One read when Play reports Cleared, none on any other step. The stage is compared too,
    // because the state alone is a bare number that another stage may also use.
    EXPECT_EQ(scoring_reads, current == S::Play && step.state == stage_outcome(PlayPhase::Cleared) ? 1 : 0);
    current = *next;
  }
}

TEST(SwitchingTableTest, ThePlayersJourneys) {
  // Covers both ways into Play from song selection, through Loading and straight by GoToPlay, and
  // PlayAgain, which goes from Result to Play without Loading.
  walk("an evening with scores", false,
       {{stage_outcome(SetupPhase::Done), S::Title},
        {stage_outcome(TitlePhase::ModeSelect), S::ModeSelect},
        {ModeSelectStage::kToSongSelection, S::SelectSong},
        {stage_outcome(SelectSongState::GoToLoading), S::Loading},
        {stage_outcome(LoadingStageState::ToPlay), S::Play},
        {stage_outcome(PlayPhase::Cleared), S::Result},
        {stage_outcome(ResultPhase::PlayAgain), S::Play},
        {stage_outcome(PlayPhase::Cleared), S::Result},
        {stage_outcome(ResultPhase::ToSettings), S::Settings},
        {stage_outcome(SettingsStageState::SelectSong), S::SelectSong},
        {stage_outcome(SelectSongState::GoToPlay), S::Play},
        {stage_outcome(PlayPhase::Cancelled), S::SelectSong},
        {stage_outcome(SelectSongState::GoToSettings), S::Settings},
        {stage_outcome(SettingsStageState::SelectSong), S::SelectSong},
        {stage_outcome(SelectSongState::GoToTitle), S::Title},
        {stage_outcome(TitlePhase::Exit), S::Exit},
        {ExitStage::kDone, S::DoneApp}});
  // The first load falls back to song selection and the second succeeds. The unscored clear then
  // gives ResultSimple, while the next play, scored again, gives Result.
  walk("plays that keep no score, a chart that does not load", false,
       {{stage_outcome(SetupPhase::Done), S::Title},
        {stage_outcome(TitlePhase::ModeSelect), S::ModeSelect},
        {ModeSelectStage::kToTitle, S::Title},
        {stage_outcome(TitlePhase::ModeSelect), S::ModeSelect},
        {ModeSelectStage::kToSongSelection, S::SelectSong},
        {stage_outcome(SelectSongState::GoToLoading), S::Loading},
        {stage_outcome(LoadingStageState::ToSelectSong), S::SelectSong},
        {stage_outcome(SelectSongState::GoToLoading), S::Loading},
        {stage_outcome(LoadingStageState::ToPlay), S::Play},
        {stage_outcome(PlayPhase::Cleared), S::ResultSimple, false},
        {stage_outcome(ResultSimpleState::Finished), S::SelectSong},
        {stage_outcome(SelectSongState::GoToLoading), S::Loading},
        {stage_outcome(LoadingStageState::ToPlay), S::Play},
        {stage_outcome(PlayPhase::Cleared), S::Result},
        {stage_outcome(ResultPhase::ToSongSelection), S::SelectSong},
        {stage_outcome(SelectSongState::GoToSettings), S::Settings},
        {stage_outcome(SettingsStageState::RebootApp), S::RebootApp}});
  // The same Done that leads to Title in the other journeys leads straight to Play here. The
  // journey ends there, since a viewer's play that is cleared or cancelled stops the program.
  walk("the viewer", true, {{stage_outcome(SetupPhase::Done), S::Play}});
}

// A state on the way (or none a stage has) leaves the stage current, and the last stages lead nowhere.
TEST(SwitchingTableTest, StatesOnTheWayKeepTheStage) {
  // The last three rows pair a stage with a state that does move another one: Done moves Setup,
  // RebootApp moves Settings and `kDone` moves Exit. So they show that the stage counts as well as
  // the number.
  const std::pair<S, std::uint8_t> cases[] = {
      {S::Setup, stage_outcome(SetupPhase::WaitClosed)},
      {S::Title, stage_outcome(TitlePhase::WaitInput)},
      {S::ModeSelect, 0},
      {S::SelectSong, stage_outcome(SelectSongState::FadeOutToTitle)},
      {S::Settings, stage_outcome(SettingsStageState::LeaveWait)},
      {S::Loading, stage_outcome(LoadingStageState::ClosingToPlay)},
      {S::Play, stage_outcome(PlayPhase::Playing)},
      {S::Result, stage_outcome(ResultPhase::FadingOut)},
      {S::ResultSimple, stage_outcome(ResultSimpleState::Closing)},
      {S::Exit, 0},
      {S::Unset, stage_outcome(SetupPhase::Done)},
      {S::RebootApp, stage_outcome(SettingsStageState::RebootApp)},
      {S::DoneApp, ExitStage::kDone},
  };
  for (const auto& [stage, state] : cases) {
    bool scoring_read = false;
    EXPECT_EQ(next_stage(stage, state, false,
                         [&] {
                           scoring_read = true;
                           return true;
                         }),
              std::nullopt)
        << current_stage_name(stage) << " " << int(state);
    // Matters most for the Play row: a play still in progress must not ask for the scoring choice.
    EXPECT_FALSE(scoring_read);
  }
  // Kept out of the table because its loop passes false for viewer mode.
  EXPECT_EQ(next_stage(S::Play, stage_outcome(PlayPhase::ViewerIdle), true, [] { return true; }), std::nullopt);
}

TEST(SwitchingTableTest, APlayThatEndsInViewerModeStops) {
  // In this style the child process runs the test binary anew up to the death statement instead of
  // going on from a bare fork, which is more robust when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scoring = [] { return true; };
  // Clear and cancel stop with different messages, so matching the text also proves which of the
  // two cases was hit.
  EXPECT_DEATH(next_stage(S::Play, stage_outcome(PlayPhase::Cleared), true, scoring),
               HasSubstr("バグ: ビュアーモードなのにクリアが発生しているぞ！"));
  EXPECT_DEATH(next_stage(S::Play, stage_outcome(PlayPhase::Cancelled), true, scoring),
               HasSubstr("バグ: ビュアーモードなのにキャンセルが発生しているぞ！"));
}

TEST(ProgramStagesTest, ANumberThatNamesNoStageIsAnError) {
  zorvan_core::app_context::AppContext context;
  // One number below the real stages and one above them. The second text holds 13, so it matches
  // only while `kStageCount` is 12; a change in the number of stages means changing this text too.
  for (const auto& [stage, message] :
       {std::pair{S::Unset, "番号 0 のステージは生成できません。"},
        std::pair{static_cast<S>(kStageCount + 1), "番号 13 のステージは生成できません。"}}) {
    const auto slot = build_program_stage(stage, context);
    // Ends the test if a stage was made after all, so the error is read only when there is one.
    ASSERT_FALSE(slot.has_value());
    EXPECT_EQ(slot.error().code(), vxk::hresult::E_INVALIDARG);
    EXPECT_EQ(slot.error().message(), message);
  }
}

}  // namespace
}  // namespace zorvan
