#pragma once
// The clip operation set: a clip delivers decoded samples, interleaved 32-bit float in a fixed format.
// Clips that hold everything in memory may be shared by many sources; streaming clips serve one at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <span>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/core/numeric.hpp>

namespace vxk::audio {

/// The 16-byte id of a clip or a source; the mixer keys its table by source id.
using AudioId = std::array<std::uint8_t, 16>;

/// 16 random bytes, each the low 8 bits of one 32-bit draw from the calling thread's generator.
AudioId new_audio_id();

/// Hashes an id for unordered containers (the bytes are random already).
struct AudioIdHash {
  std::size_t operator()(const AudioId& id) const noexcept;
};

/// How a clip holds its data.
enum class AudioClipKind : std::uint8_t {
  UncompressedOnMemory = 0,
  FileOnMemory = 1,
  File = 2,
};

/// The second result of every read.
enum class ReadStatus : std::uint8_t {
  /// The frames returned are valid: the buffer was filled, or the stream ended inside it.
  Delivered = 0,
  /// The stream had ended and nothing was left; no frames.
  Finished = 1,
  /// The stream goes on but fewer samples were ready than asked for (streaming clips only).
  Underrun = 2,
};

/// What a read returns: the whole frames copied to the start of the buffer, and the status.
struct ReadResult {
  std::size_t frames = 0;
  ReadStatus status = ReadStatus::Delivered;

  friend bool operator==(const ReadResult&, const ReadResult&) = default;
};

/// The operation set of every clip. Every operation but `is_disposed` stops the program with
/// "バグ: 既に dispose されているぞ！" once the clip is disposed (the in-memory clip answers `kind` too).
class AudioClip {
 public:
  virtual ~AudioClip() = default;

  virtual AudioClipKind kind() const = 0;
  virtual AudioId id() const = 0;
  /// The format of the samples `read` delivers (32-bit float).
  virtual AudioFormat format() const = 0;
  /// Length of the sound at playing speed.
  virtual Duration duration() const = 0;
  /// The clip's frame counter.
  virtual std::uint64_t position() const = 0;
  /// The next read starts at this frame.
  virtual void seek(std::uint64_t frame) = 0;
  /// The frames the clip holds from its start, when it knows them (a streamed file knows them from its
  /// header, which may be a little off).
  virtual std::optional<std::uint64_t> frame_count() const { return std::nullopt; }
  /// Starts a seek and returns at once; reads deliver from the new frame once `seek_done` says so. A clip
  /// that seeks at once (in memory) simply seeks.
  virtual void begin_seek(std::uint64_t frame) { seek(frame); }
  virtual bool seek_done() const { return true; }
  /// Copies at most `length` samples, whole frames only, to the start of `buffer`; samples past them keep
  /// their values. `length` must be a multiple of the channel count and at most `buffer.size()`.
  virtual ReadResult read(std::span<float> buffer, std::size_t length) = 0;
  /// `seek(frame)` then `read`, as one step: a clip that several sources share (in memory) does both under
  /// its own lock, so that a seek from another thread never lands between them.
  virtual ReadResult read_from(std::uint64_t frame, std::span<float> buffer, std::size_t length) {
    seek(frame);
    return read(buffer, length);
  }
  virtual bool is_disposed() const = 0;
  /// Releases the clip's resources.
  virtual void dispose() = 0;
  /// The most memory the clip's samples take: all of them for a clip in memory, what it decodes ahead for a
  /// streamed one.
  virtual std::uint64_t memory_bytes() const { return 0; }
};

/// The first `length` samples of `buffer`, the part a read may write; a length beyond the buffer stops the
/// program (a caller's bug).
std::span<float> read_target(std::span<float> buffer, std::size_t length,
                             std::source_location loc = std::source_location::current());

}  // namespace vxk::audio
