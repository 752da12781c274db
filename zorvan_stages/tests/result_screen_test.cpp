// The result screens without a display, on an animation clock the test moves: the result parameters'
// texts and places, the phases of the result stage and of the simple result stage, the sound queue, the pad
// hit sounds, the rank flash, the level-and-skill parts and the completion-rate containers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include <zorvan_stages_common/tests/support/headless.hpp>
#include "stage08_result/completion_rate/completion_rate_entity.hpp"
#include "stage08_result/completion_rate_update/completion_rate_update_entity.hpp"
#include "stage08_result/level_and_skill/level_and_skill_entity.hpp"
#include "stage08_result/rank_mini_entity.hpp"
#include "stage08_result/result_parameters_entity.hpp"
#include "stage08_result/result_simple_stage.hpp"
#include "stage08_result/result_stage.hpp"
#include "stage08_result/shown_song.hpp"
#include "stage08_result/sound_queue_entity.hpp"
#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>

namespace zorvan_stages::stage08_result {
namespace {

using zorvan_core::判定種別;
using zorvan_core::entity_system::EntitySystem;
using zorvan_core::entity_system::make_entity;
using zorvan_core::play_result::PlayResult;
using zorvan_core::sound::SystemSoundType;
using zorvan_stages_common::test::headless_context;
using zorvan_stages_common::test::sized_target;
using zorvan_stages_common::test::WithPlayInfo;

/// A context with the play information and an animation system on a clock the test sets.
class ScreenTest : public ::testing::Test {
 protected:
  // `context` must be prepared before the animation system goes in, and both must be there before
  // a test activates an entity, because entities get everything through this one context.
  void SetUp() override {
    headless_context(context);
    // The lambda holds its own copy of the shared pointer, so a later write to `*now` is what the
    // animation system reads as its current time. Nothing here follows real time.
    auto animation = zorvan_core::animation::AnimationSystem::new_([now = now] { return *now; });
    ASSERT_TRUE(animation.has_value());
    context.animation_system =
        std::make_shared<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>>(std::move(*animation));
  }
  /// Moves the clock to `t` seconds and updates the animations there.
  void at(double t) {
    *now = t;
    // ASSERT leaves only this helper, not the test that called it; a failed update is recorded and
    // the test's next lines still run.
    ASSERT_TRUE(context.animation_system->read()->update().has_value());
  }
  // The play information hands the result out as const. The cast lets a test write the numbers in
  // place, in the object reached through the same context that the entities receive.
  PlayResult& result() { return const_cast<PlayResult&>(*context.play_info->read()->play_result.read()); }

  // Seconds. Tests start at values such as 10, 50 or 100 so that an entity measuring from zero
  // instead of from its activation gives wrong values.
  std::shared_ptr<double> now = std::make_shared<double>(0.0);
  zorvan_core::app_context::AppContext context;
  // Must stay declared after `context`: members are initialised in declaration order and this one
  // is constructed from it.
  WithPlayInfo play_info{context};
  std::shared_ptr<vxk::graphics::RenderTargetTexture2D> target = sized_target();
};

// --- the song shown ---

// The song list's chosen song wins over the focus while it exists; without a list, in an empty tree or on a
// node that is not a song, nothing is shown and the screens fall back on the played chart.
TEST(ShownSong, ChosenElseFocusedSongWithTheTreesLevel) {
  using zorvan_core::song_trees::Node;
  using zorvan_core::song_trees::NodeType;
  using zorvan_core::song_trees::SongTree;
  using zorvan_core::song_trees::WeakNode;
  zorvan_core::app_context::AppContext context;
  EXPECT_FALSE(shown_song(context).node);  // no list at all

  context.songs_info =
      std::make_shared<vxk::RwLockEx<zorvan_core::app_context::SongsInfo>>(zorvan_core::app_context::SongsInfo::new_());
  EXPECT_FALSE(shown_song(context).node);  // a list without trees

  // The nodes receive only weak references to the song, so this local is what keeps it alive until
  // the test ends.
  auto song = std::make_shared<vxk::RwLockEx<zorvan_core::song_and_score::Song>>();
  SongTree tree = SongTree::new_();
  // The level lives on the tree, not on the node; `shown_is` expects the same 3 whichever of the
  // two songs is shown.
  tree.difficulty_level = 3;
  // Copied before the tree is moved into the list below, so the test can still add and remove
  // children afterwards.
  const auto root = tree.root_node;
  // Appends a node under the root and returns a strong reference to it. The root's child list
  // holds the other one, which matters when the chosen node has to disappear.
  const auto add = [&](NodeType type, bool with_song) {
    Node node = Node::new_("n", type, WeakNode(root));
    if (with_song) node.song = zorvan_core::song_trees::WeakSong(song);
    auto shared = zorvan_core::song_trees::share(std::move(node));
    root->read()->children->write()->push_back(shared);
    return shared;
  };
  context.songs_info->write()->trees.push_back(std::move(tree));
  EXPECT_FALSE(shown_song(context).node);  // a tree without entries

  add(NodeType::Box, false);
  const auto focused = add(NodeType::Song, true);
  auto chosen = add(NodeType::Song, true);
  // The index counts the root's children from zero: 0 is the box, 1 `focused`, 2 `chosen`. The
  // write guard ends with the lambda, before `shown_song` reads the list.
  const auto set_focus = [&](std::size_t index) {
    auto info = context.songs_info->write();
    info->trees[0].set_focus(root, index);
  };
  // Compares node identity, not contents: both song nodes share the name "n" and the same song, so
  // only the pointer tells them apart.
  const auto shown_is = [&](const std::shared_ptr<vxk::RwLockEx<Node>>& expected) {
    const auto shown = shown_song(context);
    ASSERT_TRUE(shown.node);
    EXPECT_EQ(shown.node->lock(), expected);
    EXPECT_EQ(shown.difficulty_level, 3u);
  };
  set_focus(1);
  shown_is(focused);
  // The focus stays on index 1, so getting `chosen` here shows that the chosen song takes
  // precedence over it.
  context.songs_info->write()->trees[0].random_selected_node = WeakNode(chosen);
  shown_is(chosen);
  // Both strong references have to go, the one in the child list and the local one. With either
  // left, the weak reference in the tree would still resolve and the chosen song would still win.
  root->read()->children->write()->pop_back();
  chosen.reset();  // the chosen node is gone: back to the focus
  shown_is(focused);
  set_focus(0);
  EXPECT_FALSE(shown_song(context).node);  // a box
}

// --- result parameters ---

TEST(ResultParametersTexts, Formats) {
  struct Case {
    std::string got, want;
  };
  using R = ResultParametersEntity;
  // `count_text` pads on the left with the letter o up to the given width and keeps only the last
  // digits when the number is longer: 12345 at width 4 gives "2345", 10000 gives "0000". Zero
  // still shows one digit. `rate_text` pads to three places before the percent sign.
  // `fast_slow_text` pads to four but does not cut, so 12345 stays whole.
  for (const auto& [got, want] : std::vector<Case>{{R::count_text(57, 4), "oo57"},
                                                   {R::count_text(823456, 7), "o823456"},
                                                   {R::count_text(12345, 4), "2345"},
                                                   {R::count_text(10000, 4), "0000"},
                                                   {R::count_text(0, 7), "oooooo0"},
                                                   {R::count_text(1000000, 7), "1000000"},
                                                   {R::rate_text(5), "oo5%"},
                                                   {R::rate_text(100), "100%"},
                                                   {R::fast_slow_text(7), "ooo7"},
                                                   {R::fast_slow_text(12345), "12345"}}) {
    EXPECT_EQ(got, want);
  }
}

TEST_F(ScreenTest, ResultParametersPlaceTheirTextsAndPlatesAtTheEndOfTheAnimation) {
  auto& r = result();
  r.total_notes = 200;
  r.判定別ヒット数[判定種別::Perfect] = 57;
  r.judgement_rates[判定種別::Perfect] = 28;
  r.max_combo = 150;
  r.score = 823456;
  auto entity = make_entity<ResultParametersEntity>();
  // Activation happens at 10 s, so the later clock values 10.9 and 13.0 mean 0.9 s and 3.0 s into
  // the animation.
  at(10.0);
  ASSERT_TRUE(entity->lock_typed()->activate(context, target).has_value());
  auto e = entity->lock_typed();
  EXPECT_TRUE(e->panel_layout(r, target->size).size() == 11);
  // Before the rows come in every text is invisible.
  at(10.9);
  for (const auto& t : e->text_layout(r)) EXPECT_EQ(t.opacity, 0.0f) << t.text;
  at(13.0);
  // The checks depend on the order of this list: 0 is the Perfect count, 5 the max combo, 6 the
  // score, 7 the Perfect rate, 12 the max-combo rate, and 13 and 14 belong to the fast/slow box.
  const auto texts = e->text_layout(r);
  ASSERT_EQ(texts.size(), 15u);
  using Box = ResultParametersEntity::Box;
  EXPECT_EQ(texts[0].text, "oo57");
  EXPECT_EQ(texts[0].box, (Box{1559, 656, 77, 34}));
  EXPECT_EQ(texts[0].opacity, 1.0f);
  EXPECT_EQ(texts[5].text, "o150");
  EXPECT_EQ(texts[6].text, "o823456");
  EXPECT_EQ(texts[6].box, (Box{1597, 873, 134, 34}));
  // Taken from the stored `judgement_rates` entry: 57 of 200 would be 28.5 %, and the text shows
  // the 28 that was set above.
  EXPECT_EQ(texts[7].text, "o28%");
  EXPECT_EQ(texts[7].box, (Box{1672, 656, 77, 34}));
  EXPECT_EQ(texts[12].text, "o75%");  // max combo 150 of 200
  EXPECT_EQ(texts[13].box, (Box{1475, 925, 77, 28}));
  EXPECT_EQ(texts[14].box, (Box{1475, 957, 77, 28}));
  EXPECT_TRUE(texts[13].white);
  // The Perfect plate's top-left corner at (1398, 656): its centre in quad space.
  const auto quads = e->panel_layout(r, target->size);
  // Quad space has its origin at the middle of a 1920 × 1080 screen with y pointing up. The plate
  // is 353 × 34 px, so its centre is at x = 1398 + 176.5 − 960 = 614.5 and y = 540 − 673 = −133.
  EXPECT_FLOAT_EQ(quads[1].world->at(3, 0), 1398.0f + 353.0f / 2 - 960.0f);
  EXPECT_FLOAT_EQ(quads[1].world->at(3, 1), 540.0f - (656.0f + 17.0f));
}

TEST_F(ScreenTest, ResultParametersWithoutNotesAndAtDoubleSpeed) {
  auto entity = make_entity<ResultParametersEntity>();
  // At double speed, 0.925 s on the clock covers what takes 1.85 s at normal speed.
  entity->lock_typed()->base_mut().animation_speed = 2.0f;
  at(0.0);
  ASSERT_TRUE(entity->lock_typed()->activate(context, target).has_value());
  auto e = entity->lock_typed();
  at(0.925);
  // The result is left untouched, so the note total is zero. The max-combo rate must come out as 0
  // % rather than as a division by zero.
  const auto texts = e->text_layout(result());
  EXPECT_EQ(texts[12].text, "oo0%");   // max-combo rate of a chart without notes
  EXPECT_EQ(texts[13].text, "ooo0");   // fast count
  EXPECT_EQ(texts[13].opacity, 1.0f);  // the fast/slow box in full at 0.925 s
  const auto quads = e->panel_layout(result(), target->size);
  // A bar's length is the width of its source rectangle, so an empty bar is still in the list,
  // with its left and right edges equal. The quad count therefore does not depend on the result.
  EXPECT_EQ(quads[9].source->right, quads[9].source->left);  // zero-width bars
  EXPECT_EQ(quads[10].source->right, quads[10].source->left);
}

TEST_F(ScreenTest, SkippingAnElementThatNeverActivatedDoesNothing) {
  auto parameters = make_entity<ResultParametersEntity>();
  auto panel = make_entity<PlayerPanelEntity>();
  // Skipping before any activation has to be harmless for both elements, since neither has an
  // animation to end yet.
  parameters->lock_typed()->skip_animation();
  panel->lock_typed()->skip_animation();
  // Without a plate (no pictures here) the panel reports the failure and builds nothing to skip.
  EXPECT_FALSE(panel->lock_typed()->activate(context, target).has_value());
  // The same after an activation that failed: the panel must behave as if it had never been
  // activated, and `values()` stays empty.
  panel->lock_typed()->skip_animation();
  EXPECT_FALSE(panel->lock_typed()->values().has_value());
}

// --- phases ---

/// A script of answers; the log of what the stage did.
struct FakeIo : ResultStageIo {
  // A replaceable function, so that one test can forward the question to a real entity while the
  // others keep the presentation running for ever.
  std::function<bool()> finished = [] { return false; };
  // One answer is used up by each question, which models a key press seen in a single frame. An
  // empty queue answers false.
  std::deque<bool> decides, commands;
  // 0 means the quick config is still open; the other values say how it ended.
  std::uint8_t outcome = 0;
  bool closed = false;
  // Records calls in order, so a test can check both that an action happened once and what came
  // before it.
  std::vector<std::string> log;
  bool completion_finished() override { return finished(); }
  bool decide_or_cancel() override { return pop(decides); }
  bool quick_config_command() override { return pop(commands); }
  void skip_animations() override { log.push_back("skip"); }
  void open_quick_config() override { log.push_back("open"); }
  void play_hit_sounds() override { log.push_back("hits"); }
  void start_leaving() override { log.push_back("leave"); }
  std::uint8_t quick_config_outcome() override { return outcome; }
  void close_quick_config() override { log.push_back("close"); }
  bool eye_catch_closed() override { return closed; }
  void count_stage() override { log.push_back("count"); }
  static bool pop(std::deque<bool>& q) {
    if (q.empty()) return false;
    const bool v = q.front();
    q.pop_front();
    return v;
  }
};

TEST_F(ScreenTest, ThePlainDisplayEndsThePresentationWhenItsPanelHasOpened) {
  auto plain = make_entity<completion_rate::CompletionRateEntity>();
  at(100.0);
  EntitySystem::activate(context, *plain, target);
  // An entity that has not been updated yet counts as finished. This is why the loop below updates
  // it before it asks for the next phase; in the other order the presentation would end in the
  // first frame.
  EXPECT_TRUE(plain->lock_typed()->is_animation_finished());  // nothing started yet
  FakeIo io;
  io.finished = [&] { return plain->lock_typed()->is_animation_finished(); };
  ResultPhase phase = ResultPhase::Presenting;
  double t = 100.0;
  // The upper limit of 110 s ends the loop if the animation never finishes; the phase check after
  // it then fails instead of the test hanging.
  while (phase == ResultPhase::Presenting && t < 110.0) {
    at(t);
    EntitySystem::update(context, *plain, target);
    phase = advance_result_phase(phase, io);
    // Runs once more after the phase has changed, so the measured time is one frame, about 0.017
    // s, too long. The tolerance of 0.05 s allows for that.
    t += 1.0 / 60.0;
  }
  EXPECT_EQ(phase, ResultPhase::Waiting);
  // The panel opens from 1.0 s to 1.2001 s and the gauge settles at 1.5 s; without a difference nothing
  // runs longer.
  EXPECT_NEAR(t - 100.0, 1.5, 0.05);
}

TEST(ResultPhases, SkipQuickConfigAndLeaving) {
  using P = ResultPhase;
  {
    FakeIo io;
    // The first frame has no press and stays in the presentation. The press in the second ends it
    // by skipping, as `finished` answers false throughout.
    io.decides = {false, true};
    P p = advance_result_phase(P::Presenting, io);
    EXPECT_EQ(p, P::Presenting);
    p = advance_result_phase(p, io);
    EXPECT_EQ(p, P::Waiting);
    // A new press is needed to leave: the one that skipped the animations has been used up and
    // must not also start the fade.
    io.decides = {true};
    p = advance_result_phase(p, io);
    EXPECT_EQ(p, P::FadingOut);
    // Fading out lasts until the eye catch reports that it has closed, however many frames that
    // takes.
    p = advance_result_phase(p, io);
    EXPECT_EQ(p, P::FadingOut);
    io.closed = true;
    p = advance_result_phase(p, io);
    EXPECT_EQ(p, P::ToSongSelection);
    // One step more than needed, so that a stage counted again in every frame of the final phase
    // would show up in the log.
    p = advance_result_phase(p, io);
    EXPECT_EQ(p, P::ToSongSelection);
    // "hits" appears once, from the first frame: the frames whose press skips or leaves play no
    // pad sounds, nor do those of the fade.
    EXPECT_THAT(io.log, ::testing::ElementsAre("hits", "skip", "leave", "count"));
  }
  struct Case {
    std::uint8_t outcome;
    P next;
  };
  for (const auto& [outcome, next] : {Case{1, P::PresentingAgain}, Case{2, P::ToSettings}, Case{3, P::PlayAgain}}) {
    FakeIo io;
    io.commands = {true};
    // The command works while the presentation is still running; there is no need to wait for it
    // to end.
    P p = advance_result_phase(P::Presenting, io);
    EXPECT_EQ(p, P::QuickConfig);
    p = advance_result_phase(p, io);  // still open
    EXPECT_EQ(p, P::QuickConfig);
    // Each non-zero outcome closes the quick config once and selects its own next phase: 1
    // presents again, 2 goes to the settings, 3 plays again.
    io.outcome = outcome;
    p = advance_result_phase(p, io);
    EXPECT_EQ(p, next);
    EXPECT_THAT(io.log, ::testing::ElementsAre("open", "close"));  // the animations were not skipped
  }
}

// Unlike the queues of `FakeIo`, these answers keep their value until the test changes them.
struct FakeSimpleIo : ResultSimpleIo {
  std::uint8_t phase = 0;
  bool decide = false;
  double seconds = 0.0;
  std::vector<std::string> log;
  void start_open() override { log.push_back("open"); }
  std::uint8_t eye_catch_phase() override { return phase; }
  bool decide_pressed() override { return decide; }
  double elapsed() override { return seconds; }
  void start_close() override { log.push_back("close"); }
  void count_stage() override { log.push_back("count"); }
};

TEST(ResultSimpleStates, OpenShowLeaveAfterThreeSecondsOrOnDecide) {
  using S = ResultSimpleState;
  for (const bool by_decide : {false, true}) {
    SCOPED_TRACE(by_decide);
    FakeSimpleIo io;
    S s = advance_simple_state(S::Activated, io);
    EXPECT_EQ(s, S::Opening);
    // Opening ends at phase 4 and, further down, closing ends at phase 3. The values 2 and 1 used
    // in between must leave the state as it is.
    io.phase = 2;
    io.decide = true;  // ignored while opening
    s = advance_simple_state(s, io);
    EXPECT_EQ(s, S::Opening);
    io.phase = 4;
    io.decide = false;
    s = advance_simple_state(s, io);
    EXPECT_EQ(s, S::Showing);
    // The limit is exclusive: exactly 3.0 s still shows the result, 3.01 s leaves.
    io.seconds = 3.0;  // not more than three seconds yet
    s = advance_simple_state(s, io);
    EXPECT_EQ(s, S::Showing);
    (by_decide ? io.decide : (io.seconds = 3.01, io.decide)) = by_decide;
    // The two runs differ here: one has the decide key down at 3.0 s, the other has no key and
    // 3.01 s. Either condition alone is enough to close.
    s = advance_simple_state(s, io);
    EXPECT_EQ(s, S::Closing);
    io.phase = 1;
    s = advance_simple_state(s, io);
    EXPECT_EQ(s, S::Closing);
    io.phase = 3;
    s = advance_simple_state(s, io);
    EXPECT_EQ(s, S::Finished);
    // An extra step after the end; the log must still hold a single "count".
    s = advance_simple_state(s, io);
    EXPECT_THAT(io.log, ::testing::ElementsAre("open", "close", "count"));
  }
}

// --- sounds ---

TEST(ResultSounds, QueuedByThePlay) {
  using T = SystemSoundType;
  using V = std::vector<T>;
  // The full combo sound needs the first two numbers to be equal and not zero. The order of the
  // list is the order of playing.
  EXPECT_EQ(ResultStage::result_sounds(100, 100, true, false),
            (V{T::ステージクリア, T::フルコンボ, T::ニューレコード}));
  EXPECT_EQ(ResultStage::result_sounds(0, 0, false, false), (V{T::ステージクリア}));   // no notes: no full combo
  // 99 of 100 already rules out the full combo, so what this line adds is that the last flag
  // suppresses the new-record sound although the record flag is set.
  EXPECT_EQ(ResultStage::result_sounds(100, 99, true, true), (V{T::ステージクリア}));  // all automatic
}

TEST(SoundQueue, PlaysOneAfterAnotherEachAfterThePreviousStopped) {
  SoundQueueEntity queue;
  for (const auto kind :
       {SystemSoundType::ステージクリア, SystemSoundType::フルコンボ, SystemSoundType::ニューレコード}) {
    queue.push(kind);
  }
  std::vector<std::pair<int, int>> started;  // (frame, sound)
  std::optional<SystemSoundType> playing;
  int stops_at = 0;
  // Forty frames are far more than the three sounds need, so a sound started twice would also be
  // seen in the count below.
  for (int frame = 0; frame < 40; ++frame) {
    // Called once per frame with two callbacks, one that starts a sound and one that tells whether
    // it is still playing. The queue can therefore run without an audio device.
    queue.step(
        [&](SystemSoundType k) {
          started.emplace_back(frame, static_cast<int>(k));
          playing = k;
          // Every sound lasts five frames. The first starts at 0 and has stopped at 5, the second
          // starts at 6 and has stopped at 11, the third starts at 12: one silent frame between
          // each pair.
          stops_at = frame + 5;
        },
        [&](SystemSoundType k) { return playing == k && frame < stops_at; });
  }
  ASSERT_EQ(started.size(), 3u);
  // 5, 6 and 7 are the enum values of the three kinds in the order they were pushed.
  EXPECT_EQ(started[0], (std::pair{0, 5}));
  EXPECT_EQ(started[1].second, 6);
  EXPECT_EQ(started[2].second, 7);
  // Seen stopped at frame 5, the next starts at frame 6.
  EXPECT_EQ(started[1].first, 6);
  EXPECT_EQ(started[2].first, 12);
}

// --- hit sounds ---

struct RecordingSink : HitSoundSink {
  // Source, id and volume of each sound. The two unnamed arguments of the play functions are not
  // recorded, so these tests say nothing about them.
  std::vector<std::tuple<std::string, std::uint32_t, float>> played;
  void play_wav(std::uint32_t id, bool, std::uint8_t, float volume) override { played.emplace_back("wav", id, volume); }
  void play_drum(std::uint32_t kind, bool, std::uint8_t, float volume) override {
    played.emplace_back("drum", kind, volume);
  }
};

zorvan_core::drums_input::DrumInputEvent hit(vxk::input::DrumsInputType type, vxk::input::InputEventType key,
                                             std::uint8_t velocity = 100, bool press = true) {
  zorvan_core::drums_input::DrumInputEvent e;
  e.drums_input_type = type;
  e.input_event.key.event_type = key;
  e.input_event.velocity = velocity;
  e.input_event.state = press ? vxk::input::InputState::Pressed : vxk::input::InputState::Released;
  return e;
}

TEST(HitSounds, TheLastChipOfThePadPlaysItsWavOrTheBuiltInSound) {
  using D = vxk::input::DrumsInputType;
  using K = zscformat::score::ChipKind;
  using E = vxk::input::InputEventType;
  auto config = zorvan_core::stored::config::Config::default_();
  zscformat::score::ZscfScore score;
  const auto chip = [](K kind, std::int32_t wav, std::int32_t volume) {
    zscformat::score::Chip c;
    c.kind = kind;
    c.wav_id = wav;
    c.volume = volume;
    return c;
  };
  // The last snare chip has WAV 12 and replaces the earlier one without a WAV. The bass chip has
  // WAV id 0, which means none, so the built-in drum stands in.
  score.chips = {chip(K::Snare, 0, 8), chip(K::Snare, 12, 4), chip(K::Bass, 0, 8)};
  RecordingSink sink;
  const std::vector events = {hit(D::Snare, E::MidiInNote, 127),     hit(D::Snare, E::KeyboardKey),
                              hit(D::Bass, E::MidiInNote, 0, false), hit(D::HiHat_Foot, E::MidiInControlChange),
                              hit(D::Tom1, E::KeyboardKey),          hit(D::Bass, E::MidiInNote, 0)};
  // Three of the six events sound. With the default config the volume follows the MIDI velocity,
  // 127 giving 1.0 and 0 giving 0.0, while a keyboard hit is 1.0 whatever its velocity. The chip's
  // own volume of 4 plays no part. The released bass and the foot hi-hat's control change are
  // silent, and Tom1 has no chip in the chart.
  play_hit_sounds(config, sink, score, events);
  using T = std::tuple<std::string, std::uint32_t, float>;
  EXPECT_THAT(sink.played, ::testing::ElementsAre(T{"wav", 12, 1.0f}, T{"wav", 12, 1.0f},
                                                  T{"drum", static_cast<std::uint32_t>(K::Bass), 0.0f}));
  // In the other play mode every hit plays at the chip's volume × 0.125; a snare chart without WAVs plays
  // the built-in snare.
  config.PlayMode = zorvan_core::stored::config::PlayMode::Gamers;
  // Volume 4 × 0.125 = 0.5; the velocity of 10 in the event below is ignored in this mode.
  score.chips = {chip(K::Snare, 0, 4)};
  sink.played.clear();
  play_hit_sounds(config, sink, score, std::vector{hit(D::Snare, E::MidiInNote, 10)});
  EXPECT_THAT(sink.played, ::testing::ElementsAre(T{"drum", static_cast<std::uint32_t>(K::Snare), 0.5f}));
}

// --- rank flash ---

TEST(RankMini, FlashAndPlacement) {
  // The first value is absent, not zero, early in the flash, and full at 0.75. The second is at
  // half on the way up at 0.25 and again on the way down at 0.75, and reaches zero at 1.0.
  EXPECT_EQ(RankMiniEntity::opacities(0.25f), (std::pair<std::optional<float>, float>{std::nullopt, 0.5f}));
  EXPECT_EQ(RankMiniEntity::opacities(0.75f), (std::pair<std::optional<float>, float>{1.0f, 0.5f}));
  EXPECT_EQ(RankMiniEntity::opacities(1.0f).second, 0.0f);
  EXPECT_EQ(RankMiniEntity::images_of(6).first, "result/rank_e.png");
  RankMiniEntity rank;
  rank.position = {40.0f, 1080.0f - 266.0f};
  rank.scale = 1.7f;
  // `position` is the top-left corner, while the matrix holds the centre. 128 × 1.7 = 217.6, half
  // of that is 108.8, so the centre is at x = −811.2 and y = −382.8 from the middle of the screen.
  const auto m = rank.placement({128.0f, 128.0f}, {1920.0f, 1080.0f});
  // 217.6 px square from (40, 814).
  EXPECT_FLOAT_EQ(m.at(0, 0), 1.7f);
  EXPECT_FLOAT_EQ(m.at(3, 0), 40.0f + 108.8f - 960.0f);
  EXPECT_FLOAT_EQ(m.at(3, 1), 540.0f - (814.0f + 108.8f));
}

// --- level and skill ---

TEST(LevelAndSkillNumbers, SplitTexts) {
  using N = level_and_skill::NumberEntityBase;
  using P = std::pair<std::string, std::string>;
  // The value is written with two decimals, padded with spaces on the left to the second argument,
  // then cut after as many characters as the third says: 5.4 becomes " 5.40" and splits into " 5."
  // and "40".
  EXPECT_EQ(N::texts_of(5.4, 5, 3), (P{" 5.", "40"}));
  EXPECT_EQ(N::texts_of(12.34, 5, 3), (P{"12.", "34"}));
  // "100.00" is longer than the width of 5 and is not shortened. The cut still falls after three
  // characters, so the point moves to the second part.
  EXPECT_EQ(N::texts_of(100, 5, 3), (P{"100", ".00"}));
  EXPECT_EQ(N::texts_of(102.6, 6, 4), (P{"102.", "60"}));
  EXPECT_EQ(N::texts_of(7.5, 6, 4), (P{"  7.", "50"}));
}

TEST_F(ScreenTest, LevelAndSkillComeInAndFinishWithinATenthOfASecond) {
  auto block = make_entity<level_and_skill::LevelAndSkillEntity>();
  const_cast<double&>(*context.play_info->read()->level.read()) = 5.4;
  result().skill = 102.6;
  at(50.0);
  EntitySystem::activate(context, *block, target);
  // This update has to come before the handles below are taken, because the parts are started by
  // it and not by the activation.
  EntitySystem::update(context, *block, target);  // the sides start their parts
  auto skill_number = block->lock_typed()->skill->lock_typed()->number;
  auto level_line = block->lock_typed()->level->lock_typed()->underline;
  auto skill_line = block->lock_typed()->skill->lock_typed()->underline;
  auto level_icon = block->lock_typed()->level->lock_typed()->icon;
  EXPECT_EQ(skill_number->lock_typed()->integer_text(), "102.");
  at(51.8);
  // 1.8 s in, the underline already has a rectangle but no width, whereas the icon has no scale at
  // all: two different ways of not being visible yet.
  const RectF hidden = *level_line->lock_typed()->bar();
  EXPECT_FLOAT_EQ(hidden.right - hidden.left, 0.0f);
  EXPECT_FALSE(level_icon->lock_typed()->drawn_scale().has_value());
  EXPECT_EQ(block->lock_typed()->plate_opacity(), 0.0);
  at(51.96);  // the first frame after the level icon's hold: about double size
  EXPECT_NEAR(*level_icon->lock_typed()->drawn_scale(), 2.0f, 0.05f);
  // Called in the middle of the icon's movement. It does not jump to the end: the plate is full 1
  // ms later, the icon and the lines are checked 0.11 s later.
  ASSERT_TRUE(block->lock_typed()->finish().has_value());
  at(51.961);
  EXPECT_EQ(block->lock_typed()->plate_opacity(), 1.0);
  at(52.07);
  EXPECT_EQ(*level_icon->lock_typed()->drawn_scale(), 1.0f);
  // The two underlines meet at x = 1563, the level's being 267 px wide and the skill's 309 px.
  EXPECT_EQ(*level_line->lock_typed()->bar(), (RectF{1296.0f, 320.0f, 1563.0f, 324.0f}));
  EXPECT_EQ(*skill_line->lock_typed()->bar(), (RectF{1563.0f, 320.0f, 1872.0f, 324.0f}));
  EXPECT_EQ(skill_number->lock_typed()->values(), (std::pair{0.0, 1.0}));
}

// --- completion-rate update icon ---

TEST_F(ScreenTest, TheUpdateCardPulsesThenGlidesBesideThePanel) {
  auto icon = make_entity<completion_rate_update::IconEntity>();
  // The language code "ja" gets the English card as well.
  EXPECT_EQ(completion_rate_update::IconEntity::card_for("ja"), completion_rate_update::IconEntity::kCardEn);
  at(20.0);
  ASSERT_TRUE(icon->lock_typed()->activate(context, target).has_value());
  {
    // The inner block releases the icon's lock before the clock moves on and the icon is locked
    // again below.
    auto i = icon->lock_typed();
    i->position = {1297.0f, 392.0f};
    i->offset = {46.0f, -133.0f};
    // Activation alone does not set the card moving. Position and offset are set first, so the
    // animation starts from them.
    ASSERT_TRUE(i->start(*context.animation_system->read()).has_value());
    EXPECT_TRUE(i->is_animating());
  }
  // Times count from the start at 20 s: the first value is back at 1.0 after 1.0625 s and at its
  // larger 1.4 after 2.0 s.
  at(21.0625);
  EXPECT_NEAR(icon->lock_typed()->frame_values()->first, 1.0f, 1e-3f);
  at(22.0);
  EXPECT_NEAR(icon->lock_typed()->frame_values()->first, 1.4f, 1e-5f);
  at(25.25);
  auto i = icon->lock_typed();
  EXPECT_EQ(i->frame_values(), (std::pair{1.0f, 1.0f}));
  // The glide changes the `offset` field itself, from (46, −133) to (11, −49), so its starting
  // value is gone afterwards.
  EXPECT_EQ(i->offset, (PointF{11.0f, -49.0f}));
  EXPECT_FALSE(i->is_animating());
}

}  // namespace
}  // namespace zorvan_stages::stage08_result
