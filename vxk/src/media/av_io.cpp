/*
 * Lets FFmpeg pull bytes from a memory block or a file descriptor through an AVIOContext. The
 * context calls two free functions, which cast its opaque pointer back to the source and forward
 * the call. The reader owns both source and context, and the source must stay at its address while
 * the context lives. End of data is reported as AVERROR_EOF and failures as negative AVERROR
 * codes.
 */
#include "media/av_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace vxk::media {

// What the context pulls from.
class AvIoReader::Source {
 public:
  virtual ~Source() = default;
  virtual int read(std::uint8_t* buffer, int capacity) = 0;
  /// `whence` as for lseek, or AVSEEK_SIZE for the total size.
  virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
};

namespace {

constexpr int kBufferSize = 64 * 1024;

// Does not copy the bytes; owner_ is held only to keep the memory behind the span alive as long as
// the source.
class MemorySource final : public AvIoReader::Source {
 public:
  MemorySource(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner)
      : bytes_(bytes), owner_(std::move(owner)) {}

  int read(std::uint8_t* buffer, int capacity) override {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (position_ >= size || capacity <= 0) return AVERROR_EOF;
    // Short reads are normal: with 100 bytes, position 90 and capacity 64, this copies 10, and the
    // next call gives AVERROR_EOF.
    const auto n = std::min<std::int64_t>(capacity, size - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<int>(n);
  }

  std::int64_t seek(std::int64_t offset, int whence) override {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    std::int64_t base = 0;
    // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off first. A size
    // query leaves the position alone.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: break;
      case SEEK_CUR: base = position_; break;
      case SEEK_END: base = size; break;
      default: return AVERROR(EINVAL);
    }
    // As with a file, a position past the end is allowed; reading there gives the end of the stream.
    if (offset > 0 ? base > INT64_MAX - offset : base + offset < 0) return AVERROR(EINVAL);
    // The check above keeps position_ from going negative or overflowing, which read relies on for
    // its pointer arithmetic.
    position_ = base + offset;
    return position_;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::shared_ptr<const void> owner_;
  std::int64_t position_ = 0;
};

// Owns the descriptor and closes it on destruction. The position is the descriptor's own, so
// reading starts wherever it stands when handed over.
class FileSource final : public AvIoReader::Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }

  int read(std::uint8_t* buffer, int capacity) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(std::max(capacity, 0)));
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return AVERROR_EOF;
      // A read interrupted by a signal before any data arrived is retried; other errors go back to
      // FFmpeg.
      if (errno != EINTR) return AVERROR(errno);
    }
  }

  std::int64_t seek(std::int64_t offset, int whence) override {
    if (whence == AVSEEK_SIZE) {
      struct stat st {};
      if (::fstat(fd_, &st) != 0) return AVERROR(errno);
      return st.st_size;
    }
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
  }

 private:
  int fd_;
};

int read_packet(void* opaque, std::uint8_t* buffer, int capacity) {
  return static_cast<AvIoReader::Source*>(opaque)->read(buffer, capacity);
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  return static_cast<AvIoReader::Source*>(opaque)->seek(offset, whence);
}

}  // namespace

AvIoReader::AvIoReader(std::unique_ptr<Source> source) : source_(std::move(source)) {}

AvIoReader::~AvIoReader() {
  if (context_ != nullptr) {
    // FFmpeg may have replaced the buffer it was given; the context's own is the one to free.
    av_freep(&context_->buffer);
    // Freeing the context does not free its buffer, hence the separate step before it. source_ is
    // destroyed after this body, so the context never outlives what it points to.
    avio_context_free(&context_);
  }
}

std::unique_ptr<AvIoReader> AvIoReader::wrap(std::unique_ptr<Source> source) {
  std::unique_ptr<AvIoReader> reader(new AvIoReader(std::move(source)));
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return nullptr;
  reader->context_ = avio_alloc_context(buffer, kBufferSize, 0, reader->source_.get(), &read_packet, nullptr, &seek);
  if (reader->context_ == nullptr) {
    // No context took over the buffer, so it is freed here by hand. Returning null also destroys
    // the reader and its source.
    av_free(buffer);
    return nullptr;
  }
  return reader;
}

std::unique_ptr<AvIoReader> AvIoReader::from_memory(std::span<const std::uint8_t> bytes,
                                                    std::shared_ptr<const void> owner) {
  return wrap(std::make_unique<MemorySource>(bytes, std::move(owner)));
}

// Takes over fd even when it returns null: the source closes it on failure too, so the caller must
// not close it again.
std::unique_ptr<AvIoReader> AvIoReader::from_file(int fd) { return wrap(std::make_unique<FileSource>(fd)); }

}  // namespace vxk::media
