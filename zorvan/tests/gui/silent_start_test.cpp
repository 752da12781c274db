// The program on a display (Xvfb) whose audio device does not open at the start (its first open held by the
// device layer's test hook): after its waits for the device it starts without sound, the title says so, the
// output is taken once it opens, and the player leaves through the farewell screen with the keyboard, no stop
// on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <vxk/src/audio/audio_client.hpp>
#include <vxk/src/audio/audio_system.hpp>

#include <zorvan_core/tests/support/log_capture.hpp>
#include "support/stage_driver.hpp"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvan_core::app_context::AppContext;

const fs::path& root() {
  static const fs::path r = test::program_root("zorvan-silent-start");
  return r;
}

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::InProcessProgramEnvironment(root()));

/// The first open returns only when the test lets it (or after two minutes): a device that does not wake up
/// for the game's start. The opens after it go through.
std::atomic<bool> g_device_released{false};
std::atomic<int> g_opens{0};
void hold_device_open(vxk::audio::AudioThreadPoint point) {
  if (point != vxk::audio::AudioThreadPoint::Open || g_opens.fetch_add(1) != 0) return;
  const auto until = Clock::now() + 120s;
  while (!g_device_released.load() && Clock::now() < until) std::this_thread::sleep_for(20ms);
}

struct Driver : test::StageDriver {
  Driver() : StageDriver(root()) {}
  bool silent_at_title = false;
  bool output_taken = false;
  bool titled = false;

  std::uint8_t on_state(CurrentStage stage, std::uint8_t state, AppContext& context) {
    begin_state(stage, context);
    if (stage == CurrentStage::Title && state == 3 && seconds() > 2.6) {
      if (!titled) {
        titled = true;
        silent_at_title = context.audio_system && context.audio_system->is_silent();
        screenshot(context, "title_without_sound");
      }
      // To the farewell screen, as a player with a keyboard leaves, once the game has taken the output.
      if (!context.audio_system || context.audio_system->output_loss().lost) return state;
      output_taken = true;
      press(context, test::kEscapeKey, 1000ms);
    }
    return state;
  }
};

TEST(SilentStart, ADeviceThatNeverOpensStartsTheGameWithoutSoundAndSaysSo) {
  zorvan_core::test::LogCapture log;
  vxk::audio::set_audio_stall_hook(&hold_device_open);
  auto driver = std::make_shared<Driver>();
  const auto started = Clock::now();
  auto restart = test::run_life(driver);
  g_device_released = true;
  vxk::audio::set_audio_stall_hook(nullptr);
  ASSERT_TRUE(restart) << restart.error().to_string();
  EXPECT_FALSE(*restart);
  for (const auto& failure : driver->failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(driver->titled);
  EXPECT_TRUE(driver->silent_at_title);
  EXPECT_TRUE(driver->output_taken);
  ASSERT_EQ(driver->screenshots.size(), 1u);
  EXPECT_GT(fs::file_size(driver->screenshots.front()), 10'000u);
  std::cout << "title reached and left after "
            << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s\n";

  const std::string text = log.text();
  std::size_t at = 0;
  for (const char* line :
       {"オーディオデバイスが 6000ms 以内に開きませんでした。", "AudioSystem の生成に失敗しました。",
        "オーディオデバイスを開けなかったため、音なしで起動します。", "タイトルステージを開始します。",
        "終了ステージを開始します。", "Zorvan の実行を終了しました。"}) {
    const auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  EXPECT_NE(text.find("音の出力を開き直しました。"), std::string::npos) << "the output is taken once it opens";
  EXPECT_EQ(text.find("Timeout!"), std::string::npos);
}

}  // namespace
}  // namespace zorvan
