#pragma once
// SelectSongStage: the stage on which the player browses the song trees and picks a chart. It owns nineteen
// entities that draw the screen, hands them the focused node every frame, turns the player's input into moves
// in the song tree, and reports through `state` which stage comes next.
#include <cstdint>
#include <memory>
#include <optional>

#include <vxk/src/sync/mutex_ex.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/bottom_bar_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/character_with_line_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/clear_meter_panel_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/display_method_selection_panel_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/find_dialog.hpp>
#include <zorvan_stages/src/stage04_select_song/level_and_results.hpp>
#include <zorvan_stages/src/stage04_select_song/loop_section_panel_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/preview_back_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/scrollbar_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/song_list_entity.hpp>
#include <zorvan_stages/src/stage04_select_song/updating_soglist_panel_entity.hpp>
#include <zorvan_stages_common/src/drums_gui_map.hpp>
#include <zorvan_stages_common/src/folder_report_dialog.hpp>
#include <zorvan_stages_common/src/gui_host_entity.hpp>
#include <zorvan_stages_common/src/player_name_entity.hpp>
#include <zorvan_stages_common/src/preview_image_entity.hpp>
#include <zorvan_stages_common/src/quick_config_entity.hpp>
#include <zorvan_stages_common/src/song_duration_entity.hpp>
#include <zorvan_stages_common/src/stage_movie_entity.hpp>
#include <zorvan_stages_common/src/stage_timer_entity.hpp>
#include <zorvan_stages_common/src/system_info_entity.hpp>

namespace zorvan_stages::select_song {

enum class SelectSongState : std::uint8_t {
  Start = 0,
  Opening = 1,
  Selecting = 2,
  QuickConfigOpen = 3,
  FindDialogOpen = 4,
  Searching = 5,
  FadeOutToLoading = 6,
  GoToTitle = 7,
  FadeOutToTitle = 8,
  GoToSettings = 9,
  GoToPlay = 10,
  GoToLoading = 11,
  /// The song-folder report is on screen.
  FolderReportOpen = 12,
};

template <class T>
using Child = std::shared_ptr<EntityCell<T>>;

class SelectSongStage final : public Widget {
 public:
  SelectSongStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                  std::weak_ptr<vxk::RwLockEx<zorvan_core::animation::AnimationSystem>> animation_system,
                  const std::shared_ptr<vxk::audio::AudioSystem>& audio_system);

  SelectSongState state = SelectSongState::Start;

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;

  void set_song_tree(AppContext& context, SongTreeType type);
  void select_next_song_tree(AppContext& context);
  void select_previous_song_tree(AppContext& context);
  void switch_song_tree(AppContext& context);

  // The children, for the owner's tests and screenshots.
  const Child<SongListEntity>& song_list() const { return song_list_; }
  const Child<QuickConfigEntity>& quick_config() const { return quick_config_; }
  const Child<GuiHostEntity>& gui_host() const { return gui_host_; }
  const Child<PreviewImageEntity>& preview_image() const { return preview_image_; }
  const Child<LevelAndResultsEntity>& level_and_results() const { return level_and_results_; }
  const Child<DisplayMethodSelectionPanelEntity>& display_method_panel() const { return display_method_panel_; }
  const Child<SongDurationEntity>& song_duration() const { return song_duration_; }
  const Child<ClearMeterPanelEntity>& clear_meter_panel() const { return clear_meter_panel_; }
  const std::shared_ptr<vxk::MutexEx<FindDialog>>& find_dialog() const { return find_dialog_; }
  const std::shared_ptr<vxk::MutexEx<zorvan_stages_common::FolderReportDialog>>& folder_report_dialog() const {
    return folder_report_dialog_;
  }

 private:
  void preamble(AppContext& context);
  /// One step of the state; true when the update is to run once more in this frame (after a search).
  bool step(AppContext& context, const RenderTargetWeak& render_target);
  void selecting(AppContext& context, const RenderTargetWeak& render_target,
                 const zorvan_core::drums_input::DrumsInputSystem& drums);
  void decide(AppContext& context);
  void cancel(AppContext& context, const RenderTargetWeak& render_target);
  void open_quick_config(AppContext& context, const RenderTargetWeak& render_target);
  void find_dialog_step(AppContext& context, const zorvan_core::drums_input::DrumsInputSystem& drums);
  void folder_report_step(AppContext& context, const zorvan_core::drums_input::DrumsInputSystem& drums);
  void search(AppContext& context);
  /// With the list held for writing (the tree is its current one).
  void choose_chart(AppContext& context, const RenderTargetWeak& render_target, SongTree& tree, const SharedNode& node,
                    const zorvan_core::song_trees::WeakScore& score, bool random_select);
  struct PendingChoice;
  /// Whether the chosen song is up to date, asking the updater for it the first time; true also once
  /// `kUpToDateLimit` has passed. Never waits.
  bool up_to_date(AppContext& context, PendingChoice& choice);
  /// Chooses the chart of the song that `decide` chose once the song is up to date; until then every frame asks
  /// again and the stage takes no further choice.
  void finish_choice(AppContext& context, const RenderTargetWeak& render_target);
  void play(const AppContext& context, zorvan_core::sound::SystemSoundType sound);

  Child<StageMovieEntity> stage_movie_;
  Child<PreviewBackEntity> preview_back_;
  Child<CharacterWithLineEntity> character_with_line_;
  Child<ClearMeterPanelEntity> clear_meter_panel_;
  Child<LevelAndResultsEntity> level_and_results_;
  Child<SongListEntity> song_list_;
  Child<BottomBarEntity> bottom_bar_;
  Child<DrumsGuiMapEntity> drums_gui_map_;
  Child<ScrollbarEntity> scrollbar_;
  Child<PreviewImageEntity> preview_image_;
  Child<SongDurationEntity> song_duration_;
  Child<LoopSectionPanelEntity> loop_section_panel_;
  Child<DisplayMethodSelectionPanelEntity> display_method_panel_;
  Child<StageTimerEntity> stage_timer_;
  Child<UpdatingSongListPanelEntity> updating_song_list_panel_;
  Child<QuickConfigEntity> quick_config_;
  Child<zorvan_core::eye_catch::EyeCatchEntity> eye_catch_;
  Child<SystemInfoEntity> system_info_;
  Child<GuiHostEntity> gui_host_;
  /// The line in the bottom band that tells the quick config's and the search's gestures.
  Child<PlayerNameEntity> gesture_hint_;
  std::shared_ptr<int> rating_order_handle_;
  /// A song node `decide` chose (the random pick's score with it), finished by `finish_choice`.
  struct PendingChoice {
    SharedNode node;
    std::optional<zorvan_core::song_trees::WeakScore> random_score;
    /// When the updater was asked for the node (performance-counter seconds).
    std::optional<double> update_asked;
  };
  /// How long a choice waits for the updater, in seconds.
  static constexpr double kUpToDateLimit = 3.0;
  std::optional<PendingChoice> pending_choice_;
  /// The transition a chosen song starts with is ready to show its first frame at once.
  bool song_start_ready_ = false;
  std::shared_ptr<vxk::MutexEx<FindDialog>> find_dialog_;
  std::shared_ptr<vxk::MutexEx<zorvan_stages_common::FolderReportDialog>> folder_report_dialog_;
};

}  // namespace zorvan_stages::select_song
