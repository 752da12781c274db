#pragma once
// Packet-by-packet decoding of a sound file (on disk or in memory) into interleaved 32-bit float, with
// random access. Samples decoded but not yet asked for wait in a queue, so callers may ask for any number
// of frames.
//
// Time stamps count frames at the decoder's sample rate from the stream's first decoded sample, whatever
// the container's own time base: frame 0 is always the first sample a plain read delivers.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/file_audio_source.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>

namespace vxk::audio {

/// The input of the reader: a file path, or a file image with its probe hint.
using PacketSource = FileAudioSource;

/// The samples of one decoded packet (interleaved f32, whole frames) and the time stamp of the first one.
struct DecodedBlock {
  std::vector<float> samples;
  std::uint64_t time_stamp = 0;
};

class AudioPacketReader {
 public:
  /// Opens the source, picks the first audio track with a known codec and decodes its first packet to
  /// learn the format. Releases everything on failure.
  static Result<std::unique_ptr<AudioPacketReader>> create(const PacketSource& source);

  ~AudioPacketReader();
  AudioPacketReader(const AudioPacketReader&) = delete;
  AudioPacketReader& operator=(const AudioPacketReader&) = delete;

  /// 32-bit float, the decoder's rate, channel count and speaker mask.
  const AudioFormat& format() const noexcept;
  /// The stream's length in frames, as the container and codec report it.
  std::uint64_t total_frames() const noexcept;
  /// The time stamp of the first sample (always 0: see the note at the top).
  std::uint64_t start_time_stamp() const noexcept { return 0; }
  /// The container reader's name ("wav", "ogg", "mov,mp4,m4a,3gp,3g2,mj2", …).
  const std::string& container_name() const noexcept;

  /// Whether every decoded sample is exactly a 16-bit value (the codec gives 8- or 16-bit integers).
  bool has_16_bit_samples() const noexcept;

  /// Up to `frames` frames of interleaved samples; fewer only at the end of the stream, none after it.
  Result<std::vector<float>> read(std::uint64_t frames);
  /// The samples waiting, else those of the next packet that yields any (whole frames), with no copy
  /// between: the quick way through a whole stream. None at the end of the stream.
  Result<std::vector<float>> read_block();

  /// The next read starts at `time_stamp`. Past the end the reader is left exhausted.
  Result<void> seek(std::uint64_t time_stamp);

 private:
  struct Impl;
  explicit AudioPacketReader(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  RwLockEx<std::deque<float>> pending_;
};

}  // namespace vxk::audio
