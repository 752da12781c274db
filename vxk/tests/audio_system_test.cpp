#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_system.hpp"
#include "audio/uncompressed_on_memory_audio_clip.hpp"
#include "core/log.hpp"
#include "support/temp_folder.hpp"
#include "timer/performance_counter.hpp"

namespace {

using namespace vxk;
using namespace vxk::audio;
using namespace std::chrono_literals;

/// Collects log lines so that a test can look for the render thread's messages.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  bool contains(const std::string& text) {
    std::lock_guard g(mutex_);
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string text() {
    std::lock_guard g(mutex_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

/// Runs every test on its own output driver; the render thread releases the device after `dispose`
/// returns, so a test waits for that before the next one opens a device.
class AudioSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The render thread may hold locks when a death test forks: run those in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sink_ = std::make_shared<CaptureSink>();
    saved_sinks_ = log::current_sinks();
    auto sinks = saved_sinks_;
    sinks.push_back(sink_);
    log::install_sinks(sinks, log::Level::debug);
    tmp_ = test::process_folder(std::string("vxk-audio-") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(tmp_);
  }
  void TearDown() override {
    wait_for(2s, [] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; });
    log::install_sinks(saved_sinks_, log::Level::info);
    std::filesystem::remove_all(tmp_);
  }

  static void use_driver(const char* driver) { ::setenv("SDL_AUDIODRIVER", driver, 1); }

  template <class F>
  static bool wait_for(std::chrono::milliseconds timeout, F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  /// Holds the render thread up once for `hold` (by default 60 ms, longer than a short buffer lasts); false if it
  /// never came by.
  static bool hold_up_render_once(std::chrono::milliseconds hold = 60ms) {
    static std::atomic<int> stalls{0};
    static std::atomic<std::int64_t> hold_ms{60};
    stalls = 1;
    hold_ms = hold.count();
    set_audio_stall_hook([](AudioThreadPoint point) {
      if (point == AudioThreadPoint::Render && stalls.fetch_sub(1) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms.load()));
      }
    });
    const bool stalled = wait_for(5s, [&] { return stalls.load() < 0; });
    set_audio_stall_hook(nullptr);
    return stalled;
  }

  /// The same while a sound plays (a hole in silence nobody meant to play is no break), the sound stopped once
  /// the break has been told.
  static bool hold_up_render_during_sound(AudioSystem& audio, std::chrono::milliseconds hold = 60ms);

  std::shared_ptr<CaptureSink> sink_;
  std::vector<spdlog::sink_ptr> saved_sinks_;
  std::filesystem::path tmp_;
};

std::shared_ptr<ClipAudioSource> source_over(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate) {
  return *ClipAudioSource::from_clip(*UncompressedOnMemoryAudioClip::create(std::move(samples), channels, rate), 1.0);
}

bool AudioSystemTest::hold_up_render_during_sound(AudioSystem& audio, std::chrono::milliseconds hold) {
  const std::uint32_t rate = audio.mix_format().samples_per_sec;
  auto music = source_over(std::vector<float>(static_cast<std::size_t>(rate) * 2 * 2, 0.0f), 2, rate);
  if (!audio.play_source(music, false, std::nullopt)) return false;
  const auto breaks = audio.output_breaks().count;
  const bool held = hold_up_render_once(hold);
  const bool told = wait_for(5s, [&] { return audio.output_breaks().count > breaks; });
  static_cast<void>(audio.stop_source(music->id()));
  return held && told;
}

TEST_F(AudioSystemTest, StartsOnTheDeviceFormatAndEnds) {
  use_driver("dummy");
  auto system = AudioSystem::create();
  ASSERT_TRUE(system.has_value());
  auto& audio = **system;
  const AudioFormat f = audio.mix_format();
  EXPECT_EQ(f, AudioFormat::ieee_float(2, 48000));
  EXPECT_EQ(f.avg_bytes_per_sec, 384000u);
  EXPECT_TRUE(sink_->contains("DeviceName: "));
  EXPECT_TRUE(sink_->contains("Format: 2ch, 48000Hz, 32bit/sample, ch_mask:0x00000003"));
  EXPECT_TRUE(sink_->contains("BufferSize: 1024frames (21.333334ms)"));
  EXPECT_TRUE(sink_->contains("DevicePeriod: 10ms"));
  {
    auto holder = audio.master_mixer();
    auto mixer = holder->read();
    ASSERT_TRUE(mixer->has_value());
    EXPECT_EQ((*mixer)->format(), f);
  }

  // The clock moves with the device, and no reading is below the one before it; the latency stays within the
  // device buffer.
  const double t0 = audio.current_time();
  double last = t0;
  bool back = false;
  EXPECT_TRUE(wait_for(5s, [&] {
    for (int i = 0; i < 100; ++i) {
      const double t = audio.current_time();
      back = back || t < last;
      last = t;
    }
    return last > t0 + 0.1;
  }));
  EXPECT_FALSE(back);
  // The measured latency: what is left of the buffer, and the device buffer just taken.
  EXPECT_GE(audio.output_latency(), 512.0 / 48000.0);
  EXPECT_LE(audio.output_latency(), (1024.0 + 512.0) / 48000.0);

  // Unknown ids are no error.
  const AudioId unknown = new_audio_id();
  EXPECT_TRUE(audio.stop_source(unknown).has_value());
  EXPECT_TRUE(audio.pause_source(unknown).has_value());
  EXPECT_TRUE(audio.resume_source(unknown).has_value());

  audio.dispose();
  EXPECT_TRUE(sink_->contains("WAVAPI レンダリングを終了しました。"));
}

TEST_F(AudioSystemTest, DisposedSystemStops) {
  use_driver("dummy");
  auto system = *AudioSystem::create();
  auto& audio = *system;
  audio.dispose();
  EXPECT_DEATH(audio.dispose(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(audio.current_time(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(audio.output_latency(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(audio.mix_format(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(audio.master_mixer(), "バグ: 既に dispose されているぞ！");
}

/// The frames of a stereo stream written by the disk driver.
std::vector<float> read_stream(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

TEST_F(AudioSystemTest, DiskDriverReceivesTheMixSampleExact) {
  const auto file = tmp_ / "out.raw";
  use_driver("disk");
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  // A device slower than real time: the render thread never falls behind, so no silence is inserted.
  ::setenv("SDL_DISKAUDIODELAY", "30", 1);
  auto audio = *AudioSystem::create();
  const AudioFormat f = audio->mix_format();
  ASSERT_EQ(f.channels, 2);

  constexpr std::size_t kFrames = 6000;
  std::vector<float> samples(kFrames * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f + 0.8f * static_cast<float>(i % 997) / 997.0f;
  auto src = source_over(samples, 2, f.samples_per_sec);
  src->set_gain(0.75f);
  src->set_pan(-0.5f);
  audio->master_mixer()->write()->value().set_gain(0.5f);
  ASSERT_TRUE(audio->play_source(src, true, std::nullopt).has_value());
  ASSERT_TRUE(wait_for(20s, [&] { return src->is_finished(); }));
  audio->dispose();
  ASSERT_TRUE(wait_for(2s, [] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }));

  const auto played = read_stream(file);
  std::size_t first = 0;
  while (first < played.size() && played[first] == 0.0f) ++first;
  ASSERT_EQ(first % 2, 0u) << "the clip starts on a frame";
  ASSERT_GE(played.size(), first + samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Source gain and pan (left × 1, right × 0.5), then the master gain.
    const float pan = i % 2 == 0 ? 1.0f : 0.5f;
    const float expected = (((samples[i] * 0.75f) * pan) * 0.5f) * 1.0f;
    ASSERT_EQ(played[first + i], expected) << "sample " << i;
  }
  for (std::size_t i = first + samples.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f) << i;
}

TEST_F(AudioSystemTest, SoundsStartWhereTheClockSaysTheyWerePlayed) {
  const auto file = tmp_ / "out.raw";
  use_driver("disk");
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::unsetenv("SDL_DISKAUDIODELAY");
  auto audio = *AudioSystem::create();
  const AudioFormat f = audio->mix_format();
  ASSERT_EQ(f.channels, 2);
  const double rate = f.samples_per_sec;

  auto first = source_over(std::vector<float>(2 * 2000, 0.25f), 2, f.samples_per_sec);
  auto second = source_over(std::vector<float>(2 * 2000, 0.5f), 2, f.samples_per_sec);
  // Until the device has filled up and plays, the clock stands at 0 while the device takes frames.
  ASSERT_TRUE(wait_for(10s, [&] { return audio->current_time() > 0.05; }));
  const double t_first = audio->current_time();
  ASSERT_TRUE(audio->play_source(first, true, std::nullopt).has_value());
  ASSERT_TRUE(wait_for(10s, [&] { return audio->current_time() >= t_first + 0.2; }));
  const double t_second = audio->current_time();
  ASSERT_TRUE(audio->play_source(second, true, std::nullopt).has_value());
  ASSERT_TRUE(wait_for(10s, [&] { return second->is_finished(); }));
  audio->dispose();
  ASSERT_TRUE(wait_for(2s, [] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }));

  const auto played = read_stream(file);
  const auto frame_of = [&](float value) {
    for (std::size_t i = 0; i < played.size(); i += 2) {
      if (played[i] == value) return static_cast<double>(i / 2);
    }
    return -1.0;
  };
  const double a = frame_of(0.25f);
  const double b = frame_of(0.5f);
  ASSERT_GE(a, 0.0);
  ASSERT_GT(b, a);
  // Each sound starts one device buffer at most after the clock's position when it was played.
  EXPECT_NEAR(b - a, (t_second - t_first) * rate, 1024.0);
}

/// A stereo sound of `frames` frames, silent but for one frame of `value` at `at`.
std::shared_ptr<ClipAudioSource> click_at(std::size_t at, float value, std::size_t frames, std::uint32_t rate) {
  std::vector<float> samples(frames * 2, 0.0f);
  samples[at * 2] = value;
  samples[at * 2 + 1] = value;
  return source_over(std::move(samples), 2, rate);
}

TEST_F(AudioSystemTest, SoundsAreHeardWhereTheClockSaysTheyWereDueToTheFrame) {
  const auto file = tmp_ / "out.raw";
  use_driver("disk");
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::unsetenv("SDL_DISKAUDIODELAY");
  auto audio = *AudioSystem::create();
  const std::uint32_t rate = audio->mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(10s, [&] { return audio->current_time() > 0.05; }));

  // `a` clicks at its start, `b` half a second into it, `c` a tenth of a second into it. `a` and `b` were due
  // at `t0`, `c` a quarter of a second later; each is played a while after that, as the play thread plays a chip it
  // reaches late, with the time since as its start. Whatever the moment of each call within the device buffers, the
  // clicks are where their due moments put them on the clock, to the frame: `b` comes in where it would be.
  auto a = click_at(0, 0.25f, rate, rate);
  auto b = click_at(rate / 2, 0.5f, rate, rate);
  auto c = click_at(rate / 10, 0.125f, rate / 2, rate);
  const double t0 = audio->current_time();
  const auto since = [&](double due) { return Duration::from_secs_f64(audio->current_time() - due); };
  ASSERT_TRUE(audio->play_source(a, true, since(t0)).has_value());
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(audio->play_source(b, true, since(t0)).has_value());
  ASSERT_TRUE(wait_for(10s, [&] { return audio->current_time() > t0 + 0.27; }));
  ASSERT_TRUE(audio->play_source(c, true, since(t0 + 0.25)).has_value());
  ASSERT_TRUE(wait_for(10s, [&] { return b->is_finished() && c->is_finished(); }));
  audio->dispose();
  ASSERT_TRUE(wait_for(2s, [] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }));

  const auto played = read_stream(file);
  const auto frame_of = [&](float value) {
    for (std::size_t i = 0; i < played.size(); i += 2) {
      if (played[i] == value) return static_cast<std::int64_t>(i / 2);
    }
    return std::int64_t{-1};
  };
  const auto fa = frame_of(0.25f);
  ASSERT_GE(fa, 0);
  // Within half a millisecond: the clock moves between the caller's reading and the start's own, by more in a
  // slow build; a start put on a buffer boundary is off by hundreds of frames.
  const double frames = rate * 0.0005;
  EXPECT_NEAR(static_cast<double>(frame_of(0.5f) - fa), rate / 2.0, frames);
  EXPECT_NEAR(static_cast<double>(frame_of(0.125f) - fa), rate * 0.35, frames);
}

TEST_F(AudioSystemTest, TheConfiguredBufferSetsTheDelayADueSoundIsHeardAfter) {
  // A sound due now is heard `output_delay` later on the clock; a shorter configured buffer makes that shorter,
  // and the measured latency stays within the buffer and the device's own.
  struct Case {
    std::uint64_t buffer_ms;
    const char* buffer_line;
    /// The buffer and the device's own: the disk driver's clock may place a frame up to two of the latter late
    /// (one on a quiet machine; its paced writes fall a period further behind when every core is busy).
    double buffer_frames;
    double device_frames;
  };
  double longer = 0.0;
  for (const Case c : {Case{10, "BufferSize: 1024frames", 1024, 512}, Case{3, "BufferSize: 512frames", 512, 256}}) {
    SCOPED_TRACE(c.buffer_ms);
    const auto file = tmp_ / "out.raw";
    use_driver("disk");
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::unsetenv("SDL_DISKAUDIODELAY");
    auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(c.buffer_ms));
    EXPECT_TRUE(sink_->contains(c.buffer_line));
    const std::uint32_t rate = audio->mix_format().samples_per_sec;
    ASSERT_TRUE(wait_for(10s, [&] { return audio->current_time() > 0.05; }));
    auto click = click_at(0, 0.25f, rate / 10, rate);
    EXPECT_LE(audio->output_latency(), (c.buffer_frames + c.device_frames) / rate);
    const double latency = audio->output_delay();
    const double due = audio->current_time();
    ASSERT_TRUE(audio->play_source(click, true, Duration::from_secs_f64(audio->current_time() - due)).has_value());
    // A busy machine may have made the device run short and the buffer wider meanwhile: that run tells nothing.
    if (audio->output_delay() != latency) {
      audio->dispose();
      GTEST_SKIP() << "the buffer was widened during the run";
    }
    ASSERT_TRUE(wait_for(10s, [&] { return click->is_finished(); }));
    audio->dispose();
    ASSERT_TRUE(wait_for(2s, [] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }));

    const auto played = read_stream(file);
    std::int64_t heard = -1;
    for (std::size_t i = 0; i < played.size() && heard < 0; i += 2) {
      if (played[i] == 0.25f) heard = static_cast<std::int64_t>(i / 2);
    }
    ASSERT_GE(heard, 0);
    const double late = static_cast<double>(heard) - (due + latency) * rate;
    EXPECT_GE(late, -static_cast<double>(rate) * 0.0005);
    EXPECT_LE(late, 2.0 * c.device_frames + rate * 0.0005);
    if (longer > 0.0) {
      EXPECT_LT(latency, longer - 0.008);
    }
    longer = latency;
  }
}

TEST_F(AudioSystemTest, ABufferTheRenderThreadCannotKeepFilledIsWidenedOnceNothingPlays) {
  use_driver("dummy");
  auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(3));
  const double rate = audio->mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  // A sound plays (a song's music) while the render thread is held up for longer than its buffer lasts: the
  // device plays silence, and the buffer stays as it is until the sound has gone, so that what is placed
  // meanwhile keeps its place against the music.
  auto music = source_over(std::vector<float>(static_cast<std::size_t>(rate) * 20, 0.0f), 2,
                           audio->mix_format().samples_per_sec);
  ASSERT_TRUE(audio->play_source(music, false, std::nullopt).has_value());
  const double before = audio->output_delay();
  ASSERT_TRUE(hold_up_render_once());
  ASSERT_TRUE(wait_for(5s, [&] { return sink_->contains("を無音で再生しました"); }));
  EXPECT_GE(audio->output_breaks().count, 1u) << "counted for the screen too";
  EXPECT_GT(audio->output_breaks().last_at, 0.0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(audio->output_delay(), before);

  ASSERT_TRUE(audio->stop_source(music->id()).has_value());
  EXPECT_TRUE(wait_for(5s, [&] { return audio->output_delay() > before; }));
  EXPECT_TRUE(wait_for(5s, [&] { return sink_->contains("ms) に広げました。"); }));
  audio->dispose();
}

TEST_F(AudioSystemTest, AWideningGrowsTheBufferByWhatTheHoldUpLacked) {
  // Not a doubling: the device played a stretch without the mix, and the buffer grows by that stretch (in whole
  // device periods), the delay sounds are placed with by exactly as much; the log says by how much.
  use_driver("dummy");
  auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(3));
  const double rate = audio->mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  const double first = audio->output_delay();
  // Short enough that the wider buffer stays within the room the client keeps (four times the first).
  ASSERT_TRUE(hold_up_render_during_sound(*audio, 25ms));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->output_delay() > first; }));
  const std::string text = sink_->text();
  const std::regex line("出力が (\\d+)frames 足りなかったため、バッファを (\\d+)frames から (\\d+)frames に広げます。");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, line)) << text;
  const auto lacked = std::stoul(m[1].str());
  const auto from = std::stoul(m[2].str());
  const auto to = std::stoul(m[3].str());
  // The render thread was held up for 25 ms: what the buffer did not cover, give or take a device buffer.
  EXPECT_GE(static_cast<double>(lacked), rate * 0.025 - static_cast<double>(from) * 2.0);
  EXPECT_LT(to, 4 * from);
  EXPECT_GE(to - from, lacked);
  EXPECT_LT(to - from, lacked + from) << "by whole periods of the device, no more";
  EXPECT_NEAR(audio->output_delay() - first, static_cast<double>(to - from) / rate, 1e-6);
  audio->dispose();
}

TEST_F(AudioSystemTest, AHoleWhileNothingPlaysIsNoBreakAndWidensNothing) {
  // The stream's own start, or the title's silence: the device played silence where nothing was meant to play.
  use_driver("dummy");
  auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(3));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  const double first = audio->output_delay();
  ASSERT_TRUE(hold_up_render_once());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(audio->output_breaks().count, 0u);
  EXPECT_EQ(audio->output_delay(), first);
  EXPECT_FALSE(sink_->contains("に広げました。"));
  audio->dispose();
}

TEST_F(AudioSystemTest, DropoutsRightAfterAWideningWidenNothingMoreUntilTheWiderBufferHadItsChance) {
  // One hold-up of the machine makes the output run dry several times in a row: the buffer is widened once for
  // it, not once per dropout; a dropout well after the widening widens it again.
  use_driver("dummy");
  auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(3));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  const double first = audio->output_delay();
  // Short hold-ups first: each widening grows the buffer by what that one lacked, within the room kept.
  ASSERT_TRUE(hold_up_render_during_sound(*audio, 25ms));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->output_delay() > first; }));
  const double once = audio->output_delay();
  ASSERT_TRUE(hold_up_render_during_sound(*audio, 60ms));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(audio->output_delay(), once) << "the same hold-up";

  std::this_thread::sleep_for(2s);
  // Longer than the wider buffer lasts.
  ASSERT_TRUE(hold_up_render_during_sound(*audio, 80ms));
  EXPECT_TRUE(wait_for(5s, [&] { return audio->output_delay() > once; })) << "a later hold-up";
  audio->dispose();
}

TEST_F(AudioSystemTest, AWidenedBufferStepsBackToTheSettingOnceCalmOnlyWhileNothingPlaysAndNoSoundComesLate) {
  // A machine busy for a while is calm again: after a calm stretch the buffer steps back to the setting, never
  // below it and never while a sound plays. A sound placed right after a step finds its
  // frames unmixed: the delay follows the shorter fill only once what was written for the longer has drained.
  // A narrowed buffer that breaks again soon after waits longer before the next step.
  use_driver("dummy");
  // Longer than the two seconds after a widening in which dropouts belong to its hold-up.
  set_calm_before_narrowing(Duration::from_millis(2500));
  auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(3));
  const std::uint32_t rate = audio->mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  const double first = audio->output_delay();
  const auto setting = audio->output_buffer();
  EXPECT_EQ(setting.now, setting.setting);
  EXPECT_EQ(setting.widening(), 0.0);
  ASSERT_TRUE(hold_up_render_during_sound(*audio, 60ms));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->output_delay() > first; }));
  const auto widened = audio->output_buffer();
  EXPECT_GE(widened.widenings, 1u);
  EXPECT_GT(widened.widening(), 0.0);
  EXPECT_NEAR(audio->output_delay() - first, widened.widening(), 1e-6);

  // A sound that plays through the calm keeps the buffer as it is.
  auto music = source_over(std::vector<float>(static_cast<std::size_t>(rate) * 2 * 5, 0.0f), 2, rate);
  ASSERT_TRUE(audio->play_source(music, false, std::nullopt).has_value());
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(audio->output_buffer().narrowings, 0u) << "narrowed while a sound played";
  ASSERT_TRUE(audio->stop_source(music->id()).has_value());

  // Meanwhile clicks come now and then (the buffer steps back between them), each due at once, as hits are:
  // none may find its frame mixed.
  const auto late_before = audio->late_starts().count;
  std::atomic<bool> clicking{true};
  std::thread clicks([&] {
    while (clicking.load()) {
      auto click = source_over(std::vector<float>(static_cast<std::size_t>(rate / 1000) * 2, 0.1f), 2, rate);
      static_cast<void>(audio->play_source(click, true, Duration::from_secs_f64(0.0)));
      std::this_thread::sleep_for(97ms);
    }
  });
  const bool back = wait_for(20s, [&] { return audio->output_buffer().widening() == 0.0; });
  clicking = false;
  clicks.join();
  ASSERT_TRUE(back) << sink_->text();
  EXPECT_NEAR(audio->output_delay(), first, 1e-6);
  EXPECT_GE(audio->output_buffer().narrowings, 1u);
  EXPECT_TRUE(sink_->contains("秒途切れなかったため、バッファを "));
  EXPECT_EQ(audio->late_starts().count, late_before) << "a sound placed against a delay its frames had passed";

  // Broken again right after the step back: the setting does not hold on this machine after all. The buffer
  // stays wider however calm it is later (and the calm needed doubled).
  ASSERT_TRUE(hold_up_render_during_sound(*audio, 60ms));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->output_delay() > first; }));
  const auto again = audio->output_buffer();
  EXPECT_TRUE(sink_->contains("次に戻すのは")) << sink_->text();
  std::this_thread::sleep_for(7s);
  EXPECT_EQ(audio->output_buffer().narrowings, again.narrowings) << "back to a size that broke right after a step";
  EXPECT_GT(audio->output_delay(), first);
  set_calm_before_narrowing(Duration::from_secs(50));
  audio->dispose();
}

TEST_F(AudioSystemTest, AWidenedBufferIsNotNarrowedWhileTheGameKeepsIt) {
  // From a song's loading to the end of its play the game keeps the buffer: however calm, it narrows only after.
  use_driver("dummy");
  set_calm_before_narrowing(Duration::from_millis(2500));
  auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(3));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  const double first = audio->output_delay();
  ASSERT_TRUE(hold_up_render_during_sound(*audio, 20ms));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->output_buffer().widening() > 0.0; }));
  audio->keep_buffer(true);
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(audio->output_buffer().narrowings, 0u) << "narrowed while kept\n" << sink_->text();
  audio->keep_buffer(false);
  EXPECT_TRUE(wait_for(5s, [&] { return audio->output_buffer().narrowings == 1; })) << sink_->text();
  EXPECT_TRUE(wait_for(2s, [&] { return std::abs(audio->output_delay() - first) < 1e-6; }));
  set_calm_before_narrowing(Duration::from_secs(50));
  audio->dispose();
}

/// SDL's disk device writing into a pipe: once its reader goes away, the next write fails and SDL reports the
/// device gone, as when a headset is unplugged. The device opened after that writes into `again`.
class PipeDevice {
 public:
  PipeDevice(const std::filesystem::path& folder, std::filesystem::path again)
      : fifo_(folder / "device.fifo"), again_(std::move(again)) {
    if (::mkfifo(fifo_.c_str(), 0600) != 0) return;
    std::signal(SIGPIPE, SIG_IGN);
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) return;
    reader_ = std::thread([this] {
      std::vector<char> buf(1 << 16);
      while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) (void)!::read(fd_, buf.data(), buf.size());
      }
      ::close(fd_);
    });
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", fifo_.c_str(), 1);
    ::unsetenv("SDL_DISKAUDIODELAY");
  }
  ~PipeDevice() { unplug(); }
  bool ready() const { return reader_.joinable(); }
  /// The reader goes away; a device opened from now on writes into `again`.
  void unplug() {
    if (!reader_.joinable()) return;
    ::setenv("SDL_DISKAUDIOFILE", again_.c_str(), 1);
    stop_ = true;
    reader_.join();
  }

 private:
  std::filesystem::path fifo_;
  std::filesystem::path again_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

TEST_F(AudioSystemTest, AMixWaitingForAThreadThatHoldsTheMixerIsTold) {
  // A thread that holds the mixer and is kept from running holds the mix up with it: the log says so, apart
  // from a render thread that came late by itself.
  use_driver("dummy");
  auto audio = *AudioSystem::create();
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  {
    auto holder = audio->master_mixer()->write();
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_TRUE(wait_for(5s, [&] { return sink_->contains("ミキサーのロックを "); }));
  audio->dispose();
}

TEST_F(AudioSystemTest, ALostDeviceKeepsTheClockRunningAndIsOpenedAgain) {
  const auto again = tmp_ / "device-again.raw";
  PipeDevice device(tmp_, again);
  ASSERT_TRUE(device.ready());
  auto audio = *AudioSystem::create();
  EXPECT_EQ(audio->output_loss().count, 0u);
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  const double before = audio->current_time();
  device.unplug();

  ASSERT_TRUE(wait_for(20s, [&] { return sink_->contains("AudioSystem::do_rendering: "); }));
  // The render thread meets the lost device at whichever of its device calls comes first.
  EXPECT_TRUE(sink_->contains("AudioClient::get_current_padding に失敗しました。") ||
              sink_->contains("IAudioRenderClient::GetBuffer に失敗しました。") ||
              sink_->contains("AUDCLNT_E_DEVICE_INVALIDATED"));
  EXPECT_TRUE(wait_for(5s, [&] { return sink_->contains("音の出力が失われました。"); }));
  ASSERT_TRUE(wait_for(20s, [&] { return sink_->contains("音の出力を開き直しました。"); }));
  // Back for the screen once the device opened again has played.
  ASSERT_TRUE(wait_for(5s, [&] { return sink_->contains("音の出力が戻りました。"); })) << sink_->text();
  const auto loss = audio->output_loss();
  EXPECT_FALSE(loss.lost);
  EXPECT_EQ(loss.count, 1u);
  EXPECT_GT(loss.back_at, 0.0);
  const double t0 = audio->current_time();
  EXPECT_GE(t0, before);
  EXPECT_TRUE(wait_for(5s, [&] { return audio->current_time() > t0 + 0.05; })) << "the clock runs";
  std::error_code ec;
  EXPECT_TRUE(wait_for(5s, [&] { return std::filesystem::file_size(again, ec) > 0; })) << "the new device plays";
  EXPECT_GE(audio->output_latency(), 0.0);
  audio->dispose();
  EXPECT_TRUE(sink_->contains("WAVAPI レンダリングを終了しました。"));
}

TEST_F(AudioSystemTest, AnOutputOpenedAgainKeepsTheBufferDropoutsWidened) {
  // A machine too busy for the short buffer stays as busy when the output comes back: the device opened
  // again starts with the wider buffer, not with the one that ran dry.
  PipeDevice device(tmp_, tmp_ / "device-again.raw");
  ASSERT_TRUE(device.ready());
  auto audio = *AudioSystem::create(AudioSystem::kStartTimeout, Duration::from_millis(3));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->current_time() > 0.05; }));
  const double first = audio->output_delay();
  ASSERT_TRUE(hold_up_render_during_sound(*audio));
  ASSERT_TRUE(wait_for(5s, [&] { return sink_->contains("ms) に広げました。"); }));
  ASSERT_TRUE(wait_for(5s, [&] { return audio->output_delay() > first; }));
  const double widened = audio->output_delay();

  device.unplug();
  ASSERT_TRUE(wait_for(20s, [&] { return sink_->contains("音の出力を開き直しました。"); }));
  EXPECT_TRUE(wait_for(5s, [&] { return audio->output_delay() > 0.0; }));
  EXPECT_GE(audio->output_delay(), widened - 0.0005) << "first " << first;
  audio->dispose();
}

TEST_F(AudioSystemTest, NoDeviceIsAnErrorNotAStop) {
  use_driver("no-such-driver");
  const auto before = std::chrono::steady_clock::now();
  auto system = AudioSystem::create();
  ASSERT_FALSE(system.has_value());
  EXPECT_EQ(system.error().code(), hresult::E_FAIL);
  // A device that cannot open says so at once; only a slow one is waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

/// The first device open of the process takes until `g_awake_at` (a Bluetooth output waking up).
std::atomic<double> g_awake_at{0.0};
void sleep_until_awake(AudioThreadPoint point) {
  if (point != AudioThreadPoint::Open) return;
  const double left = g_awake_at.load() - timer::PerformanceCounter::now();
  if (left > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

TEST_F(AudioSystemTest, SlowDeviceIsATimeOutAndTheNextCallWaitsForTheSameStart) {
  use_driver("dummy");
  g_awake_at = timer::PerformanceCounter::now() + 8.0;
  set_audio_stall_hook(&sleep_until_awake);
  auto first = AudioSystem::create();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().code(), hresult::E_TIMEOUT);
  EXPECT_TRUE(sink_->contains("オーディオデバイスが 6000ms 以内に開きませんでした。"));

  auto second = AudioSystem::create();
  set_audio_stall_hook(nullptr);
  ASSERT_TRUE(second.has_value()) << second.error().to_string();
  EXPECT_TRUE(sink_->contains("オーディオデバイスを開いている途中のレンダリングスレッドを待ちます。"));
  auto& audio = **second;
  const double t0 = audio.current_time();
  EXPECT_TRUE(wait_for(5s, [&] { return audio.current_time() > t0 + 0.05; }));
  audio.dispose();
}

// A device that will not open: the program goes on with a silent system, whose clock runs and whose sounds
// play to their end; the start still waiting is given up and lets the device go once it opens.
TEST_F(AudioSystemTest, SilentSystemPlaysUnheardAndTheStartStillWaitingLetsTheDeviceGo) {
  use_driver("dummy");
  g_awake_at = timer::PerformanceCounter::now() + 3.0;
  set_audio_stall_hook(&sleep_until_awake);
  auto device = AudioSystem::create(Duration::from_secs(1));
  ASSERT_FALSE(device.has_value());
  ASSERT_EQ(device.error().code(), hresult::E_TIMEOUT);

  auto silent = AudioSystem::create_silent();
  ASSERT_TRUE(silent.has_value()) << silent.error().to_string();
  auto& audio = **silent;
  EXPECT_TRUE(audio.is_silent());
  EXPECT_EQ(audio.mix_format().samples_per_sec, 48000u);
  ASSERT_TRUE(wait_for(5s, [&] { return audio.current_time() > 0.05; }));
  // It says it has no output yet and keeps looking for one (its first look waits for the device with the rest).
  EXPECT_TRUE(audio.output_loss().lost);
  EXPECT_TRUE(audio.output_loss().at_start);
  const double t0 = audio.current_time();
  auto click = click_at(0, 0.5f, 4800, 48000);
  ASSERT_TRUE(audio.play_source(click, true, std::nullopt, LateStart::CatchUp).has_value());
  ASSERT_TRUE(wait_for(10s, [&] { return click->is_finished(); }));
  EXPECT_GT(audio.current_time(), t0 + 0.05);
  // At 3 s the device opens: the given-up start lets it go (or finds it taken), and the silent system takes it,
  // on its clock's timeline.
  const double t1 = audio.current_time();
  ASSERT_TRUE(wait_for(10s, [&] { return !audio.output_loss().lost; })) << "the output that came is taken";
  set_audio_stall_hook(nullptr);
  // The line follows the state the render thread has already published.
  EXPECT_TRUE(wait_for(5s, [&] { return sink_->contains("音の出力を開き直しました。"); }));
  EXPECT_TRUE(wait_for(5s, [&] { return audio.current_time() > t1 + 0.05; }));
  EXPECT_GE(audio.current_time(), t1) << "the clock never goes back";
  audio.dispose();

  // The next start opens the device afresh.
  auto again = AudioSystem::create();
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_FALSE((*again)->is_silent());
  (*again)->dispose();
}

TEST_F(AudioSystemTest, ALateHitStartsWholeWhereALateChartSoundIsLeftOut) {
  const auto file = tmp_ / "out.raw";
  use_driver("disk");
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::unsetenv("SDL_DISKAUDIODELAY");
  auto audio = *AudioSystem::create();
  const std::uint32_t rate = audio->mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(10s, [&] { return audio->current_time() > 0.05; }));

  // Both were due half a second ago and last a fifth of that: a chart's sound has ended by now, a hit's is
  // heard from its first frame.
  auto hit = click_at(0, 0.25f, rate / 5, rate);
  auto chart = click_at(0, 0.5f, rate / 5, rate);
  const Duration late = Duration::from_secs_f64(0.5);
  ASSERT_TRUE(audio->play_source(hit, true, late, LateStart::Whole).has_value());
  ASSERT_TRUE(audio->play_source(chart, true, late).has_value());
  ASSERT_TRUE(wait_for(10s, [&] { return hit->is_finished(); }));
  // The chart's sound is counted and logged as lost: a test or a player's log can tell a late caller from a
  // mixer that dropped a sound.
  const auto counted = audio->late_starts();
  EXPECT_EQ(counted.count, 1u);
  EXPECT_EQ(counted.lost, 1u);
  EXPECT_GE(counted.last_ms, 400.0);
  EXPECT_TRUE(sink_->contains("途中から再生しました。(累計 1回、うち鳴らなかった音 1回)"));
  audio->dispose();
  ASSERT_TRUE(wait_for(2s, [] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }));

  const auto played = read_stream(file);
  std::size_t hits = 0;
  std::size_t charts = 0;
  for (std::size_t i = 0; i < played.size(); i += 2) {
    hits += played[i] == 0.25f ? 1 : 0;
    charts += played[i] == 0.5f ? 1 : 0;
  }
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(charts, 0u);
}

TEST(AudioDeviceWrite, SampleConversionTable) {
  struct Case {
    std::uint16_t container;
    std::uint16_t valid;
    float in;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases{
      {16, 16, 1.0f, {0xFF, 0x7F}},
      {16, 16, -1.0f, {0x01, 0x80}},
      {16, 16, 1.5f, {0xFF, 0x7F}},
      {16, 16, 0.5f, {0xFF, 0x3F}},
      {16, 16, std::nanf(""), {0x00, 0x00}},
      {8, 8, 0.0f, {128}},
      {8, 8, 1.0f, {255}},
      {8, 8, -1.0f, {1}},
      {16, 8, 1.0f, {0x00, 0x7F}},
      {24, 24, 1.0f, {0xFF, 0xFF, 0x7F}},
      {24, 24, -1.0f, {0x01, 0x00, 0x80}},
      {32, 24, 0.5f, {0x00, 0xFF, 0xFF, 0x3F}},
      {24, 16, -0.5f, {0x00, 0x01, 0xC0}},
      {32, 32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
      {32, 32, -1.0f, {0x00, 0x00, 0x00, 0x80}},
      {32, 32, 0.5f, {0x00, 0x00, 0x00, 0x40}},
  };
  for (const auto& c : cases) {
    AudioFormat f = AudioFormat::ieee_float(1, 48000);
    f.sub_format = KSDATAFORMAT_SUBTYPE_PCM;
    f.bits_per_sample = c.container;
    f.valid_bits_per_sample = c.valid;
    std::vector<std::byte> out(c.bytes.size(), std::byte{0xEE});
    const float in[1] = {c.in};
    ASSERT_TRUE(write_device_samples(f, in, out)) << c.container << "/" << c.valid;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(std::to_integer<int>(out[i]), c.bytes[i])
          << c.container << "/" << c.valid << " " << c.in << " byte " << i;
    }
  }

  // Float devices get the samples unchanged, beyond ±1 too.
  const float loud[2] = {1.5f, -0.25f};
  std::vector<std::byte> out(8);
  ASSERT_TRUE(write_device_samples(AudioFormat::ieee_float(2, 48000), loud, out));
  EXPECT_EQ(std::memcmp(out.data(), loud, 8), 0);

  // Layouts without a conversion write nothing.
  for (auto [container, valid] : {std::pair{24, 20}, std::pair{16, 12}, std::pair{8, 16}}) {
    AudioFormat f = AudioFormat::ieee_float(1, 48000);
    f.sub_format = KSDATAFORMAT_SUBTYPE_PCM;
    f.bits_per_sample = static_cast<std::uint16_t>(container);
    f.valid_bits_per_sample = static_cast<std::uint16_t>(valid);
    std::vector<std::byte> untouched(4, std::byte{0xEE});
    EXPECT_FALSE(write_device_samples(f, loud, untouched));
    EXPECT_EQ(untouched, std::vector<std::byte>(4, std::byte{0xEE}));
  }
  AudioFormat other = AudioFormat::ieee_float(1, 48000);
  other.sub_format = audio_subtype(0x0055);
  EXPECT_FALSE(write_device_samples(other, loud, out));
}

TEST(AudioDeviceClock, DevicePeriodFromHundredNanoseconds) {
  EXPECT_EQ(duration_from_hns(100'000), (Duration{0, 10'000'000}));
  EXPECT_EQ(duration_from_hns(123'456'789), (Duration{12, 345'678'900}));
  EXPECT_EQ(duration_from_hns(INT64_MAX), (Duration{0, 0}));
}

}  // namespace
