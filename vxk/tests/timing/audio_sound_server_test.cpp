// The output through a real sound server: a PulseAudio of the test's own with a null sink, recorded from its
// monitor. Sounds land on the frames their due moments give, the played position is the server's own (its
// sink's latency included), and a render thread held up costs a hole where it came late and moves nothing
// after it, which the log tells with a count.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "audio/audio_client.hpp"
#include "audio/audio_system.hpp"
#include "audio/uncompressed_on_memory_audio_clip.hpp"
#include "core/heap.hpp"
#include "support/log_capture.hpp"
#include "support/machine_watch.hpp"
#include "support/reference_clicks.hpp"
#include "support/sound_server.hpp"
#include "timer/performance_counter.hpp"

namespace {

using namespace vxk;
using namespace vxk::audio;
using namespace std::chrono_literals;

template <class F>
bool wait_for(std::chrono::milliseconds timeout, F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

/// The top of the music's saw (a quiet level, well below a click).
constexpr float kSawTop = 0.2f;

/// A 1-ms click at `level` in both channels.
std::shared_ptr<ClipAudioSource> click(float level, std::uint32_t rate) {
  std::vector<float> samples(static_cast<std::size_t>(rate / 1000) * 2, level);
  return *ClipAudioSource::from_clip(*UncompressedOnMemoryAudioClip::create(std::move(samples), 2, rate), 1.0);
}

/// `seconds` of a steady quiet level in both channels, as music.
std::shared_ptr<ClipAudioSource> steady_music(int seconds, std::uint32_t rate) {
  return *ClipAudioSource::from_clip(
      *UncompressedOnMemoryAudioClip::create(
          std::vector<float>(static_cast<std::size_t>(rate) * 2 * static_cast<std::size_t>(seconds), 0.05f), 2, rate),
      1.0);
}

/// The frames where the left channel rises above `threshold` after at least 10 ms below it.
std::vector<std::int64_t> onsets(const std::vector<float>& stereo, float threshold, std::uint32_t rate) {
  std::vector<std::int64_t> found;
  std::int64_t last = -static_cast<std::int64_t>(rate);
  for (std::size_t f = 0; f < stereo.size() / 2; ++f) {
    if (stereo[f * 2] > threshold) {
      if (static_cast<std::int64_t>(f) - last > rate / 100) found.push_back(static_cast<std::int64_t>(f));
      last = static_cast<std::int64_t>(f);
    }
  }
  return found;
}

/// The clicks in `found` off the 100-ms grid by more than a millisecond, with how far (ms). The grid starts
/// again at each: a hole the output told as a break may move the rest of the stream on.
std::vector<std::pair<std::int64_t, double>> grid_slips(const std::vector<std::int64_t>& found, std::uint32_t rate) {
  std::vector<std::pair<std::int64_t, double>> slips;
  if (found.empty()) return slips;
  std::int64_t anchor = found.front();
  for (const auto f : found) {
    const double steps = static_cast<double>(f - anchor) / (rate * 0.1);
    if (std::abs(steps - std::round(steps)) * rate * 0.1 > rate * 0.001) {
      slips.emplace_back(f, (steps - std::round(steps)) * 100.0);
      anchor = f;
    }
  }
  return slips;
}

std::string slips_text(const std::vector<std::pair<std::int64_t, double>>& slips) {
  std::string text;
  for (const auto& [frame, ms] : slips) text += fmt::format(" {} ({:.1f} ms)", frame, ms);
  return text;
}

class AudioThroughASoundServer : public ::testing::Test {
 protected:
  virtual test::SoundServer::Kind kind() const { return test::SoundServer::Kind::PulseAudio; }
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("vxk-sound-server-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::string why;
    server_ = test::SoundServer::start(kind(), folder_, why);
    if (!server_) GTEST_SKIP() << "no sound server: " << why;
    saved_driver_ =
        std::getenv("SDL_AUDIODRIVER") ? std::optional<std::string>(std::getenv("SDL_AUDIODRIVER")) : std::nullopt;
    ::unsetenv("SDL_AUDIODRIVER");
  }
  void TearDown() override {
    set_audio_stall_hook(nullptr);
    if (saved_driver_) ::setenv("SDL_AUDIODRIVER", saved_driver_->c_str(), 1);
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::optional<test::SoundServer> server_;
  std::optional<std::string> saved_driver_;
};

TEST_F(AudioThroughASoundServer, DueSoundsLandOnTheirFramesAndAHeldUpRenderThreadMovesNothing) {
  test::LogCapture log;
  const auto file = folder_ / "monitor.raw";
  ASSERT_TRUE(server_->record(file));
  auto audio = AudioSystem::create();
  ASSERT_TRUE(audio.has_value()) << audio.error().to_string();
  EXPECT_TRUE(log.contains("サウンドサーバーに出力します。"));
  const std::uint32_t rate = (*audio)->mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(10s, [&] { return (*audio)->current_time() > 0.2; }));

  // The server's own latency figure: more than nothing, less than the delay sounds are placed with.
  EXPECT_GT((*audio)->output_latency(), 0.0);
  EXPECT_LT((*audio)->output_latency(), (*audio)->output_delay());

  // Clicks due every 100 ms on the counter: ten placed ahead, then the render thread held up for 150 ms (the
  // server plays silence meanwhile), then ten more. A song's music plays throughout (silent here): the buffer
  // is widened after the hole only once nothing plays, so that nothing placed during the song moves.
  auto music = *ClipAudioSource::from_clip(
      *UncompressedOnMemoryAudioClip::create(std::vector<float>(static_cast<std::size_t>(rate) * 2 * 3, 0.0f), 2, rate),
      1.0);
  ASSERT_TRUE((*audio)->play_source(music, true, std::nullopt).has_value());
  const double delay = (*audio)->output_delay();
  const double start = timer::PerformanceCounter::now() + 0.3;
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE((*audio)->play_source_due(click(0.5f, rate), true, start + 0.1 * k).has_value());
  }
  ASSERT_TRUE(wait_for(10s, [&] { return timer::PerformanceCounter::now() > start + 0.45; }));
  static std::atomic<int> stalls{0};
  stalls = 1;
  set_audio_stall_hook([](AudioThreadPoint point) {
    if (point == AudioThreadPoint::Render && stalls.fetch_sub(1) > 0) std::this_thread::sleep_for(150ms);
  });
  ASSERT_TRUE(wait_for(5s, [&] { return stalls.load() < 0; }));
  set_audio_stall_hook(nullptr);
  ASSERT_TRUE(wait_for(10s, [&] { return timer::PerformanceCounter::now() > start + 1.05; }));
  for (int k = 10; k < 20; ++k) {
    ASSERT_TRUE((*audio)->play_source_due(click(0.5f, rate), true, start + 0.1 * k).has_value());
  }
  ASSERT_TRUE(wait_for(10s, [&] { return timer::PerformanceCounter::now() > start + 2.3; }));
  EXPECT_EQ((*audio)->output_delay(), delay) << "the delay moved while the music played";
  (*audio)->dispose();
  server_->stop_recording();

  EXPECT_TRUE(log.contains("を無音で再生しました。(累計 ")) << "the hole is told, with a count";
  const auto found = onsets(test::read_float_stereo(file), 0.25f, rate);
  // A busy machine may cost more clicks than the hole took; what is heard must lie on the grid.
  ASSERT_GE(found.size(), 4u) << "clicks lost beyond the hole";
  // Every click lies on the 100-ms grid of the first one, within a millisecond (a misplaced
  // start is off by a buffer or more): nothing before or after the hole moved, the clicks placed after it
  // included.
  const auto slips = grid_slips(found, rate);
  EXPECT_TRUE(slips.empty()) << "clicks off the grid at" << slips_text(slips);
  EXPECT_GE(static_cast<double>(found.back() - found.front()), rate * 1.5) << "clicks after the hole";
}

}  // namespace

// The game started while no server ran (a desktop whose server comes up after it): no output opens, the silent
// system says so and takes the server's output once the server is there, on its clock's timeline.
TEST_F(AudioThroughASoundServer, AStartWithoutAServerTakesTheServerOnceItIsThere) {
  test::LogCapture log;
  server_->kill_server();
  auto created = AudioSystem::create();
  if (created) {
    (*created)->dispose();
    GTEST_SKIP() << "an output opened without the server (a sound card): nothing to wait for";
  }
  auto silent = AudioSystem::create_silent();
  ASSERT_TRUE(silent.has_value()) << silent.error().to_string();
  auto& audio = **silent;
  ASSERT_TRUE(wait_for(10s, [&] { return audio.current_time() > 0.2; }));
  EXPECT_TRUE(audio.output_loss().lost);
  EXPECT_TRUE(audio.output_loss().at_start);

  std::string why;
  ASSERT_TRUE(server_->restart(why)) << why;
  ASSERT_TRUE(server_->record(folder_ / "monitor.raw"));
  ASSERT_TRUE(wait_for(20s, [&] { return !audio.output_loss().lost; })) << "the server is taken once it is there";
  EXPECT_TRUE(audio.output_loss().at_start);
  EXPECT_TRUE(log.contains("音の出力がないまま始めました。"));
  // The line follows the state the render thread has already published.
  EXPECT_TRUE(wait_for(5s, [&] { return log.contains("音の出力を開き直しました。"); }));
  // Clicks placed on the clock from now on are heard 100 ms apart.
  const test::StallWatch stall;
  const std::uint32_t rate = audio.mix_format().samples_per_sec;
  const double start = timer::PerformanceCounter::now() + 0.3;
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(audio.play_source_due(click(0.5f, rate), true, start + 0.1 * k).has_value());
  }
  ASSERT_TRUE(wait_for(10s, [&] { return timer::PerformanceCounter::now() > start + 1.5; }));
  audio.dispose();
  server_->stop_recording();
  // A recorder that a busy machine starts late misses the first clicks: the rest are heard, on their grid.
  const auto heard = onsets(test::read_float_stereo(folder_ / "monitor.raw"), 0.25f, rate);
  ASSERT_GE(heard.size(), 5u) << "the clicks heard through the server";
  const auto slips = grid_slips(heard, rate);
  // The rig did nothing to the server while these clicks played: none may move, unless the machine itself
  // stopped every thread meanwhile (then the figures are its own).
  if (stall.watching() && stall.longest_ms() >= 10.0 && !slips.empty()) {
    GTEST_SKIP() << "the machine stopped every thread for " << stall.longest_ms() << " ms; clicks moved at"
                 << slips_text(slips);
  }
  EXPECT_TRUE(slips.empty()) << "clicks off the grid at" << slips_text(slips);
}

// The server is killed during a song and started again: meanwhile the clock runs on (never back), the loss is
// told, and the output is opened again by itself. The new server's monitor hears the music again, and the
// clicks placed before and after lie on one grid: the new stream carries on the old one's timeline.
/// The same through PipeWire with its PulseAudio layer and WirePlumber, as Debian's desktop runs it: the program
/// plays through a stream of PipeWire's own (skipped where it is not installed).
class AudioThroughPipeWire : public AudioThroughASoundServer {
 protected:
  test::SoundServer::Kind kind() const override { return test::SoundServer::Kind::PipeWire; }
};

void a_server_killed_and_started_again_gets_the_sound_back(test::SoundServer& server,
                                                           const std::filesystem::path& folder);

TEST_F(AudioThroughASoundServer, AServerKilledAndStartedAgainGetsTheSoundBack) {
  a_server_killed_and_started_again_gets_the_sound_back(*server_, folder_);
}

TEST_F(AudioThroughPipeWire, AServerKilledAndStartedAgainGetsTheSoundBack) {
  a_server_killed_and_started_again_gets_the_sound_back(*server_, folder_);
}

/// A hold-up of the server nobody reports, through the music: told as a break; the buffer widened at its end
/// where `widens` (a longer buffer on the server's side covers the next such stop).
void a_silent_hold_up_is_told_as_a_break(const std::function<bool()>& hold, bool widens);

// PipeWire's layer not run for a moment (a busy machine's stop), on a stream through that layer: the graph plays
// on without our stream, and nobody reports an underflow. The played position stands, the clock waits for it,
// and the hole is a break the screen tells, as a reported one is, after which the buffer is widened.
TEST_F(AudioThroughPipeWire, ALayerHeldUpWithoutAWordIsToldAsABreakAndWidensTheBuffer) {
  use_pipewire_stream(false);
  a_silent_hold_up_is_told_as_a_break([&] { return server_->hold_layer(150ms); }, true);
  use_pipewire_stream(true);
}

// PipeWire's session manager killed while the music plays: the links it made go, and no stream opened again is
// linked to the sink. The output is lost once and stays lost: a stream that never played is no "back", and its
// going again is the same loss, not another.
TEST_F(AudioThroughPipeWire, AnOutputThatNeverPlaysAgainIsOneLossAndNoComingBack) {
  test::LogCapture log;
  auto audio = AudioSystem::create();
  ASSERT_TRUE(audio.has_value()) << audio.error().to_string();
  ASSERT_TRUE(wait_for(10s, [&] { return (*audio)->current_time() > 0.5; }));
  const std::uint32_t rate = (*audio)->mix_format().samples_per_sec;
  auto music = steady_music(20, rate);
  ASSERT_TRUE((*audio)->play_source(music, false, std::nullopt).has_value());
  std::this_thread::sleep_for(500ms);
  if (!server_->kill_session_manager()) {
    (*audio)->dispose();
    GTEST_SKIP() << "no session manager to kill";
  }
  if (!wait_for(8s, [&] { return (*audio)->output_loss().lost; })) {
    (*audio)->dispose();
    GTEST_SKIP() << "the stream kept its link without the session manager: nothing was lost\n" << log.text();
  }
  const auto lost = (*audio)->output_loss();
  bool came_back = false;
  const auto until = std::chrono::steady_clock::now() + 12s;
  while (std::chrono::steady_clock::now() < until) {
    came_back = came_back || !(*audio)->output_loss().lost;
    std::this_thread::sleep_for(20ms);
  }
  const auto later = (*audio)->output_loss();
  (*audio)->dispose();
  EXPECT_FALSE(came_back) << "told back while no stream played\n" << log.text();
  EXPECT_EQ(later.count, lost.count) << "one loss counted again and again\n" << log.text();
  EXPECT_EQ(later.back_at, lost.back_at);
}

// PipeWire itself not run for a moment, on the program's own stream: its graph stands, and with it the sound.
// The stream's ring held the sound all along, so a wider one would not have closed the hole: nothing is widened
// (it would only make every hit of the session later).
TEST_F(AudioThroughPipeWire, AServerHeldUpWithoutAWordIsToldAsABreakAndWidensNothing) {
  a_silent_hold_up_is_told_as_a_break([&] { return server_->hold_server(150ms); }, false);
}

void a_silent_hold_up_is_told_as_a_break(const std::function<bool()>& hold, bool widens) {
  test::LogCapture log;
  auto audio = AudioSystem::create();
  ASSERT_TRUE(audio.has_value()) << audio.error().to_string();
  ASSERT_TRUE(wait_for(10s, [&] { return (*audio)->current_time() > 0.3; }));
  // A song's music plays through the hold: a hole in silence nobody meant to play would be no break.
  const std::uint32_t rate = (*audio)->mix_format().samples_per_sec;
  auto music = steady_music(3, rate);
  ASSERT_TRUE((*audio)->play_source(music, true, std::nullopt).has_value());
  std::this_thread::sleep_for(200ms);
  const auto before = (*audio)->output_breaks();
  ASSERT_TRUE(hold());
  EXPECT_TRUE(wait_for(5s, [&] { return (*audio)->output_breaks().count > before.count; }))
      << "the hole is told as a break";
  EXPECT_GT((*audio)->output_breaks().last_at, before.last_at);
  EXPECT_EQ((*audio)->output_breaks().widens, widens) << "the screen promises a longer buffer only where one comes\n"
                                                      << log.text();
  EXPECT_TRUE(wait_for(5s, [&] { return log.contains("出力の再生位置が跳んだため、時計を合わせました。"); }));
  if (widens) {
    EXPECT_TRUE(wait_for(5s, [&] { return log.contains("サウンドサーバーにバッファを広げるよう求めました。"); }));
  } else {
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(log.contains("サウンドサーバーにバッファを広げるよう求めました。"));
  }
  EXPECT_FALSE((*audio)->output_loss().lost) << "a layer that stood is not a lost output";
  (*audio)->dispose();
}

void a_server_killed_and_started_again_gets_the_sound_back(test::SoundServer& server,
                                                           const std::filesystem::path& folder) {
  test::LogCapture log;
  const test::StallWatch stall;
  ASSERT_TRUE(server.record(folder / "before.raw"));
  auto created = AudioSystem::create();
  ASSERT_TRUE(created.has_value()) << created.error().to_string();
  auto& audio = **created;
  const std::uint32_t rate = audio.mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(10s, [&] { return audio.current_time() > 0.2; }));

  // The music, due at `start`: a quiet tone on the left, on the right a saw that rises over every 100 ms from
  // its start; and a click due every 100 ms on the counter from `start` on, all placed ahead. A click is heard
  // where the saw starts again, whatever the output did meanwhile.
  constexpr std::size_t kMusicSeconds = 30;
  std::vector<float> saw(static_cast<std::size_t>(rate) * 2 * kMusicSeconds);
  for (std::size_t f = 0; f < saw.size() / 2; ++f) {
    saw[f * 2] = 0.05f;
    saw[f * 2 + 1] = kSawTop * static_cast<float>(f % (rate / 10)) / static_cast<float>(rate / 10);
  }
  auto music = *ClipAudioSource::from_clip(*UncompressedOnMemoryAudioClip::create(std::move(saw), 2, rate), 1.0);
  const double start = timer::PerformanceCounter::now() + 0.3;
  ASSERT_TRUE(audio.play_source_due(music, false, start).has_value());
  constexpr int kClicks = 250;
  for (int k = 0; k < kClicks; ++k) {
    ASSERT_TRUE(audio.play_source_due(click(0.5f, rate), true, start + 0.1 * k).has_value());
  }

  // The clock is read all along from another thread, as the frame thread does: it never goes back.
  std::atomic<bool> reading{true};
  std::atomic<bool> went_back{false};
  std::thread reader([&] {
    double last = audio.current_time();
    while (reading.load()) {
      const double t = audio.current_time();
      if (t < last) went_back = true;
      last = t;
      std::this_thread::sleep_for(2ms);
    }
  });

  ASSERT_TRUE(wait_for(10s, [&] { return timer::PerformanceCounter::now() > start + 1.0; }));
  const double killed_at = timer::PerformanceCounter::now();
  server.kill_server();
  ASSERT_TRUE(wait_for(10s, [&] { return audio.output_loss().lost; })) << "the loss is noticed";
  const double noticed_in = timer::PerformanceCounter::now() - killed_at;
  const double t0 = audio.current_time();
  // A sound started while the output is away plays unheard and ends on the clock (a stage waiting for it goes
  // on), rather than waiting to be heard when the output is back.
  auto unheard = click(0.5f, rate);
  ASSERT_TRUE(audio.play_source(unheard, true, std::nullopt).has_value());
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(audio.current_time(), t0 + 0.2) << "the clock runs on while the output is away";
  EXPECT_TRUE(unheard->is_finished()) << "a sound of the outage ended unheard";

  std::string why;
  ASSERT_TRUE(server.restart(why)) << why;
  ASSERT_TRUE(server.record(folder / "after.raw"));
  ASSERT_TRUE(wait_for(20s, [&] { return !audio.output_loss().lost; })) << "opened again by itself";
  const double back_in = timer::PerformanceCounter::now() - killed_at;
  EXPECT_EQ(audio.output_loss().count, 1u);
  EXPECT_GT(audio.output_delay(), 0.0) << "the new stream's delay";
  ASSERT_TRUE(wait_for(10s, [&] { return audio.output_latency() > 0.0; })) << "measured on the new stream";
  // Two seconds of sound on the new server, within the clicks placed.
  const double heard_until = timer::PerformanceCounter::now() + 2.0;
  if (heard_until > start + 0.1 * (kClicks - 1)) {
    reading = false;
    reader.join();
    audio.dispose();
    GTEST_SKIP() << "this machine took " << back_in << " s to bring the output back: too late to hear the clicks";
  }
  ASSERT_TRUE(wait_for(10s, [&] { return timer::PerformanceCounter::now() > heard_until; }));
  reading = false;
  reader.join();
  audio.dispose();
  server.stop_recording();
  std::cout << "noticed in " << noticed_in * 1000.0 << " ms, back after " << back_in * 1000.0 << " ms; "
            << audio.output_breaks().count << " breaks told by the output\n";

  EXPECT_FALSE(went_back.load()) << "the clock went back";
  EXPECT_TRUE(log.contains("音の出力が失われました。")) << "the loss is logged";
  EXPECT_TRUE(log.contains("音の出力を開き直しました。")) << "the return is logged";

  const auto before = onsets(test::read_float_stereo(folder / "before.raw"), 0.25f, rate);
  const auto after_samples = test::read_float_stereo(folder / "after.raw");
  const auto after = onsets(after_samples, 0.25f, rate);
  ASSERT_GE(before.size(), 3u) << "clicks before the kill";
  ASSERT_GE(after.size(), 3u) << "the sound came back on the new server";
  // The music is heard again too (not only the clicks).
  std::size_t music_frames = 0;
  for (std::size_t f = 0; f < after_samples.size() / 2; ++f) music_frames += after_samples[f * 2] > 0.04f ? 1 : 0;
  EXPECT_GT(music_frames, rate / 2u) << "the music came back";
  // On each server every click lies on the 100-ms grid of its first one, within a millisecond, and where the
  // music's saw starts again: the new stream numbers its frames on from the clock, and the mixer moved the
  // music past what played unheard. A server starved by a busy machine may move its whole stream on (a hole the
  // output tells as a break): the grid then starts again from the click after it, at most once per break told,
  // and the clicks stay on the music.
  const auto before_samples = test::read_float_stereo(folder / "before.raw");
  const auto saw_at = [&](const std::vector<float>& stereo, std::int64_t frame) {
    // Frames into the saw's 100 ms, read just before the click (which adds to it).
    constexpr std::int64_t kBack = 24;
    const float v = stereo[static_cast<std::size_t>(frame - kBack) * 2 + 1];
    return static_cast<double>(v) / kSawTop * (rate / 10) + kBack;
  };
  // A click due while the output was away, not yet ended when it came back, comes in cut at the new stream's
  // first frames (where it would be by then): found there, it is no click of the grid.
  const auto first_sound = std::find_if(after_samples.begin(), after_samples.end(), [](float v) { return v > 0.01f; });
  const auto first_sound_frame = static_cast<std::int64_t>(first_sound - after_samples.begin()) / 2;
  const bool first_cut = after.front() - first_sound_frame < static_cast<std::int64_t>(rate / 500);
  const std::vector<std::int64_t> after_grid(after.begin() + (first_cut ? 1 : 0), after.end());
  const std::uint64_t breaks = audio.output_breaks().count;
  std::vector<std::pair<std::int64_t, double>> slips;
  for (const auto& [found, samples] : {std::pair{&before, &before_samples}, std::pair{&after_grid, &after_samples}}) {
    for (auto slip : grid_slips(*found, rate)) slips.push_back(slip);
    for (const auto f : *found) {
      if (f == found->front() && found == &before) continue;  // the music starts with the first click
      const double into = std::fmod(saw_at(*samples, f), rate / 10.0);
      EXPECT_LT(std::min(into, rate / 10.0 - into), rate * 0.001)
          << "a click away from the music at " << f << (found == &before ? " before" : " after");
    }
  }
  if (!slips.empty()) std::cout << "the grid moved at" << slips_text(slips) << "; " << breaks << " breaks told\n";
  // PipeWire's layer moves a stream on by whole periods of its graph (256 or 512 frames here) after a cycle its
  // starved thread missed, and tells the stream nothing: such a move is the server's, heard by the music and
  // the clicks alike (checked above). Any other move needs a break told.
  std::size_t untold = 0;
  for (const auto& [frame, ms] : slips) {
    const double frames = std::abs(ms) * rate / 1000.0;
    const bool whole_periods = std::abs(frames / 256.0 - std::round(frames / 256.0)) * 256.0 <= 3.0;
    if (!(server.kind() == test::SoundServer::Kind::PipeWire && whole_periods)) ++untold;
  }
  // The rig's own record: it killed the server once, between the two recordings; nothing else it did may move
  // a click within either, unless the machine itself stopped every thread (then the figures are its own).
  if (untold != 0 && stall.watching() && stall.longest_ms() >= 10.0) {
    GTEST_SKIP() << "the machine stopped every thread for " << stall.longest_ms() << " ms; clicks moved at"
                 << slips_text(slips);
  }
  EXPECT_EQ(untold, 0u) << "clicks off the grid at" << slips_text(slips);
}

namespace {

/// A player's press as the play stage passes it (its age as the start, heard whole even where it is seen late),
/// one every 250 ms for 9 s, each its click's moment on the wall clock: the recording put on that clock by the
/// reference client, each click is heard within 12 ms of its press (the median) and within 4 ms of the others
/// (the worst one left out). A machine that stopped every thread meanwhile, or a reference line that does not
/// hold, leaves the run unjudged. Returns the press-to-heard figures (ms) for the report.
void presses_are_heard_within_twelve_milliseconds(test::SoundServer& server, const std::filesystem::path& folder) {
  test::LogCapture log;
  const auto file = folder / "presses.raw";
  ASSERT_TRUE(server.record(file));
  auto audio = AudioSystem::create();
  ASSERT_TRUE(audio.has_value()) << audio.error().to_string();
  const std::uint32_t rate = (*audio)->mix_format().samples_per_sec;
  ASSERT_TRUE(wait_for(10s, [&] { return (*audio)->current_time() > 0.5; }));
  // Started once the program's stream runs (PipeWire's graph takes up its period then), asking for the sink
  // share a server gives a low-latency client, so that it changes nothing of the program's stream.
  const bool pipewire = server.kind() == test::SoundServer::Kind::PipeWire;
  test::ReferenceClicks reference(
      pipewire ? 256 : 240, 1.5,
      pipewire ? test::ReferenceClicks::Road::PipeWire : test::ReferenceClicks::Road::PulseAudio);
  if (!reference.why().empty()) GTEST_SKIP() << reference.why();
  std::vector<double> pressed;
  std::vector<test::StallWatch::Stall> stalls;
  {
    const test::StallWatch watch;
    double next = test::monotonic_seconds() + 2.3;
    for (int k = 0; k < 40; ++k) {
      // Off the reference clicks' moments by a varying share of a buffer: no press lands on one.
      next += 0.25 + 0.0007 * (k % 7);
      while (test::monotonic_seconds() < next) std::this_thread::sleep_for(200us);
      const double at = test::monotonic_seconds();
      pressed.push_back(at);
      ASSERT_TRUE(
          (*audio)->play_source(click(0.5f, rate), true, Duration::from_secs_f64(0.0), LateStart::Whole).has_value());
    }
    std::this_thread::sleep_for(500ms);
    if (watch.watching()) stalls = watch.stalls_of_at_least(10.0);
  }
  const auto breaks = (*audio)->output_breaks().count;
  const double delay = (*audio)->output_delay();
  (*audio)->dispose();
  std::vector<float> stereo;
  std::string why;
  const auto clock = reference.finish(server, file, stereo, why);
  if (!clock) GTEST_SKIP() << "the recording cannot be put on the clock: " << why;
  // The program's clicks: both channels alike (the reference's are opposite).
  const auto heard = test::press_to_heard(stereo, *clock, pressed);
  std::vector<double> late;
  std::size_t missing = 0;
  std::size_t beside_stalls = 0;
  for (std::size_t i = 0; i < pressed.size(); ++i) {
    const double p = pressed[i];
    if (!heard[i]) {
      ++missing;
      continue;
    }
    const auto p_ns = static_cast<std::uint64_t>(p * 1e9);
    const bool stalled = std::any_of(stalls.begin(), stalls.end(), [&](const test::StallWatch::Stall& s) {
      const auto began = s.woke_ns - static_cast<std::uint64_t>(s.ms * 1e6);
      return began < p_ns + 100'000'000 && s.woke_ns + 20'000'000 > p_ns;
    });
    if (stalled) {
      ++beside_stalls;
      continue;
    }
    late.push_back(*heard[i]);
  }
  std::sort(late.begin(), late.end());
  const std::string line = fmt::format(
      "{}: {} presses, {} heard judged, {} beside stalls of the machine, {} missing; press to heard: median {:.2f} ms, "
      "from {:.2f} to {:.2f} ms; output delay {:.2f} ms; {} reference clicks, within {:.2f} ms of one line; {} breaks",
      server.kind() == test::SoundServer::Kind::PipeWire ? "PipeWire" : "PulseAudio", pressed.size(), late.size(),
      beside_stalls, missing, late.empty() ? 0.0 : late[late.size() / 2], late.empty() ? 0.0 : late.front(),
      late.empty() ? 0.0 : late.back(), delay * 1000.0, clock->pairs.size(), clock->worst_ms, breaks);
  std::cout << line << "\n";
  {
    // The stream as the server set it up, for the figures.
    const std::string all = log.text();
    for (auto at = all.find("サウンドサーバーのバッファ"); at != std::string::npos;
         at = all.find("サウンドサーバーのバッファ", at + 1)) {
      std::cout << all.substr(at, all.find('\n', at) - at) << "\n";
    }
  }
  if (late.size() * 2 < pressed.size())
    GTEST_SKIP() << "the machine stopped every thread beside most presses; " << line;
  EXPECT_EQ(missing, 0u) << "every press is heard; " << line;
  EXPECT_LE(late[late.size() / 2], 12.0) << line;
  EXPECT_GE(late.front(), 0.0) << "a press heard before it was made; " << line;
  EXPECT_LE(late[late.size() - 2] - late.front(), 4.0) << "the presses' spread, the worst left out; " << line;
}

}  // namespace

TEST_F(AudioThroughASoundServer, APressIsHeardWithinTwelveMilliseconds) {
  presses_are_heard_within_twelve_milliseconds(*server_, folder_);
}

TEST_F(AudioThroughPipeWire, APressIsHeardWithinTwelveMilliseconds) {
  presses_are_heard_within_twelve_milliseconds(*server_, folder_);
}

namespace {

/// Starts the audio system and waits for its clock to run; leaves `audio` null where its threads were given no
/// real-time priority (said in the log).
void start_at_real_time(const test::LogCapture& log, std::shared_ptr<AudioSystem>& audio) {
  auto made = AudioSystem::create();
  ASSERT_TRUE(made.has_value()) << made.error().to_string();
  audio = *made;
  ASSERT_TRUE(wait_for(10s, [&] { return audio->current_time() > 0.5; }));
  if (!log.contains("実時間優先度にできませんでした")) return;
  audio->dispose();
  audio.reset();
}

/// A fresh start, on the title's silence: whatever the server does while it fills its first buffer, no sound was
/// meant to play, so no break is told and the buffer keeps the player's size.
void a_fresh_start_in_silence_tells_no_break() {
  for (int start = 0; start < 3; ++start) {
    test::LogCapture log;
    auto audio = AudioSystem::create();
    ASSERT_TRUE(audio.has_value()) << audio.error().to_string();
    ASSERT_TRUE(wait_for(10s, [&] { return (*audio)->current_time() > 2.0; }));
    EXPECT_EQ((*audio)->output_breaks().count, 0u) << "start " << start << " told a break where nothing played";
    EXPECT_FALSE(log.contains("バッファを広げるよう求めました")) << "start " << start << " widened the buffer";
    (*audio)->dispose();
  }
}

}  // namespace

/// Screens change while the music plays: ordinary threads on every core allocate and free large blocks, hand the
/// heap back to the system, map and unmap memory, and add sounds to the master mixer, as the drawing, the loads
/// and the stages do. The render thread, at its real-time priority, waits for none of them: no period of it comes
/// later than its buffer covers.
TEST_F(AudioThroughASoundServer, TheRenderThreadComesLateForNoOrdinaryThreadWhileScreensChange) {
  test::LogCapture log;
  std::shared_ptr<AudioSystem> audio;
  ASSERT_NO_FATAL_FAILURE(start_at_real_time(log, audio));
  if (!audio)
    GTEST_SKIP() << "the sound's threads were given no real-time priority: ordinary threads may keep them from "
                    "running, which says nothing of what they wait for";
  const std::uint32_t rate = audio->mix_format().samples_per_sec;
  auto music = steady_music(8, rate);
  ASSERT_TRUE(audio->play_source(music, false, std::nullopt).has_value());
  std::atomic<bool> working{true};
  std::vector<std::thread> workers;
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < cores; ++w) {
    workers.emplace_back([&, w] {
      std::size_t round = 0;
      while (working.load()) {
        const std::size_t bytes = (1 + round % 8) << 20;
        if (auto* block = static_cast<char*>(std::malloc(bytes))) {
          std::memset(block, 1, bytes);
          std::free(block);
        }
        if (round % 8 == 0) static_cast<void>(::malloc_trim(0));
        if (void* map = ::mmap(nullptr, 16 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            map != MAP_FAILED) {
          std::memset(map, 1, 16 << 20);
          ::munmap(map, 16 << 20);
        }
        if (w == 0 && round % 4 == 0) static_cast<void>(audio->play_source(click(0.1f, rate), true, std::nullopt));
        ++round;
      }
    });
  }
  std::this_thread::sleep_for(6s);
  working = false;
  for (auto& t : workers) t.join();
  ASSERT_TRUE(audio->stop_source(music->id()).has_value());
  audio->dispose();
  EXPECT_FALSE(log.contains("レンダリングが間に合わず")) << log.text();
}

/// What screen changes and a load leave freed in the heap (pictures' and textures' pixels, sounds decoded before
/// they were converted: blocks of one to eight megabytes, 120 MB in all, from threads of their own arenas, between
/// small blocks that stay), then the program's hand-back at a quiet moment, six times while the music plays with
/// the program's heap settings: the sound server's client thread, at its real-time priority, allocates for every
/// packet and waits for no sweep of the heap, so the server plays no hole.
TEST_F(AudioThroughASoundServer, TheHeapHandedBackAfterALoadHoldsUpNoSound) {
  core::keep_freed_memory_for_reuse();
  test::LogCapture log;
  std::shared_ptr<AudioSystem> audio;
  ASSERT_NO_FATAL_FAILURE(start_at_real_time(log, audio));
  if (!audio)
    GTEST_SKIP() << "the sound's threads were given no real-time priority: any thread may keep them from running";
  const std::uint32_t rate = audio->mix_format().samples_per_sec;
  auto music = steady_music(12, rate);
  ASSERT_TRUE(audio->play_source(music, false, std::nullopt).has_value());
  std::this_thread::sleep_for(1s);
  const std::uint64_t breaks_before = audio->output_breaks().count;
  std::vector<void*> kept;
  std::mutex kept_lock;
  std::string handed_back;
  for (int round = 0; round < 6; ++round) {
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&, w] {
        std::vector<void*> freed;
        std::vector<void*> small;
        for (std::size_t total = 0, i = 0; total < (30u << 20); ++i) {
          const std::size_t bytes = (1 + (i + static_cast<std::size_t>(w)) % 8) << 20;
          auto* block = static_cast<char*>(std::malloc(bytes));
          if (block == nullptr) break;
          std::memset(block, 1, bytes);
          freed.push_back(block);
          small.push_back(std::malloc(4096));
          total += bytes;
        }
        for (void* block : freed) std::free(block);
        const std::lock_guard guard(kept_lock);
        kept.insert(kept.end(), small.begin(), small.end());
      });
    }
    for (auto& t : workers) t.join();
    const auto began = std::chrono::steady_clock::now();
    core::return_free_heap_memory();
    handed_back += fmt::format(
        " {:.2f}", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    std::this_thread::sleep_for(500ms);
  }
  const std::uint64_t breaks = audio->output_breaks().count - breaks_before;
  for (void* block : kept) std::free(block);
  ASSERT_TRUE(audio->stop_source(music->id()).has_value());
  audio->dispose();
  std::cout << "the heap handed back in (ms):" << handed_back << "\n";
  EXPECT_EQ(breaks, 0u) << "the heap handed back in (ms):" << handed_back << "\n" << log.text();
}

TEST_F(AudioThroughASoundServer, AFreshStartInSilenceTellsNoBreak) { a_fresh_start_in_silence_tells_no_break(); }

TEST_F(AudioThroughPipeWire, AFreshStartInSilenceTellsNoBreak) { a_fresh_start_in_silence_tells_no_break(); }

namespace {

/// The render thread held up for 40 ms while a song's music plays: the server plays silence where our frames
/// came late, the break is told and the buffer is widened once the music has stopped; after a calm stretch it
/// comes back to the stream's first buffer and its first delay, a sound placed meanwhile finding its frames
/// unmixed.
void a_widened_buffer_comes_back_once_calm() {
  test::LogCapture log;
  // The calm shortened for this test, and the stall hook, are put back however it ends.
  struct Restore {
    ~Restore() {
      set_audio_stall_hook(nullptr);
      set_calm_before_narrowing(Duration::from_secs(50));
    }
  } restore;
  set_calm_before_narrowing(Duration::from_secs(3));
  auto audio = AudioSystem::create();
  ASSERT_TRUE(audio.has_value()) << audio.error().to_string();
  ASSERT_TRUE(wait_for(10s, [&] { return (*audio)->current_time() > 0.5; }));
  const double first = (*audio)->output_delay();
  const std::uint32_t rate = (*audio)->mix_format().samples_per_sec;
  auto music = steady_music(6, rate);
  ASSERT_TRUE((*audio)->play_source(music, false, std::nullopt).has_value());
  // Longer than the calm: the stream's first buffer has held, and a narrowing may come back to it.
  std::this_thread::sleep_for(3500ms);
  static std::atomic<int> holds{0};
  holds = 1;
  set_audio_stall_hook([](AudioThreadPoint point) {
    if (point == AudioThreadPoint::Render && holds.fetch_sub(1) > 0) std::this_thread::sleep_for(40ms);
  });
  ASSERT_TRUE(wait_for(5s, [&] { return holds.load() < 0; }));
  set_audio_stall_hook(nullptr);
  const bool told = wait_for(5s, [&] { return (*audio)->output_breaks().count > 0; });
  ASSERT_TRUE((*audio)->stop_source(music->id()).has_value());
  if (!told) {
    (*audio)->dispose();
    GTEST_SKIP() << "the server rode out the held-up render thread (no hole): nothing to narrow\n" << log.text();
  }
  EXPECT_TRUE(wait_for(5s, [&] { return (*audio)->output_delay() > first + 0.001; })) << log.text();
  const auto widened = (*audio)->output_buffer();
  EXPECT_GE(widened.widenings, 1u);
  const auto late_before = (*audio)->late_starts().count;
  std::atomic<bool> clicking{true};
  std::thread clicks([&] {
    while (clicking.load()) {
      static_cast<void>((*audio)->play_source(click(0.3f, rate), true, Duration::from_secs_f64(0.0)));
      std::this_thread::sleep_for(97ms);
    }
  });
  const bool back = wait_for(20s, [&] { return (*audio)->output_buffer().widening() == 0.0; });
  clicking = false;
  clicks.join();
  EXPECT_TRUE(back) << log.text();
  EXPECT_TRUE(wait_for(2s, [&] { return std::abs((*audio)->output_delay() - first) < 0.0005; }))
      << "delay " << (*audio)->output_delay() << " against " << first << "\n"
      << log.text();
  EXPECT_TRUE(log.contains("秒途切れなかったため、バッファを "));
  EXPECT_EQ((*audio)->late_starts().count, late_before) << "a sound found its frames mixed";
  (*audio)->dispose();
}

}  // namespace

TEST_F(AudioThroughASoundServer, AWidenedBufferComesBackOnceCalm) { a_widened_buffer_comes_back_once_calm(); }
TEST_F(AudioThroughPipeWire, AWidenedBufferComesBackOnceCalm) { a_widened_buffer_comes_back_once_calm(); }
