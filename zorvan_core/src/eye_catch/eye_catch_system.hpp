#pragma once
// EyeCatchSystem: the one owner of an instance of each transition kind, and the current kind. The leaving
// stage starts the closing half of the kind it chooses and polls the phase until it reads closed; the next
// stage starts the opening half. A start never checks what runs: it replaces the current kind and restarts
// the chosen one from its first frame; a kind that is no longer current is neither updated nor drawn.
//
// The application context keeps the system behind a RwLockEx; everything runs on the frame thread "update".
// Each kind sits in an entity cell of its own (its own mutex), so that the entity-system traversals can
// drive it; the system never holds two kinds' mutexes at once.
#include <memory>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/entity_system/entity.hpp>
#include <zorvan_core/src/eye_catch/eye_catch.hpp>
#include <zorvan_core/src/eye_catch/fade_eye_catch.hpp>
#include <zorvan_core/src/eye_catch/fade_with_logo_eye_catch.hpp>
#include <zorvan_core/src/eye_catch/fadeoutless_fade_eye_catch.hpp>
#include <zorvan_core/src/eye_catch/half_turn_black_eye_catch.hpp>
#include <zorvan_core/src/eye_catch/revolving_curtain_vantora_eye_catch.hpp>
#include <zorvan_core/src/eye_catch/shutter_eye_catch.hpp>
#include <zorvan_core/src/eye_catch/song_start_eye_catch.hpp>

namespace zorvan_core::eye_catch {

template <class T>
using KindCell = std::shared_ptr<entity_system::EntityCell<T>>;

class EyeCatchSystem {
 public:
  /// Creates the seven kinds in member order; a failure of the fade or the fade with the logo comes back with
  /// the context "フェード::new に失敗しました。" or "ロゴ付きフェード::new に失敗しました。".
  static vxk::Result<EyeCatchSystem> new_(std::weak_ptr<vxk::RwLockEx<animation::AnimationSystem>> animation);

  // Every operation but `new_` stops the program with "バグ: 既に dispose されているぞ！" once disposed.

  /// Activates the kinds in member order through the entity system (children first). Once, before the
  /// first frame.
  void activate(AppContext& context) const;
  /// Makes `kind` current and, unless it is none, starts its closing half. A failed start is dropped: the
  /// kind itself then ends the phase at its next update.
  void start_close(EyeCatchKind kind, AppContext& context, const RenderTargetWeak& render_target);
  /// Makes `kind` current and starts its opening half.
  void start_open_with_kind(EyeCatchKind kind, AppContext& context, const RenderTargetWeak& render_target);
  /// Starts the opening half of the current kind (nothing for none).
  void start_open(AppContext& context, const RenderTargetWeak& render_target);
  /// The current kind's phase; idle for none.
  EyeCatchPhase phase() const;
  /// Updates the current kind through the entity system, when its phase is not idle. The target is not used:
  /// the kind is updated against the current back buffer.
  void update(AppContext& context, const RenderTargetWeak& render_target);
  /// Draws the current kind into the current back buffer whatever its phase; the kind decides what shows.
  void draw(AppContext& context, const RenderTargetWeak& render_target);
  /// Disposes the kinds in member order; a second call stops the program.
  void dispose();

  EyeCatchKind kind() const;
  bool is_disposed() const noexcept { return disposed_; }

  // The kinds, in member order (stages adjust a kind before starting it through these).
  KindCell<フェード> fade;
  KindCell<ロゴ付きフェード> fade_with_logo;
  KindCell<FadeoutlessFadeEyeCatch> fadeoutless_fade;
  KindCell<SongStartEyeCatch> song_start;
  KindCell<ShutterEyeCatch> shutter;
  KindCell<HalfTurnBlackEyeCatch> half_turn_black;
  KindCell<RevolvingCurtainVantoraEyeCatch> revolving_curtain_vantora;

 private:
  EyeCatchSystem() = default;
  void check_disposed(std::source_location loc = std::source_location::current()) const;
  /// Runs `op` with the cell of `kind` (not called for none).
  template <class Op>
  decltype(auto) with_cell(EyeCatchKind kind, Op&& op) const;

  bool disposed_ = false;
  EyeCatchKind kind_ = EyeCatchKind::None;
};

}  // namespace zorvan_core::eye_catch
