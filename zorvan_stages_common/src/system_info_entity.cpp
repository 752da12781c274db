/*
 * Rewrites the lines of a console child on each update from the shared state, the config and the
 * audio system. update counts one channel of the frame counter and draw the other, and update
 * reads both rates for the first line. activate has to run before the first update, because it
 * fills the ON and OFF texts that update panics without.
 */
#include "system_info_entity.hpp"

#include <fmt/format.h>

#include <vxk/src/audio/audio_system.hpp>
#include <vxk/src/core/platform.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_resources/src/message_catalog.hpp>

namespace zorvan_stages_common {

// game_mode is sampled once here; update only shows the stored value.
SystemInfoState::SystemInfoState(vxk::timer::TimeSource clock)
    : frame_counter(std::move(clock)), game_mode(vxk::has_expanded_resources()) {}

// The members are initialised in declaration order, state before clock_, so state copies the clock
// before it is moved from.
SystemInfoEntity::SystemInfoEntity(vxk::timer::TimeSource clock)
    : state(std::make_shared<vxk::RwLockEx<SystemInfoState>>(clock)),
      clock_(std::move(clock)),
      console_(zorvan_core::entity_system::make_entity<ConsoleEntity>()) {
  base_.add_child(EntityChild::new_(console_, 10.0, 10.0, true));
}

vxk::Result<void> SystemInfoEntity::activate(AppContext& context, RenderTargetWeak) {
  check();
  // A new counter makes the rates start afresh on each activation; text and game_mode in the state
  // are kept.
  state->write()->frame_counter = vxk::timer::PerSecondCounter(clock_);
  const auto& catalog = *context.message_catalog;
  on_off_texts_ = {{false, std::string(catalog.get_text(context.locale_name, "OFF"))},
                   {true, std::string(catalog.get_text(context.locale_name, "ON"))}};
  return {};
}

std::string SystemInfoEntity::rates_line(std::uint32_t vps, std::uint32_t fps) {
  // At 60 updates per second this is 16.667 ms; a rate of 0, as before anything is counted, gives
  // 0 instead of a division by zero.
  const double ms = fps == 0 ? 0.0 : 1000.0 / fps;
  return fmt::format("VPS: {} / FPS: {} ({:.3f}ms)", vps, fps, ms);
}

std::string SystemInfoEntity::latency_line(double endpoint_seconds, std::uint32_t config_ms) {
  // The width 2 is a minimum: a config value of 5 is padded to " 5", and 100 is printed whole.
  return fmt::format("AudioLatency: Endpoint:{:>2}ms,Config:{:>2}ms", endpoint_seconds * 1000.0, config_ms);
}

std::optional<std::string> SystemInfoEntity::play_speed_line(double speed) {
  // The comparison is exact while the output has one decimal, so 1.04 still yields a line, reading
  // x1.0.
  if (speed == 1.0) return std::nullopt;
  return fmt::format("PlaySpeed: x{:3.1f}", speed);
}

// "a\r\n\nb" gives "a", an empty line and "b"; empty text gives no lines.
std::vector<std::string> SystemInfoEntity::split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

vxk::Result<void> SystemInfoEntity::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  auto console = console_->lock_typed();
  // The console's origin is the target's top-left corner in centred, y-up space: (-960, 540) for
  // 1920 by 1080.
  console->x = -target->size.width / 2.0f;
  console->y = target->size.height / 2.0f;
  console->z = 0.0f;
  auto lines = console->lines->write();
  lines->clear();

  std::uint32_t fps = 0;
  std::uint32_t vps = 0;
  {
    // The write lock ends with this block, before the same state is locked again for reading
    // below.
    auto s = state->write();
    s->frame_counter.count();
    fps = s->frame_counter.rate();
    vps = s->frame_counter.secondary_rate();
  }
  lines->push_back(rates_line(vps, fps));

  const bool game_mode = state->read()->game_mode;
  const auto on_off = on_off_texts_.find(game_mode);
  if (on_off == on_off_texts_.end()) vxk::panic("バグ: onoff[] が正しく設定されていないぞ！");
  lines->push_back("GameMode: " + on_off->second);

  {
    const double endpoint = context.audio_system ? context.audio_system->output_latency() : 0.0;
    const auto config = context.config->read();
    lines->push_back(latency_line(endpoint, config->AudioOutput.TotalLatency));
  }
  if (!context.config->read()->SaveBestRecord) {
    lines->push_back("SaveBestRecord: " + std::string(context.message_catalog->get_text(context.locale_name, "OFF")));
  }
  const double speed = context.config->read()->PlaySpeed;
  if (auto line = play_speed_line(speed)) lines->push_back(std::move(*line));

  // Copies the text so that the state's lock is released before the splitting.
  std::string text = state->read()->text;
  for (auto& line : split_lines(text)) lines->push_back(std::move(line));
  return {};
}

vxk::Result<void> SystemInfoEntity::draw(AppContext&, RenderTargetWeak, const std::optional<Camera>&) {
  check();
  draw_marker("system_info", "start");
  state->write()->frame_counter.count_secondary();
  draw_marker("system_info", "end");
  return {};
}

}  // namespace zorvan_stages_common
