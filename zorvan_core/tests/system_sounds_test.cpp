/*
 * Runs the player of system sounds through its table of kinds, its loads, the turn-taking of
 * instances, the playing state and disposal, partly with no audio system at all and partly against
 * a live mixer. Loading is static and works on a player behind a lock, while play, stop and the
 * queries are members; the fixture therefore keeps its player by value and lends it to a lock for
 * the time of a load. A kind has to be loaded before play has an effect, and of the player's
 * members called here after dispose, is_disposed alone does not end the process.
 */
#include "sound/system_sounds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include <fmt/format.h>

#include <vxk/tests/support/blocking_check.hpp>
#include "sound/sound_prefetch.hpp"
#include "support/sound_output.hpp"

namespace {

using namespace zorvan_core::sound;
using zorvan_core::test::LogCapture;
using zorvan_core::test::SoundOutputTest;
using zorvan_core::test::wait_for;
using namespace std::chrono_literals;

class SystemSoundsTest : public SoundOutputTest {
 protected:
  // Goes over every kind, loaded or not: stop on a kind that was never loaded does nothing.
  void TearDown() override {
    // Leave the mixer silent for the next test.
    for (std::size_t k = 0; k < kSystemSoundTypeCount; ++k) player.stop(static_cast<SystemSoundType>(k));
  }

  // Loads through the shared form the program uses (each decode with no lock held), then hands the player
  // back to the test.
  void load_all(bool reduced_only) {
    load([&](auto& shared) { SystemSounds::load_all(shared, reduced_only); });
  }
  void load_sound(SystemSoundType kind) {
    load([&](auto& shared) { SystemSounds::load_sound(shared, kind); });
  }
  // While `how` runs, `player` is moved from and must not be used; its state comes back by the
  // second move. Instances are held by pointer, so the address of one taken before a load can
  // still be compared afterwards.
  template <class Load>
  void load(Load&& how) {
    vxk::RwLockEx<SystemSounds> shared(std::move(player));
    how(shared);
    player = std::move(*shared.write());
  }

  /// Plays the kind's next instance and waits for its end.
  bool play_to_its_end(SystemSoundType kind) {
    // Picked before play, because play moves `next` on: with two instances and `next` at 0,
    // instance 0 sounds and `next` becomes 1. Looking it up afterwards would wait for an instance
    // that was not started.
    const auto& played = player.sound(kind)->instances[player.sound(kind)->next];
    player.play(kind);
    return wait_for(30s, [&] { return played->is_finished(); });
  }

  // Initialised while the fixture is constructed, which is before SetUp runs, so `audio_` has to
  // be there by then.
  SystemSounds player = SystemSounds::new_(audio_);
};

TEST(SystemSoundSettings, TableOfKinds) {
  const auto& table = システムサウンド設定();
  ASSERT_EQ(table.size(), kSystemSoundTypeCount);
  std::set<std::string_view> images;
  for (const auto& [kind, setting] : table) {
    images.insert(setting.image);
    EXPECT_EQ(setting.reduced_set, kind == SystemSoundType::歓声) << system_sound_type_name(kind);
  }
  // The set folds kinds that name the same image into one entry, so this counts distinct images,
  // not kinds.
  EXPECT_EQ(images.size(), 18u);
  struct Row {
    SystemSoundType kind;
    std::string_view image;
    std::uint32_t instances;
  };
  for (const auto& row :
       {Row{SystemSoundType::カーソル移動音, "system/A.ogg", 2}, Row{SystemSoundType::変更音, "system/D.ogg", 2},
        Row{SystemSoundType::歓声, "system/I.ogg", 2}, Row{SystemSoundType::ニューレコード, "system/H.ogg", 1},
        Row{SystemSoundType::選曲ステージ_ループBGM, "system/J.ogg", 1},
        Row{SystemSoundType::選曲ステージ_曲決定音, "system/K.ogg", 1},
        Row{SystemSoundType::メトロノーム_低音, "system/R.ogg", 1}}) {
    EXPECT_EQ(table.at(row.kind).image, row.image) << system_sound_type_name(row.kind);
    EXPECT_EQ(table.at(row.kind).instances, row.instances) << system_sound_type_name(row.kind);
  }
  EXPECT_EQ(system_sound_type_name(SystemSoundType::起動ステージ_ループBGM), "起動ステージ_ループBGM");
}

TEST(SystemSoundsWithoutAudio, UnloadedKindsNeverReachTheAudioSystem) {
  // The audio system is gone: only an operation on a loaded kind, or a load, would have to reach it.
  vxk::RwLockEx<SystemSounds> shared(SystemSounds::new_(nullptr));
  {
    auto player = shared.write();
    player->play(SystemSoundType::決定音);
    player->stop(SystemSoundType::決定音);
    EXPECT_FALSE(player->is_playing(SystemSoundType::決定音));
    EXPECT_FALSE(player->is_loaded(SystemSoundType::決定音));
  }
  // A death test runs its statement in a child process, so `shared` is still usable for the next
  // check.
  EXPECT_DEATH(SystemSounds::load_sound(shared, SystemSoundType::決定音), "バグ: 弱参照が既に外れているぞ！");
  // The audio system is missing here too, yet the message is the one about the table: the kind is
  // looked up before the audio system is reached.
  EXPECT_DEATH(SystemSounds::load_sound(shared, static_cast<SystemSoundType>(26)),
               "バグ: システムサウンド設定に未登録のSystemSoundTypeがあるぞ！");
}

// With a null audio system a load would stop anyway, but with another message; the text expected
// here shows that disposal is checked first.
TEST(SystemSoundsWithoutAudio, EveryOperationAfterDisposeStops) {
  vxk::RwLockEx<SystemSounds> shared(SystemSounds::new_(nullptr));
  shared.write()->dispose();
  constexpr auto kind = SystemSoundType::決定音;
  EXPECT_DEATH(SystemSounds::load_sound(shared, kind), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(SystemSounds::load_all(shared, false), "バグ: 既に dispose されているぞ！");
  // The disposed state travels with the move, so the members can be tried on a plain player
  // without a lock around it.
  SystemSounds player = std::move(*shared.write());
  EXPECT_TRUE(player.is_disposed());
  EXPECT_DEATH(static_cast<void>(player.is_loaded(kind)), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(player.play(kind), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(player.stop(kind), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(static_cast<void>(player.is_playing(kind)), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(player.dispose(), "バグ: 既に dispose されているぞ！");
}

TEST_F(SystemSoundsTest, LoadsEveryKindAtTheMixFormatAndPlaysItExactly) {
  LogCapture log;
  load_all(false);
  for (const auto& [kind, setting] : システムサウンド設定()) {
    ASSERT_TRUE(player.is_loaded(kind)) << system_sound_type_name(kind);
    const SystemSound* sound = player.sound(kind);
    ASSERT_EQ(sound->instances.size(), setting.instances);
    // A load leaves the turn at the first instance, which the plays below rely on.
    EXPECT_EQ(sound->next, 0u);
    EXPECT_EQ(sound->instances[0]->format(), audio_->mix_format());
    EXPECT_TRUE(log.contains(fmt::format("debug 「{}」を生成しました。", system_sound_type_name(kind))));
  }
  // Lengths at the mix rate, whatever rate the image has.
  EXPECT_NEAR(player.sound(SystemSoundType::歓声)->instances[0]->duration().as_secs_f64(), 5.16, 0.05);
  EXPECT_NEAR(player.sound(SystemSoundType::メトロノーム_低音)->instances[0]->duration().as_secs_f64(), 0.010, 0.005);

  EXPECT_TRUE(plays_exactly([&] { return play_to_its_end(SystemSoundType::決定音); }, decoded("system/B.ogg", "ogg")));
}

TEST_F(SystemSoundsTest, SoundsDecodedAheadAreTheSoundsALoadDecodes) {
  prefetch_built_in_sounds(audio_->mix_format(), false);
  // The repeat is deliberate: asking again for sounds already decoded must leave them fit for the
  // load that follows.
  prefetch_built_in_sounds(audio_->mix_format(), false);
  load_all(false);
  for (const auto& [kind, setting] : システムサウンド設定()) {
    ASSERT_TRUE(player.is_loaded(kind)) << system_sound_type_name(kind);
    EXPECT_EQ(player.sound(kind)->instances.size(), setting.instances);
  }
  // Kinds that share an image play the same sound, to the sample.
  for (const auto kind : {SystemSoundType::取消音, SystemSoundType::起動ステージ_開始音}) {
    EXPECT_TRUE(
        plays_exactly([&] { return play_to_its_end(kind); }, decoded(システムサウンド設定().at(kind).image, "ogg")))
        << system_sound_type_name(kind);
  }
}

TEST_F(SystemSoundsTest, LoadingTwiceKeepsTheFirstLoad) {
  load_sound(SystemSoundType::取消音);
  // The address identifies the instance: a second load that built new instances would put another
  // one in its place while the first still exists, or at least lose the play state.
  const auto* first = player.sound(SystemSoundType::取消音)->instances[0].get();
  load_sound(SystemSoundType::取消音);
  EXPECT_EQ(player.sound(SystemSoundType::取消音)->instances[0].get(), first);
}

TEST_F(SystemSoundsTest, ASharedPlayerDecodesWithNoLockHeld) {
  vxk::test::BlockingCheckReports reports;
  vxk::RwLockEx<SystemSounds> shared(SystemSounds::new_(audio_));
  SystemSounds::load_all(shared, true);
  SystemSounds::load_sound(shared, SystemSoundType::取消音);
  // The read guard is a temporary that ends with this statement. Kept in a variable, it would
  // still be held when the next load runs.
  const auto* first = shared.read()->sound(SystemSoundType::取消音)->instances[0].get();
  SystemSounds::load_sound(shared, SystemSoundType::取消音);
  const auto made = reports.take();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(made.empty()) << made.front();
  const auto sounds = shared.read();
  EXPECT_TRUE(sounds->is_loaded(SystemSoundType::歓声));
  EXPECT_FALSE(sounds->is_loaded(SystemSoundType::決定音));
  EXPECT_EQ(sounds->sound(SystemSoundType::取消音)->instances[0].get(), first);
}

TEST_F(SystemSoundsTest, ReducedSetIsTheCheerAlone) {
  load_all(true);
  for (std::size_t k = 0; k < kSystemSoundTypeCount; ++k) {
    const auto kind = static_cast<SystemSoundType>(k);
    EXPECT_EQ(player.is_loaded(kind), kind == SystemSoundType::歓声) << system_sound_type_name(kind);
  }
  // Playing a kind outside the reduced set is a silent no-op. The check below also proves it is
  // not loaded, since a loaded kind counts as playing even before its first play.
  player.play(SystemSoundType::メトロノーム_高音);
  EXPECT_FALSE(player.is_playing(SystemSoundType::メトロノーム_高音));
}

TEST_F(SystemSoundsTest, PlaysTakeTheInstancesInTurnAndRewind) {
  // The cheer is long enough to be still sounding while the test looks.
  load_sound(SystemSoundType::歓声);
  const SystemSound& cheer = *player.sound(SystemSoundType::歓声);
  const auto& first = cheer.instances[0];
  const auto& second = cheer.instances[1];

  player.play(SystemSoundType::歓声);
  EXPECT_EQ(cheer.next, 1u);
  EXPECT_TRUE(in_mixer(first->id()));
  EXPECT_FALSE(in_mixer(second->id()));

  player.play(SystemSoundType::歓声);
  // The turn wraps at the number of instances: 0, 1, then 0 again.
  EXPECT_EQ(cheer.next, 0u);
  EXPECT_TRUE(in_mixer(second->id()));

  // The third play restarts the first instance from its beginning.
  first->seek(200'000);
  player.play(SystemSoundType::歓声);
  EXPECT_EQ(cheer.next, 1u);
  // The mixer may have read on since the rewind, so the position is held against the seek point
  // and not against 0.
  EXPECT_LT(first->position(), 200'000u);
  EXPECT_TRUE(in_mixer(first->id()));
}

// A kind counts as playing while at least one of its instances has not been read to its end,
// whether or not that instance is in the mixer. The three parts below take a single instance, a
// stop and an instance never started.
TEST_F(SystemSoundsTest, IsPlayingUntilEveryInstanceHasComeToItsEnd) {
  // A one-instance kind: counts before its first play, not once read to its end.
  const auto kind = SystemSoundType::メトロノーム_中音;
  EXPECT_FALSE(player.is_playing(kind)) << "not loaded";
  load_sound(kind);
  EXPECT_TRUE(player.is_playing(kind)) << "loaded, never played";
  player.play(kind);
  EXPECT_TRUE(player.is_playing(kind)) << "sounding";
  ASSERT_TRUE(wait_for(5s, [&] { return !player.is_playing(kind); })) << "read to its end";

  // Both instances of the cheer (5 s) played, then stopped long before their end.
  load_sound(SystemSoundType::歓声);
  player.play(SystemSoundType::歓声);
  player.play(SystemSoundType::歓声);
  player.stop(SystemSoundType::歓声);
  // Stop takes the instances out of the mixer but does not mark them finished, so the kind still
  // counts as playing.
  EXPECT_TRUE(player.is_playing(SystemSoundType::歓声)) << "stopped before its end";

  // A two-instance kind played once: its second instance has never come to an end.
  load_sound(SystemSoundType::決定音);
  player.play(SystemSoundType::決定音);
  const auto& first = player.sound(SystemSoundType::決定音)->instances[0];
  ASSERT_TRUE(wait_for(10s, [&] { return first->is_finished(); }));
  EXPECT_TRUE(player.is_playing(SystemSoundType::決定音));
}

TEST_F(SystemSoundsTest, StopRemovesEveryInstanceFromTheMixer) {
  load_sound(SystemSoundType::歓声);
  // Two plays put both instances into the mixer; after a single one the second would be absent
  // anyway and prove nothing.
  player.play(SystemSoundType::歓声);
  player.play(SystemSoundType::歓声);
  player.stop(SystemSoundType::歓声);
  for (const auto& instance : player.sound(SystemSoundType::歓声)->instances) EXPECT_FALSE(in_mixer(instance->id()));
}

}  // namespace
