/*
 * Loads the effect for the play's rank and runs it through a small state machine. `activate` loads
 * the package and sets `Idle`; the first `update` starts the timer and moves to `Waiting`, and a
 * later one plays the effect once the delay has passed. `stop` cuts the wait short, and `draw`
 * shows the effect in both `Started` and `Stopped`. The state sits behind a lock in a shared
 * pointer, and the helpers hold that lock only for a single read or write.
 */
#include "stage08_result/rank_effect_entity.hpp"

#include <vxk/src/core/log.hpp>
#include <vxk/src/effekseer/effekseer_system.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <zorvan_core/src/play_info.hpp>
#include <zorvan_resources/src/assets.hpp>

namespace zorvan_stages::stage08_result {

namespace {

constexpr std::string_view kLogTarget = "zorvan_stages::stage08_result::rank_effect_entity";

RankEffectState read_state(const vxk::RwLockEx<RankEffectState>& state) { return *state.read(); }
void write_state(vxk::RwLockEx<RankEffectState>& state, RankEffectState value) { *state.write() = value; }

}  // namespace

RankEffectEntity::RankEffectEntity(vxk::timer::TimeSource clock)
    : state(std::make_shared<vxk::RwLockEx<RankEffectState>>(RankEffectState::Idle)), timer(std::move(clock)) {
  // One package per rank byte (0 SS … 6 E); a package that is not built in reads as empty and fails to load.
  constexpr std::string_view kPackages[] = {"effects/rank_ss.zip", "effects/rank_s.zip", "effects/rank_a.zip",
                                            "effects/rank_b.zip",  "effects/rank_c.zip", "effects/rank_d.zip",
                                            "effects/rank_e.zip"};
  for (std::uint8_t rank = 0; rank < 7; ++rank) packages.emplace(rank, zorvan_resources::asset_bytes(kPackages[rank]));
}

vxk::Result<void> RankEffectEntity::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  const auto play_info = context.play_info->read();
  const auto effects = context.effekseer_system->read();
  const auto graphics_lock = context.graphics_system->read();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  std::uint8_t rank = 0;
  {
    const auto result = play_info->play_result.read();
    rank = result->rank;
  }
  const auto package = packages.find(rank);
  // Only ranks 0 to 6 have a package; any other value panics here.
  if (package == packages.end()) vxk::panic("no entry found for key");
  auto loaded = effects->load_effect(*graphics_lock, package->second, 1.0f);
  // A load failure is only logged and activation still succeeds, so the other methods check
  // `effect` before using it.
  if (!loaded) {
    vxk::log::error(kLogTarget, "ランクエフェクトの生成に失敗しました。{}", loaded.error().to_string());
  } else {
    loaded->eye = {0.0f, 0.0f, 10.0f};
    loaded->target = {0.0f, 0.0f, 0.0f};
    loaded->up = {0.0f, 1.0f, 0.0f};
    loaded->fov_y = 0.6981317f;
    // Taken from the current target, about 1.78 at 1920 by 1080, so the effect is not stretched.
    loaded->aspect = target->size.width / target->size.height;
    loaded->near = 1.0f;
    loaded->far = 500.0f;
    loaded->position = {-4.0f, 0.0f, 0.0f};
    effect.emplace(std::move(*loaded));
  }
  // Going back to `Idle` makes the sequence run again after each activation.
  write_state(*state, RankEffectState::Idle);
  return {};
}

vxk::Result<void> RankEffectEntity::update(AppContext&, RenderTargetWeak) {
  check();
  switch (read_state(*state)) {
    case RankEffectState::Idle:
      // The delay counts from the first update, so time spent loading in `activate` does not
      // shorten it.
      timer.reset_to(0.0);
      write_state(*state, RankEffectState::Waiting);
      break;
    case RankEffectState::Waiting:
      // Exactly 0.6 still waits. The state advances even without an effect, so this branch runs
      // once per activation.
      if (timer.elapsed() > 0.6) {
        if (effect) effect->play({});
        write_state(*state, RankEffectState::Started);
      }
      break;
    case RankEffectState::Started:
    case RankEffectState::Stopped: break;
  }
  return {};
}

vxk::Result<void> RankEffectEntity::draw(AppContext& context, RenderTargetWeak render_target,
                                         const std::optional<Camera>&) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  const RankEffectState now = read_state(*state);
  if ((now == RankEffectState::Started || now == RankEffectState::Stopped) && effect) {
    effect->draw(*context.graphics_system, *target);
  }
  return {};
}

void RankEffectEntity::stop() {
  check();
  // Only `Waiting` plays here; in `Started` the effect has already been played, and a second call
  // would play it again.
  if (read_state(*state) == RankEffectState::Waiting && effect) effect->play({});
  write_state(*state, RankEffectState::Stopped);
}

vxk::Result<void> RankEffectEntity::deactivate(AppContext&) {
  check();
  if (effect) {
    effect->dispose();
    effect.reset();
  }
  return {};
}

void RankEffectEntity::dispose() {
  check();
  // After `deactivate` the optional is already empty, so the effect is not disposed twice.
  if (effect && !effect->is_disposed()) effect->dispose();
  effect.reset();
  dispose_children_and_finish();
}

}  // namespace zorvan_stages::stage08_result
