#pragma once
// Writes small PCM wave files for the sound-loading tests and benchmarks. Header only.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace zorvan_core::test {

/// A 16-bit PCM wave file of interleaved samples (−1 to 1).
inline void write_wav_samples(const std::filesystem::path& path, const std::vector<float>& samples,
                              std::uint16_t channels, std::uint32_t rate) {
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::lround(samples[i] * 32767.0f));
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  out.write(reinterpret_cast<const char*>(pcm.data()), data_bytes);
}

/// A 16-bit PCM wave file holding a sine tone of `frequency` Hz for `seconds` seconds.
inline void write_wav(const std::filesystem::path& path, double seconds, double frequency = 440.0,
                      std::uint32_t rate = 44100, std::uint16_t channels = 2) {
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const double v = 0.5 * std::sin(2.0 * std::numbers::pi * frequency * f / rate);
    // Truncated to 16 bits as the tone always was.
    const float s = static_cast<float>(static_cast<std::int16_t>(v * 32767)) / 32767.0f;
    for (std::uint16_t c = 0; c < channels; ++c) samples[std::size_t{f} * channels + c] = s;
  }
  write_wav_samples(path, samples, channels, rate);
}

/// The most sounds a chart can name: WAV numbers run from 01 to ZZ.
inline constexpr std::size_t kMaxChartSounds = 1295;

/// A BMS chart "chart.bms" in `folder` whose WAV list names `sounds` key sounds of 1.0 to 1.5 s at 44.1 kHz
/// (mono unless asked), each its own file (written here), as a real chart's drum kit and cut-up backing are;
/// its path.
inline std::filesystem::path write_sound_chart(const std::filesystem::path& folder, std::size_t sounds,
                                               std::uint16_t channels = 1) {
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::filesystem::create_directories(folder);
  std::ofstream chart(folder / "chart.bms");
  chart << "#TITLE Many Sounds\n#ARTIST Tests\n#BPM 120\n";
  for (std::size_t i = 1; i <= sounds; ++i) {
    const std::string name = "s" + std::to_string(i) + ".wav";
    write_wav(folder / name, 1.0 + static_cast<double>(i % 6) * 0.1, 200.0 + static_cast<double>(i), 44100, channels);
    chart << "#WAV" << kDigits[i / 36] << kDigits[i % 36] << " " << name << "\n";
  }
  chart << "#00111:0102030405060708\n#00112:0A0B0C0D\n";
  return folder / "chart.bms";
}

}  // namespace zorvan_core::test
