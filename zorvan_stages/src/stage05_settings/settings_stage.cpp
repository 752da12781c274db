/*
 * Runs the settings screen as a state machine that handles one state per frame. update copies the
 * pad input and passes control to the step of the current state; in the menu, the panel list
 * leaves a request, which menu_step turns into the next state: a dialog, a confirmed reset or
 * rebuild, a reboot or the way out. Windows and notices are children switched on and off as the
 * states change. activate has to come before the first update, since it resets the state, hides
 * what an earlier visit left on and starts the opening transition.
 */
#include "stage05_settings/settings_stage.hpp"

#include "common/next_screen_pictures.hpp"

#include <filesystem>

#include <vxk/src/core/log.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/render_target_texture2d.hpp>
#include <vxk/src/graphics/screen_capture.hpp>
#include <zorvan_core/src/stored/config/input_correction.hpp>
#include <zorvan_core/src/stored/config/config.hpp>
#include <zorvan_core/src/stored/record_dbs/record_db.hpp>
#include <zorvan_core/src/stored/score_dbs/score_db.hpp>

namespace zorvan_stages::stage05_settings {
namespace {

constexpr std::string_view kTarget = "zorvan_stages::stage05_settings::settings_stage";
using zorvan_core::entity_system::EntityChild;
using zorvan_core::entity_system::make_entity;
using zorvan_core::eye_catch::EyeCatchKind;
using zorvan_core::eye_catch::EyeCatchPhase;
using zorvan_core::sound::SystemSoundType;
using namespace zorvan_stages_common;

}  // namespace

// The callables that do the stored-data work. The stage gets them through its constructor and
// keeps them in work_, so a caller can hand in others with the same signatures.
SettingsWork SettingsWork::program() {
  SettingsWork work;
  work.delete_config_file = []() -> vxk::Result<void> {
    // A file that is already gone is what the reset wants; the calibration's input correction goes with the
    // settings.
    for (const auto* path :
         {&zorvan_core::stored::config::CONFIG_PATH(), &zorvan_core::stored::config::INPUT_CORRECTION_PATH()}) {
      std::error_code error;
      // With an error_code, remove does not throw, and a missing file leaves the code clear, so it
      // counts as done. A real failure returns at once: if the config file cannot be deleted, the
      // input correction file is not tried.
      std::filesystem::remove(path->unmasked(), error);
      if (error) return vxk::fail(error.message());
    }
    return {};
  };
  work.reset_score_db = [] { return zorvan_core::stored::score_dbs::ScoreDB::delete_all_records(); };
  work.reset_record_db = [] { return zorvan_core::stored::record_dbs::RecordDB::delete_all_records(); };
  work.rebuild_song_list = [](zorvan_core::songs_info::RebuildContext context) {
    return zorvan_core::songs_info::SongsInfo::rebuild(std::move(context));
  };
  return work;
}

// Builds the children and the values shared with the rebuild; pictures and positions wait for
// activate. eye_catch is made from the eye_catch_system parameter, which eye_catch_system_ then
// takes by move. Members are initialised in declaration order, so eye_catch has to be declared
// ahead of eye_catch_system_, or it would receive an empty pointer.
SettingsStage::SettingsStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                             SettingsWork work, vxk::timer::TimeSource clock)
    : panel_list(make_entity<PanelListEntity>(clock)),
      description_panel(make_entity<DescriptionPanelEntity>(clock)),
      drums_gui_map(make_entity<DrumsGuiMapEntity>()),
      stage_timer(make_entity<StageTimerEntity>()),
      confirm_dialog(make_entity<ConfirmDialogEntity>()),
      player_name_host(make_entity<GuiHostEntity>()),
      input_assign_host(make_entity<GuiHostEntity>()),
      latency_host(make_entity<GuiHostEntity>()),
      song_folders_host(make_entity<GuiHostEntity>()),
      folder_picker_host(make_entity<GuiHostEntity>()),
      console(make_entity<ConsoleEntity>()),
      reboot_message(make_entity<RebootMessageEntity>()),
      initializing_message(make_entity<InitializingMessageEntity>()),
      loading_spinner(make_entity<LoadingSpinnerEntity>(clock)),
      eye_catch(make_entity<zorvan_core::eye_catch::EyeCatchEntity>(eye_catch_system)),
      system_info(make_entity<SystemInfoEntity>(clock)),
      rebuild_count(std::make_shared<std::atomic<std::uint32_t>>(0)),
      rebuild_template(std::make_shared<vxk::RwLockEx<std::string>>()),
      rebuild_lines(std::make_shared<vxk::RwLockEx<std::vector<std::string>>>()),
      eye_catch_system_(std::move(eye_catch_system)),
      work_(std::move(work)),
      clock_(clock) {
  // The number sets the child's place in the drawing order: panels at 10, the confirm dialog at
  // 20, windows at 30. The folder picker has 32 to come after the song folder window, and the eye
  // catch has 998 to come after everything but the system info. A new child needs a number that
  // fits these layers.
  const auto add = [this](const auto& child, double draw_order) {
    base_.add_child(EntityChild::new_(child, 0.0, draw_order, true));
  };
  add(panel_list, 10.0);
  add(description_panel, 10.0);
  add(drums_gui_map, 10.0);
  add(stage_timer, 12.0);
  add(confirm_dialog, 20.0);
  add(player_name_host, 30.0);
  add(input_assign_host, 30.0);
  add(latency_host, 30.0);
  add(folder_report_host, 30.0);
  add(song_folders_host, 30.0);
  add(folder_picker_host, 32.0);
  add(console, 35.0);
  add(reboot_message, 40.0);
  add(initializing_message, 40.0);
  add(loading_spinner, 50.0);
  add(eye_catch, 998.0);
  add(system_info, 999.0);
}

void SettingsStage::play(AppContext& context, SystemSoundType sound) { context.system_sounds->write()->play(sound); }

// Prepares a visit, which may be a repeated one: deactivate drops the background and keeps the
// children, so their positions and enabled flags are set here again. A missing background or
// screen capture does not make it fail, but an expired render target or eye catch system stops the
// program.
vxk::Result<void> SettingsStage::activate(AppContext& context, RenderTargetWeak render_target) {
  check();
  vxk::log::info(kTarget, "設定ステージを開始します。");
  // Song selection comes next: its pictures are decoded while the player is here.
  zorvan_stages::common::prefetch_next_screen(zorvan_stages::common::NextScreen::SelectSong, context.locale_name);
  context.drums_input_system->read()->clear();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  // On failure background_image_ stays empty and draw skips it.
  if (auto image = load_texture(context, kBackground)) background_image_ = std::move(*image);
  panel_list->lock_typed()->position = {637.0f, -2.0f};
  {
    // In the lower right corner, whole: 40 px further right it ran off the screen's edge.
    auto map = drums_gui_map->lock_typed();
    map->x = 1670.0f;
    map->y = 970.0f;
    map->scale = 0.8f;
  }
  stage_timer->lock_typed()->offset = {1687.0f, 4.0f};
  {
    auto c = console->lock_typed();
    // Coordinates here are centred on the target: a size of 1920 by 1080 gives x = -960 and y =
    // 540, one of its corners. The map above is placed by other coordinates, so the two cannot be
    // swapped.
    c->x = -0.5f * target->size.width;
    c->y = 0.5f * target->size.height;
    c->z = 0.0f;
  }
  base_.set_child_enabled(confirm_dialog, false);
  base_.set_child_enabled(player_name_host, false);
  base_.set_child_enabled(song_folders_host, false);
  base_.set_child_enabled(folder_picker_host, false);
  base_.set_child_enabled(input_assign_host, false);
  base_.set_child_enabled(latency_host, false);
  base_.set_child_enabled(folder_report_host, false);
  base_.set_child_enabled(console, false);
  base_.set_child_enabled(reboot_message, false);
  base_.set_child_enabled(initializing_message, false);
  base_.set_child_enabled(loading_spinner, false);
  base_.set_child_enabled(system_info, context.config->read()->ShowSystemInfo);
  console_shows_failure_ = false;
  // The settings screen fades in from the last frame of the stage before. Without that frame it fades in
  // from plain black rather than staying covered.
  std::shared_ptr<vxk::RwLockEx<vxk::graphics::Bitmap>> captured;
  {
    // The read lock covers the capture alone and is gone before the eye catch system is locked and
    // given the context below.
    const auto graphics = context.graphics_system->read();
    if (auto capture = vxk::graphics::capture_screen(*graphics)) {
      captured = std::make_shared<vxk::RwLockEx<vxk::graphics::Bitmap>>(std::move(*capture));
    } else {
      vxk::log::error(kTarget, "画面のキャプチャに失敗しました。{}", capture.error());
    }
  }
  {
    const auto system_lock = vxk::upgrade_weak_or_panic(eye_catch_system_);
    auto system = system_lock->write();
    // The picture goes in before the opening starts, so the first frame of the fade already has
    // it. captured is null when the capture failed.
    system->fade->lock_typed()->set_image(captured);
    system->start_open_with_kind(EyeCatchKind::Fade, context, render_target);
  }
  state_ = SettingsStageState::Start;
  return {};
}

// Leaves the dialogs and the rebuild worker alone; dispose ends those. The state returns to Start,
// so a finished SelectSong or RebootApp does not linger.
vxk::Result<void> SettingsStage::deactivate(AppContext&) {
  check();
  vxk::log::info(kTarget, "設定ステージを終了します。");
  state_ = SettingsStageState::Start;
  background_image_.reset();
  return {};
}

// Draws the background and nothing else. Its draw result is dropped on purpose of the cast, so a
// failed picture does not fail the frame.
vxk::Result<void> SettingsStage::draw(AppContext& context, RenderTargetWeak render_target,
                                      const std::optional<Camera>& camera) {
  check();
  const auto target = vxk::upgrade_weak_or_panic(render_target);
  if (background_image_) {
    background_image_->transform.value = Matrix4x4::identity();
    static_cast<void>(background_image_->draw(*context.graphics_system, target.get(), camera_of(camera)));
  }
  return {};
}

void SettingsStage::dispose() {
  check();
  background_image_.reset();
  reboot_started_.reset();
  // Releases the updater before the handle to it is dropped; afterwards there would be nothing
  // left to release it through. The handle is null when no stop was begun.
  if (updater_stopping_) updater_stopping_->release();
  updater_stopping_.reset();
  player_name_dialog.reset();
  song_folders_dialog.reset();
  folder_picker.reset();
  input_assign_dialog.reset();
  latency_dialog.reset();
  folder_report_dialog.reset();
  // Disposed under the stage entity's own lock: nothing is waited for here.
  stop_rebuild_worker();
  // Comes last, once the dialogs are gone and the worker has been told to stop.
  dispose_children_and_finish();
}

// ---- the frame ----

vxk::Result<void> SettingsStage::update(AppContext& context, RenderTargetWeak render_target) {
  check();
  context.update_drums_input();
  note_pad_use(context);
  MenuInput input;
  {
    // Copied into plain flags so that the read lock ends before any step runs with the context.
    const auto drums = context.drums_input_system->read();
    input.up = drums->is_up_pressed();
    input.down = drums->is_down_pressed();
    input.left = drums->is_left_pressed();
    input.right = drums->is_right_pressed();
    input.decide = drums->is_decide_pressed();
    input.cancel = drums->is_cancel_pressed();
  }
  // Read again in every frame, so switching the setting in a panel shows at once.
  base_.set_child_enabled(system_info, context.config->read()->ShowSystemInfo);
  using S = SettingsStageState;
  switch (state_) {
    case S::Start: state_ = S::Menu; break;
    case S::Menu: menu_step(context, render_target, input); break;
    case S::InputAssign: input_assign_step(context); break;
    case S::LatencyCalibration: latency_step(context); break;
    case S::SongFolders: song_folders_step(context); break;
    case S::FolderPicker: folder_picker_step(context); break;
    case S::RebuildSongList: return rebuild_step(context);
    // Spends a frame outside the menu, then marks the request as handled so that the menu does not
    // take it up again.
    case S::AcknowledgeRequest:
      state_ = S::Menu;
      panel_list->lock_typed()->request = PanelListRequest::Handled;
      break;
    case S::EditPlayerName: player_name_step(context); break;
    case S::FolderReport: folder_report_step(context); break;
    case S::Confirm: confirm_step(context, input); break;
    case S::ResetConfigBegin:
    case S::ResetScoreDBBegin:
    case S::ResetRecordDBBegin:
      // One frame with the notice on screen before the work blocks the frame thread.
      base_.set_child_enabled(initializing_message, true);
      // Steps from a Begin state to its Run state by adding 1. The enum must therefore keep each
      // Begin directly before its own Run; an enumerator put between them would send the reset
      // elsewhere.
      state_ = static_cast<S>(static_cast<std::uint8_t>(state_) + 1);
      break;
    case S::ResetConfigRun:
    case S::ResetScoreDBRun:
    case S::ResetRecordDBRun: reset_run_step(context, input); break;
    case S::RebootWait: reboot_wait_step(); break;
    case S::LeaveWait: leave_wait_step(); break;
    // End states: update leaves them as they are, and they last until activate or deactivate sets
    // Start.
    case S::RebootApp:
    case S::SelectSong: break;
  }
  return {};
}

// Works in two halves: first the input acts on the panel list, then the request that the list
// holds is turned into a state. Both happen in one frame, so a push that raises a request leaves
// the menu at once.
void SettingsStage::menu_step(AppContext& context, RenderTargetWeak render_target, const MenuInput& input) {
  {
    auto list = panel_list->lock_typed();
    const PanelRef focused = list->focused_panel();
    // Copied out because the loan from borrow ends with this statement. A loan kept longer would
    // stop the program as soon as a panel operation asked for the same cell exclusively.
    const std::string description = focused->borrow()->info().description;
    description_panel->lock_typed()->set_text(description);
  }
  const bool acted = input.up || input.down || input.left || input.right || input.decide || input.cancel;
  // The first key press after a failure hides the console and still does its normal work below.
  if (acted && console_shows_failure_) {
    base_.set_child_enabled(console, false);
    console_shows_failure_ = false;
  }
  // A single action per frame, the earlier branch winning: with up and decide pressed together,
  // the focus moves and nothing is pushed.
  if (input.up) {
    play(context, SystemSoundType::カーソル移動音);
    panel_list->lock_typed()->focus_previous();
  } else if (input.down) {
    play(context, SystemSoundType::カーソル移動音);
    panel_list->lock_typed()->focus_next();
  } else if (input.left) {
    play(context, SystemSoundType::変更音);
    panel_list->lock_typed()->decrement();
  } else if (input.right) {
    play(context, SystemSoundType::変更音);
    panel_list->lock_typed()->increment();
  } else if (input.decide) {
    play(context, SystemSoundType::変更音);
    panel_list->lock_typed()->push(context);
  } else if (input.cancel) {
    auto list = panel_list->lock_typed();
    play(context, SystemSoundType::取消音);
    const PanelRef current = list->current_folder();
    if (!current) vxk::panic("バグ: 現在のパネルフォルダが None だぞ！");
    PanelRef parent;
    {
      // The inner scope ends the shared loan before leave_folder runs, which would otherwise meet
      // a cell still lent out. parent is copied out for that reason.
      const auto guard = current->borrow();
      const auto* folder = guard.as<FolderPanelEntity>();
      if (folder == nullptr) vxk::panic("バグ: 現在のパネルフォルダがフォルダ項目じゃないぞ！");
      parent = folder->parent();
    }
    // With a parent, cancel goes up one folder; without one, the list is at its root and cancel
    // leaves the screen. Animation failures are logged and do not hold up either move.
    if (parent) {
      list->leave_folder();
      if (auto flipped = list->flip_panels(context.animation_system, 1.0); !flipped) {
        vxk::log::error(kTarget, "パネルのフェードインの開始に失敗しました。{}", flipped.error());
      }
    } else {
      if (auto folded = list->fold_panels(context.animation_system, 1.0); !folded) {
        vxk::log::error(kTarget, "パネルのフェードアウトの開始に失敗しました。{}", folded.error());
      }
      base_.set_child_enabled(eye_catch, true);
      vxk::upgrade_weak_or_panic(eye_catch_system_)
          ->write()
          ->start_close(EyeCatchKind::HalfTurnBlack, context, render_target);
      state_ = SettingsStageState::LeaveWait;
    }
  }
  // Cancel at the root has just set LeaveWait; a request still in the list must not replace it.
  if (state_ != SettingsStageState::Menu) return;

  // Copied so that the list's lock ends here; confirm locks the list again.
  const PanelListRequest request = panel_list->lock_typed()->request;
  // Opens the question for key and remembers yes as the state to enter on acceptance. The request
  // is marked as handled right away: a declined question returns to Menu, where an open request
  // would ask the same thing again in the next frame.
  const auto confirm = [&](std::string_view key, SettingsStageState yes) {
    const std::string question(context.message_catalog->get_text(context.locale_name, key));
    show_confirm_dialog(context, render_target, question, yes);
    state_ = SettingsStageState::Confirm;
    panel_list->lock_typed()->set_request_handled();
  };
  using R = PanelListRequest;
  switch (request) {
    case R::InputAssign: state_ = SettingsStageState::InputAssign; break;
    case R::LatencyCalibration: state_ = SettingsStageState::LatencyCalibration; break;
    case R::SongFolders: {
      std::vector<SongFolderRow> rows;
      // The editor gets copies of the paths, so changes to the rows leave the config's own list as
      // it is.
      for (const auto& path : context.config->read()->SongPath) rows.push_back({path, false});
      editing_song_folders = std::move(rows);
      state_ = SettingsStageState::SongFolders;
      break;
    }
    case R::RebuildSongList:
      confirm("SETTINGS_曲リストを更新しますよろしいですか", SettingsStageState::RebuildSongList);
      break;
    case R::ResetConfig:
      confirm("SETTINGS_設定を初期化しますよろしいですか", SettingsStageState::ResetConfigBegin);
      break;
    case R::ResetScoreDB:
      confirm("SETTINGS_曲DBをリセットしますよろしいですか", SettingsStageState::ResetScoreDBBegin);
      break;
    case R::ResetRecordDB:
      confirm("SETTINGS_成績をリセットしますよろしいですか", SettingsStageState::ResetRecordDBBegin);
      break;
    case R::AudioOutputDevice: state_ = SettingsStageState::AcknowledgeRequest; break;
    case R::PlayerNameEdit: state_ = SettingsStageState::EditPlayerName; break;
    case R::FolderReport: state_ = SettingsStageState::FolderReport; break;
    case R::Reboot: state_ = SettingsStageState::RebootWait; break;
    // Leaves through a capture of the current screen, unlike cancel at the root, which folds the
    // panels and closes with HalfTurnBlack.
    case R::Finish: leave_with_capture(context, render_target); break;
    case R::None:
    case R::Handled: break;
  }
}

// Fills and enables the dialog but leaves state_ alone; the caller has to set Confirm, or the
// answer is not read. Selection 0 is yes, so a question opens with yes chosen, whatever was picked
// last time.
void SettingsStage::show_confirm_dialog(AppContext& context, RenderTargetWeak render_target, std::string_view question,
                                        SettingsStageState yes_state) {
  check();
  confirm_dialog->lock_typed()->set_message(question);
  confirm_dialog->lock_typed()->selection = 0;
  confirm_yes_state_ = yes_state;
  confirm_no_state_ = SettingsStageState::Menu;
  base_.set_child_enabled(confirm_dialog, true);
  // Laid out at once: the question and the arrow stand where they belong in the dialog's first frame.
  static_cast<void>(confirm_dialog->lock_typed()->update(context, render_target));
}

// Decide takes the current selection, cancel counts as no whatever is selected, and left and right
// move between 0 (yes) and 1 (no). Example: accepting the settings reset sets ResetConfigBegin,
// the next update shows the notice and moves to ResetConfigRun, and the one after does the work.
void SettingsStage::confirm_step(AppContext& context, const MenuInput& input) {
  const auto answer = [&](bool yes) {
    state_ = yes ? confirm_yes_state_ : confirm_no_state_;
    // A declined reset of the settings leaves the settings to be saved as before.
    if (!yes && confirm_yes_state_ == SettingsStageState::ResetConfigBegin) {
      panel_list->lock_typed()->skip_config_save = false;
    }
  };
  if (input.decide) {
    // Hidden before the state changes, since no later step of the menu does so.
    base_.set_child_enabled(confirm_dialog, false);
    const std::uint8_t selection = confirm_dialog->lock_typed()->selection;
    play(context, selection == 0 ? SystemSoundType::決定音 : SystemSoundType::取消音);
    answer(selection == 0);
  } else if (input.cancel) {
    base_.set_child_enabled(confirm_dialog, false);
    play(context, SystemSoundType::取消音);
    answer(false);
  } else if (input.left) {
    confirm_dialog->lock_typed()->set_selection(0, context.system_sounds);
  } else if (input.right) {
    confirm_dialog->lock_typed()->set_selection(1, context.system_sounds);
  }
}

// Closes the screen over a picture of itself, then waits in LeaveWait like the cancel route.
void SettingsStage::leave_with_capture(AppContext& context, RenderTargetWeak render_target) {
  base_.set_child_enabled(eye_catch, true);
  std::optional<vxk::graphics::Bitmap> capture;
  {
    const auto graphics = context.graphics_system->read();
    // Without the picture the transition covers the screen with what it showed last.
    if (auto captured = vxk::graphics::capture_screen(*graphics)) capture = std::move(*captured);
  }
  const auto system_lock = vxk::upgrade_weak_or_panic(eye_catch_system_);
  if (capture) {
    // A read lock is enough here because the fade has its own lock for the picture. The block ends
    // it before write is called on the same lock below; held any longer, it would block this
    // thread against itself.
    const auto system = system_lock->read();
    system->fadeoutless_fade->lock_typed()->set_image(std::move(capture));
  }
  system_lock->write()->start_close(EyeCatchKind::FadeoutlessFade, context, render_target);
  state_ = SettingsStageState::LeaveWait;
}

// Polled once per frame by both ways out. The stage stays in LeaveWait until the closing
// transition has reached Closed, so the change to SelectSong happens behind a covered screen.
void SettingsStage::leave_wait_step() {
  const auto system_lock = vxk::upgrade_weak_or_panic(eye_catch_system_);
  if (system_lock->read()->phase() == EyeCatchPhase::Closed) state_ = SettingsStageState::SelectSong;
}

}  // namespace zorvan_stages::stage05_settings
