// Mixed float samples written in the device's own sample format.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/audio_system.hpp"
#include "core/numeric.hpp"
#include "core/platform.hpp"

namespace vxk::audio {

// Returns false, with nothing written, for a format it cannot produce; otherwise it converts as
// many samples as both spans hold and leaves the rest of `out` untouched.
bool write_device_samples(const AudioFormat& format, std::span<const float> samples, std::span<std::byte> out) {
  if (format.sub_format == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
    std::memcpy(out.data(), samples.data(), std::min(out.size(), samples.size_bytes()));
    return true;
  }
  if (format.sub_format != KSDATAFORMAT_SUBTYPE_PCM) return false;

  const unsigned container = format.bits_per_sample;
  const unsigned valid = format.valid_bits_per_sample;
  const bool wide = container == 16 || container == 24 || container == 32;
  // `valid` counts the bits that carry the sample, `container` the bits it occupies; 24 valid bits
  // in a 32-bit container are accepted, 32 in 24 are not.
  const bool known = (container == 8 && valid == 8) || (wide && (valid == 8 || valid == 16)) ||
                     ((container == 24 || container == 32) && valid == 24) || (container == 32 && valid == 32);
  if (!known) return false;

  const std::size_t bytes = container / 8;
  const std::size_t count = std::min(samples.size(), out.size() / bytes);
  for (std::size_t i = 0; i < count; ++i) {
    float s = samples[i];
    // Limited to [−1, 1]; a NaN stays NaN and becomes 0 in the saturating casts.
    s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    std::int64_t v = 0;
    if (container == 8) {
      // 8-bit PCM is unsigned with its middle at 128: −1 gives 1, 0 gives 128 and 1 gives 255.
      v = sat_cast<std::uint8_t>(s * 127.0f + 128.0f);
    } else if (valid == 8) {
      v = sat_cast<std::int8_t>(s * 127.0f);
    } else if (valid == 16) {
      v = sat_cast<std::int16_t>(s * 32767.0f);
    } else if (valid == 24) {
      v = std::clamp<std::int64_t>(sat_cast<std::int32_t>(s * 8388607.0f), -8388608, 8388607);
    } else {
      const float p = s * 2147483648.0f;
      // 2147483520 is the largest float below 2^31, so everything from there up is set to the
      // integer maximum.
      v = std::isnan(p) ? 0 : (p >= 2147483520.0f ? 2147483647 : sat_cast<std::int32_t>(p));
    }
    // Valid bits go to the top of the container: 24 in 32 shifts by 8. Casting to unsigned first
    // keeps the sign bits of negative values.
    const std::uint64_t bits = static_cast<std::uint64_t>(v) << (container - valid);
    std::byte* dst = out.data() + i * bytes;
    // The lowest byte is written first, which also covers 3-byte containers.
    for (std::size_t b = 0; b < bytes; ++b) dst[b] = static_cast<std::byte>((bits >> (8 * b)) & 0xFFu);
  }
  return true;
}

}  // namespace vxk::audio
