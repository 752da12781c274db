#pragma once
// A FLAC file image of silence written directly, every frame one constant subframe a channel: a sound of hours
// takes a few megabytes and no time to make. Header-only, so other libraries' tests use it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxk::test {

namespace silent_flac_detail {

inline void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}

inline std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

inline std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

/// A frame's number, coded as UTF-8 codes a 31-bit number.
inline void put_number(std::vector<std::uint8_t>& out, std::uint32_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
    return;
  }
  const int extra = n < 0x800 ? 1 : n < 0x10000 ? 2 : n < 0x200000 ? 3 : n < 0x4000000 ? 4 : 5;
  const auto lead = static_cast<std::uint8_t>(0xFF00 >> (extra + 1));
  out.push_back(static_cast<std::uint8_t>(lead | (n >> (6 * extra))));
  for (int i = extra - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(0x80 | ((n >> (6 * i)) & 0x3F)));
}

}  // namespace silent_flac_detail

/// `seconds` of 16-bit silence in `channels` channels at `rate` Hz.
inline std::vector<std::uint8_t> silent_flac(double seconds, std::uint16_t channels, std::uint32_t rate) {
  using namespace silent_flac_detail;
  constexpr std::uint32_t kBlock = 4096;
  const auto total = static_cast<std::uint64_t>(seconds * rate);
  std::vector<std::uint8_t> out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  // STREAMINFO: the block sizes, unknown frame sizes, then the rate (20 bits), channels − 1 (3), bits − 1 (5)
  // and the sample count (36), and no MD5.
  put16(out, kBlock);
  put16(out, kBlock);
  for (int i = 0; i < 6; ++i) out.push_back(0);
  const std::uint64_t packed =
      (std::uint64_t{rate} << 44) | (std::uint64_t{channels - 1u} << 41) | (std::uint64_t{15} << 36) | total;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(packed >> (8 * i)));
  for (int i = 0; i < 16; ++i) out.push_back(0);
  std::uint32_t frame = 0;
  for (std::uint64_t done = 0; done < total; done += kBlock, ++frame) {
    const auto block = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, total - done));
    const std::size_t start = out.size();
    // Sync and fixed-size blocks; a whole block is code 12 (4096), a short last one code 7 (its size after
    // the number); the rate of STREAMINFO; independent channels; 16 bits.
    out.push_back(0xFF);
    out.push_back(0xF8);
    out.push_back(block == kBlock ? 0xC0 : 0x70);
    out.push_back(static_cast<std::uint8_t>(((channels - 1u) << 4) | 0x08u));
    put_number(out, frame);
    if (block != kBlock) put16(out, static_cast<std::uint16_t>(block - 1));
    out.push_back(crc8(out.data() + start, out.size() - start));
    // Each channel a constant subframe of 0.
    for (std::uint16_t c = 0; c < channels; ++c) {
      out.push_back(0);
      put16(out, 0);
    }
    put16(out, crc16(out.data() + start, out.size() - start));
  }
  return out;
}

}  // namespace vxk::test
