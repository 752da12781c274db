// Movie frames put into textures by the decoding thread: drawn the same as frames uploaded by the draw, no
// upload left to the frame thread, the fall-back to the draw's upload, and teardown with frames in flight.
#include <chrono>
#include <memory>
#include <thread>

#include "graphics/video/file_video_clip.hpp"
#include "graphics/video/video_player.hpp"
#include "support/graphics_fixture.hpp"
#include "support/movie_fixtures.hpp"

namespace vxk::graphics {
namespace {

using namespace std::chrono_literals;

class VideoUploadGui : public test::GraphicsFixture {
 protected:
  static const std::vector<std::uint8_t>& movie() {
    static const std::vector<std::uint8_t> bytes = test::make_movie();
    return bytes;
  }

  static std::unique_ptr<video::VideoPlayer> player_of(const std::vector<std::uint8_t>& bytes,
                                                       std::shared_ptr<double> now) {
    auto clip = video::MediaFoundationVideoClip::from_file_bytes(bytes);
    EXPECT_TRUE(clip);
    if (!clip) return nullptr;
    return std::make_unique<video::VideoPlayer>(std::move(*clip), 1.0, [now] { return *now; });
  }

  /// Draws until the frame at `seconds` of the movie is on screen; false when it never comes.
  static bool draw_until(video::VideoPlayer& player, double seconds) {
    for (int i = 0; i < 2000; ++i) {
      EXPECT_TRUE(player.draw(*graphics_));
      const auto& frame = player.current_frame();
      if (frame && frame->timestamp.as_secs_f64() >= seconds - 1e-6) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  /// Plays from `start` until the decoding thread's frames are on screen: the frames decoded before the first
  /// draw gave the clip its uploader (three queued, one waiting for room) come as pixels.
  static void play_until_uploaded(video::VideoPlayer& player, double& now, double start) {
    ASSERT_TRUE(player.play(Duration::from_secs_f64(start)));
    ASSERT_TRUE(draw_until(player, start));
    now += 0.4;
    ASSERT_TRUE(draw_until(player, start + 0.4));
  }

  static std::uint64_t frame_thread_uploads() { return graphics_->read()->device_counters().texture_uploads; }
};

TEST_F(VideoUploadGui, AFrameFilledByTheDecoderIsDrawnAsTheDrawWouldUploadIt) {
  struct Case {
    const char* name;
    test::MovieSpec spec;
    float opacity;
    Matrix4x4 placement;
  };
  const Case cases[] = {
      {"opaque at its size", {}, 1.0f, Matrix4x4::identity()},
      {"half opacity, scaled and moved", {}, 0.5f, Matrix4x4::scaling(3, 3, 1) * Matrix4x4::translation(300, -250, 0)},
      {"movie with alpha", {.alpha = true}, 1.0f, Matrix4x4::scaling(2, 2, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = test::make_movie(c.spec);
    std::vector<std::uint8_t> drawn[2];
    for (const bool off_thread : {true, false}) {
      auto now = std::make_shared<double>(10.0);
      auto player = player_of(bytes, now);
      ASSERT_TRUE(player);
      if (!off_thread) player->fail_uploads_for_test();
      player->set_opacity(c.opacity);
      player->set_transform(c.placement);
      play_until_uploaded(*player, *now, 0.5);
      // Later frames, shown or dropped unseen, cost the frame thread no upload.
      const std::uint64_t uploads = frame_thread_uploads();
      *now += 0.6;
      ASSERT_TRUE(draw_until(*player, 1.5));
      EXPECT_EQ(player->shows_uploaded_frame(), off_thread);
      if (off_thread) {
        EXPECT_EQ(frame_thread_uploads(), uploads) << "the decoding thread filled every texture";
      } else {
        EXPECT_GT(frame_thread_uploads(), uploads);
      }
      // Drawn once over a fresh background: translucent draws before it would have piled up.
      back_buffer()->clear(*graphics_, std::array<float, 4>{0.1f, 0.2f, 0.3f, 1});
      ASSERT_TRUE(player->draw(*graphics_));
      read_back();
      drawn[off_thread ? 0 : 1] = pixels_;
      player->dispose();
    }
    EXPECT_TRUE(drawn[0] == drawn[1]) << "the same pixels either way";
  }
  // The frame itself is on screen (the 128 × 96 movie of the first case is centred): checked once more here.
  back_buffer()->clear(*graphics_, std::array<float, 4>{0, 0, 0, 1});
  auto now = std::make_shared<double>(0.0);
  auto player = player_of(movie(), now);
  ASSERT_TRUE(player);
  play_until_uploaded(*player, *now, 1.1);
  EXPECT_TRUE(player->shows_uploaded_frame());
  // In its texture the frame keeps no copy of its pixels in memory.
  ASSERT_TRUE(player->current_frame());
  EXPECT_EQ(player->current_frame()->image, nullptr);
  read_back();
  EXPECT_EQ(test::movie_frame_index(&pixels_[(492 * 1920 + 896) * 4], 128, 96, 1920 * 4), 15);
  player->dispose();
}

TEST_F(VideoUploadGui, AFailingUploaderHandsThePixelsToTheDraw) {
  auto now = std::make_shared<double>(0.0);
  auto player = player_of(movie(), now);
  ASSERT_TRUE(player);
  play_until_uploaded(*player, *now, 0.0);
  ASSERT_TRUE(player->shows_uploaded_frame());

  // From here every frame the decoder makes comes as pixels: the movie goes on.
  player->fail_uploads_for_test();
  *now += 1.1;
  ASSERT_TRUE(draw_until(*player, 1.5));
  EXPECT_FALSE(player->shows_uploaded_frame());
  read_back();
  EXPECT_EQ(test::movie_frame_index(&pixels_[(492 * 1920 + 896) * 4], 128, 96, 1920 * 4), 15);
  player->dispose();
}

TEST_F(VideoUploadGui, TeardownWithEveryTextureHeldEndsPromptly) {
  // The decoder has filled the whole ring and waits for a texture to come free: the frame shown, three queued.
  const auto fill_ring = [&](video::VideoPlayer& player, std::shared_ptr<double> now) {
    play_until_uploaded(player, *now, 0.0);
    EXPECT_TRUE(player.shows_uploaded_frame());
    std::this_thread::sleep_for(300ms);
  };
  enum class End { Dispose, PauseThenStop, Destroy };
  for (const End end : {End::Dispose, End::PauseThenStop, End::Destroy}) {
    SCOPED_TRACE(static_cast<int>(end));
    auto now = std::make_shared<double>(0.0);
    auto player = player_of(movie(), now);
    ASSERT_TRUE(player);
    fill_ring(*player, now);
    const auto started = std::chrono::steady_clock::now();
    switch (end) {
      case End::Dispose: player->dispose(); break;
      case End::PauseThenStop:
        player->pause();
        player->stop();
        // Played again, the textures still held by the frames before are given back.
        ASSERT_TRUE(player->play(Duration{}));
        player->dispose();
        break;
      case End::Destroy: player.reset(); break;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the decoding thread stopped while it waited";
  }
  // The device goes on drawing.
  auto now = std::make_shared<double>(0.0);
  auto player = player_of(movie(), now);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->play(Duration{}));
  EXPECT_TRUE(draw_until(*player, 0.0));
  player->dispose();
}

}  // namespace
}  // namespace vxk::graphics
