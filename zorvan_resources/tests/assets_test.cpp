/*
 * Checks the built-in files by reading their headers at fixed offsets, without decoding any sound
 * or picture. The little-endian helpers serve the wave files and the big-endian one serves the PNG
 * and TrueType files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets.hpp"

namespace {

using zorvan_resources::asset_bytes;

// The top byte is widened to unsigned before the shift, as a value of 128 or more shifted by 24
// would not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t be32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

TEST(Assets, DrumSoundsAreWaveFilesOfTheKitsFormats) {
  struct Case {
    const char* name;
    int channels;
    std::uint32_t rate;
    double seconds;
  };
  const Case cases[] = {
      {"drums/a.wav", 2, 44100, 3.02}, {"drums/b.wav", 2, 44100, 1.74}, {"drums/c.wav", 2, 44100, 1.24},
      {"drums/d.wav", 2, 44100, 1.03}, {"drums/e.wav", 2, 44100, 0.68}, {"drums/f.wav", 2, 44100, 0.14},
      {"drums/g.wav", 2, 44100, 0.26}, {"drums/h.wav", 2, 44100, 0.13}, {"drums/i.wav", 2, 48000, 0.55},
      {"drums/j.wav", 2, 44100, 0.82}, {"drums/k.wav", 2, 44100, 0.12}, {"drums/l.wav", 2, 44100, 0.16},
      {"drums/m.wav", 1, 44100, 0.21}, {"drums/n.wav", 2, 48000, 1.13}, {"drums/o.wav", 2, 44100, 0.12},
      {"drums/p.wav", 2, 48000, 1.72}, {"drums/q.wav", 2, 48000, 1.53}, {"drums/r.wav", 2, 44100, 2.85},
      {"drums/s.wav", 2, 44100, 1.05}, {"drums/t.wav", 2, 44100, 1.00},
  };
  for (const auto& c : cases) {
    auto b = asset_bytes(c.name);
    // Stops the test before the fixed-offset reads below could run past a missing or short file.
    ASSERT_GT(b.size(), 44u) << c.name;
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le16(b.data() + 20), 1) << "PCM";
    EXPECT_EQ(le16(b.data() + 22), c.channels) << c.name;
    EXPECT_EQ(le32(b.data() + 24), c.rate) << c.name;
    EXPECT_EQ(le16(b.data() + 34), 16);
    // Data size over bytes per second, with 2 bytes for each 16-bit sample: 3.02 s of stereo at
    // 44100 Hz is 3.02 * 2 * 2 * 44100 = 532728 bytes.
    const double seconds = le32(b.data() + 40) / (2.0 * c.channels * c.rate);
    EXPECT_NEAR(seconds, c.seconds, 0.001) << c.name;
    // Holds only when the samples follow a 44-byte header directly and nothing comes after them.
    EXPECT_EQ(b.size(), 44u + le32(b.data() + 40));
  }
}

TEST(Assets, SystemSoundsArePresentOggImages) {
  for (char letter = 'A'; letter <= 'R'; ++letter) {
    auto name = std::string("system/") + letter + ".ogg";
    auto b = asset_bytes(name);
    ASSERT_GT(b.size(), 100u) << name;
    EXPECT_EQ(std::memcmp(b.data(), "OggS", 4), 0) << name;
  }
}

TEST(Assets, PicturesHaveTheirSizesAndTheFontIsTrueType) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"app/icon.png", 256, 256}, {"app/icon48.png", 48, 48}, {"app/icon32.png", 32, 32}, {"core/logo.png", 582, 91}};
  for (const auto& c : cases) {
    auto b = asset_bytes(c.name);
    // Width and height end at byte 24: 8 signature bytes, 8 for the first chunk's length and type,
    // then 4 for each.
    ASSERT_GT(b.size(), 24u) << c.name;
    EXPECT_EQ(std::memcmp(b.data(), "\x89PNG", 4), 0);
    EXPECT_EQ(be32(b.data() + 16), c.width) << c.name;
    EXPECT_EQ(be32(b.data() + 20), c.height) << c.name;
  }
  auto font = asset_bytes("fonts/gui.ttf");
  ASSERT_GT(font.size(), 1'000'000u);
  EXPECT_EQ(be32(font.data()), 0x00010000u);  // TrueType outlines, which the GUI's rasteriser reads
  EXPECT_TRUE(asset_bytes("no/such.png").empty());
}

}  // namespace
