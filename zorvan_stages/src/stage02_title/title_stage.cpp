/*
 * Builds the title screen from child entities and drives it with a small state machine, advanced
 * by update. The phases play the opening sounds, open the eye catch, wait for it, read the
 * player's input and, after a decision, close the eye catch and reset the song trees. The stage
 * does not switch screens itself: it rests in Exit or ModeSelect, which state() reports.
 * Activation must run before each visit, because it puts the phase back to Start.
 */
#include "stage02_title/title_stage.hpp"

#include <vxk/src/core/log.hpp>
#include <zorvan_core/src/drums_input/drums_input_system.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

#include "common/next_screen_pictures.hpp"

namespace zorvan_stages::stage02_title {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage02_title::title_stage";
using zorvan_core::entity_system::EntityChild;
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::sound::SystemSoundType;
using namespace zorvan_stages_common;

// The colour belongs to the eye catch system in the context, not to this stage, so it outlasts the
// stage until it is set again.
void set_fade_color(AppContext& context, vxk::graphics::ColorF color) {
  const auto system = context.eye_catch_system->read();
  system->fade_with_logo->lock_typed()->set_color(color);
}

}  // namespace

TitleStage::TitleStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system)
    : stage_movie(make_entity<StageMovieEntity>()),
      title_logo(make_entity<TitleLogo>()),
      credit_line(make_entity<CreditLineEntity>()),
      characters(make_entity<TitleCharactersEntity>()),
      hit_cymbal(make_entity<HitCymbalEntity>()),
      eye_catch(make_entity<zorvan_core::eye_catch::EyeCatchEntity>(std::move(eye_catch_system))),
      system_info(make_entity<SystemInfoEntity>()),
      settings_reset_notice(make_entity<SettingsResetNotice>()) {
  base_.add_child(EntityChild::new_(stage_movie, 0.0, 0.0, true));
  base_.add_child(EntityChild::new_(characters, 0.0, 4.0, true));
  base_.add_child(EntityChild::new_(credit_line, 0.0, 8.0, true));
  base_.add_child(EntityChild::new_(title_logo, 0.0, 10.0, true));
  base_.add_child(EntityChild::new_(hit_cymbal, 0.0, 20.0, true));
  base_.add_child(EntityChild::new_(settings_reset_notice, 0.0, 30.0, true));
  base_.add_child(EntityChild::new_(eye_catch, 0.0, 998.0, true));
  base_.add_child(EntityChild::new_(system_info, 0.0, 999.0, true));
}

vxk::Result<void> TitleStage::activate(AppContext& context, RenderTargetWeak) {
  check();
  vxk::log::info(kTarget, "タイトルステージを開始します。");
  // Clears the input system before the first update polls it.
  context.drums_input_system->read()->clear();
  hit_cymbal->lock_typed()->position = {980.0f, 914.0f};
  {
    auto logo = title_logo->lock_typed();
    logo->position = {960.0f, 670.0f};
    logo->scale = {0.7f, 0.7f};
  }
  const bool show_info = context.config->read()->ShowSystemInfo;
  base_.set_child_enabled(system_info, show_info);
  set_fade_color(context, {1.0f, 1.0f, 1.0f, 1.0f});
  // Leaves the final phase of an earlier visit; without this, update would do nothing but poll the
  // input.
  state_ = TitlePhase::Start;
  zorvan_stages::common::prefetch_next_screen(zorvan_stages::common::NextScreen::ModeSelect, context.locale_name);
  return {};
}

vxk::Result<void> TitleStage::deactivate(AppContext& context) {
  check();
  vxk::log::info(kTarget, "タイトルステージを終了します。");
  // The title's music is cut short on the way out of the game, so that the farewell sound plays alone.
  if (state_ == TitlePhase::Exit) {
    auto sounds = context.system_sounds->write();
    if (sounds->is_playing(SystemSoundType::タイトルステージ_ループBGM))
      sounds->stop(SystemSoundType::タイトルステージ_ループBGM);
  }
  // Undoes the white set at activation, because the mode select's cancel closes with the same
  // fade.
  set_fade_color(context, {0.0f, 0.0f, 0.0f, 1.0f});
  return {};
}

vxk::Result<void> TitleStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  context.update_drums_input();
  switch (state_) {
    case TitlePhase::Start: {
      auto sounds = context.system_sounds->write();
      sounds->play(SystemSoundType::タイトルステージ_開始音);
      sounds->play(SystemSoundType::タイトルステージ_ループBGM);
      state_ = TitlePhase::OpenEyeCatch;
      // Opens the eye catch in the same frame as the sounds start. The phase is already
      // OpenEyeCatch, so the call nests one level deep. The write lock on the sounds is still held
      // during it, so that branch must not lock the sounds.
      return update(context, render_target);
    }
    case TitlePhase::OpenEyeCatch:
      context.eye_catch_system->write()->start_open_with_kind(EyeCatchKind::FadeWithLogo, context, render_target);
      state_ = TitlePhase::WaitOpened;
      break;
    case TitlePhase::WaitOpened:
      // Decide and cancel are not looked at before this phase has passed, so a press during the
      // opening has no effect here.
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Opened) state_ = TitlePhase::WaitInput;
      break;
    case TitlePhase::WaitInput: {
      const auto drums = context.drums_input_system->read();
      // Decide is tested first and wins when both are pressed in one frame.
      if (drums->is_decide_pressed()) {
        context.system_sounds->write()->play(SystemSoundType::タイトルステージ_確定音);
        context.eye_catch_system->write()->start_close(EyeCatchKind::RevolvingCurtainVantora, context, render_target);
        state_ = TitlePhase::WaitClosed;
      } else if (drums->is_cancel_pressed()) {
        // No closing transition is started here; the phase also tells deactivate to stop the
        // looping music.
        state_ = TitlePhase::Exit;
      }
      break;
    }
    case TitlePhase::WaitClosed:
      if (context.eye_catch_system->read()->phase() == EyeCatchPhase::Closed) state_ = TitlePhase::ResetSongTrees;
      break;
    case TitlePhase::ResetSongTrees:
      // Runs once the curtain is closed. Without song information the reset is skipped and the
      // stage still moves on. The write lock lasts until the call returns.
      if (context.songs_info) reset_song_trees(*context.songs_info->write());
      state_ = TitlePhase::ModeSelect;
      break;
    // Final phases: nothing changes until the next activation.
    case TitlePhase::Exit:
    case TitlePhase::ModeSelect: break;
  }
  return {};
}

}  // namespace zorvan_stages::stage02_title
