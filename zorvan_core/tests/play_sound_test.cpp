// Sounds of hits and automatic chips go to the mixer from the play step itself, so what the player hears
// follows the hit; a player's hit sounds only where hit sounds are on.
#include <gtest/gtest.h>

#include "support/play_fixture.hpp"

namespace zorvan_core::test {
namespace {

using zorvan_core::判定種別;
using zorvan_core::stored::config::AutoPlay種別;
using zorvan_core::stored::config::PlayMode;

class PlaySoundTest : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    for (const std::uint32_t kind : {10u, 14u}) {
      ASSERT_TRUE(zorvan_core::sound::ZscfDrumSounds::load_sound(*drum_sounds, kind));
    }
  }

  /// Whether an instance of the drum sound of `kind` is in the mixer now.
  bool drum_in_mixer(std::uint32_t kind) const {
    const auto sounds = drum_sounds->read();
    const auto* sound = sounds->sound(kind);
    if (sound == nullptr) return false;
    const auto holder = audio->master_mixer();
    const auto mixer = holder->read();
    if (!mixer->has_value()) return false;
    for (const auto& instance : sound->instances) {
      if ((*mixer)->contains(instance->id())) return true;
    }
    return false;
  }
};

TEST_F(PlaySoundTest, HitsAndAutomaticChipsReachTheMixerFromTheStep) {
  edit_config([](fu::Config& c) { c.AutoPlay[AutoPlay種別::Bass] = true; });
  add_chip(ChipKind::Snare, 1.0);
  add_chip(ChipKind::Bass, 1.5);
  add_chip(ChipKind::Snare, 2.0);
  start_play();

  // Drummers mode: the player's hit is judged but silent.
  tap(vk::Snare, 1.0);
  step_at(1.001);
  EXPECT_EQ(count(判定種別::Perfect), 1u);
  EXPECT_FALSE(drum_in_mixer(10));

  // The automatic bass sounds ahead of its time by the output latency (10 ms), whatever the mode.
  step_at(1.485);
  EXPECT_FALSE(drum_in_mixer(14));
  step_at(1.4905);
  EXPECT_TRUE(drum_in_mixer(14));
  step_at(1.5005);  // and is judged on the hit line

  // Gamers mode: hits sound.
  edit_config([](fu::Config& c) {
    c.PlayMode = PlayMode::Gamers;
    c.DrumSound = true;
  });
  tap(vk::Snare, 2.01);
  step_at(2.011);
  EXPECT_EQ(count(判定種別::Perfect), 3u);
  EXPECT_TRUE(drum_in_mixer(10));
}

}  // namespace
}  // namespace zorvan_core::test
