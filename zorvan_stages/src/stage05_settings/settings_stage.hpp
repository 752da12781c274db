#pragma once
// SettingsStage: the screen on which the player changes every setting. The panel list (the settings tree)
// and the description of the focused item sit over the background; the confirm dialog, the four dialog hosts
// (player name, song folders, folder picker, input assignment), the console with the song-list rebuild's
// progress, the two notices and the busy indicator are shown when a flow needs them. The stage reads the
// menu actions every frame, turns the panel list's requests into its states, applies what the dialogs
// decide, runs the resets and the song-list rebuild, and ends in one of two final states: song selection
// (after the closing transition has covered the screen) or a restart (after a two-second notice).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_core/src/sound/system_sounds.hpp>
#include <vxk/src/timer/performance_counter.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>
#include <zorvan_core/src/songs_info/songs_info.hpp>
#include <zorvan_stages/src/stage05_settings/description_panel_entity.hpp>
#include <zorvan_stages/src/stage05_settings/folder_picker.hpp>
#include <zorvan_stages/src/stage05_settings/initializing_message_entity.hpp>
#include <zorvan_stages/src/stage05_settings/input_assign_dialog.hpp>
#include <zorvan_stages/src/stage05_settings/latency_calibration_dialog.hpp>
#include <zorvan_stages/src/stage05_settings/panel_list_entity.hpp>
#include <zorvan_stages/src/stage05_settings/player_name_edit_dialog.hpp>
#include <zorvan_stages/src/stage05_settings/reboot_message_entity.hpp>
#include <zorvan_stages/src/stage05_settings/song_folders_dialog.hpp>
#include <zorvan_stages_common/src/confirm_dialog_entity.hpp>
#include <zorvan_stages_common/src/console_entity.hpp>
#include <zorvan_stages_common/src/drums_gui_map.hpp>
#include <zorvan_stages_common/src/folder_report_dialog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>
#include <zorvan_stages_common/src/loading_spinner_entity.hpp>
#include <zorvan_stages_common/src/stage_timer_entity.hpp>
#include <zorvan_stages_common/src/system_info_entity.hpp>

namespace zorvan_stages::stage05_settings {

template <class T>
using Cell = std::shared_ptr<zorvan_core::entity_system::EntityCell<T>>;

enum class SettingsStageState : std::uint8_t {
  Start = 0,
  Menu = 1,
  InputAssign = 2,
  SongFolders = 3,
  FolderPicker = 4,
  RebuildSongList = 5,
  AcknowledgeRequest = 6,
  EditPlayerName = 7,
  Confirm = 8,
  ResetConfigBegin = 9,
  ResetConfigRun = 10,
  ResetScoreDBBegin = 11,
  ResetScoreDBRun = 12,
  ResetRecordDBBegin = 13,
  ResetRecordDBRun = 14,
  RebootWait = 15,
  /// Final: the program restarts.
  RebootApp = 16,
  LeaveWait = 17,
  /// Final: back to song selection.
  SelectSong = 18,
  LatencyCalibration = 19,
  /// The song-folder report is on screen.
  FolderReport = 20,
};

/// The stage's slow and destructive work, which tests replace: deleting the settings file, emptying the two
/// databases, rebuilding the song list (run on the worker thread).
struct SettingsWork {
  std::function<vxk::Result<void>()> delete_config_file;
  std::function<vxk::Result<void>()> reset_score_db;
  std::function<vxk::Result<void>()> reset_record_db;
  std::function<vxk::Result<void>(zorvan_core::songs_info::RebuildContext)> rebuild_song_list;

  /// The program's own.
  static SettingsWork program();
};

class SettingsStage final : public zorvan_stages_common::Widget {
 public:
  /// The stage's background: the revolving curtain's picture.
  static constexpr std::string_view kBackground = "transition/curtain_background.png";
  /// How long the restart notice stays before the restart, in seconds.
  static constexpr double kRebootWait = 2.0;
  /// How long a reset looks for the background updater's end before it goes on without it.
  static constexpr double kUpdaterStopLimit = 5.0;

  /// `clock` times the restart notice and the panels' arrows (seconds, monotonic).
  explicit SettingsStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                         SettingsWork work = SettingsWork::program(),
                         vxk::timer::TimeSource clock = &vxk::timer::PerformanceCounter::now);

  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> update(zorvan_stages_common::AppContext& context,
                           zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  /// Stops a running song-list rebuild and waits for it (bounded), then disposes the children.
  void dispose() override;

  std::uint8_t state() const { return static_cast<std::uint8_t>(state_); }
  SettingsStageState stage_state() const { return state_; }

  /// Opens the confirm dialog with `question`; its first choice leads to `yes_state`, the second to the menu.
  void show_confirm_dialog(zorvan_stages_common::AppContext& context,
                           zorvan_stages_common::RenderTargetWeak render_target, std::string_view question,
                           SettingsStageState yes_state);

  // ---- the children, in registration order ----
  Cell<PanelListEntity> panel_list;
  Cell<DescriptionPanelEntity> description_panel;
  Cell<zorvan_stages_common::DrumsGuiMapEntity> drums_gui_map;
  Cell<zorvan_stages_common::StageTimerEntity> stage_timer;
  Cell<zorvan_stages_common::ConfirmDialogEntity> confirm_dialog;
  Cell<zorvan_stages_common::GuiHostEntity> player_name_host;
  Cell<zorvan_stages_common::GuiHostEntity> input_assign_host;
  Cell<zorvan_stages_common::GuiHostEntity> latency_host;
  Cell<zorvan_stages_common::GuiHostEntity> song_folders_host;
  Cell<zorvan_stages_common::GuiHostEntity> folder_picker_host;
  Cell<zorvan_stages_common::ConsoleEntity> console;
  Cell<RebootMessageEntity> reboot_message;
  Cell<InitializingMessageEntity> initializing_message;
  Cell<zorvan_stages_common::LoadingSpinnerEntity> loading_spinner;
  Cell<zorvan_core::eye_catch::EyeCatchEntity> eye_catch;
  Cell<zorvan_stages_common::SystemInfoEntity> system_info;

  // ---- the dialogs: the last one opened of each kind ----
  std::shared_ptr<vxk::MutexEx<PlayerNameEditDialog>> player_name_dialog;
  Cell<zorvan_stages_common::GuiHostEntity> folder_report_host =
      zorvan_core::entity_system::make_entity<zorvan_stages_common::GuiHostEntity>();
  std::shared_ptr<vxk::MutexEx<zorvan_stages_common::FolderReportDialog>> folder_report_dialog;
  std::shared_ptr<vxk::MutexEx<SongFoldersDialog>> song_folders_dialog;
  std::shared_ptr<vxk::MutexEx<FolderPickerDialog>> folder_picker;
  std::shared_ptr<vxk::MutexEx<InputAssignDialog>> input_assign_dialog;
  std::shared_ptr<vxk::MutexEx<LatencyCalibrationDialog>> latency_dialog;
  /// The song folders while the song-folders dialog and the folder picker are in use.
  std::optional<std::vector<SongFolderRow>> editing_song_folders;

  // ---- the song-list rebuild's progress, shared with its worker ----
  zorvan_core::songs_info::ProgressCounter rebuild_count;
  zorvan_core::songs_info::ProgressStatus rebuild_template;
  zorvan_core::songs_info::ProgressLines rebuild_lines;
  /// Whether a rebuild worker is running or has ended without being collected.
  bool rebuild_running() const { return rebuild_worker_.has_value(); }

  /// Whether the child is enabled (shown).
  template <class T>
  bool shown(const Cell<T>& child) {
    const auto* record = base_.child_mut(child);
    return record != nullptr && record->enabled;
  }

 private:
  /// The menu actions of this frame, read once (the panel operations they start may lock the drum input).
  struct MenuInput {
    bool up = false, down = false, left = false, right = false, decide = false, cancel = false;
  };
  struct RebuildWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  };

  void play(zorvan_stages_common::AppContext& context, zorvan_core::sound::SystemSoundType sound);
  void menu_step(zorvan_stages_common::AppContext& context, zorvan_stages_common::RenderTargetWeak render_target,
                 const MenuInput& input);
  void confirm_step(zorvan_stages_common::AppContext& context, const MenuInput& input);
  void leave_with_capture(zorvan_stages_common::AppContext& context,
                          zorvan_stages_common::RenderTargetWeak render_target);
  void leave_wait_step();

  // Dialogs (settings_stage_dialogs.cpp).
  /// Empties the host's list, registers `dialog` and enables the host.
  template <class D>
  void host(const Cell<zorvan_stages_common::GuiHostEntity>& host, const std::shared_ptr<vxk::MutexEx<D>>& dialog);
  zorvan_core::entity_system::EntityChild& host_record(const Cell<zorvan_stages_common::GuiHostEntity>& host,
                                                       std::string_view unregistered);
  void show_cursor(zorvan_stages_common::AppContext& context, bool show);
  void flush_input(zorvan_stages_common::AppContext& context);
  /// Back to the menu after a dialog: the request handled, the panels flipped in, the input flushed.
  void close_to_menu(zorvan_stages_common::AppContext& context, const Cell<zorvan_stages_common::GuiHostEntity>& host);
  void input_assign_step(zorvan_stages_common::AppContext& context);
  void latency_step(zorvan_stages_common::AppContext& context);
  void song_folders_step(zorvan_stages_common::AppContext& context);
  void folder_picker_step(zorvan_stages_common::AppContext& context);
  void player_name_step(zorvan_stages_common::AppContext& context);
  void folder_report_step(zorvan_stages_common::AppContext& context);

  // Resets, rebuild and restart (settings_stage_resets.cpp).
  vxk::Result<void> rebuild_step(zorvan_stages_common::AppContext& context);
  /// Runs the reset; while another program holds its store the notice says so, and cancel leaves the reset kept.
  void reset_run_step(zorvan_stages_common::AppContext& context, const MenuInput& input);
  void reboot_wait_step();
  /// After a failed reset: the notice hidden, the background updater running again, back to the menu.
  void reset_failed(zorvan_stages_common::AppContext& context);
  /// Asks a running worker to stop and hands it to `vxk::join_later`, never waiting.
  void stop_rebuild_worker();

  std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system_;
  SettingsWork work_;
  vxk::timer::TimeSource clock_;
  std::optional<zorvan_stages_common::Texture2D> background_image_;
  std::optional<RebuildWorker> rebuild_worker_;
  /// The background updater asked to stop before a reset, and when (seconds of `clock_`): each frame looks
  /// whether it has ended; the reset goes on once it has, or after `kUpdaterStopLimit`.
  std::optional<zorvan_core::songs_info::BackgroundUpdate::Stopping> updater_stopping_;
  double updater_stop_asked_ = 0.0;
  /// The outcome of the reset the save writer runs, while it runs.
  std::shared_ptr<zorvan_core::stored::SaveTicket<vxk::Result<void>>> reset_ticket_;
  /// The console shows a failed rebuild until the player's next menu action.
  bool console_shows_failure_ = false;
  /// The status put in the rebuild's placeholder line the frame before.
  std::string shown_status_;
  /// The folder picker added folders: the song folders dialog opens again with the focus on Ok.
  bool folders_added_ = false;
  /// When the restart notice appeared (seconds of `clock_`).
  std::optional<double> reboot_started_;
  SettingsStageState confirm_yes_state_ = SettingsStageState::Menu;
  SettingsStageState confirm_no_state_ = SettingsStageState::Menu;
  SettingsStageState state_ = SettingsStageState::Start;
};

}  // namespace zorvan_stages::stage05_settings
