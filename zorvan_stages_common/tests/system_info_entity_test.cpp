// The system information overlay: its line formats and the lines an update writes into the console.
#include "system_info_entity.hpp"

#include <gtest/gtest.h>

#include "support/headless.hpp"

namespace {

using namespace zorvan_stages_common;

TEST(SystemInfoTexts, Formats) {
  EXPECT_EQ(SystemInfoEntity::rates_line(60, 60), "VPS: 60 / FPS: 60 (16.667ms)");
  EXPECT_EQ(SystemInfoEntity::rates_line(0, 0), "VPS: 0 / FPS: 0 (0.000ms)");
  EXPECT_EQ(SystemInfoEntity::rates_line(120, 144), "VPS: 120 / FPS: 144 (6.944ms)");
  EXPECT_EQ(SystemInfoEntity::latency_line(0.0105, 8), "AudioLatency: Endpoint:10.5ms,Config: 8ms");
  EXPECT_EQ(SystemInfoEntity::latency_line(0.010, 10), "AudioLatency: Endpoint:10ms,Config:10ms");
  EXPECT_EQ(SystemInfoEntity::latency_line(0.0, 120), "AudioLatency: Endpoint: 0ms,Config:120ms");
  EXPECT_EQ(SystemInfoEntity::play_speed_line(1.0), std::nullopt);
  EXPECT_EQ(SystemInfoEntity::play_speed_line(1.5), "PlaySpeed: x1.5");
  EXPECT_EQ(SystemInfoEntity::play_speed_line(0.5), "PlaySpeed: x0.5");
  EXPECT_EQ(SystemInfoEntity::play_speed_line(10.0), "PlaySpeed: x10.0");
  struct Split {
    std::string text;
    std::vector<std::string> lines;
  };
  for (const auto& s : {Split{"", {}}, Split{"a\r\nb\n", {"a", "b"}}, Split{"a\n\nb", {"a", "", "b"}},
                        Split{"x\r", {"x\r"}}, Split{"\n", {""}}}) {
    EXPECT_EQ(SystemInfoEntity::split_lines(s.text), s.lines) << s.text;
  }
}

std::vector<std::string> lines_of(const SystemInfoEntity& e) { return *e.console()->lock_typed()->lines->read(); }

TEST(SystemInfoEntity, UpdateWritesTheLinesDrawCountsTheOtherChannel) {
  zorvan_core::app_context::AppContext context;
  test::headless_context(context);
  const test::FakeClock clock;
  SystemInfoEntity e(clock.source());
  const auto target = test::sized_target();
  EXPECT_DEATH(static_cast<void>(e.update(context, target)), "バグ: onoff\\[\\] が正しく設定されていないぞ！");
  ASSERT_TRUE(e.activate(context, target).has_value());

  {
    auto config = context.config->write();
    config->SaveBestRecord = false;
    config->PlaySpeed = 1.5;
    config->AudioOutput.TotalLatency = 8;
  }
  // The first second: no rates latched yet.
  ASSERT_TRUE(e.update(context, target).has_value());
  EXPECT_EQ(lines_of(e), (std::vector<std::string>{"VPS: 0 / FPS: 0 (0.000ms)", "GameMode: Disable",
                                                   "AudioLatency: Endpoint: 0ms,Config: 8ms", "SaveBestRecord: Disable",
                                                   "PlaySpeed: x1.5"}));
  {
    auto console = e.console()->lock_typed();
    EXPECT_EQ(console->x, -960.0f);
    EXPECT_EQ(console->y, 540.0f);
  }
  // 58 more updates and 60 draws within the second; the update after it is the 60th and latches 60 / 60.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(e.draw(context, target, std::nullopt).has_value());
  for (int i = 0; i < 58; ++i) {
    clock.advance_ms(16);
    ASSERT_TRUE(e.update(context, target).has_value());
  }
  clock.advance_ms(100);
  e.state->write()->text = "a\r\nb\n";
  {
    auto config = context.config->write();
    config->SaveBestRecord = true;
    config->PlaySpeed = 1.0;
  }
  ASSERT_TRUE(e.update(context, target).has_value());
  EXPECT_EQ(lines_of(e), (std::vector<std::string>{"VPS: 60 / FPS: 60 (16.667ms)", "GameMode: Disable",
                                                   "AudioLatency: Endpoint: 0ms,Config: 8ms", "a", "b"}));
  // Japanese catalog texts for ON and OFF.
  context.locale_name = "ja-JP";
  ASSERT_TRUE(e.activate(context, target).has_value());
  ASSERT_TRUE(e.update(context, target).has_value());
  EXPECT_EQ(lines_of(e)[1], "GameMode: OFF");
  const auto& children = e.base().children;
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].update_order, 10.0);
  EXPECT_EQ(children[0].draw_order, 10.0);
}

}  // namespace
