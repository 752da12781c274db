#pragma once
// Sound fixtures made at test time: signals, a small WAV writer and encoders through libavcodec, so no
// binary sound file is committed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vxk::test {

/// Interleaved ramp: channel c of frame f is ((f mod 16384) / 32768) × (c odd ? −1 : 1) + c / 64, exact in
/// 16-bit PCM, so each sample names its frame.
std::vector<float> ramp(std::uint16_t channels, std::size_t frames);
/// The frame a ramp sample of channel 0 names (modulo 16384).
std::size_t ramp_frame(float channel0_sample);

/// Interleaved sine waves: channel c at `hz` × (c + 1), amplitude 0.5.
std::vector<float> sine(std::uint16_t channels, std::size_t frames, std::uint32_t rate, double hz);

/// Channel c of every frame is `levels[c]` (a constant per channel, for matrix checks).
std::vector<float> constant(const std::vector<float>& levels, std::size_t frames);

struct WavOptions {
  /// 8, 16, 24 or 32 for integer PCM; 32 with `ieee_float` for float.
  std::uint16_t bits = 16;
  bool ieee_float = false;
  /// When set, the header is WAVE_FORMAT_EXTENSIBLE with this channel mask.
  std::optional<std::uint32_t> channel_mask;
};

/// A complete WAV file image.
std::vector<std::uint8_t> make_wav(const std::vector<float>& samples, std::uint16_t channels, std::uint32_t rate,
                                   WavOptions options = {});

/// A file image encoded with libavcodec's `codec` ("libvorbis", "libmp3lame", "flac", "aac", "alac",
/// "adpcm_ms", …) in libavformat's `container` ("ogg", "mp3", "flac", "ipod", "caf", "matroska", "wav", …).
/// `channel_mask` 0 takes the default layout of the channel count. Throws std::runtime_error on failure.
std::vector<std::uint8_t> encode(const std::string& container, const std::string& codec,
                                 const std::vector<float>& samples, std::uint16_t channels, std::uint32_t rate,
                                 std::uint64_t channel_mask = 0, std::int64_t bit_rate = 192000);

/// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }
  /// Writes `bytes` to `name` inside the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

/// Largest absolute difference between two equally long sample vectors after `offset` frames of `b` are
/// skipped (used to align codecs that add leading samples).
double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b, std::uint16_t channels,
                    std::size_t offset = 0);

/// Root-mean-square difference over the overlap, with the same alignment rule as max_abs_diff.
double rms_diff(const std::vector<float>& a, const std::vector<float>& b, std::uint16_t channels,
                std::size_t offset = 0);

/// The shift (0 … max_shift frames) of `decoded` that best matches `source` on channel 0, by correlation.
std::size_t best_alignment(const std::vector<float>& source, const std::vector<float>& decoded, std::uint16_t channels,
                           std::size_t max_shift);

}  // namespace vxk::test
