/*
 * Drives the flow between screens: puts each stage behind a uniform slot, reads its state as a
 * byte and maps stage and byte to the stage that follows. The application object builds the stages
 * once, then updates the current one, reads its byte and asks the transition table here; an empty
 * answer keeps the stage. Each stage numbers its states for itself, so a byte means something only
 * together with its stage.
 */
#include "stages.hpp"

#include <vxk/src/core/panic.hpp>
#include <vxk/src/graphics/picture_prefetch.hpp>
#include <zorvan_stages/src/common/next_screen_pictures.hpp>
#include <zorvan_resources/src/assets.hpp>
#include <zorvan_stages/src/stage01_setup/setup_stage.hpp>
#include <zorvan_stages/src/stage02_title/title_logo.hpp>
#include <zorvan_stages/src/stage02_title/title_stage.hpp>
#include <zorvan_stages/src/stage03_mode_select/mode_select_stage.hpp>
#include <zorvan_stages/src/stage04_select_song/select_song_stage.hpp>
#include <zorvan_stages/src/stage05_settings/settings_stage.hpp>
#include <zorvan_stages/src/stage06_loading/loading_stage.hpp>
#include <zorvan_stages/src/stage07_play/play_stage/play_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_simple_stage.hpp>
#include <zorvan_stages/src/stage08_result/result_stage.hpp>
#include <zorvan_stages/src/stage09_exit/exit_stage.hpp>
#include <zorvan_stages/src/stage10_reboot_app/reboot_app_stage.hpp>
#include <zorvan_stages/src/stage11_done_app/done_app_stage.hpp>

namespace zorvan {

std::string_view current_stage_name(CurrentStage stage) {
  // Indexed by the enum's tag, so the order must match CurrentStage. The size is fixed at 13 with
  // Unset at 0; a list with too few names would still compile and leave empty names at the end.
  static constexpr std::array<std::string_view, kStageCount + 1> kNames = {
      "Unset", "Setup",  "Title",        "ModeSelect", "SelectSong", "Settings", "Loading",
      "Play",  "Result", "ResultSimple", "Exit",       "RebootApp",  "DoneApp"};
  const auto i = static_cast<std::size_t>(stage);
  // Tag 12 gives DoneApp; 13 or more, possible only through a cast, falls back to Unset rather
  // than reading past the table.
  return i < kNames.size() ? kNames[i] : "Unset";
}

// Compares the byte only with the final states of `current`; a byte that matches none leaves the
// switch and yields nothing. The function only decides: deactivating the old stage and activating
// the new one is left to the caller.
std::optional<CurrentStage> next_stage(CurrentStage current, std::uint8_t state, bool viewer_mode,
                                       const std::function<bool()>& scoring) {
  using S = CurrentStage;
  using zorvan_stages::select_song::SelectSongState;
  using zorvan_stages::stage01_setup::SetupPhase;
  using zorvan_stages::stage02_title::TitlePhase;
  using zorvan_stages::stage03_mode_select::ModeSelectStage;
  using zorvan_stages::stage05_settings::SettingsStageState;
  using zorvan_stages::stage06_loading::LoadingStageState;
  using zorvan_stages::stage07_play::play_stage::PlayPhase;
  using zorvan_stages::stage08_result::ResultPhase;
  using zorvan_stages::stage08_result::ResultSimpleState;
  using zorvan_stages::stage09_exit::ExitStage;
  switch (current) {
    case S::Setup:
      // In viewer mode the title, mode and song screens are skipped: Setup leads straight to Play.
      if (state == stage_outcome(SetupPhase::Done)) return viewer_mode ? S::Play : S::Title;
      break;
    case S::Title:
      if (state == stage_outcome(TitlePhase::Exit)) return S::Exit;
      if (state == stage_outcome(TitlePhase::ModeSelect)) return S::ModeSelect;
      break;
    case S::ModeSelect:
      if (state == ModeSelectStage::kToTitle) return S::Title;
      if (state == ModeSelectStage::kToSongSelection) return S::SelectSong;
      break;
    case S::SelectSong:
      if (state == stage_outcome(SelectSongState::GoToTitle)) return S::Title;
      if (state == stage_outcome(SelectSongState::GoToSettings)) return S::Settings;
      if (state == stage_outcome(SelectSongState::GoToPlay)) return S::Play;
      if (state == stage_outcome(SelectSongState::GoToLoading)) return S::Loading;
      break;
    case S::Settings:
      if (state == stage_outcome(SettingsStageState::RebootApp)) return S::RebootApp;
      if (state == stage_outcome(SettingsStageState::SelectSong)) return S::SelectSong;
      break;
    case S::Loading:
      if (state == stage_outcome(LoadingStageState::ToSelectSong)) return S::SelectSong;
      if (state == stage_outcome(LoadingStageState::ToPlay)) return S::Play;
      break;
    case S::Play:
      if (state == stage_outcome(PlayPhase::Cleared)) {
        if (viewer_mode) vxk::panic("バグ: ビュアーモードなのにクリアが発生しているぞ！");
        // Asked only here because the caller's function takes the config's read lock; the setting
        // counts as it stands when the play is cleared.
        return scoring() ? S::Result : S::ResultSimple;
      }
      if (state == stage_outcome(PlayPhase::Cancelled)) {
        if (viewer_mode) vxk::panic("バグ: ビュアーモードなのにキャンセルが発生しているぞ！");
        return S::SelectSong;
      }
      break;
    case S::Result:
      if (state == stage_outcome(ResultPhase::ToSettings)) return S::Settings;
      if (state == stage_outcome(ResultPhase::PlayAgain)) return S::Play;
      if (state == stage_outcome(ResultPhase::ToSongSelection)) return S::SelectSong;
      break;
    case S::ResultSimple:
      if (state == stage_outcome(ResultSimpleState::Finished)) return S::SelectSong;
      break;
    case S::Exit:
      // The caller has a second way to DoneApp: when this yields nothing and the player asked to
      // leave at once, it moves on from Exit itself.
      if (state == ExitStage::kDone) return S::DoneApp;
      break;
    // These have no successor. They are listed rather than covered by a default, so that a
    // compiler's switch warning can point at a newly added stage.
    case S::Unset:
    case S::RebootApp:
    case S::DoneApp: break;
  }
  return std::nullopt;
}

namespace {

/// A stage of type T whose state byte `state` reads.
template <class T, class State>
StageSlot slot_of(std::shared_ptr<zorvan_core::entity_system::EntityCell<T>> cell, State state) {
  StageSlot slot;
  slot.entity = cell;
  // The lock is a temporary that lasts for this one read. The weak reference keeps a copied reader
  // from holding the stage alive; called after the cell is gone, it panics.
  slot.state = [weak = std::weak_ptr(cell), state] { return state(*vxk::upgrade_weak_or_panic(weak)->lock_typed()); };
  return slot;
}

}  // namespace

bool loads_a_chart(CurrentStage stage, std::uint8_t state) {
  using zorvan_stages::stage06_loading::LoadingStageState;
  // The stage is checked as well as the byte, since another stage may use the same number for a
  // different state.
  return stage == CurrentStage::Loading && state == stage_outcome(LoadingStageState::Loading);
}

// The result is a bit mask, so the caller can OR together the screens of several switches made
// before one frame is shown; 0 adds nothing.
std::uint32_t picture_screen_bits(CurrentStage stage) {
  using zorvan_stages::common::NextScreen;
  using zorvan_stages::common::screen_bit;
  switch (stage) {
    case CurrentStage::Title: return screen_bit(NextScreen::Title);
    case CurrentStage::ModeSelect: return screen_bit(NextScreen::ModeSelect);
    case CurrentStage::SelectSong: return screen_bit(NextScreen::SelectSong);
    case CurrentStage::Settings: return screen_bit(NextScreen::Settings);
    case CurrentStage::Loading: return screen_bit(NextScreen::Loading);
    case CurrentStage::Play: return screen_bit(NextScreen::Play);
    case CurrentStage::Result:
    case CurrentStage::ResultSimple: return screen_bit(NextScreen::Result);
    default: return 0;
  }
}

void prefetch_start_pictures() {
  // The names come from the classes that own them, so a name changed there is followed here.
  for (const std::string_view name :
       {zorvan_stages::stage01_setup::起動ステージ::kBackground, zorvan_stages::stage02_title::TitleLogo::kPicture}) {
    vxk::graphics::prefetch_picture(zorvan_resources::asset_bytes(name));
  }
}

vxk::Result<StageSlot> build_program_stage(CurrentStage stage, zorvan_core::app_context::AppContext& context) {
  using zorvan_core::entity_system::make_entity;
  // Held weakly, so that this reference does not keep the eye-catch system alive after the context
  // drops it.
  const std::weak_ptr eye_catch_system = context.eye_catch_system;
  switch (stage) {
    case CurrentStage::Setup:
      return slot_of(make_entity<zorvan_stages::stage01_setup::起動ステージ>(eye_catch_system),
                     [](const auto& s) { return s.phase(); });
    case CurrentStage::Title:
      return slot_of(make_entity<zorvan_stages::stage02_title::TitleStage>(eye_catch_system),
                     [](const auto& s) { return s.state(); });
    case CurrentStage::ModeSelect:
      return slot_of(make_entity<zorvan_stages::stage03_mode_select::ModeSelectStage>(eye_catch_system),
                     [](const auto& s) { return s.state(); });
    case CurrentStage::SelectSong:
      // This stage's state is a plain member, not a method; the cast gives the same byte that
      // stage_outcome produces for the comparison in next_stage.
      return slot_of(make_entity<zorvan_stages::select_song::SelectSongStage>(
                         context.eye_catch_system, context.animation_system, context.audio_system),
                     [](const auto& s) { return static_cast<std::uint8_t>(s.state); });
    case CurrentStage::Settings:
      return slot_of(make_entity<zorvan_stages::stage05_settings::SettingsStage>(eye_catch_system),
                     [](const auto& s) { return s.state(); });
    case CurrentStage::Loading:
      return slot_of(make_entity<zorvan_stages::stage06_loading::LoadingStage>(eye_catch_system),
                     [](const auto& s) { return s.state(); });
    case CurrentStage::Play:
      return slot_of(make_entity<zorvan_stages::stage07_play::play_stage::PlayStage>(
                         std::weak_ptr(context.config), std::weak_ptr(context.key_config), eye_catch_system,
                         std::weak_ptr(context.drums_input_system), std::weak_ptr(context.system_sounds),
                         std::weak_ptr(context.drum_sounds), std::weak_ptr(context.system_timer),
                         std::weak_ptr(context.audio_timer), std::weak_ptr(context.play_info),
                         std::weak_ptr(context.command_line_options)),
                     [](const auto& s) { return s.state(); });
    case CurrentStage::Result:
      return slot_of(make_entity<zorvan_stages::stage08_result::ResultStage>(eye_catch_system),
                     [](const auto& s) { return s.state(); });
    case CurrentStage::ResultSimple:
      return slot_of(make_entity<zorvan_stages::stage08_result::ResultSimpleStage>(eye_catch_system),
                     [](const auto& s) { return s.state(); });
    case CurrentStage::Exit:
      return slot_of(make_entity<zorvan_stages::stage09_exit::ExitStage>(), [](const auto& s) { return s.state(); });
    case CurrentStage::RebootApp: {
      auto cell = make_entity<zorvan_stages::stage10_reboot_app::RebootAppStage>();
      // `state` stays empty, and calling an empty std::function throws std::bad_function_call. The
      // caller must therefore branch off for this stage before it reads a state, as
      // Zorvan::progress does after asking close_request_sent.
      StageSlot slot;
      slot.entity = cell;
      slot.close_request_sent = [weak = std::weak_ptr(cell)] {
        return vxk::upgrade_weak_or_panic(weak)->lock_typed()->close_posted();
      };
      return slot;
    }
    case CurrentStage::DoneApp: {
      // Neither reader is set, so a caller may only use the entity itself; Zorvan::progress leaves
      // its loop here before reading a state.
      StageSlot slot;
      slot.entity = make_entity<zorvan_stages::stage11_done_app::DoneAppStage>();
      return slot;
    }
    case CurrentStage::Unset: break;
  }
  // Reached by Unset and by a value outside the enumerators, since the switch has no default. The
  // cast makes the message show the tag as a number, 0 for Unset.
  return vxk::fail(vxk::hresult::E_INVALIDARG,
                   fmt::format("番号 {} のステージは生成できません。", static_cast<int>(stage)));
}

}  // namespace zorvan
