// The extensible wave format record, its tables and conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_format.hpp"

namespace vxk::audio {
namespace {

// Fixes the record both field by field and byte by byte, because code that takes the platform
// structure reads it by offset. The sizes follow from 32-bit samples: 2 channels × 4 bytes give a
// block of 8, and 48000 × 8 gives 384000 bytes a second.
TEST(AudioFormat, IeeeFloatFormatHasTheDocumentedFields) {
  auto f = AudioFormat::ieee_float(2, 48000);
  EXPECT_EQ(f.format_tag, 0xFFFE);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samples_per_sec, 48000u);
  EXPECT_EQ(f.block_align, 8);
  EXPECT_EQ(f.avg_bytes_per_sec, 384000u);
  EXPECT_EQ(f.bits_per_sample, 32);
  EXPECT_EQ(f.cb_size, 22);
  EXPECT_EQ(f.valid_bits_per_sample, 32);
  EXPECT_EQ(f.channel_mask, 0x3u);
  EXPECT_EQ(f.sub_format.to_string(), "{00000003-0000-0010-8000-00AA00389B71}");
  EXPECT_TRUE(f.is_ieee_float32());
  EXPECT_EQ(f.to_string(), "2ch, 48000Hz, 32bit/sample, ch_mask:0x00000003");
  // The record's bytes are those of the platform structure, little-endian.
  std::uint8_t bytes[40];
  // Byte 16 starts cb_size, which counts the 22 bytes after the 18-byte basic header, and bytes 24
  // to 39 are the sub format. A reordered field or added padding would move them.
  std::memcpy(bytes, &f, 40);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[16], 22);
  EXPECT_EQ(bytes[24], 0x03);
  EXPECT_EQ(bytes[32], 0x80);
  EXPECT_EQ(bytes[39], 0x71);
}

TEST(AudioFormat, ChannelMasks) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t mask;
  };
  // Each mask has as many bits set as there are channels. Six channels give 0x60F, the side pair,
  // and not 0x3F, the back pair.
  for (auto c : {Case{1, 0x4}, Case{2, 0x3}, Case{4, 0x33}, Case{6, 0x60F}, Case{8, 0x63F}, Case{3, 0x7}, Case{5, 0x37},
                 Case{7, 0x70F}, Case{10, 0x3FF}}) {
    EXPECT_EQ(AudioFormat::channel_mask_for(c.channels), c.mask) << c.channels;
  }
  EXPECT_DEATH(AudioFormat::channel_mask_for(0), "バグ: チャンネル数に 0 が指定されたぞ！");
}

TEST(AudioFormat, SubFormatsOfTheNineteenTags) {
  const std::uint16_t tags[] = {0x0001, 0x0003, 0x0008, 0x0009, 0x0050, 0x0055, 0x0092, 0x0161, 0x0162, 0x0163,
                                0x0164, 0x1610, 0x6C61, 0x704F, 0x7361, 0x7362, 0x7363, 0xAC40, 0xF1AC};
  for (auto tag : tags) {
    auto g = AudioFormat::tag_to_sub_format(tag);
    ASSERT_TRUE(g) << tag;
    EXPECT_EQ(*g, audio_subtype(tag));
  }
  EXPECT_EQ(*AudioFormat::tag_to_sub_format(1), KSDATAFORMAT_SUBTYPE_PCM);
  // A tag outside the table comes back as an error value, so the caller decides how to go on; zero
  // channels above end the process instead.
  auto bad = AudioFormat::tag_to_sub_format(0x0002);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "非対応のタグです。[2]");
}

TEST(AudioFormat, FromWaveFormatEx) {
  WaveFormatEx pcm{1, 2, 44100, 176400, 4, 16, 0};
  auto f = AudioFormat::from_wave_format_ex(pcm);
  EXPECT_EQ(f.format_tag, 0xFFFE);
  EXPECT_EQ(f.bits_per_sample, 16);
  EXPECT_EQ(f.valid_bits_per_sample, 16);
  EXPECT_EQ(f.cb_size, 22);
  EXPECT_EQ(f.channel_mask, 0x3u);
  EXPECT_EQ(f.avg_bytes_per_sec, 176400u);
  EXPECT_EQ(f.sub_format, KSDATAFORMAT_SUBTYPE_PCM);

  // An extensible record comes back byte for byte, whatever its fields say.
  AudioFormat ext = AudioFormat::ieee_float(6, 96000);
  // Both values differ from what a conversion would derive (0x60F for six channels, 32 valid
  // bits), so recomputing either one would fail the comparison.
  ext.channel_mask = 0x3F;
  ext.valid_bits_per_sample = 24;
  auto same = AudioFormat::from_wave_format_ex(std::as_bytes(std::span(&ext, 1)));
  EXPECT_EQ(std::memcmp(&same, &ext, 40), 0);

  // Here the failed tag lookup is fatal, and the pattern expects the outer message followed by its
  // cause.
  WaveFormatEx unknown{0x0002, 2, 44100, 0, 4, 4, 0};
  EXPECT_DEATH(AudioFormat::from_wave_format_ex(unknown),
               "バグ: WAVEFORMATEX からの生成に失敗したぞ！.*オーディオサブフォーマットの取得に失敗しました。");
}

TEST(AudioFormat, FramesToDuration) {
  EXPECT_EQ(AudioFormat::ieee_float(2, 44100).frames_to_duration(44100), (Duration{1, 0}));
  // 1/48000 s is 20833.33 ns, and the fraction is dropped.
  EXPECT_EQ(AudioFormat::ieee_float(2, 48000).frames_to_duration(1), (Duration{0, 20833}));
  EXPECT_EQ(AudioFormat::ieee_float(1, 48000).frames_to_duration(0), (Duration{0, 0}));
  AudioFormat zero = AudioFormat::ieee_float(2, 48000);
  // A rate of 0 makes the division infinite, which the conversion to Duration refuses by ending
  // the process.
  zero.samples_per_sec = 0;
  EXPECT_DEATH(zero.frames_to_duration(10),
               "can not convert float seconds to Duration: value is negative, overflowing or not finite \\(inf\\)");
}

}  // namespace
}  // namespace vxk::audio
