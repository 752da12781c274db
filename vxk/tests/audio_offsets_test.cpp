// Sounds started and sought at offsets before, at and past their end, on in-memory and streamed clips; the
// mixer's start frames, late starts and underruns, which keep every source on the output's timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/audio_source.hpp"
#include "audio/audio_system.hpp"
#include "audio/file_audio_clip.hpp"
#include "audio/file_audio_source.hpp"
#include "audio/uncompressed_on_memory_audio_clip.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_capture.hpp"

namespace vxk::audio {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = 576;  // a 13-ms hi-hat

enum class ClipKind { InMemory, MediaFoundation, PacketDecoder };

std::string kind_name(ClipKind k) {
  switch (k) {
    case ClipKind::InMemory: return "in_memory";
    case ClipKind::MediaFoundation: return "media_foundation";
    case ClipKind::PacketDecoder: return "packet_decoder";
  }
  return "?";
}

/// A stereo ramp of `kFrames` frames (each sample names its frame) in a clip of the given kind.
std::shared_ptr<ClipAudioSource> ramp_source(ClipKind kind) {
  const auto samples = test::ramp(2, kFrames);
  const AudioFormat format = AudioFormat::ieee_float(2, kRate);
  std::shared_ptr<AudioClip> clip;
  if (kind == ClipKind::InMemory) {
    clip = *UncompressedOnMemoryAudioClip::create(samples, 2, kRate);
  } else {
    auto image = FileAudioSource::on_memory(test::make_wav(samples, 2, kRate));
    auto file = kind == ClipKind::MediaFoundation ? FileAudioClip::new_media_foundation(image, format, {}, {})
                                                  : FileAudioClip::new_packet_decoder(image, format, {}, {});
    EXPECT_TRUE(file) << file.error().to_string();
    clip = *file;
  }
  return *ClipAudioSource::from_clip(std::move(clip), 1.0);
}

/// The first read that is not an underrun (a streamed clip decodes after a seek), within 10 s.
ReadResult first_read(AudioSource& source, std::vector<float>& buffer) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    const ReadResult r = source.read(buffer, buffer.size());
    if (r.status != ReadStatus::Underrun || r.frames > 0 || std::chrono::steady_clock::now() > deadline) return r;
    std::this_thread::sleep_for(1ms);
  }
}

class EveryClip : public ::testing::TestWithParam<ClipKind> {};
INSTANTIATE_TEST_SUITE_P(Clips, EveryClip,
                         ::testing::Values(ClipKind::InMemory, ClipKind::MediaFoundation, ClipKind::PacketDecoder),
                         [](const auto& info) { return kind_name(info.param); });

TEST_P(EveryClip, SeeksBeforeAtAndPastTheEndNeverLeaveTheData) {
  auto source = ramp_source(GetParam());
  ASSERT_TRUE(source);
  ASSERT_EQ(source->frame_count(), kFrames);
  struct Case {
    std::uint64_t frame;
    /// The frame the first read delivers, none: the source is at its end.
    std::optional<std::size_t> delivers;
  };
  // Past the end by a little (a late hi-hat) and by far (a start computed from a stale clock).
  for (const Case c : {Case{0, 0}, Case{kFrames - 1, kFrames - 1}, Case{kFrames, std::nullopt}, Case{787, std::nullopt},
                       Case{1'000'000'000, std::nullopt}, Case{100, 100}}) {
    SCOPED_TRACE(c.frame);
    source->seek(c.frame);
    std::vector<float> buffer(64 * 2);
    const ReadResult r = first_read(*source, buffer);
    if (c.delivers) {
      ASSERT_GT(r.frames, 0u);
      EXPECT_EQ(test::ramp_frame(buffer[0]), *c.delivers);
    } else {
      EXPECT_EQ(r, (ReadResult{0, ReadStatus::Finished}));
      EXPECT_TRUE(source->is_finished());
      EXPECT_LE(source->position(), kFrames);
    }
  }
}

/// A streaming clip whose frames are released by the test: reads take what has been released, and report an
/// underrun when that is less than asked.
class TrickleClip final : public AudioClip {
 public:
  explicit TrickleClip(std::size_t frames) : total_(frames) {}
  AudioClipKind kind() const override { return AudioClipKind::File; }
  AudioId id() const override { return {}; }
  AudioFormat format() const override { return AudioFormat::ieee_float(1, kRate); }
  Duration duration() const override { return {}; }
  std::uint64_t position() const override { return next_; }
  void seek(std::uint64_t frame) override { next_ = frame; }
  ReadResult read(std::span<float> buffer, std::size_t length) override {
    if (next_ >= total_) return {0, ReadStatus::Finished};
    const std::size_t n = std::min<std::size_t>({length, released_ - std::min(released_, next_), total_ - next_});
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<float>(next_ + i + 1);
    next_ += n;
    return {n, n == length || next_ == total_ ? ReadStatus::Delivered : ReadStatus::Underrun};
  }
  bool is_disposed() const override { return false; }
  void dispose() override {}

  /// Frames up to this one can be read.
  std::size_t released_ = 0;

 private:
  std::size_t total_;
  std::size_t next_ = 0;
};

TEST(MixerTimeline, StartsLandOnTheirFrameAndLateOnesComeInWhereTheyWouldBe) {
  AudioMixer mixer(AudioFormat::ieee_float(1, kRate), false);
  // Each sample names its frame (1-based), so the output shows which frame of the sound is where.
  const auto make = [](std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i + 1);
    return *ClipAudioSource::from_clip(*UncompressedOnMemoryAudioClip::create(samples, 1, kRate), 1.0);
  };
  auto inside = make(1000);
  auto later = make(1000);
  auto slightly_late = make(1000);
  auto late = make(1000);
  auto gone = make(100);
  mixer.add_at(inside, true, 1003);        // inside the buffer of frames 1000..1009
  mixer.add_at(later, true, 1015);         // in the next one
  mixer.add_at(slightly_late, true, 990);  // 0.2 ms late: heard whole, from its first frame
  mixer.add_at(late, true, 800);           // 4.5 ms late: comes in at its frame 201
  mixer.add_at(gone, true, 500);           // ended before the buffer: never heard
  std::vector<float> out(10, -1.0f);
  mixer.mix_at(out, 10, 1000);
  EXPECT_EQ(out[0], 0 + 1 + 201);
  EXPECT_EQ(out[3], 1 + 4 + 204);
  EXPECT_EQ(out[9], 7 + 10 + 210);
  EXPECT_FALSE(mixer.contains(gone->id())) << "finished at once and removed";
  // The next buffer: they run on, and the later one starts at its frame.
  mixer.mix_at(out, 10, 1010);
  EXPECT_EQ(out[4], 12 + 15 + 215);
  EXPECT_EQ(out[5], 13 + 16 + 216 + 1);
  EXPECT_EQ(out[9], 17 + 20 + 220 + 5);
}

TEST(MixerTimeline, AStreamThatFellBehindDropsWhatWasDueAndStaysOnTime) {
  AudioMixer mixer(AudioFormat::ieee_float(1, kRate), false);
  auto clip = std::make_shared<TrickleClip>(1000);
  auto source = *ClipAudioSource::from_clip(clip, 1.0);
  mixer.add(source, true);
  std::vector<float> out(10);
  clip->released_ = 10;
  mixer.mix_at(out, 10, 0);
  EXPECT_EQ(out[9], 10.0f);
  // The decoder is late: only 4 of the next 10 frames are there, then none for two buffers.
  clip->released_ = 14;
  mixer.mix_at(out, 10, 10);
  EXPECT_EQ(out, (std::vector<float>{11, 12, 13, 14, 0, 0, 0, 0, 0, 0}));
  mixer.mix_at(out, 10, 20);
  mixer.mix_at(out, 10, 30);
  EXPECT_EQ(out, std::vector<float>(10, 0.0f));
  // It catches up: the output frame 40 plays the sound's frame 41, where it belongs, not frame 15.
  clip->released_ = 100;
  mixer.mix_at(out, 10, 40);
  EXPECT_EQ(out[0], 41.0f);
  EXPECT_EQ(out[9], 50.0f);

  // The output ran dry for 20 frames (the render thread was held up): the sound skips them too.
  mixer.skip(20);
  mixer.mix_at(out, 10, 70);
  EXPECT_EQ(out[0], 71.0f);
}

TEST(MixerTimeline, AnOutputSkipLeavesSoundsThatHaveNotStartedWhole) {
  AudioMixer mixer(AudioFormat::ieee_float(1, kRate), false);
  std::vector<float> samples(50, 1.0f);
  samples[0] = 9.0f;
  auto now = *ClipAudioSource::from_clip(*UncompressedOnMemoryAudioClip::create(samples, 1, kRate), 1.0);
  mixer.add(now, true);
  mixer.skip(30);
  std::vector<float> out(10);
  mixer.mix_at(out, 10, 30);
  EXPECT_EQ(out[0], 9.0f) << "its attack is heard";
}

template <class F>
bool wait_until(std::chrono::milliseconds timeout, F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

/// A running system on the dummy driver.
class LiveSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto created = AudioSystem::create();
    ASSERT_TRUE(created);
    audio = *created;
  }
  void TearDown() override {
    // `dispose` returns once the render thread has let the device go: the next test opens it at once.
    if (audio) audio->dispose();
  }
  std::shared_ptr<AudioSystem> audio;
};

TEST_F(LiveSystem, StartsWhoseOffsetReachesTheEndPlayNothingAndStopNothing) {
  const double delay = audio->output_delay();
  const double length = static_cast<double>(kFrames) / audio->mix_format().samples_per_sec;
  struct Case {
    const char* name;
    double offset;
    bool played;
  };
  // A sound is heard from `output_delay` after its due moment; what the output has passed by then is cut.
  for (const auto kind : {ClipKind::InMemory, ClipKind::PacketDecoder}) {
    for (const Case c : {Case{"due now", 0.0, true}, Case{"due a little before", length / 4, true},
                         Case{"due its length before it is heard", delay + length + 0.002, false},
                         Case{"due long before", 30.0, false}}) {
      SCOPED_TRACE(kind_name(kind) + ": " + c.name);
      auto source = ramp_source(kind);
      ASSERT_TRUE(audio->play_source(source, true, Duration::from_secs_f64(c.offset)).has_value());
      const auto in_mixer = [&] { return audio->master_mixer()->read()->value().contains(source->id()); };
      if (c.played) {
        EXPECT_TRUE(in_mixer());
        EXPECT_TRUE(wait_until(2s, [&] { return !in_mixer(); })) << "played to its end";
      } else {
        // Not added, or (when the output had run dry and is behind the clock) dropped at the next mix.
        EXPECT_TRUE(wait_until(1s, [&] { return !in_mixer(); }));
      }
      EXPECT_LE(source->position(), kFrames);
    }
  }
}

/// Holds both audio threads up for 300 ms at every turn while it lives.
struct StalledAudioThreads {
  StalledAudioThreads() {
    set_audio_stall_hook([](AudioThreadPoint) { std::this_thread::sleep_for(300ms); });
  }
  ~StalledAudioThreads() { set_audio_stall_hook(nullptr); }
};

TEST_F(LiveSystem, TheClockNeverWaitsForTheAudioThreads) {
  const auto started = std::chrono::steady_clock::now() + 5s;
  while (audio->current_time() < 0.05 && std::chrono::steady_clock::now() < started) std::this_thread::sleep_for(1ms);
  // The clock is read at once and never goes back; it stands once the device has played what it took, and
  // the log says the device stalled, once a second at most.
  test::LogCapture log;
  double last = audio->current_time();
  {
    StalledAudioThreads stalled;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
      const auto before = std::chrono::steady_clock::now();
      const double t = audio->current_time();
      const double latency = audio->output_latency();
      // A reading that waited would take the stall's 300 ms; a slow build or a busy machine takes far less.
      EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms) << "a reading waited";
      EXPECT_GE(t, last);
      EXPECT_GE(latency, 0.0);
      last = t;
      std::this_thread::sleep_for(1ms);
    }
  }
  const std::string text = log.text();
  std::size_t warnings = 0;
  for (std::size_t at = text.find("応答がありません"); at != std::string::npos;
       at = text.find("応答がありません", at + 1)) {
    ++warnings;
  }
  EXPECT_GE(warnings, 1u);
  EXPECT_LE(warnings, 2u) << text;
}

}  // namespace
}  // namespace vxk::audio
