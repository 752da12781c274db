// The stage switching table: every final state, the states that leave a stage current, and the stops of a
// play that ends in viewer mode; no stage is made for a number that names none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stages.hpp"

namespace zorvan {
namespace {

using ::testing::HasSubstr;
using S = CurrentStage;

TEST(SwitchingTableTest, EveryRow) {
  struct Row {
    S current;
    std::uint8_t state;
    bool viewer;
    bool scoring;
    std::optional<S> next;
  };
  const Row rows[] = {
      {S::Setup, 11, true, true, S::Play},
      {S::Setup, 11, false, true, S::Title},
      {S::Title, 6, false, true, S::Exit},
      {S::Title, 7, false, true, S::ModeSelect},
      {S::ModeSelect, 5, false, true, S::Title},
      {S::ModeSelect, 6, false, true, S::SelectSong},
      {S::SelectSong, 7, false, true, S::Title},
      {S::SelectSong, 9, false, true, S::Settings},
      {S::SelectSong, 10, false, true, S::Play},
      {S::SelectSong, 11, false, true, S::Loading},
      {S::Settings, 16, false, true, S::RebootApp},
      {S::Settings, 18, false, true, S::SelectSong},
      {S::Loading, 3, false, true, S::SelectSong},
      {S::Loading, 6, false, true, S::Play},
      {S::Play, 8, false, true, S::Result},
      {S::Play, 8, false, false, S::ResultSimple},
      {S::Play, 12, false, true, S::SelectSong},
      {S::Result, 4, false, true, S::Settings},
      {S::Result, 5, false, true, S::Play},
      {S::Result, 7, false, true, S::SelectSong},
      {S::ResultSimple, 4, false, true, S::SelectSong},
      {S::Exit, 4, false, true, S::DoneApp},
      // States that end nothing.
      {S::Setup, 10, false, true, std::nullopt},
      {S::SelectSong, 8, false, true, std::nullopt},
      {S::Play, 3, true, true, std::nullopt},
      {S::Settings, 17, false, true, std::nullopt},
      {S::Unset, 11, false, true, std::nullopt},
      {S::RebootApp, 16, false, true, std::nullopt},
      {S::DoneApp, 4, false, true, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << current_stage_name(r.current) << " " << int(r.state));
    int scoring_reads = 0;
    const auto next = next_stage(r.current, r.state, r.viewer, [&] {
      ++scoring_reads;
      return r.scoring;
    });
    EXPECT_EQ(next, r.next);
    EXPECT_EQ(scoring_reads, (r.current == S::Play && r.state == 8) ? 1 : 0);
  }
}

TEST(SwitchingTableTest, APlayThatEndsInViewerModeStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scoring = [] { return true; };
  EXPECT_DEATH(next_stage(S::Play, 8, true, scoring), HasSubstr("バグ: ビュアーモードなのにクリアが発生しているぞ！"));
  EXPECT_DEATH(next_stage(S::Play, 12, true, scoring),
               HasSubstr("バグ: ビュアーモードなのにキャンセルが発生しているぞ！"));
}

TEST(ProgramStagesTest, ANumberThatNamesNoStageIsAnError) {
  zorvan_core::app_context::AppContext context;
  for (const auto& [stage, message] :
       {std::pair{S::Unset, "番号 0 のステージは生成できません。"},
        std::pair{static_cast<S>(kStageCount + 1), "番号 13 のステージは生成できません。"}}) {
    const auto slot = build_program_stage(stage, context);
    ASSERT_FALSE(slot.has_value());
    EXPECT_EQ(slot.error().code(), vxk::hresult::E_INVALIDARG);
    EXPECT_EQ(slot.error().message(), message);
  }
}

}  // namespace
}  // namespace zorvan
