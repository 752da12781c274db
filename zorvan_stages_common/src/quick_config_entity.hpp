#pragma once
// The quick-configuration menu's values and the effects of its choice entries on the configuration: the 39
// play speeds with their texts, finding the configured speed among them (repairing a speed that is none of
// them), the no-scoring switch and the play speed written back.
#include <array>
#include <cstdint>
#include <optional>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_stages_common/src/confirm_dialog_entity.hpp>
#include <zorvan_stages_common/src/quick_config_item.hpp>
#include <zorvan_stages_common/src/widget.hpp>

namespace zorvan_stages_common::quick_config {

using Config = zorvan_core::app_context::Config;
using SharedConfig = std::shared_ptr<vxk::RwLockEx<Config>>;

inline constexpr std::size_t kSpeedCount = 39;
/// The index of the speed 1.0.
inline constexpr std::size_t kNormalSpeedIndex = 18;
/// How close a configured speed must be to a listed one to be that one. Speeds stepped by ±0.05 elsewhere
/// gather rounding errors of a few units in the last place, never anywhere near this.
inline constexpr double kSpeedTolerance = 1e-6;

/// i × 0.05 + 0.1 for i = 0 … 38 (0.1 to 2.0).
const std::array<double, kSpeedCount>& speed_values();
/// "x" and the speed with two decimals in five characters: "x 0.10" … "x 2.00".
std::vector<std::string> speed_texts();
/// The index of the listed speed within the tolerance of `speed`, or none.
std::optional<std::size_t> find_speed_index(double speed);

/// The speed entry's first value for the configured `PlaySpeed`. A speed that is none of the list is logged
/// with a warning, replaced by 1.0 and the configuration saved (a failed save is logged); the comparison's
/// read lock is released before the write lock is taken.
std::size_t initial_speed_index(const AppContext& context);

/// The speed at `index` into `PlaySpeed` (an index outside the list stops the program).
void set_play_speed(const SharedConfig& config, std::size_t index);
/// Scoring stays on for the first value ("OFF") and goes off for the other ("ON").
void set_scoring(const SharedConfig& config, std::size_t index);
/// The no-scoring entry's first value: 1 while scoring is off.
std::size_t scoring_index(const SharedConfig& config);

/// `Rating` := index on every chart of the song (the song read-locked, each chart write-locked in turn).
void set_song_rating(const std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>>& song, std::size_t index);

using SharedScore = std::shared_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Score>>;

/// Deletes every stored play record of the chart (one transaction of the play-record store) and, once that is
/// committed, its in-memory best record; a failure is logged and changes neither. No lock is held while the
/// store works. A store held by another program fails with `vxk::sqlite::kBusy`.
vxk::Result<void> delete_chart_records(const SharedScore& chart);
/// Unsets the chart's loop section (in memory only).
void delete_loop_section(const SharedScore& chart);

/// The rating entry's first value for a stored `Rating`: the rating itself for 0 … 5; a rating outside them
/// (written into the chart database by hand or by another program) shows "no rating" and is left as stored
/// until the player changes it.
std::size_t rating_index(std::uint32_t rating);

}  // namespace zorvan_stages_common::quick_config

namespace zorvan_stages_common {

/// How the menu stands; the owner reacts to 1 … 4 and disables the menu then.
enum class QuickConfigState : std::uint8_t {
  Open = 0,
  Closed = 1,
  GoToOptions = 2,
  PlayAgain = 3,
  LeaveBox = 4,
  Confirming = 5,
  DeleteRecords = 6,
  DeleteLoopSection = 7,
  /// The player asked for the search dialog (song selection).
  Find = 8,
  /// The player asked for the song-folder report (song selection).
  FolderReport = 9,
};

/// QuickConfigEntity: the pop-up menu for one song (the focused node's) with actions and choices, a
/// confirmation dialog for the two deletions, and the configuration saved when it is deactivated.
class QuickConfigEntity final : public Widget {
 public:
  static constexpr std::string_view kPanel = "common/quick_config_panel.png";
  static constexpr std::string_view kHighlight = "common/quick_config_highlight.png";

  /// The confirmation dialog registered as the only child (draw order 10.0).
  QuickConfigEntity();

  /// Centre of the panel in target pixels.
  PointF position;
  QuickConfigState state = QuickConfigState::Open;

  /// Builds the entries for the focused node of the current song tree and opens at the first one; with `find`
  /// an entry opens the search dialog (the F3 key's, for a player at the kit).
  void open(AppContext& context, RenderTargetWeak render_target, bool play_again, bool rating, bool no_scoring,
            bool leave_box, bool find = false);

  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  /// Saves the configuration first; a failed save is returned and nothing else happens.
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  void dispose() override;

  const std::vector<std::unique_ptr<QuickConfigItem>>& items() const { return items_; }
  std::size_t selected() const { return selected_; }
  const std::shared_ptr<EntityCell<ConfirmDialogEntity>>& confirm_dialog() const { return confirm_dialog_; }

 private:
  void add_item(AppContext& context, const RenderTargetWeak& render_target, std::unique_ptr<QuickConfigItem> item);
  void update_open(AppContext& context);
  void update_confirming(AppContext& context);
  void show_confirm(std::string_view message, QuickConfigState yes_state);
  void refresh_song_scores(const AppContext& context);
  /// The target song's charts when it has any (the scores worker refuses a song without).
  std::optional<std::array<std::optional<zorvan_core::song_and_score::WeakScore>, 5>> target_scores() const;
  void delete_records(const AppContext& context);
  void delete_loop_section(const AppContext& context);
  void play(const AppContext& context, zorvan_core::sound::SystemSoundType sound);

  std::optional<Texture2D> panel_image_;
  std::optional<Texture2D> highlight_image_;
  std::vector<std::unique_ptr<QuickConfigItem>> items_;
  std::shared_ptr<EntityCell<ConfirmDialogEntity>> confirm_dialog_;
  std::optional<std::weak_ptr<vxk::RwLockEx<zorvan_core::song_and_score::Song>>> target_song_;
  std::size_t selected_ = 0;
  QuickConfigState confirm_yes_state_ = QuickConfigState::Open;
  QuickConfigState confirm_no_state_ = QuickConfigState::Open;
};

}  // namespace zorvan_stages_common
