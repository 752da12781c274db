/*
 * Checks clip-backed sources and the mixer that sums them, through exact sample values rather than
 * by listening. The helpers build clips whose samples are predictable, wrap them in sources at
 * tempo 1.0 and pull frames through a mixer, so an expected buffer can be written out by hand.
 * Lengths passed to read and mix count samples, while their results, seeks and positions count
 * frames. Sources may share one clip, and a source or clip may be released on another thread, so
 * several tests run a second thread or wait for the reaper before they look at shared state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "audio/audio_reaper.hpp"
#include "audio/audio_source.hpp"
#include "audio/uncompressed_on_memory_audio_clip.hpp"

namespace {

using namespace vxk;
using namespace vxk::audio;
using namespace std::chrono_literals;

const AudioFormat kStereo = AudioFormat::ieee_float(2, 48000);

/// Frames whose samples count up from 1 (frame f, channel c holds f × channels + c + 1).
std::shared_ptr<UncompressedOnMemoryAudioClip> ramp_clip(std::size_t frames, std::uint16_t channels = 2) {
  std::vector<float> data(frames * channels);
  // A sample's value names its place: with two channels, frame 5 holds 5 × 2 + 1 = 11 and 12. A
  // float holds these small whole numbers exactly, so the tests can compare with ==.
  std::iota(data.begin(), data.end(), 1.0f);
  return *UncompressedOnMemoryAudioClip::create(std::move(data), channels, 48000);
}

std::shared_ptr<UncompressedOnMemoryAudioClip> constant_clip(std::size_t frames, float value,
                                                             std::uint16_t channels = 2) {
  return *UncompressedOnMemoryAudioClip::create(std::vector<float>(frames * channels, value), channels, 48000);
}

std::shared_ptr<ClipAudioSource> source_of(std::shared_ptr<AudioClip> clip) {
  auto s = ClipAudioSource::from_clip(std::move(clip), 1.0);
  EXPECT_TRUE(s.has_value());
  return *s;
}

/// A streaming-like clip that records the lengths asked for and where it was destroyed.
class ProbeClip final : public AudioClip {
 public:
  ProbeClip(AudioFormat format, std::size_t frames) : format_(format), frames_left_(frames) {}
  ~ProbeClip() override {
    // Records the thread that let go of the last reference. The id pointed to must outlive the
    // clip; with a null pointer nothing is recorded.
    if (destroyed_on_) *destroyed_on_ = std::this_thread::get_id();
  }
  AudioClipKind kind() const override { return AudioClipKind::File; }
  AudioId id() const override { return {}; }
  AudioFormat format() const override { return format_; }
  Duration duration() const override { return {}; }
  std::uint64_t position() const override { return 0; }
  void seek(std::uint64_t) override {}
  ReadResult read(std::span<float> buffer, std::size_t length) override {
    // Recorded before the check for the end, so the read that finds nothing left is in the list
    // too.
    lengths.push_back(length);
    // The end is a read of its own: the read that hands out the last frames still says Delivered,
    // and the one after it returns 0 frames with Finished.
    if (frames_left_ == 0) return {0, ReadStatus::Finished};
    // Samples asked for become whole frames, cut to what is left. With 12000 stereo frames and
    // reads of 10000 samples, the results are 5000, 5000 and 2000 frames.
    const std::size_t frames = std::min(frames_left_, length / format_.channels);
    std::fill_n(buffer.begin(), frames * format_.channels, 0.25f);
    frames_left_ -= frames;
    return {frames, ReadStatus::Delivered};
  }
  bool is_disposed() const override { return false; }
  void dispose() override {}

  std::vector<std::size_t> lengths;
  std::thread::id* destroyed_on_ = nullptr;

 private:
  AudioFormat format_;
  std::size_t frames_left_;
};

std::vector<float> mix(AudioMixer& mixer, std::size_t frames) {
  // Filled with a value no test expects, so a sample the mixer leaves unwritten shows up as -9
  // instead of passing for silence.
  std::vector<float> out(frames * mixer.format().channels, -9.0f);
  EXPECT_EQ(mixer.mix(out, out.size()), frames);
  return out;
}

TEST(ClipAudioSource, SourcesSharingAnInMemoryClipKeepTheirOwnPositions) {
  auto clip = ramp_clip(10);
  auto a = source_of(clip);
  auto b = source_of(clip);
  EXPECT_NE(a->id(), b->id());

  std::vector<float> buf(4);
  // Four samples are two stereo frames.
  EXPECT_EQ(a->read(buf, 4), (ReadResult{2, ReadStatus::Delivered}));
  EXPECT_EQ(buf, (std::vector<float>{1, 2, 3, 4}));
  // Seeks count frames: frame 5 of the ramp begins with sample 11.
  b->seek(5);
  EXPECT_EQ(b->read(buf, 4), (ReadResult{2, ReadStatus::Delivered}));
  EXPECT_EQ(buf, (std::vector<float>{11, 12, 13, 14}));
  // a goes on from where it stopped, although b moved the clip.
  EXPECT_EQ(a->read(buf, 4), (ReadResult{2, ReadStatus::Delivered}));
  EXPECT_EQ(buf, (std::vector<float>{5, 6, 7, 8}));
  // Two reads of two frames from 0 give 4; for b, the seek to 5 and one read of two frames give 7.
  EXPECT_EQ(a->position(), 4u);
  EXPECT_EQ(b->position(), 7u);
}

// The render thread reads one source while a play thread starts another on the same clip (a drum hit): the
// start's seek must never land between the reading source's own seek and its read.
TEST(ClipAudioSource, ASourceReadsItsOwnFramesWhileAnotherThreadSeeksTheSharedClip) {
  constexpr std::size_t kFrames = 1000;
  auto clip = ramp_clip(kFrames);
  std::atomic<bool> done{false};
  std::thread starter([&] {
    // Each turn makes a new source on the shared clip and seeks it. 7919 has no factor in common
    // with 1000, so the seeks reach every frame before they repeat.
    for (std::uint64_t n = 0; !done.load(); ++n) source_of(clip)->seek((n * 7919) % kFrames);
  });
  // Mismatches are counted, not asserted, inside the loop: an ASSERT would leave the test while
  // the thread is still joinable, and destroying such a std::thread ends the program.
  std::size_t wrong = 0;
  for (int round = 0; round < 300 && wrong == 0; ++round) {
    auto reader = source_of(clip);
    std::vector<float> buf(64 * 2);
    std::size_t frame = 0;
    for (;;) {
      // 1000 frames in blocks of 64 make 15 full reads and one of 40 frames, so only r.frames of
      // the buffer are compared; the rest may be left over from the read before.
      const auto r = reader->read(buf, buf.size());
      if (r.status == ReadStatus::Finished) break;
      for (std::size_t i = 0; i < r.frames * 2; ++i) wrong += buf[i] != static_cast<float>(frame * 2 + i + 1);
      frame += r.frames;
    }
    // The total catches a clip that ended early or ran on, even where each sample read was in its
    // place.
    wrong += frame != kFrames;
  }
  done.store(true);
  starter.join();
  EXPECT_EQ(wrong, 0u);
}

TEST(ClipAudioSource, LoopWrapsWithinTheReadThatFindsTheEnd) {
  auto src = source_of(ramp_clip(3));
  src->set_loop(true);
  std::vector<float> buf(4, 7.0f);
  EXPECT_EQ(src->read(buf, 4), (ReadResult{2, ReadStatus::Delivered}));
  // The end comes after one frame: the rest of the buffer is the clip again from its start, no silence between.
  EXPECT_EQ(src->read(buf, 4), (ReadResult{2, ReadStatus::Delivered}));
  EXPECT_EQ(buf, (std::vector<float>{5, 6, 1, 2}));
  EXPECT_EQ(src->position(), 1u);
  EXPECT_EQ(src->read(buf, 4), (ReadResult{2, ReadStatus::Delivered}));
  EXPECT_EQ(buf, (std::vector<float>{3, 4, 5, 6}));
  // The last read stopped exactly on the clip's last frame, and a looping source does not count
  // that as its end.
  EXPECT_FALSE(src->is_finished());

  // A clip shorter than the buffer turns as often as the buffer holds it.
  auto one = source_of(ramp_clip(1));
  one->set_loop(true);
  std::vector<float> three(6, 7.0f);
  EXPECT_EQ(one->read(three, 6), (ReadResult{3, ReadStatus::Delivered}));
  EXPECT_EQ(three, (std::vector<float>{1, 2, 1, 2, 1, 2}));

  // A looping source over an empty clip does report the end.
  auto empty = source_of(ramp_clip(0));
  // With no frame to repeat, turning back to the start could never fill the buffer.
  empty->set_loop(true);
  EXPECT_EQ(empty->read(buf, 4), (ReadResult{0, ReadStatus::Finished}));
  EXPECT_TRUE(empty->is_finished());
}

TEST(ClipAudioSource, SettersAndCreation) {
  auto stereo = source_of(ramp_clip(1));
  EXPECT_FALSE(stereo->is_streaming());
  EXPECT_EQ(stereo->format(), kStereo);
  EXPECT_EQ(stereo->gain(), 1.0f);
  EXPECT_EQ(stereo->pan(), 0.0f);
  EXPECT_FALSE(stereo->is_loop());
  // The pan is limited to the range -1 to 1, so 3.0 is stored as 1.0.
  stereo->set_pan(3.0f);
  EXPECT_EQ(stereo->pan(), 1.0f);
  stereo->set_pan(-0.25f);
  EXPECT_EQ(stereo->pan(), -0.25f);
  stereo->set_gain(0.0f);
  EXPECT_EQ(stereo->gain(), 0.0f);

  auto mono = source_of(ramp_clip(1, 1));
  // A mono source has no sides to balance: the call is accepted and the pan stays 0.
  mono->set_pan(0.7f);
  EXPECT_EQ(mono->pan(), 0.0f);

  // The tempo is stored as given: the clip already plays at that speed.
  auto fast = ClipAudioSource::from_clip(ramp_clip(1), 2.0);
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ((*fast)->tempo(), 2.0);

  // Here only the sample size is wrong, below only the sub format; either one alone must be enough
  // to refuse the clip.
  AudioFormat pcm = kStereo;
  pcm.bits_per_sample = 16;
  auto not_float = ClipAudioSource::from_clip(std::make_shared<ProbeClip>(pcm, 1), 1.0);
  ASSERT_FALSE(not_float.has_value());
  EXPECT_EQ(not_float.error().message(), "オーディオクリップのサンプルが 32bit IEEE Float ではありません。");
  AudioFormat pcm_sub = kStereo;
  pcm_sub.sub_format = KSDATAFORMAT_SUBTYPE_PCM;
  EXPECT_FALSE(ClipAudioSource::from_clip(std::make_shared<ProbeClip>(pcm_sub, 1), 1.0).has_value());
}

TEST(ClipAudioSource, ReadAllSamplesReadsWholeFrameBlocks) {
  struct Case {
    std::uint16_t channels;
    std::size_t block;
  };
  // The block is 10000 samples rounded up to whole frames: three channels need 3334 frames, which
  // is 10002 samples.
  for (const auto& c : {Case{2, 10000}, Case{3, 10002}, Case{1, 10000}}) {
    auto clip = std::make_shared<ProbeClip>(AudioFormat::ieee_float(c.channels, 48000), 12000);
    auto src = source_of(clip);
    const auto all = src->read_all_samples();
    EXPECT_EQ(all.size(), 12000u * c.channels) << c.channels;
    // Without a recorded read the loop below would pass having checked nothing.
    ASSERT_FALSE(clip->lengths.empty());
    for (auto len : clip->lengths) EXPECT_EQ(len, c.block) << c.channels;
  }
  auto src = source_of(ramp_clip(3));
  EXPECT_EQ(src->read_all_samples(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(ClipAudioSourceDeathTest, Stops) {
  // In this style the child process runs the test again from its start up to the statement that
  // should die, instead of going on from a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto src = source_of(ramp_clip(2));
  // -0.0f equals 0.0f in a comparison, so the sign itself has to be looked at; a plain 0.0f is
  // accepted.
  EXPECT_DEATH(src->set_gain(-0.0f), "gain に負数は指定できません。\\[-0\\]");
  EXPECT_DEATH(src->set_gain(-1.5f), "gain に負数は指定できません。\\[-1.5\\]");
  EXPECT_DEATH(src->set_tempo(0.0), "tempo に 0 または負数は指定できません。\\[0\\]");
  // A tempo in the valid range stops too, with another message than zero does.
  EXPECT_DEATH(src->set_tempo(1.5), "インスタンスの生成後に再生速度を変更することはできません。");
  std::vector<float> buf(4);
  // Three samples are one and a half stereo frames.
  EXPECT_DEATH(src->read(buf, 3), "バグ: 転送先がフレーム単位じゃないぞ！");

  src->dispose();
  EXPECT_TRUE(src->is_disposed());
  // These two queries still answer after dispose, while the calls below stop the program.
  EXPECT_FALSE(src->is_finished());
  EXPECT_DEATH(src->id(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(src->read(buf, 4), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(src->dispose(), "バグ: 既に dispose されているぞ！");
}

TEST(AudioMixer, EmptyMixIsSilence) {
  AudioMixer mixer(kStereo, true);
  EXPECT_EQ(mix(mixer, 100), std::vector<float>(200, 0.0f));
  AudioMixer six(AudioFormat::ieee_float(6, 48000), false);
  std::vector<float> out(600, 1.0f);
  EXPECT_EQ(six.mix(out, 600), 100u);
  // Longer than the initial work buffer of 4800 samples.
  EXPECT_EQ(mix(mixer, 6000).size(), 12000u);
}

TEST(AudioMixer, SourceGainAndPan) {
  struct Case {
    float gain;
    float pan;
    float left;
    float right;
  };
  // The pan lowers only the side it moves away from: at gain 0.5 and pan 0.5 the left is 0.5 × (1
  // - 0.5) = 0.25 and the right stays 0.5. All values are exact in a float.
  for (const auto& c : {Case{1.0f, 1.0f, 0.0f, 1.0f}, Case{1.0f, -0.5f, 1.0f, 0.5f}, Case{0.5f, 0.0f, 0.5f, 0.5f},
                        Case{0.5f, 0.5f, 0.25f, 0.5f}}) {
    AudioMixer mixer(kStereo, false);
    auto src = source_of(constant_clip(8, 1.0f));
    src->set_gain(c.gain);
    src->set_pan(c.pan);
    mixer.add(src, false);
    const auto out = mix(mixer, 4);
    for (std::size_t i = 0; i < out.size(); i += 2) {
      EXPECT_EQ(out[i], c.left) << c.gain << " " << c.pan;
      EXPECT_EQ(out[i + 1], c.right) << c.gain << " " << c.pan;
    }
  }
  // Not stereo: the gain applies to every channel, the pan is not read.
  AudioMixer mono(AudioFormat::ieee_float(1, 48000), false);
  auto src = source_of(constant_clip(4, 0.5f, 1));
  src->set_gain(3.0f);
  mono.add(src, false);
  EXPECT_EQ(mix(mono, 4), (std::vector<float>{1.5f, 1.5f, 1.5f, 1.5f}));
}

TEST(AudioMixer, BalanceLawOnOtherChannelCounts) {
  // Six channels at gain 1.0 pass unchanged (no pass over the samples); any other gain, NaN too, multiplies.
  std::vector<float> six{0.5f, -0.25f, 2.0f, 0.0f, 1.0f, -1.0f};
  const auto original = six;
  // The pan of 1.0 would silence the left of a stereo buffer; with six channels it has no effect.
  apply_gain_pan(six, 6, 1.0f, 1.0f);
  EXPECT_EQ(six, original);
  apply_gain_pan(six, 6, 0.5f, 0.0f);
  EXPECT_EQ(six, (std::vector<float>{0.25f, -0.125f, 1.0f, 0.0f, 0.5f, -0.5f}));
  apply_gain_pan(six, 6, std::nanf(""), 0.0f);
  EXPECT_TRUE(std::isnan(six[0]));
}

TEST(AudioMixer, ClampLimitsTheSum) {
  for (bool clamp : {true, false}) {
    AudioMixer mixer(kStereo, clamp);
    auto clip = constant_clip(4, 1.0f);
    mixer.add(source_of(clip), false);
    // Two sources on one clip each read it from frame 0, so their samples add up to 2.0.
    mixer.add(source_of(clip), false);
    EXPECT_EQ(mix(mixer, 4), std::vector<float>(8, clamp ? 1.0f : 2.0f));
  }
  AudioMixer mixer(kStereo, true);
  auto loud = source_of(constant_clip(4, -1.0f));
  // -1.0 × 2.0 gives -2.0, which the clamp brings back to -1.0: the lower limit holds as well.
  loud->set_gain(2.0f);
  mixer.add(loud, false);
  EXPECT_EQ(mix(mixer, 2), std::vector<float>(4, -1.0f));
}

TEST(AudioMixer, NestedPauseAndReplacement) {
  AudioMixer mixer(kStereo, false);
  auto src = source_of(constant_clip(100, 0.5f));
  mixer.add(src, false);
  mixer.pause(src->id());
  mixer.pause(src->id());
  mixer.resume(src->id());
  // Pauses are counted: two pauses and one resume leave one, and the source stays silent.
  EXPECT_EQ(mixer.pause_count(src->id()), 1u);
  EXPECT_EQ(mix(mixer, 2), std::vector<float>(4, 0.0f));
  EXPECT_EQ(src->position(), 0u) << "a paused source is not read";
  mixer.resume(src->id());
  // One resume more than there were pauses leaves the count at 0.
  mixer.resume(src->id());
  EXPECT_EQ(mixer.pause_count(src->id()), 0u);
  EXPECT_EQ(mix(mixer, 2), std::vector<float>(4, 0.5f));

  // Adding the same source again replaces its entry and forgets the pause.
  mixer.pause(src->id());
  mixer.add(src, false);
  EXPECT_EQ(mixer.pause_count(src->id()), 0u);
  EXPECT_EQ(mixer.source_count(), 1u);

  // Unknown ids are ignored.
  const AudioId unknown = new_audio_id();
  mixer.pause(unknown);
  mixer.resume(unknown);
  mixer.remove(unknown);
  EXPECT_EQ(mixer.source_count(), 1u);
  mixer.remove(src->id());
  EXPECT_EQ(mixer.source_count(), 0u);
}

TEST(AudioMixer, FinishedSourceStaysWithoutAutoRemove) {
  AudioMixer mixer(kStereo, false);
  auto src = source_of(constant_clip(3, 0.5f));
  mixer.add(src, false);
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}));
  // A read cut short by the end does not mark the source finished; the next one, which gets no
  // frame, does.
  EXPECT_FALSE(src->is_finished());
  EXPECT_EQ(mix(mixer, 4), std::vector<float>(8, 0.0f));
  EXPECT_TRUE(src->is_finished());
  EXPECT_TRUE(mixer.contains(src->id()));
  // Seeking clears the finished state, and as the entry is still in the mixer the source sounds
  // again without a new add.
  src->seek(0);
  EXPECT_FALSE(src->is_finished());
  EXPECT_EQ(mix(mixer, 1), (std::vector<float>{0.5f, 0.5f}));
}

TEST(AudioMixer, RemovedSourcesAreReleasedOffTheCallersThread) {
  AudioMixer mixer(kStereo, false);
  std::thread::id destroyed_on;
  AudioId id;
  {
    // The block ends the test's own references to clip and source, so the mixer is left holding
    // them. The id is copied out for the checks that follow.
    auto clip = std::make_shared<ProbeClip>(kStereo, 2);
    clip->destroyed_on_ = &destroyed_on;
    auto src = source_of(clip);
    id = src->id();
    mixer.add(src, true);
  }
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 0, 0, 0, 0}));
  EXPECT_TRUE(mixer.contains(id));
  // The read that finds the end contributes nothing and drops the entry in the same call.
  EXPECT_EQ(mix(mixer, 4), std::vector<float>(8, 0.0f));
  EXPECT_FALSE(mixer.contains(id));
  // The destructor writes destroyed_on from another thread, so it is read only once the reaper has
  // nothing left to do.
  ASSERT_TRUE(AudioReaper::instance().wait_idle(5s));
  // A default id would mean that the clip was not destroyed at all.
  EXPECT_NE(destroyed_on, std::thread::id{});
  EXPECT_NE(destroyed_on, std::this_thread::get_id());

  // So is a source removed by id: the caller may hold the lock the render thread waits for.
  destroyed_on = {};
  {
    auto clip = std::make_shared<ProbeClip>(kStereo, 2);
    clip->destroyed_on_ = &destroyed_on;
    auto src = source_of(clip);
    id = src->id();
    mixer.add(src, false);
  }
  mixer.remove(id);
  ASSERT_TRUE(AudioReaper::instance().wait_idle(5s));
  EXPECT_NE(destroyed_on, std::thread::id{});
  EXPECT_NE(destroyed_on, std::this_thread::get_id());
}

TEST(AudioMixer, ConcurrentControlWhileMixing) {
  AudioMixer mixer(kStereo, true);
  auto clip = constant_clip(48000, 0.1f);
  std::atomic<bool> stop{false};
  std::thread mixing([&] {
    // 512 samples are 256 frames, so a source of 48000 frames reaches its end after 188 mixes,
    // which may happen while the loop below still adds others.
    std::vector<float> out(512);
    while (!stop.load()) mixer.mix(out, out.size());
  });
  std::vector<AudioId> kept;     // neither removed nor auto-removed: must all be there at the end
  std::vector<AudioId> removed;  // removed by hand: must all be gone
  for (int i = 0; i < 200; ++i) {
    auto src = source_of(clip);
    const bool auto_remove = i % 2 == 0;
    mixer.add(src, auto_remove);
    mixer.pause(src->id());
    mixer.resume(src->id());
    // Of the 200 sources, 67 have an index divisible by 3. Of the 100 odd ones, 33 are among
    // those, which leaves 67 in kept.
    if (i % 3 == 0) {
      mixer.remove(src->id());
      removed.push_back(src->id());
    } else if (!auto_remove) {
      kept.push_back(src->id());
    }
  }
  stop = true;
  // The counts are taken after the mixing thread has ended, since it could still drop finished
  // sources between two checks.
  mixing.join();
  // 67 removed by hand; of the other 133, the 66 auto-removed ones may have finished while mixing.
  ASSERT_EQ(kept.size(), 67u);
  EXPECT_GE(mixer.source_count(), 67u);
  EXPECT_LE(mixer.source_count(), 133u);
  for (const auto& id : kept) EXPECT_TRUE(mixer.contains(id));
  for (const auto& id : removed) EXPECT_FALSE(mixer.contains(id));
}

TEST(AudioMixerDeathTest, Stops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AudioFormat pcm = kStereo;
  pcm.sub_format = KSDATAFORMAT_SUBTYPE_PCM;
  EXPECT_DEATH(AudioMixer(pcm, true), "バグ：32bit IEEE Float ではないフォーマットが指定されたぞ！");
  AudioMixer mixer(kStereo, true);
  EXPECT_DEATH(mixer.set_gain(-0.0f), "gain に負数は指定できません。\\[-0\\]");
  mixer.set_gain(0.0f);
  EXPECT_EQ(mixer.gain(), 0.0f);
  // A gain above 1 is kept as given; only negative values, -0 included, are refused.
  mixer.set_gain(4.0f);
  EXPECT_EQ(mixer.gain(), 4.0f);
  EXPECT_EQ(mixer.pan(), 0.0f);
}

}  // namespace
