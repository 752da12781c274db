#pragma once
// Movie fixtures made at test time with libavcodec, so no binary movie is committed: every frame shows its
// own index as eight black or white bars (most significant bit on the left).
#include <cstdint>
#include <vector>

namespace vxk::test {

struct MovieSpec {
  int width = 128;
  int height = 96;
  int frames = 20;
  int fps = 10;
  /// Frames from one key frame to the next.
  int gop = 5;
  /// Half-transparent bars: PNG pictures with alpha in a Matroska file instead of MPEG-4 Part 2 in MP4.
  bool alpha = false;
};

/// An MPEG-4 Part 2 movie in an MP4 container (or, with `alpha`, PNG in Matroska), without sound. Throws
/// std::runtime_error on failure.
std::vector<std::uint8_t> make_movie(const MovieSpec& spec = {});

/// The frame index a picture of `make_movie` shows, read from BGRA pixels.
int movie_frame_index(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, std::uint32_t stride);

}  // namespace vxk::test
