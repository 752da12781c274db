#pragma once
// SystemInfoEntity: a few lines of technical information in the target's top-left corner, written through a
// console child: draw and update rates, game mode, audio latency, best-record saving, play speed and any extra
// lines the owner puts into the shared `SystemInfoState`.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/per_second_counter.hpp>
#include <zorvan_stages_common/src/console_entity.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common {

struct SystemInfoState {
  /// Extra lines, separated by LF.
  std::string text;
  /// Primary channel: updates (and the owner's own events); secondary channel: draws.
  vxk::timer::PerSecondCounter frame_counter;
  bool game_mode = false;

  explicit SystemInfoState(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);
};

using SharedSystemInfoState = std::shared_ptr<vxk::RwLockEx<SystemInfoState>>;

class SystemInfoEntity final : public Widget {
 public:
  /// `clock` drives the per-second counters this entity makes.
  explicit SystemInfoEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  /// The owner may replace it by a state it shares.
  SharedSystemInfoState state;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;

  const std::shared_ptr<EntityCell<ConsoleEntity>>& console() const { return console_; }

  /// "VPS: V / FPS: F (M.mmmms)".
  static std::string rates_line(std::uint32_t vps, std::uint32_t fps);
  /// "AudioLatency: Endpoint:<E>ms,Config:<C>ms".
  static std::string latency_line(double endpoint_seconds, std::uint32_t config_ms);
  /// "PlaySpeed: x<s>", or nothing at exactly 1.0.
  static std::optional<std::string> play_speed_line(double speed);
  /// The lines of `text`: split at LF, a CR before the LF dropped, no empty line after a final LF.
  static std::vector<std::string> split_lines(const std::string& text);

 private:
  vxk::timer::TimeSource clock_;
  std::shared_ptr<EntityCell<ConsoleEntity>> console_;
  std::map<bool, std::string> on_off_texts_;
};

}  // namespace zorvan_stages_common
