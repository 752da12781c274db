#pragma once
// Running the real program inside this process with some stages scripted: a stand-in stage that calls a
// script every frame.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include <zorvan_core/src/entity_system/entity_system.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_system.hpp>

#include "stages.hpp"
#include "program_root.hpp"

namespace zorvan::test {

/// A stage the program runs in place of a real one: `on_update` is called at every update and sets `state`,
/// which the program reads to switch stages; it draws nothing.
class ScriptStage final : public zorvan_core::entity_system::Entity {
 public:
  using Script = std::function<void(ScriptStage&, zorvan_core::app_context::AppContext&)>;

  ScriptStage(CurrentStage kind, Script on_update) : kind(kind), on_update_(std::move(on_update)) {}
  const zorvan_core::entity_system::EntityBase& base() const override { return base_; }
  zorvan_core::entity_system::EntityBase& base_mut() override { return base_; }
  vxk::Result<void> activate(zorvan_core::app_context::AppContext&,
                             zorvan_core::entity_system::RenderTargetWeak) override {
    state = 0;
    updates = 0;
    ++activations;
    return {};
  }
  vxk::Result<void> deactivate(zorvan_core::app_context::AppContext&) override { return {}; }
  vxk::Result<void> update(zorvan_core::app_context::AppContext& context,
                           zorvan_core::entity_system::RenderTargetWeak) override {
    ++updates;
    on_update_(*this, context);
    return {};
  }
  vxk::Result<void> draw(zorvan_core::app_context::AppContext&, zorvan_core::entity_system::RenderTargetWeak,
                         const std::optional<zorvan_core::entity_system::Camera>&) override {
    return {};
  }
  bool is_disposed() const override { return disposed_; }
  void dispose() override { disposed_ = true; }

  /// The slot of a scripted stage of `kind`: its state is read from the stage (the reboot stage never asks to
  /// close, the last stage has no state).
  static StageSlot slot_for(CurrentStage kind, Script on_update) {
    auto cell = zorvan_core::entity_system::make_entity<ScriptStage>(kind, std::move(on_update));
    StageSlot slot;
    slot.entity = cell;
    std::weak_ptr weak = cell;
    if (kind == CurrentStage::RebootApp) {
      slot.close_request_sent = [] { return false; };
    } else if (kind != CurrentStage::DoneApp) {
      slot.state = [weak] { return vxk::upgrade_weak_or_panic(weak)->lock_typed()->state; };
    }
    return slot;
  }

  const CurrentStage kind;
  std::uint8_t state = 0;
  int updates = 0;
  int activations = 0;

 private:
  Script on_update_;
  zorvan_core::entity_system::EntityBase base_;
  bool disposed_ = false;
};

/// The title and mode-selection stages go straight on towards song selection; false for any other stage.
inline bool pass_front_stage(ScriptStage& stage) {
  if (stage.kind == CurrentStage::Title) stage.state = 7;
  if (stage.kind == CurrentStage::ModeSelect) stage.state = 6;
  return stage.kind == CurrentStage::Title || stage.kind == CurrentStage::ModeSelect;
}

/// Song selection as a script: at its first update `choose` sets up the play and the closing transition
/// starts, as the real stage does; once it has closed, the stage asks for loading.
inline void choose_then_load(ScriptStage& stage, zorvan_core::app_context::AppContext& context,
                             const std::function<void()>& choose) {
  if (stage.updates == 1) {
    choose();
    context.eye_catch_system->write()->start_close(zorvan_core::eye_catch::EyeCatchKind::Fade, context,
                                                   zorvan_core::entity_system::RenderTargetWeak());
  } else if (context.eye_catch_system->read()->phase() == zorvan_core::eye_catch::EyeCatchPhase::Closed) {
    stage.state = 11;
  }
}

}  // namespace zorvan::test
