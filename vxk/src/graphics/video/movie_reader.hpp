#pragma once
// The movie decoder under the video clip: the first video stream of a movie file or of a movie held in
// memory, decoded frame by frame to BGRA pixels on the CPU. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/graphics/video/video_clip.hpp>

namespace vxk::graphics::video {

class MovieReader {
 public:
  ~MovieReader();
  MovieReader(const MovieReader&) = delete;
  MovieReader& operator=(const MovieReader&) = delete;

  /// Opens a movie file (local files only: no URL or other protocol is followed).
  static Result<std::unique_ptr<MovieReader>> open_file(const std::string& path);
  /// Opens a movie held in memory; the bytes are read in place and must outlive the reader.
  static Result<std::unique_ptr<MovieReader>> open_memory(std::span<const std::uint8_t> bytes);

  Duration duration() const noexcept { return duration_; }
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }

  /// The next frame in presentation order, its timestamp from the start of the movie; none at the end of the
  /// stream. A frame whose picture could not be converted comes without an image. An error ends the stream for
  /// the caller.
  Result<std::optional<VideoFrame>> read_frame();

  /// Moves to the key frame at or before `position` and forgets what the decoder holds.
  Result<void> seek(Duration position);
  /// Forgets what the decoder holds (frames not yet delivered).
  void flush();

 private:
  struct Impl;
  explicit MovieReader(std::unique_ptr<Impl> impl);
  static Result<std::unique_ptr<MovieReader>> open(std::unique_ptr<Impl> impl, const char* url);

  std::unique_ptr<Impl> impl_;
  Duration duration_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace vxk::graphics::video
