// The entity form every play-screen entity shares: activation may be repeated, operations that need the loaded
// pictures stop on an inactive entity, and nothing but `is_disposed` may be called after disposal.
#include <gtest/gtest.h>

#include "stage07_play/chip_flash_entity.hpp"
#include "stage07_play/drum_chip_entity.hpp"
#include "stage07_play/drumskit_and_hitbar_entity.hpp"
#include "stage07_play/judge_entity.hpp"
#include "stage07_play/lane_flash_entity.hpp"
#include "stage07_play/lane_frame_entity.hpp"
#include "stage07_play/scroll_speed_entity.hpp"
#include "support/play_screen_fixture.hpp"

namespace {

using namespace zorvan_stages::stage07_play;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_stages::test::PlayScreenFixture;
using L = 表示レーン種別;

class PlayScreenForm : public PlayScreenFixture {
 protected:
  void SetUp() override {
    // The threadsafe style runs the test program anew for each death statement and repeats the
    // test up to it, where the fast style only forks. GoogleTest restores its flags after each
    // test, so the style is set again in every SetUp.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PlayScreenFixture::SetUp();
  }
};

TEST_F(PlayScreenForm, ActivateTwiceDeactivateAndDispose) {
  const auto chips = make_entity<DrumChipEntity>();
  const auto frame = make_entity<LaneFrameEntity>();
  const auto judge = make_entity<JudgeEntity>();
  activate(chips);
  activate(frame);
  activate(judge);
  // A second activation replaces what the first made.
  ASSERT_TRUE(chips->lock_typed()->activate(context, target).has_value());
  ASSERT_TRUE(frame->lock_typed()->activate(context, target).has_value());
  ASSERT_TRUE(judge->lock_typed()->activate(context, target).has_value());
  EXPECT_TRUE(chips->lock_typed()->has_sprites());
  // Activation fills the lane table, so this non-null status gives the null after deactivation its
  // meaning.
  EXPECT_NE(judge->lock_typed()->status(L::RightCymbal), nullptr);
  EntitySystem::deactivate(context, *judge);
  EXPECT_EQ(judge->lock_typed()->status(L::RightCymbal), nullptr) << "deactivation empties the lane table";
  // The judge is already inactive here while the chips and the frame are still active, so disposal
  // has to work from both states.
  for (const auto& entity :
       std::initializer_list<std::shared_ptr<zorvan_core::entity_system::EntityHandle>>{chips, frame, judge}) {
    auto guard = entity->lock();
    EXPECT_FALSE(guard->is_disposed());
    guard->dispose();
    EXPECT_TRUE(guard->is_disposed());
  }
  // The death statement runs in a child process, so the abort leaves the entities of this one as
  // they were and the next check can follow.
  EXPECT_DEATH(chips->lock()->dispose(), "既に dispose されているぞ");
  EXPECT_DEATH(static_cast<void>(frame->lock()->base()), "既に dispose されているぞ");
}

// None of these entities is activated. Some operations report the inactive state itself; others
// stop at a table entry that is not there, so the expected message differs from call to call.
TEST_F(PlayScreenForm, OperationsNeedingPicturesStopWhenInactive) {
  const auto judge = make_entity<JudgeEntity>();
  EXPECT_DEATH(static_cast<void>(judge->lock_typed()->reset(context)), "非活性化状態で呼び出されたぞ");
  EXPECT_DEATH(judge->lock_typed()->show(L::Snare, 判定種別::Good, 0.0),
               "レーンtoステータスに未登録の表示レーン種別があるぞ");
  const auto flash = make_entity<ChipFlashEntity>();
  EXPECT_DEATH(static_cast<void>(flash->lock_typed()->reset(context)), "非活性化状態で呼び出されたぞ");
  EXPECT_DEATH(flash->lock_typed()->start(L::Snare, false, false, false, false),
               "表示レーンcontextに未登録のレーンがあるぞ");
  flash->lock_typed()->start(L::Unknown, false, false, false, false);  // Unknown: nothing, even inactive
  const auto lane_flash = make_entity<LaneFlashEntity>();
  EXPECT_DEATH(lane_flash->lock_typed()->reset(), "非活性化状態で呼び出されたぞ");
  const auto speed = make_entity<ScrollSpeedEntity>();
  EXPECT_DEATH(static_cast<void>(speed->lock_typed()->reset(context)), "非活性化状態で呼び出されたぞ");
  const auto kit = make_entity<DrumskitAndHitbarEntity>();
  // The kit stops at the Bass entry of its vibration table, so this expects that message and not
  // the general one.
  EXPECT_DEATH(static_cast<void>(kit->lock_typed()->update(context, target)), "Bass の振動パラメータが未登録だぞ");
}

}  // namespace
