#include "stages.hpp"

#include <vxk/core/panic.hpp>
#include <zorvan_stages/stage06_loading/loading_stage.hpp>
#include <zorvan_stages/stage07_play/play_stage/play_stage.hpp>

namespace zorvan {
namespace {

using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::RenderTargetWeak;

/// STAND-IN for a stage that is not built yet: an empty entity whose state byte stays 0.
class PendingStage final : public zorvan_core::entity_system::Entity {
 public:
  const EntityBase& base() const override {
    if (disposed_) vxk::panic_disposed();
    return base_;
  }
  EntityBase& base_mut() override {
    if (disposed_) vxk::panic_disposed();
    return base_;
  }
  vxk::Result<void> activate(zorvan_core::app_context::AppContext&, RenderTargetWeak) override { return {}; }
  vxk::Result<void> deactivate(zorvan_core::app_context::AppContext&) override { return {}; }
  vxk::Result<void> update(zorvan_core::app_context::AppContext&, RenderTargetWeak) override { return {}; }
  vxk::Result<void> draw(zorvan_core::app_context::AppContext&, RenderTargetWeak,
                         const std::optional<zorvan_core::entity_system::Camera>&) override {
    return {};
  }
  bool is_disposed() const override { return disposed_; }
  void dispose() override {
    if (disposed_) vxk::panic_disposed();
    disposed_ = true;
  }
  std::uint8_t state() const { return 0; }

 private:
  EntityBase base_;
  bool disposed_ = false;
};

}  // namespace

std::string_view current_stage_name(CurrentStage stage) {
  static constexpr std::array<std::string_view, kStageCount + 1> kNames = {
      "Unset",   "Setup", "Title",  "ModeSelect",   "SelectSong", "Settings", "Loading",
      "Play",    "Result", "ResultSimple", "Exit", "RebootApp",  "DoneApp"};
  const auto i = static_cast<std::size_t>(stage);
  return i < kNames.size() ? kNames[i] : "Unset";
}

std::optional<CurrentStage> next_stage(CurrentStage current, std::uint8_t state, bool viewer_mode,
                                       const std::function<bool()>& scoring) {
  using S = CurrentStage;
  switch (current) {
    case S::Setup:
      if (state == 11) return viewer_mode ? S::Play : S::Title;
      break;
    case S::Title:
      if (state == 6) return S::Exit;
      if (state == 7) return S::ModeSelect;
      break;
    case S::ModeSelect:
      if (state == 5) return S::Title;
      if (state == 6) return S::SelectSong;
      break;
    case S::SelectSong:
      if (state == 7) return S::Title;
      if (state == 9) return S::Settings;
      if (state == 10) return S::Play;
      if (state == 11) return S::Loading;
      break;
    case S::Settings:
      if (state == 16) return S::RebootApp;
      if (state == 18) return S::SelectSong;
      break;
    case S::Loading:
      if (state == 3) return S::SelectSong;
      if (state == 6) return S::Play;
      break;
    case S::Play:
      if (state == 8) {
        if (viewer_mode) vxk::panic("バグ: ビュアーモードなのにクリアが発生しているぞ！");
        return scoring() ? S::Result : S::ResultSimple;
      }
      if (state == 12) {
        if (viewer_mode) vxk::panic("バグ: ビュアーモードなのにキャンセルが発生しているぞ！");
        return S::SelectSong;
      }
      break;
    case S::Result:
      if (state == 4) return S::Settings;
      if (state == 5) return S::Play;
      if (state == 7) return S::SelectSong;
      break;
    case S::ResultSimple:
      if (state == 4) return S::SelectSong;
      break;
    case S::Exit:
      if (state == 4) return S::DoneApp;
      break;
    case S::Unset:
    case S::RebootApp:
    case S::DoneApp:
      break;
  }
  return std::nullopt;
}

vxk::Result<StageSlot> build_program_stage(CurrentStage stage, zorvan_core::app_context::AppContext& context) {
  switch (stage) {
    case CurrentStage::Loading: {
      auto cell = zorvan_core::entity_system::make_entity<zorvan_stages::stage06_loading::LoadingStage>(
          std::weak_ptr(context.eye_catch_system));
      return StageSlot{cell, [weak = std::weak_ptr(cell)] { return vxk::upgrade_weak_or_panic(weak)->lock_typed()->state(); },
                       {}};
    }
    case CurrentStage::Play: {
      auto cell = zorvan_core::entity_system::make_entity<zorvan_stages::stage07_play::play_stage::PlayStage>(
          std::weak_ptr(context.config), std::weak_ptr(context.key_config), std::weak_ptr(context.eye_catch_system),
          std::weak_ptr(context.drums_input_system), std::weak_ptr(context.system_sounds),
          std::weak_ptr(context.drum_sounds), std::weak_ptr(context.system_timer), std::weak_ptr(context.audio_timer),
          std::weak_ptr(context.play_info), std::weak_ptr(context.command_line_options));
      return StageSlot{cell, [weak = std::weak_ptr(cell)] { return vxk::upgrade_weak_or_panic(weak)->lock_typed()->state(); },
                       {}};
    }
    default:
      break;
  }
  auto cell = zorvan_core::entity_system::make_entity<PendingStage>();
  StageSlot slot;
  slot.entity = cell;
  if (stage == CurrentStage::RebootApp) {
    slot.close_request_sent = [] { return false; };
  } else if (stage != CurrentStage::DoneApp) {
    slot.state = [weak = std::weak_ptr(cell)] { return vxk::upgrade_weak_or_panic(weak)->lock_typed()->state(); };
  }
  return slot;
}

}  // namespace zorvan
