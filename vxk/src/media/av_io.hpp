#pragma once
// The byte source FFmpeg's demuxers read through a custom I/O context: a file image in memory or an open
// file. One reader serves the audio packet reader and the movie reader. Only vxk's FFmpeg code uses it; the
// header names FFmpeg's context by declaration alone, so it pulls in no FFmpeg header.
#include <cstdint>
#include <memory>
#include <span>

struct AVIOContext;

namespace vxk::media {

class AvIoReader {
 public:
  /// Reads `bytes`, which `owner` keeps alive for as long as the reader (empty: the caller does). Null when
  /// the context cannot be allocated.
  static std::unique_ptr<AvIoReader> from_memory(std::span<const std::uint8_t> bytes,
                                                 std::shared_ptr<const void> owner = {});
  /// Reads the open file `fd`, which the reader closes. Null (the file closed) when the context cannot be
  /// allocated.
  static std::unique_ptr<AvIoReader> from_file(int fd);

  ~AvIoReader();
  AvIoReader(const AvIoReader&) = delete;
  AvIoReader& operator=(const AvIoReader&) = delete;

  /// The context to hand to a format context's `pb`; it stays owned by the reader, which must outlive the
  /// format context that reads through it.
  AVIOContext* context() const noexcept { return context_; }

  class Source;

 private:
  explicit AvIoReader(std::unique_ptr<Source> source);
  static std::unique_ptr<AvIoReader> wrap(std::unique_ptr<Source> source);

  std::unique_ptr<Source> source_;
  AVIOContext* context_ = nullptr;
};

}  // namespace vxk::media
