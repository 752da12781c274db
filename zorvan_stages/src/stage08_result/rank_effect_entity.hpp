#pragma once
// The rank effect of the result screen: the effect package of the play's rank, started 0.6 seconds after
// the screen begins (or at once when the player skips) and drawn from then on.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include <vxk/src/effekseer/effekseer_effect.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <vxk/src/timer/system_timer.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages::stage08_result {
using zorvan_stages_common::AppContext;
using zorvan_stages_common::Camera;
using zorvan_stages_common::RenderTargetWeak;

enum class RankEffectState : std::uint8_t {
  Idle = 0,
  Waiting = 1,
  Started = 2,
  Stopped = 3,
};

class RankEffectEntity final : public zorvan_stages_common::Widget {
 public:
  using EffekseerEffect = vxk::effekseer::EffekseerEffect;

  /// Nothing loaded, `Idle`, the seven packages by rank; the delay is measured on `clock`.
  explicit RankEffectEntity(vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  std::optional<EffekseerEffect> effect;
  std::shared_ptr<vxk::RwLockEx<RankEffectState>> state;
  std::map<std::uint8_t, std::span<const std::uint8_t>> packages;
  vxk::timer::SystemTimer timer;

  /// Plays a still pending effect at once and ends the sequence.
  void stop();

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;
};

}  // namespace zorvan_stages::stage08_result
