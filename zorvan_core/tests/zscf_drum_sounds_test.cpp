#include "sound/zscf_drum_sounds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "sound/sound_instances.hpp"
#include "support/sound_output.hpp"

namespace {

using namespace zorvan_core::sound;
using zorvan_core::test::LogCapture;
using zorvan_core::test::SoundOutputTest;
using zorvan_core::test::wait_for;
using namespace std::chrono_literals;

// Long sounds, still ringing while a test looks at the mixer.
constexpr std::uint32_t kLeftCrash = 1;
constexpr std::uint32_t kChina = 4;
constexpr std::uint32_t kRightCrash = 21;
constexpr std::uint32_t kBass = 14;

TEST(DrumSoundImages, TableOfChipKinds) {
  const auto& table = ドラムサウンドファイルイメージ();
  EXPECT_EQ(table.size(), 23u);
  std::set<std::string_view> images;
  for (const auto& [kind, image] : table) images.insert(image);
  EXPECT_EQ(images.size(), 20u);
  EXPECT_EQ(table.at(2), table.at(3));
  EXPECT_EQ(table.at(16), "drums/o.wav");
  EXPECT_EQ(table.at(18), "drums/o.wav");
  EXPECT_EQ(table.at(20), "drums/o.wav");
  EXPECT_EQ(table.at(27), "drums/s.wav");
  EXPECT_FALSE(table.contains(22));
}

TEST(DrumSoundsWithoutAudio, StopsOnMisuse) {
  vxk::RwLockEx<ZscfDrumSounds> shared(nullptr);
  EXPECT_DEATH(static_cast<void>(ZscfDrumSounds::load_sound(shared, kBass)), "バグ: 弱参照が既に外れているぞ！");
  EXPECT_DEATH(shared.write()->play(kBass, false, 0, 1.0f, 0.0), "バグ: 弱参照が既に外れているぞ！");
  EXPECT_DEATH(static_cast<void>(ZscfDrumSounds::load_sound(shared, 22)),
               "バグ: ドラムサウンドファイルイメージに未登録のチップ種別があるぞ！");

  shared.write()->dispose();
  EXPECT_DEATH(static_cast<void>(ZscfDrumSounds::load_sound(shared, kBass)), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(ZscfDrumSounds::load_all(shared), "バグ: 既に dispose されているぞ！");
  ZscfDrumSounds player = std::move(*shared.write());
  EXPECT_TRUE(player.is_disposed());
  EXPECT_DEATH(player.play(kBass, false, 0, 1.0f, 0.0), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(player.dispose(), "バグ: 既に dispose されているぞ！");
}

TEST(DrumSoundsWithoutAudio, UndecodableImageIsLoggedAndKeepsNothing) {
  LogCapture log;
  const std::vector<std::uint8_t> garbage(64, 0x5A);
  const auto result = decode_instances("test", garbage, "wav", vxk::audio::AudioFormat::ieee_float(2, 48000), 4,
                                       {"open failed: ", "clip failed: ", "from_clip failed: "});
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(log.contains("error open failed: 未対応のファイルイメージです。"));
}

class DrumSoundsTest : public SoundOutputTest {
 protected:
  void TearDown() override {
    // Leave the mixer silent for the next test.
    for (const auto& [kind, image] : ドラムサウンドファイルイメージ()) {
      if (const ZscfDrumSound* sound = player.sound(kind)) stop_instances(*audio_, sound->instances);
    }
  }

  bool sounding(std::uint32_t kind, std::size_t instance) const {
    return in_mixer(player.sound(kind)->instances.at(instance)->id());
  }

  // Loads through the shared form the program uses (each decode with no lock held), then hands the player
  // back to the test.
  void load_all() {
    load([](auto& shared) { ZscfDrumSounds::load_all(shared); });
  }
  vxk::Result<void> load_sound(std::uint32_t kind) {
    vxk::Result<void> loaded;
    load([&](auto& shared) { loaded = ZscfDrumSounds::load_sound(shared, kind); });
    return loaded;
  }
  template <class Load>
  void load(Load&& how) {
    vxk::RwLockEx<ZscfDrumSounds> shared(std::move(player));
    how(shared);
    player = std::move(*shared.write());
  }

  ZscfDrumSounds player{audio_};
};

TEST_F(DrumSoundsTest, LoadsEveryKindOnceAndPlaysItExactly) {
  {
    LogCapture log;
    load_all();
    EXPECT_TRUE(log.contains("info 「チップ種別(14)」を生成しました。"));
    EXPECT_TRUE(log.contains("info 23 個のドラムサウンドを生成しました。"));
  }
  for (const auto& [kind, image] : ドラムサウンドファイルイメージ()) {
    const ZscfDrumSound* sound = player.sound(kind);
    ASSERT_NE(sound, nullptr) << kind;
    EXPECT_EQ(sound->chip_kind, kind);
    ASSERT_EQ(sound->instances.size(), 4u);
    EXPECT_EQ(sound->instances[0]->format(), audio_->mix_format());
  }
  // Mono and 44.1 kHz images end up at the mix format with their length kept.
  EXPECT_NEAR(player.sound(kBass)->instances[0]->duration().as_secs_f64(), 0.21, 0.02);
  EXPECT_NEAR(player.sound(kLeftCrash)->instances[0]->duration().as_secs_f64(), 3.02, 0.02);

  // A second run decodes nothing and reports every kind again.
  const auto* first = player.sound(kBass)->instances[0].get();
  {
    LogCapture log;
    load_all();
    EXPECT_EQ(log.count("を生成しました。"), 24u);
    EXPECT_TRUE(log.contains("info 23 個のドラムサウンドを生成しました。"));
  }
  EXPECT_EQ(player.sound(kBass)->instances[0].get(), first);

  EXPECT_TRUE(plays_exactly(
      [&] {
        const auto& played = player.sound(kBass)->instances[player.sound(kBass)->next];
        player.play(kBass, false, 0, 1.0f, 0.0);
        return wait_for(10s, [&] { return played->is_finished(); });
      },
      decoded("drums/m.wav", "wav")));
}

TEST_F(DrumSoundsTest, FivePlaysTakeTheFourInstancesInTurn) {
  ASSERT_TRUE(load_sound(kLeftCrash).has_value());
  const ZscfDrumSound& crash = *player.sound(kLeftCrash);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(crash.next, i);
    player.play(kLeftCrash, false, 0, 1.0f, 0.0);
    EXPECT_TRUE(sounding(kLeftCrash, i));
  }
  EXPECT_EQ(crash.next, 0u);
  crash.instances[0]->seek(100'000);
  player.play(kLeftCrash, false, 0, 1.0f, 0.0);
  EXPECT_LT(crash.instances[0]->position(), 100'000u) << "the fifth play restarts the first instance";
  EXPECT_EQ(crash.next, 1u);
}

TEST_F(DrumSoundsTest, MuteGroupsSilenceTheKindsLastPlayedWithThem) {
  ASSERT_TRUE(load_sound(kLeftCrash).has_value());
  ASSERT_TRUE(load_sound(kRightCrash).has_value());

  // Same group: the ringing kind is silenced before the new one sounds.
  player.play(kLeftCrash, false, 1, 1.0f, 0.0);
  player.play(kRightCrash, true, 1, 1.0f, 0.0);
  EXPECT_FALSE(sounding(kLeftCrash, 0));
  EXPECT_TRUE(sounding(kRightCrash, 0));
  EXPECT_EQ(player.sound(kRightCrash)->group, 1u);

  // Group 0 silences nothing, whatever the flag.
  player.play(kLeftCrash, false, 0, 1.0f, 0.0);
  player.play(kRightCrash, true, 0, 1.0f, 0.0);
  EXPECT_TRUE(sounding(kLeftCrash, 1));
  EXPECT_TRUE(sounding(kRightCrash, 1));

  // Another group leaves the kind's older instances ringing; the kind takes the new group.
  player.play(kLeftCrash, false, 2, 1.0f, 0.0);
  player.play(kLeftCrash, true, 3, 1.0f, 0.0);
  EXPECT_TRUE(sounding(kLeftCrash, 2));
  EXPECT_TRUE(sounding(kLeftCrash, 3));
  EXPECT_EQ(player.sound(kLeftCrash)->group, 3u);

  // The flag off: nothing is silenced even with a matching group.
  player.play(kRightCrash, false, 3, 1.0f, 0.0);
  EXPECT_TRUE(sounding(kLeftCrash, 3));

  // An unloaded kind plays nothing but still silences its group.
  ASSERT_EQ(player.sound(kChina), nullptr);
  player.play(kChina, true, 3, 1.0f, 0.0);
  EXPECT_FALSE(sounding(kLeftCrash, 3));
  EXPECT_FALSE(sounding(kRightCrash, 2));
  EXPECT_EQ(player.sound(kChina), nullptr);
}

TEST_F(DrumSoundsTest, GainAndStartPositionReachTheInstance) {
  ASSERT_TRUE(load_sound(kLeftCrash).has_value());
  const ZscfDrumSound& crash = *player.sound(kLeftCrash);

  // Due half a second ago: it comes in where it would be when the output plays it, the output's delay
  // less than half a second into its sound.
  player.play(kLeftCrash, false, 0, 0.25f, 0.5);
  EXPECT_EQ(crash.instances[0]->gain(), 0.25f);
  const std::uint64_t half_second = audio_->mix_format().samples_per_sec / 2;
  const auto delay = static_cast<std::uint64_t>(audio_->output_delay() * audio_->mix_format().samples_per_sec);
  EXPECT_GE(crash.instances[0]->position(), half_second - delay);
  EXPECT_LT(crash.instances[0]->position(), half_second) << "started about half a second in";

  // −0.0 is silence like +0.0: it must not stop the game at the source's gain check.
  player.play(kLeftCrash, false, 0, -0.0f, std::nullopt);
  EXPECT_EQ(crash.instances[1]->gain(), 0.0f);
  EXPECT_FALSE(std::signbit(crash.instances[1]->gain()));
  EXPECT_LT(crash.instances[1]->position(), half_second);
}

}  // namespace
