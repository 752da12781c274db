// The channel-mix table: keys, coefficients and the message for layouts it does not hold.
#include <gtest/gtest.h>

#include "audio/channel_mix.hpp"

namespace vxk::audio {
namespace {

// Both conditions must hold. Of the bits 0x600 one is enough: 0x20F has just 0x200 and still
// counts, while 0x3F has neither. With 8 or 2 channels the answer is false even when both bits are
// set.
TEST(ChannelMix, SideFlagOnlyForSixChannelsWithSideSpeakers) {
  EXPECT_TRUE(side_lr(6, 0x60F));
  EXPECT_TRUE(side_lr(6, 0x20F));
  EXPECT_FALSE(side_lr(6, 0x3F));
  EXPECT_FALSE(side_lr(8, 0x63F));
  EXPECT_FALSE(side_lr(2, 0x600));
}

// Every pair the table lists (its rows add up to 22 keys), and nothing else.
TEST(ChannelMix, HoldsExactlyTheListedKeys) {
  int held = 0;
  for (std::uint16_t in : {1, 2, 3, 4, 6, 8}) {
    for (std::uint16_t out : {1, 2, 3, 4, 6, 8}) {
      for (bool in_side : {false, true}) {
        for (bool out_side : {false, true}) {
          // Tries 6 * 6 * 2 * 2 = 144 keys, including side flags on layouts without six channels,
          // so a stray entry among them would raise the count above 22.
          auto m = channel_mix_matrix({in, out, in_side, out_side});
          if (!m) continue;
          ++held;
          EXPECT_EQ(m->size(), static_cast<std::size_t>(in) * out);
        }
      }
    }
  }
  EXPECT_EQ(held, 22);
}

// A coefficient sits at output * input channels + input. For 8 to 6 channels, 4 * 8 + 5 = 37 is
// what input 5 adds to output 4; swapping the two factors would read another cell.
TEST(ChannelMix, CoefficientsAreOutputMajor) {
  struct Case {
    ChannelMixKey key;
    std::size_t index;
    float value;
  };
  for (auto c : {Case{{6, 2, true, false}, 0, 0.32f}, Case{{6, 2, true, false}, 4, 0.292f},
                 Case{{6, 2, true, false}, 6 + 4, 0.13f}, Case{{6, 2, false, false}, 0, 0.314f},
                 Case{{6, 2, false, false}, 5, 0.164f}, Case{{8, 6, false, true}, 4 * 8 + 5, 0.124f},
                 Case{{2, 4, false, false}, 2 * 2 + 0, 0.5f}, Case{{2, 4, false, false}, 3 * 2 + 1, 0.5f},
                 Case{{1, 6, false, true}, 2, 0.0f}}) {
    auto m = channel_mix_matrix(c.key);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[c.index], c.value) << c.key.sound_channels << "->" << c.key.device_channels << " @" << c.index;
  }
  // 5.1 on 7.1: back speakers stay on the back; side speakers go to the side, the back stays silent.
  auto back = *channel_mix_matrix({6, 8, false, false});
  EXPECT_EQ(back[4 * 6 + 4], 1.0f);
  EXPECT_EQ(back[6 * 6 + 4], 0.0f);
  auto side = *channel_mix_matrix({6, 8, true, false});
  EXPECT_EQ(side[6 * 6 + 4], 1.0f);
  EXPECT_EQ(side[7 * 6 + 5], 1.0f);
  // Checks all six inputs, since a single nonzero coefficient in rows 4 or 5 would let sound into
  // the back speakers.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(side[4 * 6 + i], 0.0f);
    EXPECT_EQ(side[5 * 6 + i], 0.0f);
  }
}

TEST(ChannelMix, MissingLayoutsNameBothSides) {
  // from_layouts reduces each mask to the side flag, so the message can tell layouts apart only by
  // channel count and that flag. The 4-channel 0x33 gives false, the 6-channel 0x60F true.
  auto quad = channel_mix_matrix(ChannelMixKey::from_layouts(4, 0x33, 6, 0x60F));
  ASSERT_FALSE(quad);
  EXPECT_EQ(
      quad.error().message(),
      "サウンドと出力デバイスのチャンネルマスクの変換パターンが未登録です。[サウンド: 4ch,side_lr:false][デバイス: "
      "6ch,side_lr:true]");
  auto three = channel_mix_matrix(ChannelMixKey::from_layouts(3, 0x7, 2, 0x3));
  ASSERT_FALSE(three);
  EXPECT_EQ(
      three.error().message(),
      "サウンドと出力デバイスのチャンネルマスクの変換パターンが未登録です。[サウンド: 3ch,side_lr:false][デバイス: "
      "2ch,side_lr:false]");
}

}  // namespace
}  // namespace vxk::audio
