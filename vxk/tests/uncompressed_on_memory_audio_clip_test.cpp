/*
 * Exercises a clip that plays float samples held in memory, from creation through seeking and
 * reading to disposal. Most tests build their clip with make_clip, whose ramp of values lets a
 * read be checked by the numbers it copies. Lengths passed to read count samples, whereas
 * positions, seeks and read results count frames, so a stereo clip moves two samples per frame.
 * Bad start times come back as errors, while breaches of the contract end the process and are
 * therefore checked as deaths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "audio/uncompressed_on_memory_audio_clip.hpp"

namespace {

using namespace vxk;
using namespace vxk::audio;

// The size counts samples over all channels, not frames. Sample i holds i + 1, so in a stereo clip
// frame f begins with the value 2f + 1.
std::shared_ptr<UncompressedOnMemoryAudioClip> make_clip(std::size_t samples, std::uint16_t channels,
                                                         std::uint32_t rate,
                                                         std::optional<Duration> start = std::nullopt) {
  std::vector<float> data(samples);
  std::iota(data.begin(), data.end(), 1.0f);
  auto clip = UncompressedOnMemoryAudioClip::create(std::move(data), channels, rate, start);
  EXPECT_TRUE(clip.has_value());
  return *clip;
}

TEST(UncompressedOnMemoryAudioClip, SixteenBitSamplesReadAsTheirFloatsToTheBit) {
  const std::vector<std::int16_t> pcm = {-32768, -32767, -1, 0, 1, 12345, 32766, 32767};
  // Both ends of the 16-bit range are included. Dividing by 32768, a power of two, is exact in a
  // float, which is why equality to the bit can be demanded.
  std::vector<float> floats;
  for (const auto v : pcm) floats.push_back(static_cast<float>(v) / 32768.0f);
  auto sixteen = UncompressedOnMemoryAudioClip::create_16_bit(pcm, 2, 48000);
  auto reference = UncompressedOnMemoryAudioClip::create(floats, 2, 48000);
  ASSERT_TRUE(sixteen.has_value() && reference.has_value());
  EXPECT_EQ((*sixteen)->format(), (*reference)->format());
  EXPECT_EQ((*sixteen)->frame_count(), 4u);
  EXPECT_EQ((*sixteen)->duration(), (*reference)->duration());
  // The same reads from the same places, to the last bit; the end as the float clip ends.
  for (auto* clip : {sixteen->get(), reference->get()}) clip->seek(1);
  // After the seek to frame 1, three of four frames remain, which is six samples. The last two
  // slots keep -9 in both buffers, so the memcmp also covers the part a read must leave alone.
  std::vector<float> a(8, -9.0f);
  std::vector<float> b(8, -9.0f);
  EXPECT_EQ((*sixteen)->read(a, 8), (ReadResult{3, ReadStatus::Delivered}));
  EXPECT_EQ((*reference)->read(b, 8), (ReadResult{3, ReadStatus::Delivered}));
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
  EXPECT_EQ((*sixteen)->read(a, 8), (ReadResult{0, ReadStatus::Finished}));
  // A start beyond the samples is refused as for floats.
  EXPECT_FALSE(UncompressedOnMemoryAudioClip::create_16_bit(pcm, 2, 48000, Duration{1, 0}).has_value());
}

TEST(UncompressedOnMemoryAudioClip, FormatAndDuration) {
  auto clip = make_clip(88200, 2, 44100);
  EXPECT_EQ(clip->duration(), (Duration{1, 0}));
  EXPECT_EQ(clip->kind(), AudioClipKind::UncompressedOnMemory);
  EXPECT_EQ(clip->format(), AudioFormat::ieee_float(2, 44100));
  EXPECT_EQ(clip->format().avg_bytes_per_sec, 352800u);
  EXPECT_EQ(clip->position(), 0u);

  // One frame at 48 000 Hz lasts 20833.33 ns, and the fraction is dropped.
  EXPECT_EQ(make_clip(1, 1, 48000)->duration(), (Duration{0, 20833}));
  // Ids are drawn per clip.
  EXPECT_NE(make_clip(2, 1, 48000)->id(), make_clip(2, 1, 48000)->id());
}

TEST(UncompressedOnMemoryAudioClip, StartFrame) {
  // 1.00001 s at 44 100 Hz is frame 44 100.441, rounded to 44 100.
  auto clip = make_clip(2 * 88200, 2, 44100, Duration{1, 10'000});
  EXPECT_EQ(clip->position(), 44100u);

  // A start exactly at the end is allowed; the first read finds nothing.
  auto at_end = make_clip(88200, 2, 44100, Duration{1, 0});
  std::vector<float> buf(8, -1.0f);
  EXPECT_EQ(at_end->read(buf, 8), (ReadResult{0, ReadStatus::Finished}));

  // The 2 * 88200 stereo samples last exactly 2 s, so 2.5 s lies beyond them.
  auto too_late =
      UncompressedOnMemoryAudioClip::create(std::vector<float>(2 * 88200), 2, 44100, Duration{2, 500'000'000});
  ASSERT_FALSE(too_late.has_value());
  EXPECT_EQ(too_late.error().message(), "指定された開始時刻(2.5秒)が、オーディオデータの長さを越えています。");

  // One stereo frame at 1 Hz lasts 1 s. A start of whole seconds appears in the message without a
  // decimal point.
  auto whole = UncompressedOnMemoryAudioClip::create(std::vector<float>(2), 2, 1, Duration{3, 0});
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().message(), "指定された開始時刻(3秒)が、オーディオデータの長さを越えています。");
}

TEST(UncompressedOnMemoryAudioClip, ReadsToTheEnd) {
  auto clip = make_clip(2 * 1000, 2, 48000);
  clip->seek(700);
  std::vector<float> buf(1000, -1.0f);
  EXPECT_EQ(clip->read(buf, 1000), (ReadResult{300, ReadStatus::Delivered}));
  // Frame 700 starts at sample index 1400, which holds 1401; the 300 frames left fill 600 slots.
  EXPECT_EQ(buf[0], 1401.0f);
  EXPECT_EQ(buf[599], 2000.0f);
  EXPECT_EQ(buf[600], -1.0f) << "samples past the copied ones keep their values";
  EXPECT_EQ(clip->position(), 1000u);
  EXPECT_EQ(clip->read(buf, 1000), (ReadResult{0, ReadStatus::Finished}));
  // At the end even a request for no samples reports Finished.
  EXPECT_EQ(clip->read(buf, 0), (ReadResult{0, ReadStatus::Finished}));

  // Seeking to the total frame count is allowed and reads nothing.
  clip->seek(1000);
  EXPECT_EQ(clip->read(buf, 2), (ReadResult{0, ReadStatus::Finished}));
}

TEST(UncompressedOnMemoryAudioClip, TrailingPartialFrameIsCopiedButNotCounted) {
  auto clip = make_clip(5, 2, 48000);
  std::vector<float> buf(10, 0.0f);
  // Five stereo samples make two whole frames and one lone sample, which is copied to buf[4] but
  // left out of the result and the position.
  EXPECT_EQ(clip->read(buf, 10), (ReadResult{2, ReadStatus::Delivered}));
  EXPECT_EQ(buf[4], 5.0f);
  EXPECT_EQ(clip->position(), 2u);
  // Only the partial frame is left: the stream has ended, so readers finish.
  EXPECT_EQ(clip->read(buf, 10), (ReadResult{0, ReadStatus::Finished}));
}

TEST(UncompressedOnMemoryAudioClipDeathTest, ContractBreaches) {
  auto clip = make_clip(2 * 100, 2, 48000);
  std::vector<float> buf(16);
  // Each death check runs its statement in a child process, so the clip here stays usable for the
  // next one. Three samples do not divide into stereo frames.
  EXPECT_DEATH(clip->read(buf, 3), "バグ: 転送先がフレーム単位じゃないぞ！");
  EXPECT_DEATH(clip->seek(101), "バグ：データ長を越えた位置が指定されたぞ！\\[データ長: 100, 指定位置: 101 \\]");
  EXPECT_DEATH(UncompressedOnMemoryAudioClip::create({}, 0, 48000), "バグ: チャンネル数に 0 が指定されたぞ！");
  // One frame divided by a rate of 0 gives infinity, which the conversion to Duration rejects.
  EXPECT_DEATH(UncompressedOnMemoryAudioClip::create({0.0f}, 1, 0),
               "can not convert float seconds to Duration: value is negative, overflowing or not finite \\(inf\\)");

  clip->dispose();
  EXPECT_TRUE(clip->is_disposed());
  // The kind can still be asked after dispose, unlike the id.
  EXPECT_EQ(clip->kind(), AudioClipKind::UncompressedOnMemory);
  EXPECT_DEATH(clip->id(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(clip->read(buf, 2), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(clip->dispose(), "バグ: 既に dispose されているぞ！");
}

}  // namespace
