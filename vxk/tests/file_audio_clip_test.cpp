// File clips on both decoder paths, and the file audio sources built on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "audio/audio_source.hpp"
#include "audio/channel_mix.hpp"
#include "audio/file_audio_clip.hpp"
#include "audio/file_audio_source.hpp"
#include "audio/prefetch.hpp"
#include "support/audio_fixtures.hpp"
#include "support/silent_flac.hpp"

namespace vxk::audio {
namespace {

using namespace std::chrono_literals;
using test::encode;
using test::make_wav;

const AudioFormat kStereo = AudioFormat::ieee_float(2, 44100);

enum class Path { MediaFoundation, PacketDecoder };

const char* path_name(Path p) { return p == Path::MediaFoundation ? "media_foundation" : "packet_decoder"; }

Result<std::shared_ptr<FileAudioClip>> make_clip(Path path, std::vector<std::uint8_t> bytes,
                                                 const AudioFormat& format = kStereo,
                                                 std::optional<double> tempo = std::nullopt,
                                                 std::optional<Duration> start = std::nullopt) {
  // Both paths get the same kind of in-memory source, so a test that differs between them points
  // at the decoder path and not at the input.
  auto source = FileAudioSource::on_memory(std::move(bytes));
  return path == Path::MediaFoundation ? FileAudioClip::new_media_foundation(source, format, tempo, start)
                                       : FileAudioClip::new_packet_decoder(source, format, tempo, start);
}

/// Reads until `frames` frames came (or the stream finished), waiting out underruns for at most 10 s.
std::vector<float> read_frames(AudioClip& clip, std::size_t frames) {
  const std::size_t ch = clip.format().channels;
  std::vector<float> out;
  std::vector<float> buf(4096 * ch);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (out.size() < frames * ch) {
    // Counted in samples, while the arguments and the returned n count frames. With 2 frames
    // wanted from a stereo clip this is 4; the cap of 4096 frames matches the size of buf.
    std::size_t want = std::min<std::size_t>(4096, frames - out.size() / ch) * ch;
    auto [n, status] = clip.read(buf, want);
    // Appended before the status is looked at, so frames that come together with Finished or
    // Underrun are kept.
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n * ch));
    if (status == ReadStatus::Finished) break;
    // Only an underrun that brought nothing waits; a partial one goes straight round for more. The
    // deadline is set once for the whole call and is checked only here, so a long read that keeps
    // delivering is not cut off by it.
    if (status == ReadStatus::Underrun && n == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the clip delivered nothing for 10 s";
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  return out;
}

// A frame count no clip reaches, so the loop ends on Finished. Dividing by 16 keeps frames * ch
// from overflowing for up to 16 channels.
std::vector<float> read_to_end(AudioClip& clip) { return read_frames(clip, SIZE_MAX / 16); }

/// read_all_samples on another thread, given at most 20 s.
std::optional<std::vector<float>> read_all_bounded(const std::shared_ptr<ClipAudioSource>& source) {
  // The lambda holds its own shared_ptr, so the source lives as long as the task that reads it.
  auto task = std::async(std::launch::async, [source] { return source->read_all_samples(); });
  if (task.wait_for(20s) != std::future_status::ready) return std::nullopt;
  return task.get();
}

class BothPaths : public ::testing::TestWithParam<Path> {};
// The generated name becomes part of the test's name, where GoogleTest accepts only letters,
// digits and underscores; path_name has to keep to these and give each path a different text.
INSTANTIATE_TEST_SUITE_P(Paths, BothPaths, ::testing::Values(Path::MediaFoundation, Path::PacketDecoder),
                         [](const auto& info) { return std::string(path_name(info.param)); });

TEST_P(BothPaths, DeliversTheSoundUnchangedWhenNoConversionIsNeeded) {
  auto source = test::ramp(2, 20000);
  auto clip = make_clip(GetParam(), make_wav(source, 2, 44100));
  ASSERT_TRUE(clip) << clip.error().to_string();
  auto& c = **clip;
  EXPECT_EQ(c.kind(), AudioClipKind::FileOnMemory);
  EXPECT_TRUE(c.format().is_ieee_float32());
  EXPECT_EQ(c.format().samples_per_sec, 44100u);
  // 20000 frames / 44100 per second = 0.453514739 s, given as whole seconds and nanoseconds.
  EXPECT_EQ(c.duration(), (Duration{0, 453514739}));
  auto got = read_to_end(c);
  ASSERT_EQ(got.size(), source.size());
  EXPECT_LE(test::max_abs_diff(source, got, 2), 1e-6);
  // After the end: nothing but Finished, for as long as it is read.
  std::vector<float> buf(64);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.read(buf, 64), (ReadResult{0, ReadStatus::Finished}));
  EXPECT_FALSE(c.has_failed());
}

TEST_P(BothPaths, SeeksToTheExactFrame) {
  // The ramp's values repeat after 16384 frames, as the start time test below relies on. 16000
  // frames stay under that, so each value names one frame only.
  auto clip = make_clip(GetParam(), make_wav(test::ramp(2, 16000), 2, 44100));
  ASSERT_TRUE(clip);
  auto& c = **clip;
  (void)read_to_end(c);
  // Runs backwards as well as forwards, beginning from a stream already read to its end. 4095
  // makes the two frames read straddle a multiple of 4096, and 15999 is the last frame there is.
  for (std::uint64_t frame : {12345ull, 0ull, 1ull, 4095ull, 15999ull}) {
    c.seek(frame);
    auto got = read_frames(c, 2);
    // Two stereo frames are 4 samples; from frame 15999 only one frame is left, hence 2.
    ASSERT_EQ(got.size(), frame == 15999 ? 2u : 4u) << frame;
    // Samples are interleaved, so got[0] and got[2] are the first channel of two successive
    // frames.
    EXPECT_EQ(test::ramp_frame(got[0]), frame);
    if (got.size() == 4) {
      EXPECT_EQ(test::ramp_frame(got[2]), frame + 1);
    }
  }
  // A seek past the end leaves a stream that reads to its end and finishes; a seek back plays again.
  c.seek(100000);
  (void)read_to_end(c);
  c.seek(7);
  auto again = read_frames(c, 1);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(test::ramp_frame(again[0]), 7u);
}

TEST_P(BothPaths, StartsAtTheStartTimeScaledByTheTempo) {
  struct Case {
    double tempo;
    std::size_t first_frame;
  };
  // The start time of 1.5 s counts in the played sound, so the position in the file is 1.5 * tempo
  // * 44100: frame 66150 at tempo 1 and 132300 at tempo 2.
  for (auto c : {Case{1.0, 66150}, Case{2.0, 132300}}) {
    SCOPED_TRACE(c.tempo);
    auto clip = make_clip(GetParam(), make_wav(test::ramp(1, 200000), 1, 44100), AudioFormat::ieee_float(1, 44100),
                          c.tempo, Duration{1, 500000000});
    ASSERT_TRUE(clip) << clip.error().to_string();
    auto got = read_frames(**clip, 1);
    ASSERT_EQ(got.size(), 1u);
    if (c.tempo == 1.0) {
      // The ramp repeats every 16384 frames: 66150 - 4 * 16384 = 614.
      EXPECT_EQ(test::ramp_frame(got[0]), c.first_frame % 16384);
    } else {
      // Resampled: the first frame is at the right place within the filter's smoothing.
      EXPECT_NEAR(std::fmod(got[0] * 32768.0, 16384.0), static_cast<double>(c.first_frame % 16384), 2.0);
    }
  }
}

TEST_P(BothPaths, TempoShortensTheClip) {
  auto clip = make_clip(GetParam(), make_wav(test::sine(2, 44100, 44100, 220.0), 2, 44100), kStereo, 1.5);
  ASSERT_TRUE(clip) << clip.error().to_string();
  auto& c = **clip;
  // Tempo is expressed through the clip's rate: 44100 / 1.5 = 29400 frames stand for one second of
  // the original.
  EXPECT_EQ(c.format().samples_per_sec, 29400u);
  EXPECT_EQ(c.format().channels, 2);
  // 1 s / 1.5, rounded to the nearest nanosecond.
  EXPECT_EQ(c.duration(), (Duration{0, 666666667}));
  auto got = read_to_end(c);
  // got holds two samples a frame. The resampler may end a frame or two away from the exact count.
  EXPECT_NEAR(static_cast<double>(got.size() / 2), 29400.0, 2.0);
}

TEST_P(BothPaths, RejectsTempoThatIsNotAPositiveNumber) {
  // NaN and infinity need cases of their own: a plain tempo <= 0 check is false for both and would
  // let them through.
  for (double tempo : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    auto clip = make_clip(GetParam(), make_wav(test::ramp(2, 100), 2, 44100), kStereo, tempo);
    ASSERT_FALSE(clip) << tempo;
    EXPECT_NE(clip.error().message().find("tempo に 0 または負数は指定できません。"), std::string::npos);
  }
}

TEST_P(BothPaths, ReleasingAndSeekingAfterADecoderFailureDoNotStop) {
  // An MS-ADPCM block whose predictor index is out of range fails to decode half-way through.
  auto bytes = encode("wav", "adpcm_ms", test::sine(1, 44100, 44100, 300.0), 1, 44100);
  // Gives the offset of a four-character chunk tag, or bytes.size() when the tag is not there.
  auto find = [&](const char* tag) {
    return static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin());
  };
  // Skips the tag and the 4-byte chunk size to reach the first block.
  const std::size_t data = find("data") + 8;
  // The block size is a little-endian 16-bit field 12 bytes into the fmt chunk's content, which is
  // 20 bytes from its tag.
  const std::size_t block = bytes[find("fmt ") + 20] | (bytes[find("fmt ") + 21] << 8);
  ASSERT_GT(block, 0u);
  // Dividing by block and multiplying again rounds the middle down to a block boundary. With 1000
  // bytes of data and blocks of 256, 500 becomes 256. The damage must start on a boundary to hit
  // the block headers, and it goes on to the end so that no later block decodes.
  for (std::size_t b = data + (bytes.size() - data) / 2 / block * block; b < bytes.size(); b += block) {
    for (std::size_t i = 0; i < 16 && b + i < bytes.size(); ++i) bytes[b + i] = 0xFF;
  }
  auto clip = make_clip(GetParam(), bytes, AudioFormat::ieee_float(1, 44100));
  ASSERT_TRUE(clip) << clip.error().to_string();
  auto got = read_to_end(**clip);
  // Something shorter than the 44100 mono samples put in: the stream stops at the damage.
  EXPECT_LT(got.size(), 44100u);
  std::vector<float> buf(16);
  // A reader sees a decoder failure as an ordinary end; has_failed is what tells the two apart.
  EXPECT_EQ((*clip)->read(buf, 16).status, ReadStatus::Finished);
  EXPECT_TRUE((*clip)->has_failed());
  (*clip)->seek(0);
  (*clip)->dispose();
  EXPECT_TRUE((*clip)->is_disposed());
}

TEST_P(BothPaths, ReadsWholeFramesOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto clip = make_clip(GetParam(), make_wav(test::ramp(2, 100), 2, 44100));
  ASSERT_TRUE(clip);
  // Three samples are one and a half stereo frames.
  std::vector<float> buf(3);
  EXPECT_DEATH((*clip)->read(buf, 3), "バグ: 転送先のサイズがチャンネル数の倍数になってないぞ！");
  (*clip)->dispose();
  EXPECT_DEATH((*clip)->id(), "バグ: 既に dispose されているぞ！");
}

/// The process's resident memory in kB.
std::uint64_t resident_kb() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  // The first two fields of statm are total and resident size, both in pages. 5000 resident pages
  // of 4096 bytes give 20000 kB.
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// Twenty minutes of sound (460 MB decoded): the clip holds a few seconds decoded ahead, however long it waits
// unread, and decodes on as it is read.
TEST_P(BothPaths, ALongSoundHoldsOnlyAFewSecondsDecodedAhead) {
  const AudioFormat format = AudioFormat::ieee_float(2, 48000);
  // Taken before the clip exists, so that later readings can be compared with it and memory left
  // over from other tests does not count.
  const std::uint64_t before = resident_kb();
  auto clip = make_clip(GetParam(), test::silent_flac(1200.0, 2, 48000), format);
  ASSERT_TRUE(clip) << clip.error().to_string();
  const std::uint64_t ahead = PrefetchState::kDecodeAhead.secs * 48000;
  // Frames times two channels times four bytes; memory_bytes reports decoded floats, not the size
  // of the FLAC data.
  EXPECT_EQ((*clip)->memory_bytes(), ahead * 2 * sizeof(float));
  // Time for a decoder without a bound to run far ahead and show up in the resident size.
  std::this_thread::sleep_for(2s);
  const std::uint64_t waited = resident_kb();
  // Three times what it decodes ahead: more than the decode ahead and a block, far less than the sound.
  const std::uint64_t bound_kb = 3 * (*clip)->memory_bytes() / 1024 + (8u << 10);
  EXPECT_LT(waited, before + bound_kb) << "decoded beyond its bound while unread";
  // Three times the decode-ahead cannot come from what is already held, so the decoder has to
  // resume as room is freed.
  const auto read = read_frames(**clip, 3 * ahead);
  EXPECT_EQ(read.size(), 3 * ahead * 2);
  EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](float v) { return v == 0.0f; }));
  // What was read back is the test's own memory, not the clip's.
  EXPECT_LT(resident_kb(), before + bound_kb + read.size() * sizeof(float) / 1024);
  (*clip)->dispose();

  // A sound shorter than that holds all of itself.
  auto short_clip = make_clip(GetParam(), test::silent_flac(1.0, 2, 48000), format);
  ASSERT_TRUE(short_clip);
  // One second is 48000 * 2 * 4 = 384000 bytes.
  EXPECT_EQ((*short_clip)->memory_bytes(), 48000u * 2 * sizeof(float));
}

TEST(FileAudioClip, MediaFoundationPathLeavesOggToThePacketDecoder) {
  auto ogg = encode("ogg", "libvorbis", test::sine(2, 20000, 44100, 440.0), 2, 44100);
  auto mf = make_clip(Path::MediaFoundation, ogg);
  ASSERT_FALSE(mf);
  EXPECT_EQ(mf.error().message(), "スレッドの初期化に失敗しました。");
  auto pd = make_clip(Path::PacketDecoder, ogg);
  ASSERT_TRUE(pd) << pd.error().to_string();
}

// Each codec through the clip a file source picks for it, read back as a source does.
TEST(FileAudioClip, DecodesCommonFormatsWithinTheCodecsTolerance) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<float> source;
    bool lossless;
  };
  auto ramp = test::ramp(2, 30000);
  auto sine = test::sine(2, 30000, 44100, 440.0);
  std::vector<Case> cases{
      {"wav", make_wav(ramp, 2, 44100), ramp, true},
      {"flac", encode("flac", "flac", ramp, 2, 44100), ramp, true},
      {"ogg", encode("ogg", "libvorbis", sine, 2, 44100), sine, false},
      {"mp3", encode("mp3", "libmp3lame", sine, 2, 44100), sine, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = ClipAudioSource::from_file_on_memory(c.bytes, FileHint{c.name, {}}, kStereo, {}, {});
    ASSERT_TRUE(source) << source.error().to_string();
    auto got = read_all_bounded(*source);
    ASSERT_TRUE(got);
    // Not an equality, since lossy codecs may add padding around the sound.
    ASSERT_GE(got->size(), c.source.size());
    if (c.lossless) {
      EXPECT_LE(test::max_abs_diff(c.source, *got, 2), 1e-6);
    } else {
      // Lossy encoders such as MP3 delay the signal, so the best shift up to 2400 is found first;
      // comparing without it would measure the delay and not the coding error.
      auto shift = test::best_alignment(c.source, *got, 2, 2400);
      EXPECT_LE(test::rms_diff(c.source, *got, 2, shift), 0.02);
    }
  }
}

// Channel conversion on the packet-decoder path uses the table's coefficients (constant levels per channel
// make each output sample the weighted sum).
TEST(FileAudioClip, MixesToStereoWithTheTablesCoefficients) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::uint32_t mask;
  };
  // Both 5.1 layouts have six channels, so the mask alone tells them apart: 0x60F has the side
  // speakers where 0x3F has the back ones.
  for (auto c : {Case{"mono", 1, 0x4}, Case{"5.1 side", 6, 0x60F}, Case{"5.1 back", 6, 0x3F}, Case{"7.1", 8, 0x63F}}) {
    SCOPED_TRACE(c.name);
    std::vector<float> levels;
    // A different level per channel, from 0.05 up to 0.40 for the eighth, so that coefficients
    // applied to the wrong channel change the sum.
    for (std::uint16_t i = 0; i < c.channels; ++i) levels.push_back(0.05f * static_cast<float>(i + 1));
    auto clip = make_clip(Path::PacketDecoder, make_wav(test::constant(levels, 4000), c.channels, 44100,
                                                        {.bits = 32, .ieee_float = true, .channel_mask = c.mask}));
    ASSERT_TRUE(clip) << clip.error().to_string();
    EXPECT_EQ((*clip)->format().channels, 2);
    // The matrix is stored by output: the weight of input i in output out is at out * channels +
    // i. 0x3 is the front left and right pair.
    auto m = *channel_mix_matrix(ChannelMixKey::from_layouts(c.channels, c.mask, 2, 0x3));
    auto got = read_to_end(**clip);
    ASSERT_GE(got.size(), 4000u);
    for (int out = 0; out < 2; ++out) {
      double expected = 0;
      for (std::uint16_t i = 0; i < c.channels; ++i) expected += m[out * c.channels + i] * levels[i];
      // Frame 2000 lies in the middle of the 4000, away from effects at either end.
      EXPECT_NEAR(got[2000 * 2 + out], expected, 1e-4) << out;
    }
  }
}

TEST(FileAudioClip, LayoutsTheTableDoesNotHoldFailOnThePacketDecoderPath) {
  auto clip = make_clip(Path::PacketDecoder, make_wav(test::ramp(4, 100), 4, 44100, {.channel_mask = 0x33}),
                        AudioFormat::ieee_float(6, 44100));
  ASSERT_FALSE(clip);
  EXPECT_EQ(clip.error().message(), "スレッドの初期化に失敗しました。");
  // The outer message is general; the reason, with both layouts, is in the cause.
  ASSERT_TRUE(clip.error().cause());
  const auto& text = clip.error().cause()->message();
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(text.rfind("リサンプラーの生成に失敗しました。", 0), 0u) << text;
  EXPECT_NE(text.find("[サウンド: 4ch,side_lr:false][デバイス: 6ch,side_lr:true]"), std::string::npos) << text;
}

TEST(FileAudioSources, FailuresNameTheFile) {
  test::TempDir dir;
  std::string text = "this is not a sound";
  std::vector<std::uint8_t> junk(text.begin(), text.end());
  auto on_memory = ClipAudioSource::from_file_on_memory(junk, FileHint{"wav", {}}, kStereo, {}, {});
  ASSERT_FALSE(on_memory);
  EXPECT_EQ(on_memory.error().message(), "未対応のファイルイメージです。");
  EXPECT_EQ(on_memory.error().cause(), nullptr);
  // A file with unusable content and one that does not exist give the same pair of messages.
  // Unlike the in-memory call, from_file wraps the reason in an outer error.
  for (auto path : {dir.write("junk.wav", junk), dir.path() / "missing.ogg"}) {
    auto from_file = ClipAudioSource::from_file(path.string(), kStereo, {}, {});
    ASSERT_FALSE(from_file);
    EXPECT_EQ(from_file.error().message(), "FileAudioClip::new に失敗しました。");
    ASSERT_TRUE(from_file.error().cause());
    EXPECT_EQ(from_file.error().cause()->message(), "未対応のファイルイメージです。");
  }
}

TEST(FileAudioSources, TempoAndDuration) {
  test::TempDir dir;
  auto path = dir.write("tone.wav", make_wav(test::sine(2, 88200, 44100, 330.0), 2, 44100));
  auto plain = ClipAudioSource::from_file(path.string(), kStereo, {}, {});
  ASSERT_TRUE(plain) << plain.error().to_string();
  // Without a tempo the source reports 1.0. The tone has 88200 frames, so it lasts 2 s, and 1 s at
  // tempo 2.
  EXPECT_EQ((*plain)->tempo(), 1.0);
  EXPECT_EQ((*plain)->duration(), (Duration{2, 0}));
  auto fast = ClipAudioSource::from_file(path.string(), kStereo, 2.0, {});
  ASSERT_TRUE(fast) << fast.error().to_string();
  EXPECT_EQ((*fast)->tempo(), 2.0);
  EXPECT_EQ((*fast)->duration(), (Duration{1, 0}));
}

// Damaged input gives an error or a short sound, never a hang or a crash.
TEST(FileAudioSources, DamagedFilesNeverHang) {
  auto ogg = encode("ogg", "libvorbis", test::sine(2, 44100, 44100, 440.0), 2, 44100);
  auto wav = make_wav(test::ramp(2, 4000), 2, 44100);
  auto flac = encode("flac", "flac", test::ramp(2, 44100), 2, 44100);
  // Takes the bytes by value and returns the changed copy, so wav stays intact for the other
  // cases. Values are written little-endian, as WAV headers store them.
  auto patch32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  auto patch16 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
  };
  auto scrambled = flac;
  // Changes every seventh byte between a third and half of the file. The first third, with the
  // stream's header, stays whole, so the damage is met while decoding.
  for (std::size_t i = scrambled.size() / 3; i < scrambled.size() / 2; i += 7) scrambled[i] ^= 0x5A;
  std::string text = "RIFF but really just text";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases{
      {"truncated ogg", {ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(ogg.size() / 2)}},
      {"zero bytes", {}},
      {"text named wav", {text.begin(), text.end()}},
      {"huge data size", patch32(wav, 40, 0xFFFFFFF0u)},
      {"zero channels", patch16(wav, 22, 0)},
      {"zero rate", patch32(wav, 24, 0)},
      {"65535 channels", patch16(wav, 22, 0xFFFF)},
      {"scrambled flac", scrambled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hint says wav for every case, so the Ogg and FLAC data also arrive under a wrong
    // extension.
    auto source = ClipAudioSource::from_file_on_memory(c.bytes, FileHint{"wav", {}}, kStereo, {}, {});
    // Being refused is as good an outcome as a short sound, provided the error is the usual one.
    if (!source) {
      EXPECT_EQ(source.error().message(), "未対応のファイルイメージです。");
      continue;
    }
    auto got = read_all_bounded(*source);
    ASSERT_TRUE(got) << "read_all_samples did not return";
    // Two seconds of stereo, 176400 samples. The longest input lasts one second, so a header that
    // claims nearly 4 GB of data must not stretch the result.
    EXPECT_LE(got->size(), 2u * 44100u * 2u);
  }
}

}  // namespace
}  // namespace vxk::audio
