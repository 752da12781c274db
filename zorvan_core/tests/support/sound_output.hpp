#pragma once
// Test support for the built-in sound players: one audio system per test process on SDL's disk driver, whose
// output file shows exactly what the mixer played. Header only: only the sound tests use it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/audio/file_audio_source.hpp>
#include <vxk/src/core/log.hpp>
#include <zorvan_resources/src/assets.hpp>

#include <vxk/tests/support/temp_folder.hpp>
#include "log_capture.hpp"

namespace zorvan_core::test {

/// Polls `done` every 5 ms until it holds or `timeout` passes.
template <class F>
bool wait_for(std::chrono::milliseconds timeout, F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// One audio system for the whole test process, writing what it plays to a file. Death tests fork: keep them
/// in suites defined before the first one of these, while no render thread runs yet.
class SoundOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = vxk::test::process_folder("zorvan-sound");
    std::filesystem::create_directories(folder_);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output_file().c_str(), 1);
    auto audio = vxk::audio::AudioSystem::create();
    ASSERT_TRUE(audio.has_value()) << audio.error().to_string();
    audio_ = std::move(*audio);
  }

  static void TearDownTestSuite() {
    if (audio_) audio_->dispose();
    audio_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static std::filesystem::path output_file() { return folder_ / "out.raw"; }

  /// The samples written so far (32-bit float, interleaved at the mix format).
  static std::vector<float> output() {
    std::ifstream in(output_file(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  static bool in_mixer(const vxk::audio::AudioId& id) {
    const auto holder = audio_->master_mixer();
    const auto mixer = holder->read();
    return mixer->has_value() && (*mixer)->contains(id);
  }

  /// The built-in image decoded on its own, at the mix format: what a play of it must put out.
  static std::vector<float> decoded(std::string_view asset, std::string_view extension) {
    const auto image = zorvan_resources::asset_bytes(asset);
    auto source = vxk::audio::ClipAudioSource::from_file_on_memory(
        std::vector<std::uint8_t>(image.begin(), image.end()), vxk::audio::FileHint{std::string(extension), {}},
        audio_->mix_format(), std::nullopt, std::nullopt);
    EXPECT_TRUE(source.has_value());
    return source ? (*source)->read_all_samples() : std::vector<float>{};
  }

  /// Plays a sound by `play` (which returns once it has finished) and checks it as `played_exactly` does, again
  /// where the output broke meanwhile (three plays at most): a busy machine that keeps the render thread from the
  /// device costs a play a gap, which says nothing of the sound.
  template <class Play>
  static ::testing::AssertionResult plays_exactly(Play&& play, const std::vector<float>& expected) {
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (int tries = 0; tries < 3; ++tries) {
      const std::uint64_t breaks = audio_->output_breaks().count;
      const std::size_t from = output().size();
      if (!play()) return ::testing::AssertionFailure() << "the sound did not finish";
      result = played_exactly(from, expected);
      if (result || audio_->output_breaks().count == breaks) return result;
    }
    return result << " (the output broke during every play)";
  }

  /// Waits until the output, from sample `from` on, holds `expected` (the sound played alone, at gain 1) from
  /// its first non-zero sample to its end, sample for sample.
  static ::testing::AssertionResult played_exactly(std::size_t from, const std::vector<float>& expected) {
    const auto first = std::find_if(expected.begin(), expected.end(), [](float s) { return s != 0.0f; });
    if (first == expected.end()) return ::testing::AssertionFailure() << "the sound is silent";
    const std::size_t lead = static_cast<std::size_t>(first - expected.begin());
    const std::size_t length = expected.size() - lead;
    constexpr std::size_t kProbe = 16;
    std::size_t at = std::string::npos;
    // The file is written by the device a buffer at a time: wait for the whole sound to reach it.
    wait_for(std::chrono::seconds(20), [&] {
      const auto out = output();
      if (at == std::string::npos) {
        for (std::size_t p = from; p + kProbe <= out.size(); ++p) {
          if (std::equal(first, first + static_cast<std::ptrdiff_t>(std::min(kProbe, length)),
                         out.begin() + static_cast<std::ptrdiff_t>(p))) {
            at = p;
            break;
          }
        }
      }
      return at != std::string::npos && out.size() >= at + length;
    });
    if (at == std::string::npos) return ::testing::AssertionFailure() << "the sound's start never reached the output";
    const auto out = output();
    if (out.size() < at + length) return ::testing::AssertionFailure() << "the output ends before the sound";
    for (std::size_t i = 0; i < length; ++i) {
      if (out[at + i] != expected[lead + i]) {
        return ::testing::AssertionFailure() << "sample " << i << ": " << out[at + i] << " != " << expected[lead + i];
      }
    }
    return ::testing::AssertionSuccess();
  }

  static inline std::filesystem::path folder_;
  static inline std::shared_ptr<vxk::audio::AudioSystem> audio_;
};

}  // namespace zorvan_core::test
