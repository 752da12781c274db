// Movie clips on a movie made by the test (frames show their index), and the player's frame choice on a
// scripted clip and a fake clock. No display needed: frames are CPU pictures until a draw uploads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "graphics/video/file_video_clip.hpp"
#include "graphics/video/video_player.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/movie_fixtures.hpp"

namespace vxk::graphics::video {
namespace {

using namespace std::chrono_literals;

// Built on the first call and then shared by the tests that open this movie, so the encoding is
// done once per process.
const std::vector<std::uint8_t>& movie() {
  // 20 frames at 10 per second (2 s), a key frame every 5 frames.
  static const std::vector<std::uint8_t> bytes = test::make_movie();
  return bytes;
}

std::unique_ptr<MediaFoundationVideoClip> open_clip() {
  auto clip = MediaFoundationVideoClip::from_file_bytes(movie());
  EXPECT_TRUE(clip.has_value()) << clip.error().to_string();
  return std::move(*clip);
}

// Reads the index back out of the picture itself, so a test can tell which frame was decoded
// independently of its timestamp. The stride is passed apart from the width because a row may take
// more bytes than its pixels.
int index_of(const VideoFrame& frame) {
  const auto& image = *frame.image;
  return test::movie_frame_index(image.pixels.data(), image.width, image.height, image.stride);
}

struct Taken {
  int index;
  double seconds;
};

// Takes `count` frames, each within `patience`; never blocks on an empty queue (the task may have ended).
std::vector<Taken> take(VideoClip& clip, std::size_t count, std::chrono::milliseconds patience = 5s) {
  std::vector<Taken> out;
  // The deadline is renewed after each frame taken, so a long run of frames is not cut off while
  // they keep coming. On a timeout the result is merely shorter than asked, which is why callers
  // check its size before indexing.
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
    // Polling the time first keeps take_frame from being called on an empty queue, where it could
    // wait for a frame that no task will deliver.
    if (clip.next_frame_time() == kNoFrameTime) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    auto frame = clip.take_frame();
    if (!frame) break;
    out.push_back({index_of(*frame), frame->timestamp.as_secs_f64()});
    deadline = std::chrono::steady_clock::now() + patience;
  }
  return out;
}

TEST(MediaFoundationVideoClip, OpensFromBytesAndFromAFile) {
  auto clip = open_clip();
  EXPECT_EQ(clip->size(), (SizeF{128, 96}));
  EXPECT_NEAR(clip->duration().as_secs_f64(), 2.0, 1e-6);
  // Opening alone decodes nothing for the taker: until play is called the clip is Stopped and has
  // no frame time to offer.
  EXPECT_EQ(clip->state(), VideoPlayState::Stopped);
  EXPECT_EQ(clip->next_frame_time(), kNoFrameTime);

  test::TempDir dir;
  auto from_file = MediaFoundationVideoClip::create(dir.write("movie.mp4", movie()).string());
  ASSERT_TRUE(from_file.has_value());
  EXPECT_NEAR((*from_file)->duration().as_secs_f64(), 2.0, 1e-6);
}

// The upload skips looking for transparent parts in frames marked opaque: only a movie without alpha may mark
// them, and then every alpha byte is 255.
TEST(MediaFoundationVideoClip, FramesAreMarkedOpaqueOnlyWhenTheMovieHasNoAlpha) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "PNG with alpha" : "MPEG-4");
    const auto bytes = test::make_movie({.width = 64, .height = 48, .frames = 4, .fps = 10, .gop = 2, .alpha = alpha});
    auto clip = MediaFoundationVideoClip::from_file_bytes(bytes);
    ASSERT_TRUE(clip.has_value()) << clip.error().to_string();
    ASSERT_TRUE((*clip)->play().has_value());
    // These totals run over all four frames of one movie. The 5 s deadline below also covers the
    // four together, unlike the one in take, which starts again with each frame.
    int frames = 0;
    std::uint8_t brightest = 0;
    int above_alpha = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (frames < 4 && std::chrono::steady_clock::now() < deadline) {
      if ((*clip)->next_frame_time() == kNoFrameTime) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      const auto frame = (*clip)->take_frame();
      ASSERT_TRUE(frame && frame->image);
      const VideoImage& image = *frame->image;
      EXPECT_EQ(image.opaque, !alpha);
      // Starts at the highest value and sinks to the smallest alpha in this frame. Alpha is the
      // fourth byte of each pixel, and rows are stepped by stride, so padding at the end of a row
      // is never read as pixels.
      std::uint8_t lowest = 255;
      for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
          lowest = std::min(lowest, image.pixels[std::size_t{image.stride} * y + std::size_t{x} * 4 + 3]);
        }
      }
      EXPECT_EQ(lowest, alpha ? 128 : 255);
      // Colour comes premultiplied, as textures hold it: no channel above its pixel's alpha.
      for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t{image.stride} * y;
        for (std::uint32_t x = 0; x < image.width; ++x) {
          const std::uint8_t* p = row + std::size_t{x} * 4;
          brightest = std::max({brightest, p[0], p[1], p[2]});
          // Counted here and checked once after the loop, so a wrong movie gives one failure
          // instead of one per pixel.
          above_alpha += std::max({p[0], p[1], p[2]}) > p[3] ? 1 : 0;
        }
      }
      ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(above_alpha, 0);
    // The light bars (235 at half opacity in the movie with alpha) are there.
    if (alpha) {
      // In integers 235 * 128 / 255 is 30080 / 255 = 117, and 2 either way allows for rounding.
      // Without a check on brightness an all-black picture would pass the premultiplied test too.
      EXPECT_NEAR(brightest, 235 * 128 / 255, 2);
    } else {
      // Looser than the case with alpha, since lossy coding and colour conversion may shift the
      // bars away from 235.
      EXPECT_GT(brightest, 200);
    }
    (*clip)->dispose();
  }
}

TEST(MediaFoundationVideoClip, BadInputFailsToOpen) {
  const std::vector<std::uint8_t> junk(4096, 0x5A);
  // Neither 4096 bytes that form no movie nor an empty buffer may yield a clip; both must come
  // back as a failed Result.
  EXPECT_FALSE(MediaFoundationVideoClip::from_file_bytes(junk).has_value());
  EXPECT_FALSE(MediaFoundationVideoClip::from_file_bytes({}).has_value());
  EXPECT_FALSE(MediaFoundationVideoClip::create("/nonexistent/movie.mp4").has_value());
  // A path is a local file, never a URL of another protocol.
  EXPECT_FALSE(MediaFoundationVideoClip::create("http://127.0.0.1:9/movie.mp4").has_value());
}

TEST(MediaFoundationVideoClip, PlaysEveryFrameInOrderAndStaysPlayingAtTheEnd) {
  auto clip = open_clip();
  // Capturing starts before play, so the line the decode task logs as it ends cannot slip by.
  test::LogCapture log;
  ASSERT_TRUE(clip->play().has_value());
  EXPECT_EQ(clip->state(), VideoPlayState::Playing);
  EXPECT_TRUE(clip->wait_frame_ready(Duration::from_secs(5)));
  const auto frames = take(*clip, 20);
  ASSERT_EQ(frames.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(frames[i].index, i);
    EXPECT_NEAR(frames[i].seconds, i * 0.1, 1e-3);
  }
  // The task ends by itself; the clip still says Playing and has no frame left.
  for (int i = 0; i < 5000 && !log.contains("ビデオデコードスレッドを終了します。"); ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(log.contains("ビデオデコードスレッドを終了します。"));
  // Running out of frames does not change the state; it takes the stop below to leave Playing.
  EXPECT_EQ(clip->play_state(), VideoPlayState::Playing);
  EXPECT_EQ(clip->next_frame_time(), kNoFrameTime);
  clip->stop();
  EXPECT_EQ(clip->state(), VideoPlayState::Stopped);
  // The loop above has already seen the task announce its end, so stop finds nothing to wait for
  // and must not log that it waits. Stopping earlier could make this line appear by chance.
  EXPECT_FALSE(log.contains("デコーダタスクの停止を待ちます。")) << log.text();
}

TEST(MediaFoundationVideoClip, StartingLaterSkipsToTheFirstFrameAtOrAfterTheStart) {
  auto clip = open_clip();
  test::LogCapture log;
  // At 10 frames per second 0.75 s falls between frame 7 at 0.7 s and frame 8 at 0.8 s. Frame 7
  // must be dropped, so the third frame taken is 10.
  ASSERT_TRUE(clip->play_from(Duration::from_millis(750)).has_value());
  EXPECT_TRUE(log.contains("ビデオの再生を開始します。[開始時刻: 0.75sec]"));
  EXPECT_TRUE(clip->wait_frame_ready(Duration::from_secs(5)));
  const auto frames = take(*clip, 3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].index, 8);
  EXPECT_NEAR(frames[0].seconds, 0.8, 1e-3);
  EXPECT_EQ(frames[2].index, 10);
}

TEST(MediaFoundationVideoClip, StartAtOrBeyondTheEndChangesNothing) {
  auto clip = open_clip();
  test::LogCapture log;
  // The movie lasts exactly 2 s, so a start at 2 s already counts as beyond it. The call still
  // succeeds and logs the start time, but the clip stays Stopped.
  EXPECT_TRUE(clip->play_from(Duration::from_secs(2)).has_value());
  EXPECT_EQ(clip->state(), VideoPlayState::Stopped);
  EXPECT_TRUE(log.contains("[開始時刻: 2sec]"));

  ASSERT_TRUE(clip->play().has_value());
  ASSERT_TRUE(clip->wait_frame_ready(Duration::from_secs(5)));
  // The same holds during playback: the running decode is left alone, and the frame that was ready
  // before the call is still there after it.
  EXPECT_TRUE(clip->play_from(Duration::from_secs(3)).has_value());
  EXPECT_EQ(clip->state(), VideoPlayState::Playing);
  EXPECT_TRUE(clip->is_frame_ready());
}

TEST(MediaFoundationVideoClip, LoopingAddsOneMovieLengthPerWrapAndReplayStartsAfresh) {
  auto clip = open_clip();
  clip->set_loop(true);
  EXPECT_TRUE(clip->is_loop());
  ASSERT_TRUE(clip->play().has_value());
  // Two full passes of 20 frames and 5 of a third. Taken frame 20 shows index 0 at 2.0 s, and the
  // last, frame 44, shows index 4 at 4.4 s, so timestamps keep rising while the pictures repeat.
  const auto frames = take(*clip, 45);
  ASSERT_EQ(frames.size(), 45u);
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(frames[i].index, i % 20) << i;
    EXPECT_NEAR(frames[i].seconds, i * 0.1, 1e-3) << i;
  }
  // A replay starts from the movie's own timestamps again, so its frames are due from the start.
  ASSERT_TRUE(clip->replay().has_value());
  // Frames decoded ahead by the old run must be gone. One left in the queue would come out here as
  // index 5 at 4.5 s.
  const auto again = take(*clip, 1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].index, 0);
  EXPECT_NEAR(again[0].seconds, 0.0, 1e-6);
}

TEST(MediaFoundationVideoClip, PauseParksTheTaskAndPlayFromAPausedClipRestarts) {
  auto clip = open_clip();
  clip->pause();  // stopped: nothing happens
  EXPECT_EQ(clip->state(), VideoPlayState::Stopped);
  clip->resume();
  EXPECT_EQ(clip->state(), VideoPlayState::Stopped);

  ASSERT_TRUE(clip->play().has_value());
  clip->resume();  // playing: nothing happens
  EXPECT_EQ(clip->state(), VideoPlayState::Playing);
  clip->pause();
  EXPECT_EQ(clip->state(), VideoPlayState::Paused);
  clip->pause();
  EXPECT_EQ(clip->state(), VideoPlayState::Paused);
  // Parked: at most the frame in hand and the queue's three arrive, then nothing.
  const auto parked = take(*clip, 10, 300ms);
  EXPECT_LE(parked.size(), 4u);
  EXPECT_EQ(clip->next_frame_time(), kNoFrameTime);
  clip->resume();
  EXPECT_EQ(take(*clip, 2).size(), 2u);

  clip->pause();
  // Created after the pause, so the messages checked below can only stem from the restart.
  test::LogCapture log;
  ASSERT_TRUE(clip->play_from(Duration::from_millis(500)).has_value());
  EXPECT_EQ(clip->state(), VideoPlayState::Playing);
  // (Whether the stop has to wait for the task is the scheduler's: a woken task may end before it is looked at.)
  EXPECT_TRUE(log.contains("再生中のデコードタスクがあるため、これを終了します。"));
  EXPECT_TRUE(log.contains("再生中のデコードタスクを終了しました。"));
  const auto frames = take(*clip, 1);
  ASSERT_EQ(frames.size(), 1u);
  // The start of 0.5 s is exactly the time of frame 5. Getting it first also shows that nothing
  // decoded before the pause is handed out.
  EXPECT_EQ(frames[0].index, 5);
}

TEST(MediaFoundationVideoClip, DisposeAndDestructionEndTheDecodeTask) {
  {
    // Paused: the task waits at its gate.
    auto clip = open_clip();
    ASSERT_TRUE(clip->play().has_value());
    ASSERT_TRUE(clip->wait_frame_ready(Duration::from_secs(5)));
    clip->pause();
    test::LogCapture log;
    clip->dispose();
    EXPECT_TRUE(clip->is_disposed());
    // The line is looked for as soon as dispose returns, with no polling, so dispose itself has to
    // wake the paused task and wait until it has ended.
    EXPECT_TRUE(log.contains("ビデオデコードスレッドを終了します。")) << log.text();
  }
  {
    // Playing with a full queue: the task waits for room; destroying the clip must still end it.
    auto clip = open_clip();
    ASSERT_TRUE(clip->play().has_value());
    ASSERT_TRUE(clip->wait_frame_ready(Duration::from_secs(5)));
    // Gives the task time to fill the queue. With 20 frames in the movie and room for three, it
    // cannot have reached the end, so it is still alive when the clip is destroyed.
    std::this_thread::sleep_for(50ms);
    test::LogCapture log;
    clip.reset();
    EXPECT_TRUE(log.contains("ビデオデコードスレッドを終了します。")) << log.text();
  }
}

TEST(MediaFoundationVideoClip, APlayWhoseThreadCannotStartFailsAndStaysStopped) {
  auto clip = open_clip();
  // Stands in for the creation of the decode thread and fails without running the task. play has
  // to pass the failure on, log both the cause and its own message, and leave the clip as if it
  // had not been called.
  clip->set_thread_spawner([](std::string, std::function<void()>) -> Result<std::thread> {
    return fail(hresult::E_OUTOFMEMORY, "thread::spawn: Resource temporarily unavailable");
  });
  test::LogCapture log;
  auto played = clip->play();
  ASSERT_FALSE(played.has_value());
  EXPECT_EQ(clip->state(), VideoPlayState::Stopped);
  EXPECT_EQ(clip->next_frame_time(), kNoFrameTime);
  EXPECT_TRUE(log.contains("thread::spawn: Resource temporarily unavailable"));
  EXPECT_TRUE(log.contains("ビデオデコードスレッドの起動に失敗しました。"));
}

TEST(MediaFoundationVideoClipDeathTest, AnyUseAfterDisposeStops) {
  auto clip = open_clip();
  clip->dispose();
  // is_disposed still answers after dispose, whereas the calls below, a second dispose among them,
  // end the process.
  EXPECT_TRUE(clip->is_disposed());
  EXPECT_DEATH(clip->state(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH((void)clip->play(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(clip->dispose(), "バグ: 既に dispose されているぞ！");
}

TEST(VerbatimPrefix, IsDroppedFromDriveAndSharePaths) {
  // A drive path just loses its prefix. For a share the UNC part goes as well and two leading
  // backslashes remain, so the result is an ordinary share path. A path without the prefix comes
  // back unchanged.
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\C:\movies\a.mp4)"), R"(C:\movies\a.mp4)");
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\UNC\server\share\a.mp4)"), R"(\\server\share\a.mp4)");
  EXPECT_EQ(strip_verbatim_prefix("/home/a.mp4"), "/home/a.mp4");
}

// A clip that hands out scripted frames and records what the player asks of it.
class ScriptedClip final : public VideoClip {
 public:
  // Frames leave from the front, so they must be queued in the order of their times. What remains
  // here after a call tells the tests which frames the player took or dropped.
  std::deque<VideoFrame> queue;
  VideoPlayState play_state_value = VideoPlayState::Playing;
  std::vector<Duration> started_at;
  // pause and resume are only counted and leave play_state_value alone, so the tests see each call
  // the player passes on.
  int pauses = 0;
  int resumes = 0;
  bool disposed = false;

  // The picture is empty because the player tests on this clip look only at timestamps.
  void queue_frame(double seconds) {
    queue.push_back(VideoFrame{std::make_shared<VideoImage>(), Duration::from_secs_f64(seconds), nullptr});
  }

  VideoPlayState state() override { return play_state_value; }
  // Notes the start in movie time, after the player has applied its speed, and always succeeds.
  Result<void> play_from(Duration start) override {
    started_at.push_back(start);
    play_state_value = VideoPlayState::Playing;
    return {};
  }
  void stop() override { play_state_value = VideoPlayState::Stopped; }
  void pause() override { ++pauses; }
  void resume() override { ++resumes; }
  bool is_loop() override { return false; }
  void set_loop(bool) override {}
  SizeF size() override { return {320, 240}; }
  Duration duration() override { return Duration::from_secs(10); }
  VideoPlayState play_state() override { return play_state_value; }
  bool is_frame_ready() override { return !queue.empty(); }
  // Returns at once instead of waiting: frames are queued by the test itself, so none could arrive
  // in the meantime.
  bool wait_frame_ready(Duration) override { return !queue.empty(); }
  Duration next_frame_time() override { return queue.empty() ? kNoFrameTime : queue.front().timestamp; }
  std::optional<VideoFrame> take_frame() override {
    if (queue.empty()) return std::nullopt;
    auto f = queue.front();
    queue.pop_front();
    return f;
  }
  bool is_disposed() override { return disposed; }
  void dispose() override { disposed = true; }
};

struct FakeClock {
  // Shared so that the test can move the time after the source has been handed to the player. The
  // source captures the pointer by value and thus reads the same number, in seconds. It starts at
  // 100 rather than 0, so positions have to be measured from the moment of play.
  std::shared_ptr<double> now = std::make_shared<double>(100.0);
  timer::TimeSource source() const {
    return [now = now] { return *now; };
  }
};

struct PlayerFixture {
  FakeClock clock;
  // Does not own the clip. It is fetched before the unique_ptr moves into the player and may be
  // used only while the player keeps the clip alive.
  ScriptedClip* clip = nullptr;
  std::unique_ptr<VideoPlayer> player;

  explicit PlayerFixture(double speed = 1.0) {
    auto owned = std::make_unique<ScriptedClip>();
    clip = owned.get();
    player = std::make_unique<VideoPlayer>(std::move(owned), speed, clock.source());
  }
};

TEST(VideoPlayer, SpeedAndOpacityAreKeptInRange) {
  // Speeds are held between 0.01 and 10, so a speed of 0 cannot bring movie time to a standstill.
  // The temporary fixture lives until the whole statement has ended.
  EXPECT_EQ(PlayerFixture(0.0).player->speed(), 0.01);
  EXPECT_EQ(PlayerFixture(20.0).player->speed(), 10.0);
  PlayerFixture f;
  f.player->set_opacity(-0.5f);
  EXPECT_EQ(f.player->opacity(), 0.0f);
  f.player->set_opacity(2.0f);
  EXPECT_EQ(f.player->opacity(), 1.0f);
  EXPECT_EQ(f.player->size(), (SizeF{320, 240}));
}

TEST(VideoPlayer, PlayStartsTheClipAtPositionTimesSpeed) {
  PlayerFixture f(2.0);
  // The position is given in clock time: 3 s at double speed is 6 s into the movie, which is what
  // the clip is asked to start from.
  ASSERT_TRUE(f.player->play(Duration::from_secs(3)).has_value());
  ASSERT_EQ(f.clip->started_at.size(), 1u);
  EXPECT_EQ(f.clip->started_at[0], Duration::from_secs(6));
  // The clock reads 3 s; movie time 6 s: a frame at 6.0 is due, one at 6.1 is not.
  f.clip->queue_frame(6.0);
  f.clip->queue_frame(6.1);
  auto frame = f.player->take_due_frame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->timestamp, Duration::from_secs(6));
  EXPECT_FALSE(f.player->take_due_frame().has_value());
  *f.clock.now += 0.1;  // movie time 6.2
  // The clock gained 0.1 s, which at double speed is 0.2 s of movie time, so the frame at 6.1 has
  // become due.
  EXPECT_TRUE(f.player->take_due_frame().has_value());
}

TEST(VideoPlayer, TheNewestDueFrameWins) {
  PlayerFixture f;
  ASSERT_TRUE(f.player->play(Duration::from_millis(1050)).has_value());
  // At movie time 1.05 the frames at 1.00 and 1.04 are both due. One call drops the older, returns
  // the newer and leaves 1.08 queued, so a late player catches up instead of showing stale frames.
  f.clip->queue_frame(1.00);
  f.clip->queue_frame(1.04);
  f.clip->queue_frame(1.08);
  auto frame = f.player->take_due_frame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->timestamp, Duration::from_millis(1040));
  ASSERT_EQ(f.clip->queue.size(), 1u);
  EXPECT_EQ(f.clip->queue.front().timestamp, Duration::from_millis(1080));
}

TEST(VideoPlayer, NothingIsTakenBeforeItsTimeOrWhenStopped) {
  PlayerFixture f;
  ASSERT_TRUE(f.player->play(Duration{}).has_value());
  EXPECT_FALSE(f.player->take_due_frame().has_value());  // nothing queued
  f.clip->queue_frame(0.5);
  EXPECT_FALSE(f.player->take_due_frame().has_value());
  *f.clock.now += 0.5;
  // By now the clock has reached the frame's 0.5 s, so only the stop holds it back. It must also
  // stay in the queue, not be thrown away.
  f.player->stop();
  EXPECT_FALSE(f.player->take_due_frame().has_value());
  EXPECT_EQ(f.clip->queue.size(), 1u);
}

TEST(VideoPlayer, PausesOfTheClockNestButTheClipsDoNot) {
  PlayerFixture f;
  ASSERT_TRUE(f.player->play(Duration{}).has_value());
  f.player->pause();
  f.player->pause();
  // Two pauses need two resumes before the clock runs again, yet each call goes straight to the
  // clip, hence the counts of 2 and 1.
  f.player->resume();
  EXPECT_EQ(f.clip->pauses, 2);
  EXPECT_EQ(f.clip->resumes, 1);
  f.clip->queue_frame(1.0);
  *f.clock.now += 5.0;  // the clock still stands
  // Had one resume been enough, the 5 s just added would have made the frame at 1.0 due.
  EXPECT_FALSE(f.player->take_due_frame().has_value());
  f.player->resume();
  *f.clock.now += 1.0;  // continues without a jump
  EXPECT_TRUE(f.player->take_due_frame().has_value());
}

TEST(VideoPlayerDeathTest, AnyUseAfterDisposeStops) {
  PlayerFixture f;
  f.player->dispose();
  // Disposing the player disposes its clip too; the flag is read through the fixture's plain
  // pointer.
  EXPECT_TRUE(f.clip->disposed);
  EXPECT_DEATH(f.player->pause(), "バグ: 既に dispose されているぞ！");
  EXPECT_DEATH(f.player->set_opacity(1.0f), "バグ: 既に dispose されているぞ！");
}

TEST(VideoPlayer, ShowsTheDueFrameOfARealMovie) {
  FakeClock clock;
  VideoPlayer player(open_clip(), 1.0, clock.source());
  ASSERT_TRUE(player.play(Duration::from_millis(1000)).has_value());
  // Wait for the first due frame (movie time 1.0 → frame 10).
  std::optional<VideoFrame> frame;
  // Decoding runs on a real thread while the fake clock stands still, so movie time stays at 1.0
  // however long the first frame takes. Frame 11 at 1.1 s can therefore never become due and
  // replace frame 10. The loop gives up after 5000 tries, about 5 s or somewhat more.
  for (int i = 0; i < 5000 && !frame; ++i) {
    frame = player.take_due_frame();
    if (!frame) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(index_of(*frame), 10);
  player.stop();
  EXPECT_EQ(player.play_state(), VideoPlayState::Stopped);
}

}  // namespace
}  // namespace vxk::graphics::video
