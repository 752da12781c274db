// The packet reader over real containers and codecs, made by the test with libavcodec.
#include <gtest/gtest.h>

#include "audio/audio_packet_reader.hpp"
#include "support/audio_fixtures.hpp"

namespace vxk::audio {
namespace {

using test::encode;
using test::make_wav;

// A failure is recorded here and null returned, since the ASSERT macros work only in functions
// returning void. Callers therefore assert the pointer before using it.
std::unique_ptr<AudioPacketReader> open_image(std::vector<std::uint8_t> bytes, FileHint hint = {}) {
  auto r = AudioPacketReader::create(FileAudioSource::on_memory(std::move(bytes), std::move(hint)));
  if (!r) ADD_FAILURE() << r.error().to_string();
  return r ? std::move(*r) : nullptr;
}

// Reads blocks of `block` frames until an empty one, which marks the end. `block` must be above 0,
// because a read of 0 frames is empty as well and would look like the end. The result holds
// interleaved samples, so its size is frames times channels.
std::vector<float> read_all(AudioPacketReader& reader, std::uint64_t block) {
  std::vector<float> all;
  for (;;) {
    auto r = reader.read(block);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    // After an error the loop stops with what it has; the failure is already recorded, and reading
    // on might never end.
    if (!r || r->empty()) return all;
    all.insert(all.end(), r->begin(), r->end());
  }
}

struct CodecCase {
  const char* name;
  const char* container;
  const char* codec;
  // Chooses the signal and the measure together: a ramp compared sample by sample, or a sine
  // compared by RMS after alignment.
  bool lossless;
  /// Longest leading shift (frames) the codec may add.
  std::size_t max_shift;
  double tolerance;  // RMS for lossy codecs, maximum difference for lossless ones
};

class ReaderCodecs : public ::testing::TestWithParam<CodecCase> {};

TEST_P(ReaderCodecs, DecodesToTheSourceWithinTheCodecsTolerance) {
  const auto& c = GetParam();
  const std::uint32_t rate = 44100;
  auto source = c.lossless ? test::ramp(2, 30000) : test::sine(2, 30000, rate, 440.0);
  auto reader = open_image(encode(c.container, c.codec, source, 2, rate));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->format().channels, 2);
  EXPECT_EQ(reader->format().samples_per_sec, rate);
  EXPECT_EQ(reader->format().channel_mask, 0x3u);
  EXPECT_TRUE(reader->format().is_ieee_float32());
  auto decoded = read_all(*reader, 1000);
  const std::size_t frames = decoded.size() / 2;
  // No source frame may be missing, but up to 4096 extra are allowed, as codecs that work in whole
  // packets can pad the end.
  EXPECT_GE(frames, 30000u);
  EXPECT_LE(frames, 30000u + 4096u);
  EXPECT_NEAR(static_cast<double>(reader->total_frames()), 30000.0, 4096.0);
  if (c.lossless) {
    EXPECT_LE(test::max_abs_diff(source, decoded, 2), c.tolerance);
  } else {
    // A lossy codec may put a delay in front of the sound, so the best shift up to max_shift is
    // found first; without it, a good decode that is merely late would count as error.
    auto shift = test::best_alignment(source, decoded, 2, c.max_shift);
    EXPECT_LE(test::rms_diff(source, decoded, 2, shift), c.tolerance) << "shift " << shift;
  }
}

// The tolerance follows the sample format: float is stored exactly and allows 0, while 8-bit PCM
// has steps of 1/128 and allows one step. The 1e-6 for 16-bit is far below that format's step of
// 1/32768, so the ramp's values must fit 16 bits exactly.
INSTANTIATE_TEST_SUITE_P(Formats, ReaderCodecs,
                         ::testing::Values(CodecCase{"wav_pcm16", "wav", "pcm_s16le", true, 0, 1e-6},
                                           CodecCase{"wav_pcm24", "wav", "pcm_s24le", true, 0, 1e-6},
                                           CodecCase{"wav_pcm32", "wav", "pcm_s32le", true, 0, 1e-6},
                                           CodecCase{"wav_float", "wav", "pcm_f32le", true, 0, 0.0},
                                           CodecCase{"wav_pcm8", "wav", "pcm_u8", true, 0, 1.0 / 128},
                                           CodecCase{"flac", "flac", "flac", true, 0, 1e-6},
                                           CodecCase{"caf_alac", "caf", "alac", true, 0, 1e-6},
                                           CodecCase{"mp4_alac", "ipod", "alac", true, 0, 1e-6},
                                           CodecCase{"wav_adpcm", "wav", "adpcm_ms", false, 0, 0.02},
                                           CodecCase{"ogg_vorbis", "ogg", "libvorbis", false, 2048, 0.02},
                                           CodecCase{"mp3", "mp3", "libmp3lame", false, 2400, 0.02},
                                           CodecCase{"mp4_aac", "ipod", "aac", false, 2048, 0.02},
                                           CodecCase{"mka_vorbis", "matroska", "libvorbis", false, 2048, 0.02}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wave file whose header says plain PCM but whose data are MP3 frames (a converter's mislabel) is found out
// by the track's probe over its first packets: it is refused, never played as 16-bit noise.
// At every MP3 rate: the largest frames leave the fewest in the packets probed.
TEST(AudioPacketReader, PcmLabelledMp3DataIsNotPlayedAsNoise) {
  // An MP3 frame at 44100 Hz takes about 144 × bit rate / 44100 bytes: some 417 at 128000 but 1044
  // at 320000, so the same number of bytes holds fewer than half as many frames to recognise.
  for (const std::int64_t bit_rate : {128000, 192000, 320000}) {
    SCOPED_TRACE(bit_rate);
    const auto mp3 = encode("mp3", "libmp3lame", test::ramp(2, 44100), 2, 44100, 0, bit_rate);
    auto image = make_wav({}, 2, 44100);
    ASSERT_GE(image.size(), 44u);
    image.resize(44);
    // Writes a 32-bit value little-endian, as RIFF stores its sizes.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    image.insert(image.end(), mp3.begin(), mp3.end());
    // The sizes are set after the MP3 data is appended, because they depend on it: the RIFF size
    // leaves out its own first 8 bytes, and the one at 40 counts the data alone. The header is
    // then consistent, and only the content contradicts it.
    put32(4, static_cast<std::uint32_t>(image.size() - 8));
    put32(40, static_cast<std::uint32_t>(mp3.size()));
    auto reader = AudioPacketReader::create(FileAudioSource::on_memory(std::move(image)));
    // A refusal passes, and so does a reader that opened but did not take the samples for 16-bit
    // ones.
    if (reader) {
      EXPECT_FALSE((*reader)->has_16_bit_samples()) << "read as 16-bit PCM";
    }
  }
}

TEST(AudioPacketReader, ReadsWholeBlocksWhateverThePacketSize) {
  auto reader = open_image(make_wav(test::ramp(2, 4500), 2, 48000));
  ASSERT_TRUE(reader);
  // Asking for 0 frames consumes nothing: the first block below still starts at frame 0.
  auto empty = reader->read(0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  for (int i = 0; i < 4; ++i) {
    auto block = reader->read(1000);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 2000u);
    EXPECT_EQ(test::ramp_frame((*block)[0]), static_cast<std::size_t>(i) * 1000);
  }
  // Four blocks took 4000 of the 4500 frames, so the last one is short: 500 frames, or 1000 stereo
  // samples. Only the read after it is empty.
  auto rest = reader->read(1000);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 1000u);
  auto after = reader->read(1000);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

// Seeks land exactly on the frame asked for, inside a packet or across packets, and past the end the
// reader is exhausted until the next seek.
TEST(AudioPacketReader, SeeksSampleAccurately) {
  struct Case {
    const char* container;
    const char* codec;
  };
  for (auto c : {Case{"wav", "pcm_s16le"}, Case{"flac", "flac"}, Case{"caf", "alac"}}) {
    SCOPED_TRACE(c.codec);
    auto reader = open_image(encode(c.container, c.codec, test::ramp(2, 16000), 2, 44100));
    ASSERT_TRUE(reader);
    // The order makes the reader jump both ways, to the first and the last frame too. After 4096
    // has been read, 4095 asks for a frame just behind the position, which forward decoding alone
    // can't reach.
    for (std::uint64_t target : {12345ull, 7ull, 0ull, 15999ull, 4096ull, 4095ull}) {
      ASSERT_TRUE(reader->seek(target)) << target;
      auto block = reader->read(1);
      ASSERT_TRUE(block);
      ASSERT_EQ(block->size(), 2u) << target;
      EXPECT_EQ(test::ramp_frame((*block)[0]), target);
    }
    // A seek past the end succeeds and shows only in the empty read that follows; the seek to 3
    // then brings the same reader back.
    ASSERT_TRUE(reader->seek(16000 + 50000));
    auto none = reader->read(10);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ASSERT_TRUE(reader->seek(3));
    auto again = reader->read(2);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 4u);
    EXPECT_EQ(test::ramp_frame((*again)[0]), 3u);
  }
}

// After a jump a lossy stream delivers exactly what plain decoding from the start delivers at that frame,
// whichever way its container seeks (sample tables, Ogg pages, Matroska milliseconds, MP3 byte guesses).
TEST(AudioPacketReader, SeeksLossyStreamsToTheSameSamplesAsPlainDecoding) {
  for (auto [container, codec] : {std::pair{"ogg", "libvorbis"}, std::pair{"mp3", "libmp3lame"},
                                  std::pair{"ipod", "aac"}, std::pair{"matroska", "libvorbis"}}) {
    SCOPED_TRACE(container);
    auto reader = open_image(encode(container, codec, test::sine(1, 44100 * 4, 44100, 440.0), 1, 44100));
    ASSERT_TRUE(reader);
    // The reference comes from the same reader, so the first seek also starts from an exhausted
    // stream.
    auto all = read_all(*reader, 4096);
    ASSERT_GE(all.size(), 176400u);
    // The targets descend, so each later seek goes backwards, and 2000 lies close to the start,
    // where little comes before it to decode first.
    for (std::size_t target : {150000u, 30000u, 2000u}) {
      ASSERT_TRUE(reader->seek(target));
      auto block = reader->read(500);
      ASSERT_TRUE(block);
      ASSERT_EQ(block->size(), 500u);
      std::vector<float> expected(all.begin() + static_cast<std::ptrdiff_t>(target),
                                  all.begin() + static_cast<std::ptrdiff_t>(target) + 500);
      // The sine moves on by about 0.063 radians a frame, so landing a single frame off would
      // exceed 1e-6 by far.
      EXPECT_LE(test::max_abs_diff(expected, *block, 1), 1e-6) << target;
    }
  }
}

TEST(AudioPacketReader, ChannelLayoutsComeFromTheStream) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t mask;
  };
  // Two cases have six channels and differ only in the mask, so a reader that derived the mask
  // from the channel count would fail one of them.
  for (auto c : {Case{1, 0x4}, Case{6, 0x60F}, Case{6, 0x3F}, Case{8, 0x63F}, Case{4, 0x33}}) {
    SCOPED_TRACE(c.mask);
    auto reader =
        open_image(make_wav(test::ramp(c.channels, 100), c.channels, 22050, {.bits = 16, .channel_mask = c.mask}));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->format().channels, c.channels);
    EXPECT_EQ(reader->format().channel_mask, c.mask);
    // The source is 16-bit but the reader describes its float output, 4 bytes a sample: six
    // channels give blocks of 24 bytes and 529200 bytes a second.
    EXPECT_EQ(reader->format().block_align, c.channels * 4);
    EXPECT_EQ(reader->format().avg_bytes_per_sec, 22050u * c.channels * 4);
  }
}

TEST(AudioPacketReader, RejectsWhatItCannotRead) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  std::string text = "just some text, not a sound";
  auto wav = make_wav(test::ramp(2, 1000), 2, 44100);
  // The first 44 bytes are a complete header without samples, so the container opens and the
  // failure comes one stage later, at the first packet.
  std::vector<std::uint8_t> header_only(wav.begin(), wav.begin() + 44);
  std::vector<Case> cases{
      {"empty", {}, "コンテナリーダーの生成に失敗しました。"},
      {"text", {text.begin(), text.end()}, "コンテナリーダーの生成に失敗しました。"},
      {"no samples", header_only, "最初のパケットの取得に失敗しました。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case claims to be a wav; the hint must not make the probe accept bytes that are
    // something else.
    auto r = AudioPacketReader::create(FileAudioSource::on_memory(c.bytes, FileHint{"wav", {}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Naming a missing file is no error yet; it is reported when the reader opens it, with a message
  // of its own.
  auto missing = AudioPacketReader::create(FileAudioSource::file("/nonexistent/zorvan/sound.ogg"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "ファイルのオープンに失敗しました。");
}

TEST(AudioPacketReader, ReadsFilesAndUsesTheHint) {
  test::TempDir dir;
  auto path = dir.write("ramp.flac", encode("flac", "flac", test::ramp(1, 5000), 1, 32000));
  auto r = AudioPacketReader::create(FileAudioSource::file(path.string()));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ((*r)->container_name(), "flac");
  // 777 does not divide 5000: six full blocks give 4662 frames and a short one the remaining 338,
  // so nothing may be lost at the end.
  EXPECT_EQ(read_all(**r, 777).size(), 5000u);
  // Raw ADTS has a weak signature: the media type hint helps the probe.
  auto aac = open_image(encode("adts", "aac", test::sine(1, 8000, 44100, 300), 1, 44100), FileHint{{}, "audio/aac"});
  ASSERT_TRUE(aac);
  EXPECT_EQ(aac->container_name(), "aac");
}

}  // namespace
}  // namespace vxk::audio
