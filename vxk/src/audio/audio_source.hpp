#pragma once
// The playing side: sources (one playable voice over a clip) and the mixer that sums the playing sources.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <vxk/src/audio/audio_clip.hpp>
#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/audio/file_audio_source.hpp>
#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>
#include <vxk/src/sync/pi_mutex.hpp>

namespace vxk::audio {

/// The operation set of every source. Sources are shared: the mixer, the audio system and the game hold
/// references to the same one.
class AudioSource {
 public:
  virtual ~AudioSource() = default;

  virtual bool is_streaming() const = 0;
  virtual AudioId id() const = 0;
  virtual AudioFormat format() const = 0;
  virtual Duration duration() const = 0;
  virtual float gain() const = 0;
  /// A gain whose sign bit is set (also −0.0) stops the program.
  virtual void set_gain(float gain) = 0;
  virtual bool is_loop() const = 0;
  virtual void set_loop(bool flag) = 0;
  virtual double tempo() const = 0;
  virtual void set_tempo(double tempo) = 0;
  virtual float pan() const = 0;
  virtual void set_pan(float pan) = 0;
  /// Frames read since the last seek or loop restart.
  virtual std::uint64_t position() const = 0;
  /// The next read starts at `frame`; a frame at or past the end leaves the source at its end (its next read
  /// reports `Finished`), so no caller can move a clip past its data.
  virtual void seek(std::uint64_t frame) = 0;
  /// The number of frames the source plays from its start, when its clip knows it.
  virtual std::optional<std::uint64_t> frame_count() const = 0;
  virtual bool is_finished() const = 0;
  /// Sets the first `length` samples of `buffer` to 0.0, then fills whole frames from the start.
  virtual ReadResult read(std::span<float> buffer, std::size_t length) = 0;

  /// Decodes the whole sound into memory (interleaved), reading in blocks of whole frames until the source
  /// reports `Finished`. Call it on sources whose loop flag is off.
  std::vector<float> read_all_samples();

  virtual bool is_disposed() const = 0;
  virtual void dispose() = 0;
};

/// A source over one clip. An in-memory clip may be shared by many of these: each seeks the clip to its own
/// position before every read.
///
/// A streaming clip seeks on its decoding thread: `seek` returns at once, and reads deliver silence (an
/// underrun) until the clip has moved.
class ClipAudioSource final : public AudioSource {
 public:
  /// The source over `clip`; the tempo is stored as given (the clip already plays at that speed).
  /// Fails with "オーディオクリップのサンプルが 32bit IEEE Float ではありません。" for a clip whose samples are
  /// not 32-bit IEEE float.
  static Result<std::shared_ptr<ClipAudioSource>> from_clip(std::shared_ptr<AudioClip> clip, double tempo);
  /// The source over a sound file on disk; its clip streams the file (defined with the file clips).
  /// Fails with "FileAudioClip::new に失敗しました。" caused by the clip's error when no decoder reads it.
  static Result<std::shared_ptr<ClipAudioSource>> from_file(const std::string& path, const AudioFormat& format,
                                                            std::optional<double> tempo, std::optional<Duration> start);
  /// The source over a file image in memory. Fails with "未対応のファイルイメージです。" when no decoder reads it.
  static Result<std::shared_ptr<ClipAudioSource>> from_file_on_memory(std::vector<std::uint8_t> bytes,
                                                                      std::optional<FileHint> hint,
                                                                      const AudioFormat& format,
                                                                      std::optional<double> tempo,
                                                                      std::optional<Duration> start);

  bool is_streaming() const override;
  AudioId id() const override;
  AudioFormat format() const override;
  Duration duration() const override;
  float gain() const override;
  void set_gain(float gain) override;
  bool is_loop() const override;
  void set_loop(bool flag) override;
  double tempo() const override;
  /// Always stops the program: the playing speed is chosen when the clip is made.
  void set_tempo(double tempo) override;
  float pan() const override;
  /// Stereo sources take the pan clamped to [−1, 1]; any other channel count keeps 0.0.
  void set_pan(float pan) override;
  std::uint64_t position() const override;
  void seek(std::uint64_t frame) override;
  std::optional<std::uint64_t> frame_count() const override;
  bool is_finished() const override;
  ReadResult read(std::span<float> buffer, std::size_t length) override;
  bool is_disposed() const override;
  /// Marks the source; the clip is released with the source's last reference.
  void dispose() override;

 private:
  struct State {
    ReadStatus last_status = ReadStatus::Delivered;
    std::shared_ptr<AudioClip> clip;
    std::uint64_t position = 0;
    float gain = 1.0f;
    float pan = 0.0f;
    bool loop = false;
  };

  ClipAudioSource(std::shared_ptr<AudioClip> clip, Duration duration, AudioFormat format, double tempo);
  void check_disposed() const;

  const Duration duration_;
  const AudioId id_;
  const AudioFormat format_;
  const double tempo_;
  const std::optional<std::uint64_t> frame_count_;
  PiLockEx<State> state_;
  std::atomic<bool> disposed_{false};
};

/// Sums the unpaused sources into one buffer. Sources must deliver the mixer's channel count and rate: the
/// mixer does not convert.
///
/// A playing source stays on the output's timeline: the frames it could not deliver when they were due (a
/// streaming clip's underrun) are dropped once they come, so that it goes on where it would be had it never
/// fallen behind.
class AudioMixer {
 public:
  /// `format` must be 32-bit IEEE float (only the sub-format is compared), else the program stops.
  /// With `clamp`, every mixed sample is limited to [−1, 1].
  AudioMixer(const AudioFormat& format, bool clamp);

  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  /// Adds or replaces (same id: pause count lost) the entry of `source`; it plays from the next mix on.
  void add(std::shared_ptr<AudioSource> source, bool auto_remove);
  /// The same, the source starting at stream frame `start_frame` (see `mix_at`): a later frame waits for its
  /// buffer; an earlier one starts at once, whole when it is late by `kWholeWhenLateBy` at most, else with
  /// the frames it missed skipped.
  void add_at(std::shared_ptr<AudioSource> source, bool auto_remove, std::uint64_t start_frame);

  /// Seconds a start may come late and still be heard from its first frame: a drum keeps its attack.
  static constexpr double kWholeWhenLateBy = 0.002;
  /// Removes the entry of `id`, if any.
  void remove(const AudioId& id);
  /// Pauses nest: each pause needs its resume.
  void pause(const AudioId& id);
  /// Undoes one pause; the count never goes below 0.
  void resume(const AudioId& id);

  float gain() const;
  float pan() const;
  /// A gain whose sign bit is set (also −0.0) stops the program; there is no upper limit.
  void set_gain(float gain);

  /// Mixes `length` samples (frames × channels) into the start of `output` and returns the frame count.
  /// Finished sources added with auto-remove leave the table here.
  ///
  /// A source that leaves the table (auto-remove, `remove`, replaced by `add`) is released on the audio
  /// reaper's thread, never on the caller's.
  std::size_t mix(std::span<float> output, std::size_t length);
  /// The same for the output's frames from stream frame `first_frame` on: a source added to start at a frame
  /// inside this stretch starts there, to the frame.
  std::size_t mix_at(std::span<float> output, std::size_t length, std::uint64_t first_frame);
  /// Moves the playing sources on by `frames` frames without mixing them: the output played those frames
  /// without the mix (it ran dry). Sources that have not started yet are left to start as they were to.
  void skip(std::uint64_t frames);

  const AudioFormat& format() const noexcept { return format_; }

  /// Whether an entry of `id` is in the table, and its pause count (for the owner's bookkeeping and tests).
  bool contains(const AudioId& id) const;
  std::uint32_t pause_count(const AudioId& id) const;
  /// The stream frame an entry added with `add_at` starts at (for measurements and tests).
  std::optional<std::uint64_t> start_frame(const AudioId& id) const;
  std::size_t source_count() const;
  /// Whether a source that is not paused plays, or starts, before stream frame `frame`.
  bool plays_before(std::uint64_t frame) const;

 private:
  struct Entry {
    std::shared_ptr<AudioSource> source;
    std::uint32_t pause_count = 0;
    bool auto_remove = false;
    /// Not read yet: starts at the next mix (`scheduled` false) or at `start_frame`.
    bool waiting = true;
    bool scheduled = false;
    std::uint64_t start_frame = 0;
    /// Frames that were due and not delivered: dropped before the source is mixed again.
    std::uint64_t owed = 0;
  };
  struct MixState {
    std::vector<float> work{};
    std::unordered_map<AudioId, Entry, AudioIdHash> table{};
    /// Room kept for the sources a mix finds finished: the render thread allocates nothing for them.
    std::vector<AudioId> finished{};
    std::vector<std::shared_ptr<AudioSource>> released{};
  };

  void insert(Entry entry);
  std::size_t mix_frames(std::span<float> output, std::size_t length, std::optional<std::uint64_t> first_frame);
  /// Reads and drops up to `frames` frames of `source` through the work buffer: the frames dropped, and
  /// whether the source has finished.
  static ReadResult drop_frames(AudioSource& source, std::span<float> work, std::size_t channels, std::uint64_t frames);
  /// Takes the finished entries out of the table and hands them to the reaper.
  static void take_finished(MixState& m);

  PiLockEx<float> gain_{1.0f};
  PiLockEx<float> pan_{0.0f};
  /// The mix lock: the work buffer and the source table are only reached under it.
  PiLockEx<MixState> mix_;
  const AudioFormat format_;
  const bool clamp_;
};

/// The linear balance law shared by the mixer (per source) and the render thread (master): stereo samples
/// become (s × gain) × L at even and (s × gain) × R at odd positions, with L = 1 − pan for pan > 0 and
/// R = 1 + pan for pan < 0; other channel counts are multiplied by the gain unless it is exactly 1.0.
void apply_gain_pan(std::span<float> samples, std::uint16_t channels, float gain, float pan) noexcept;

/// Stops the program with "gain に負数は指定できません。[gain]" when the sign bit of `gain` is set.
void check_gain(float gain);

}  // namespace vxk::audio
