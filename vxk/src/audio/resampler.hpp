#pragma once
// Converts interleaved 32-bit float between channel layouts and rates (and so tempos) for the file clips.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vxk/src/audio/audio_format.hpp>
#include <vxk/src/core/error.hpp>

namespace vxk::audio {

class Resampler {
 public:
  /// How channels are converted when the counts differ: a table matrix (output-major, out × in), or the
  /// converter's own down/up-mix when absent. Equal counts are passed through channel for channel.
  static Result<std::unique_ptr<Resampler>> create(const AudioFormat& in, const AudioFormat& out,
                                                   std::optional<std::vector<float>> matrix);

  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  /// Converts `samples` (whole input frames); the result may be shorter or empty while the filter fills.
  Result<std::vector<float>> process(std::span<const float> samples);
  /// Gives out what the filter still holds at the end of the stream.
  Result<std::vector<float>> drain();
  /// Forgets everything buffered (after a jump in the input).
  Result<void> flush();

  const AudioFormat& input_format() const noexcept { return in_; }
  const AudioFormat& output_format() const noexcept { return out_; }

 private:
  struct Impl;
  Resampler(std::unique_ptr<Impl> impl, const AudioFormat& in, const AudioFormat& out);
  Result<std::vector<float>> convert(const float* samples, int frames);

  std::unique_ptr<Impl> impl_;
  AudioFormat in_;
  AudioFormat out_;
};

}  // namespace vxk::audio
