// The application context without a window: the play clock it hands out, its posts to a window that is not
// there, a construction that fails before any system is made, and use after disposal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <vxk/src/core/folder_variables.hpp>

#include <vxk/tests/support/fake_input.hpp>
#include "app_context/app_context.hpp"
#include "drums_input/drums_input_system.hpp"
#include "stored/config/config.hpp"
#include "stored/key_config/key_config.hpp"
#include "support/log_capture.hpp"

namespace zorvan_core::app_context {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class FixedTimer final : public vxk::timer::Timer {
 public:
  explicit FixedTimer(double t) : t_(t) {}
  double elapsed() override { return t_; }
  void reset() override {}
  void reset_to(double) override {}
  void pause() override {}
  void resume() override {}

 private:
  double t_;
};

std::shared_ptr<AppContext> context_with_config() {
  auto c = std::make_shared<AppContext>();
  c->config = std::make_shared<vxk::RwLockEx<Config>>(Config::default_());
  c->system_timer = std::make_shared<FixedTimer>(1.0);
  c->audio_timer = std::make_shared<FixedTimer>(2.0);
  return c;
}

TEST(AppContextTest, CurrentTimerFollowsTheTimerType) {
  auto c = context_with_config();
  c->config->write()->TimerType = stored::config::TimerType::Audio;
  EXPECT_EQ(c->current_timer(), c->audio_timer);
  c->config->write()->TimerType = stored::config::TimerType::System;
  EXPECT_EQ(c->current_timer(), c->system_timer);
}

TEST(AppContextTest, DrumInputIsStampedOnTheClockTheTimerTypeSelects) {
  constexpr std::string_view kKit = "ALSA#Kit#Kit MIDI 1";
  for (const auto type : {stored::config::TimerType::System, stored::config::TimerType::Audio}) {
    auto c = context_with_config();  // the system clock reads 1 s, the audio clock 2 s
    c->config->write()->TimerType = type;
    c->key_config = std::make_shared<vxk::RwLockEx<KeyConfig>>(KeyConfig{});
    auto bus = std::make_shared<vxk::input::test::FakeMidiBus>();
    // Built on a third clock, as the construction does before it hands over the chosen one.
    auto drums = drums_input::DrumsInputSystem::new_(std::make_shared<FixedTimer>(5.0), vxk::input::test::test_window(),
                                                     vxk::input::test::fake_midi_options(bus));
    ASSERT_TRUE(drums) << drums.error().to_string();
    c->drums_input_system = std::make_shared<vxk::RwLockEx<DrumsInputSystem>>(std::move(*drums));
    c->hand_drum_input_timer();

    bus->plug(std::string(kKit), "Kit");
    const auto input = c->drums_input_system->read()->input_system().lock();
    vxk::input::InputSystem::scan_midi_ports(*input);
    ASSERT_TRUE(bus->send(std::string(kKit), {0x99, 38, 100}));
    c->update_drums_input();
    const auto events = *c->drums_input_system->read()->input_events().lock()->read();
    const double expected = type == stored::config::TimerType::System ? 1.0 : 2.0;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().time, expected);
    // Raw-input records are placed on the clock the frame loop takes from the context: the same one.
    EXPECT_EQ(c->current_timer()->elapsed(), expected);
    zorvan_core::drums_input::DrumsInputSystem::dispose_shared(*c->drums_input_system);
  }
}

TEST(AppContextTest, APostToNoWindowIsLoggedAndReturns) {
  test::LogCapture log;
  AppContext::post_fullscreen_mode_request(vxk::core::WindowHandle{});
  AppContext::post_window_mode_request(vxk::core::WindowHandle{});
  auto c = context_with_config();
  c->show_mouse_cursor(true);
  c->close_window();
  const auto text = log.text();
  EXPECT_EQ(log.count("error PostMessageW: "), 4u);
  EXPECT_THAT(text, HasSubstr("error 全画面モードへの切替えに失敗しました。"));
  EXPECT_THAT(text, HasSubstr("error ウィンドウモードへの切替えに失敗しました。"));
  EXPECT_THAT(text, HasSubstr("error マウスカーソルの表示／非表示に失敗しました。"));
  EXPECT_THAT(text, HasSubstr("error WM_CLOSE の送信に失敗しました。"));
  EXPECT_THAT(text, Not(HasSubstr("マウスカーソルを表示しました。")));
}

TEST(AppContextTest, UseAfterDisposalStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto c = context_with_config();
  c->disposed.store(true);
  EXPECT_DEATH(c->dispose(), HasSubstr("バグ: 既に dispose されているぞ！"));
  EXPECT_DEATH(c->current_timer(), HasSubstr("バグ: 既に dispose されているぞ！"));
  EXPECT_DEATH(c->update_drums_input(), HasSubstr("バグ: 既に dispose されているぞ！"));
  EXPECT_DEATH(c->show_mouse_cursor(false), HasSubstr("バグ: 既に dispose されているぞ！"));
  EXPECT_DEATH(c->close_window(), HasSubstr("バグ: 既に dispose されているぞ！"));
  EXPECT_DEATH(c->enter_fullscreen_mode(), HasSubstr("バグ: 既に dispose されているぞ！"));
}

TEST(AppContextTest, AnUnwritableDataFolderKeepsTheSettingsInMemoryAndGoesOn) {
  // The data folder is a file: nothing can be created inside it. The settings hold their defaults in memory and
  // the start goes on to the systems (here the graphics system, which has no window to draw in).
  const auto blocker = std::filesystem::path(::testing::TempDir()) / ("zorvan-blocked-" + std::to_string(::getpid()));
  std::ofstream(blocker) << "not a folder";
  vxk::FolderVariables::set("AppData", blocker.string());
  test::LogCapture log;
  auto c = AppContext::new_("4.14.0", vxk::core::WindowHandle{}, std::make_shared<const viewer::CommandLineOptions>(),
                            std::make_shared<FixedTimer>(0.0));
  ASSERT_FALSE(c);
  EXPECT_THAT(log.text(), HasSubstr("コンフィグファイルの新規作成に失敗しました。"));
  EXPECT_THAT(log.text(), HasSubstr("GraphicsSystem の生成に失敗しました。")) << "the start stopped at the settings";
  std::filesystem::remove(blocker);
}

}  // namespace
}  // namespace zorvan_core::app_context
