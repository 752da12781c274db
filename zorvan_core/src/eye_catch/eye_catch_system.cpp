/*
 * Routes calls to the transition kind held in `kind_`, which a start sets and which stays set
 * after the transition has ended. Activation comes first, then a start, then an update and a draw
 * per frame while a stage polls the phase. Starts and phase reads lock the chosen cell directly;
 * update and draw hand it unlocked to the entity system, whose traversal takes the lock itself.
 */
#include "eye_catch/eye_catch_system.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/graphics_system.hpp>

#include "app_context/app_context.hpp"
#include "entity_system/entity_system.hpp"

namespace zorvan_core::eye_catch {

using entity_system::EntitySystem;
using entity_system::make_entity;

vxk::Result<EyeCatchSystem> EyeCatchSystem::new_(std::weak_ptr<vxk::RwLockEx<animation::AnimationSystem>> animation) {
  const auto system = vxk::upgrade_weak_or_panic(animation);
  auto fade = フェード::new_(*system);
  if (!fade) return vxk::fail(fade.error().context("フェード::new に失敗しました。"));
  auto fade_with_logo = ロゴ付きフェード::new_(*system);
  if (!fade_with_logo) return vxk::fail(fade_with_logo.error().context("ロゴ付きフェード::new に失敗しました。"));
  // Built only once both fallible kinds exist, so a failure never leaves a half-filled system
  // behind.
  EyeCatchSystem out;
  out.fade = make_entity<フェード>(std::move(*fade));
  out.fade_with_logo = make_entity<ロゴ付きフェード>(std::move(*fade_with_logo));
  out.fadeoutless_fade = make_entity<FadeoutlessFadeEyeCatch>();
  out.song_start = make_entity<SongStartEyeCatch>();
  out.shutter = make_entity<ShutterEyeCatch>();
  out.half_turn_black = make_entity<HalfTurnBlackEyeCatch>();
  out.revolving_curtain_vantora = make_entity<RevolvingCurtainVantoraEyeCatch>();
  return out;
}

// The default argument is evaluated where the check is called, so the panic names the operation
// that was refused and not this helper.
void EyeCatchSystem::check_disposed(std::source_location loc) const {
  if (disposed_) vxk::panic_disposed(loc);
}

// Each case passes a cell of another type, so `op` has to be generic and must return the same type
// for every kind. None ends in the panic, which is why callers test for it first. A new kind needs
// a case here as well as a line in `new_`, `activate` and `dispose`.
template <class Op>
decltype(auto) EyeCatchSystem::with_cell(EyeCatchKind kind, Op&& op) const {
  switch (kind) {
    case EyeCatchKind::Fade: return op(fade);
    case EyeCatchKind::FadeoutlessFade: return op(fadeoutless_fade);
    case EyeCatchKind::FadeWithLogo: return op(fade_with_logo);
    case EyeCatchKind::Shutter: return op(shutter);
    case EyeCatchKind::RevolvingCurtainVantora: return op(revolving_curtain_vantora);
    case EyeCatchKind::HalfTurnBlack: return op(half_turn_black);
    case EyeCatchKind::SongStart: return op(song_start);
    case EyeCatchKind::None: break;
  }
  vxk::panic("バグ: 未知のアイキャッチ種別だぞ！");
}

void EyeCatchSystem::activate(AppContext& context) const {
  check_disposed();
  EntitySystem::activate_root(context, *fade);
  EntitySystem::activate_root(context, *fade_with_logo);
  EntitySystem::activate_root(context, *fadeoutless_fade);
  EntitySystem::activate_root(context, *song_start);
  EntitySystem::activate_root(context, *shutter);
  EntitySystem::activate_root(context, *half_turn_black);
  EntitySystem::activate_root(context, *revolving_curtain_vantora);
}

// The kind being replaced is not stopped: if Fade is closing and Shutter is started, Fade stays in
// its closing phase, because updates now reach Shutter alone.
void EyeCatchSystem::start_close(EyeCatchKind kind, AppContext& context, const RenderTargetWeak& render_target) {
  check_disposed();
  kind_ = kind;
  if (kind_ == EyeCatchKind::None) return;
  with_cell(kind_, [&](const auto& cell) {
    // The kind records a failed start itself and ends the phase at its next update.
    static_cast<void>(cell->lock_typed()->start_close(context, render_target));
  });
}

void EyeCatchSystem::start_open_with_kind(EyeCatchKind kind, AppContext& context,
                                          const RenderTargetWeak& render_target) {
  check_disposed();
  kind_ = kind;
  start_open(context, render_target);
}

// Relies on the kind left by the last start: after `start_close` with Shutter this opens Shutter,
// so the next stage need not know what the leaving one chose.
void EyeCatchSystem::start_open(AppContext& context, const RenderTargetWeak& render_target) {
  check_disposed();
  if (kind_ == EyeCatchKind::None) return;
  with_cell(kind_,
            [&](const auto& cell) { static_cast<void>(cell->lock_typed()->start_open(context, render_target)); });
}

EyeCatchPhase EyeCatchSystem::phase() const {
  check_disposed();
  if (kind_ == EyeCatchKind::None) return EyeCatchPhase::Idle;
  return with_cell(kind_, [](const auto& cell) { return cell->lock_typed()->phase(); });
}

void EyeCatchSystem::update(AppContext& context, const RenderTargetWeak&) {
  check_disposed();
  if (kind_ == EyeCatchKind::None) return;
  with_cell(kind_, [&](const auto& cell) {
    // The kind is released before the traversal locks it again.
    const EyeCatchPhase current = cell->lock_typed()->phase();
    // Returns from the lambda only. The test also protects kinds that hold no storyboard yet, such
    // as the fadeoutless fade before its first start, whose update would stop the program.
    if (current == EyeCatchPhase::Idle) return;
    EntitySystem::update_root(context, *cell);
  });
}

void EyeCatchSystem::draw(AppContext& context, const RenderTargetWeak&) {
  check_disposed();
  if (kind_ == EyeCatchKind::None) return;
  // No phase test here, so an idle kind is reached too; a fade that has finished opening returns
  // early through its own visible flag.
  with_cell(kind_, [&](const auto& cell) { EntitySystem::draw_root(context, *cell); });
}

void EyeCatchSystem::dispose() {
  check_disposed();
  fade->lock_typed()->dispose();
  fade_with_logo->lock_typed()->dispose();
  fadeoutless_fade->lock_typed()->dispose();
  song_start->lock_typed()->dispose();
  shutter->lock_typed()->dispose();
  half_turn_black->lock_typed()->dispose();
  revolving_curtain_vantora->lock_typed()->dispose();
  disposed_ = true;
}

EyeCatchKind EyeCatchSystem::kind() const {
  check_disposed();
  return kind_;
}

}  // namespace zorvan_core::eye_catch
