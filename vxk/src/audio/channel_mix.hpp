#pragma once
// Channel conversion matrices for the resampler of the packet-decoder clip: one fixed table keyed by the
// channel layouts of the sound and of the device.
#include <cstdint>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk::audio {

/// The key of the table: channel counts and whether a 6-channel layout uses the side speakers.
struct ChannelMixKey {
  std::uint16_t sound_channels = 0;
  std::uint16_t device_channels = 0;
  bool sound_side_lr = false;
  bool device_side_lr = false;

  /// The key for two layouts given by channel count and speaker mask.
  static ChannelMixKey from_layouts(std::uint16_t sound_channels, std::uint32_t sound_mask,
                                    std::uint16_t device_channels, std::uint32_t device_mask);

  friend bool operator==(const ChannelMixKey&, const ChannelMixKey&) = default;
};

/// True only for 6 channels whose mask holds the side-left (0x200) or side-right (0x400) speaker.
bool side_lr(std::uint16_t channels, std::uint32_t mask) noexcept;

/// The coefficients (device channels × sound channels, output-major: index = out × sound channels + in) for
/// the key, or the error naming both layouts when the table does not hold it.
Result<std::vector<float>> channel_mix_matrix(const ChannelMixKey& key);

}  // namespace vxk::audio
