#pragma once
// The description of every sample stream: the 40-byte extensible wave format record, its fixed tables
// (speaker masks, sub-formats) and conversions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/numeric.hpp>

namespace vxk::audio {

/// A 16-byte GUID in its little-endian memory layout.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  /// "{00000003-0000-0010-8000-00AA00389B71}"
  std::string to_string() const;
};
static_assert(sizeof(Guid) == 16);

/// The audio sub-type built on the base {00000000-0000-0010-8000-00AA00389B71} with the given first field.
constexpr Guid audio_subtype(std::uint32_t tag) {
  return Guid{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr Guid KSDATAFORMAT_SUBTYPE_PCM = audio_subtype(WAVE_FORMAT_PCM);
inline constexpr Guid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = audio_subtype(WAVE_FORMAT_IEEE_FLOAT);

/// Speaker bits of the channel mask, in the platform's speaker order.
namespace speaker {
inline constexpr std::uint32_t kFrontLeft = 0x1;
inline constexpr std::uint32_t kFrontRight = 0x2;
inline constexpr std::uint32_t kFrontCenter = 0x4;
inline constexpr std::uint32_t kLowFrequency = 0x8;
inline constexpr std::uint32_t kBackLeft = 0x10;
inline constexpr std::uint32_t kBackRight = 0x20;
inline constexpr std::uint32_t kBackCenter = 0x100;
inline constexpr std::uint32_t kSideLeft = 0x200;
inline constexpr std::uint32_t kSideRight = 0x400;
}  // namespace speaker

#pragma pack(push, 1)
/// The plain 18-byte wave format header (its extra bytes, if any, follow it in memory).
struct WaveFormatEx {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t cb_size = 0;
};

#pragma pack(pop)

/// The extensible wave format record: 40 bytes, little-endian, no gaps (its fields fall on their natural
/// alignment, so no packing is needed and members bind to references).
struct AudioFormat {
  std::uint16_t format_tag = WAVE_FORMAT_EXTENSIBLE;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t cb_size = 22;
  std::uint16_t valid_bits_per_sample = 0;
  std::uint32_t channel_mask = 0;
  Guid sub_format{};

  /// Interleaved 32-bit float of `channels` at `rate` Hz, with the standard mask for that channel count.
  static AudioFormat ieee_float(std::uint16_t channels, std::uint32_t rate);

  /// The speaker mask of a channel count. 0 channels stops the program.
  static std::uint32_t channel_mask_for(std::uint16_t channels);

  /// The sub-format GUID of a wave format tag, or the error "非対応のタグです。[tag]".
  static Result<Guid> tag_to_sub_format(std::uint16_t format_tag);

  /// The record as the platform hands it out: an extensible record (tag 0xFFFE, 40 bytes) is taken unchanged,
  /// a plain one is widened. A tag without sub-format, or a record shorter than its tag needs, stops the program.
  static AudioFormat from_wave_format_ex(std::span<const std::byte> record);
  static AudioFormat from_wave_format_ex(const WaveFormatEx& plain);

  /// Length of `frames` frames at this format's rate. A rate of 0 stops the program.
  Duration frames_to_duration(std::uint64_t frames) const;

  /// True when the samples are 32-bit IEEE float (bits per sample and sub-format).
  bool is_ieee_float32() const noexcept;

  /// "2ch, 48000Hz, 32bit/sample, ch_mask:0x00000003"
  std::string to_string() const;

  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

static_assert(sizeof(WaveFormatEx) == 18);
static_assert(sizeof(AudioFormat) == 40);
static_assert(offsetof(AudioFormat, cb_size) == 16);
static_assert(offsetof(AudioFormat, valid_bits_per_sample) == 18);
static_assert(offsetof(AudioFormat, channel_mask) == 20);
static_assert(offsetof(AudioFormat, sub_format) == 24);

}  // namespace vxk::audio

template <>
struct fmt::formatter<vxk::audio::AudioFormat> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vxk::audio::AudioFormat& f, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(f.to_string(), ctx);
  }
};
