#pragma once
// LoadingStage: the screen between song selection and play. It shows the chosen chart's information, runs
// the chart-loading worker on the thread "loading" (a spinner turning while it works), lets the player cancel,
// and closes with a transition to the play stage (state 6) or back to song selection (state 3).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/graphics/texture2d.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_stages/src/stage06_loading/caution_entity.hpp>
#include <zorvan_stages/src/stage06_loading/level_entity.hpp>
#include <zorvan_stages/src/stage06_loading/song_loading.hpp>
#include <zorvan_stages_common/src/loading_spinner_entity.hpp>
#include <zorvan_stages_common/src/num_of_stages.hpp>
#include <zorvan_stages_common/src/preview_image_entity.hpp>
#include <zorvan_stages_common/src/score_and_artist_names_entity.hpp>
#include <zorvan_stages_common/src/song_duration_entity.hpp>

namespace zorvan_stages::stage06_loading {

using zorvan_core::entity_system::EntityBase;
using zorvan_core::entity_system::EntityCell;

enum class LoadingStageState : std::uint8_t {
  Loading = 0,
  LoadEnded = 2,
  ToSelectSong = 3,
  ClosingToSelectSong = 4,
  ClosingToPlay = 5,
  ToPlay = 6,
};

class LoadingStage final : public zorvan_core::entity_system::Entity {
 public:
  static constexpr std::string_view kBackground = "loading/background.png";
  /// How long the screen tells what a load could not take before it goes on: a chart that failed, and a chart
  /// that plays without some of its chips or sounds. The decide or cancel input ends it sooner.
  static constexpr double kFailureNoticeSeconds = 5.0;
  static constexpr double kPartNoticeSeconds = 3.0;

  explicit LoadingStage(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system);
  ~LoadingStage() override;
  LoadingStage(const LoadingStage&) = delete;
  LoadingStage& operator=(const LoadingStage&) = delete;

  const EntityBase& base() const override;
  EntityBase& base_mut() override;
  vxk::Result<void> activate(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(AppContext& context) override;
  vxk::Result<void> update(AppContext& context, RenderTargetWeak render_target) override;
  vxk::Result<void> draw(AppContext& context, RenderTargetWeak render_target,
                         const std::optional<Camera>& camera) override;
  bool is_disposed() const override { return disposed_; }
  void dispose() override;

  std::uint8_t state() const { return static_cast<std::uint8_t>(state_); }
  LoadingStageState loading_state() const { return state_; }
  bool has_loading_thread() const { return loading_thread_.has_value(); }
  const std::shared_ptr<vxk::ManualResetEvent>& cancel_event() const { return cancel_event_; }
  /// Set by the running worker as its last act; none while no worker runs.
  const std::shared_ptr<vxk::ManualResetEvent>& worker_done() const { return loading_done_; }
  /// What the screen tells of the load (empty when nothing went wrong).
  const std::string& notice_text() const { return notice_text_; }

  std::shared_ptr<EntityCell<CautionEntity>> caution;
  std::shared_ptr<EntityCell<zorvan_stages_common::PreviewImageEntity>> preview_image;
  std::shared_ptr<EntityCell<zorvan_stages_common::SongDurationEntity>> song_duration;
  std::shared_ptr<EntityCell<LevelEntity>> level;
  std::shared_ptr<EntityCell<zorvan_stages_common::ScoreAndArtistNamesEntity>> score_and_artist_names;
  std::shared_ptr<EntityCell<zorvan_stages_common::NumOfStages>> num_of_stages;
  std::shared_ptr<EntityCell<zorvan_core::eye_catch::EyeCatchEntity>> eye_catch;
  /// Turns while the chart loads and the play's pictures are decoded; hidden otherwise.
  std::shared_ptr<EntityCell<zorvan_stages_common::LoadingSpinnerEntity>> loading_spinner;

 private:
  void check(std::source_location loc = std::source_location::current()) const;
  vxk::Result<void> update_loading(AppContext& context, bool cancel);
  vxk::Result<void> update_load_ended(AppContext& context, RenderTargetWeak render_target, bool cancel, bool decide);
  /// Asks a running worker to stop and hands it to `vxk::join_later`, never waiting.
  void stop_worker();
  /// Lays out what the finished load could not take, once; false when there is nothing to tell.
  bool prepare_notice(AppContext& context, bool failed);
  void show_spinner(bool shown) { base_.set_child_enabled(loading_spinner, shown); }

  EntityBase base_;
  std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system_;
  std::optional<vxk::graphics::Texture2D> background_;
  std::shared_ptr<vxk::ManualResetEvent> cancel_event_;
  /// The worker and an event it sets as its last act, so that the stage can ask without waiting.
  std::optional<std::thread> loading_thread_;
  std::shared_ptr<vxk::ManualResetEvent> loading_done_;
  LoadingStageState state_ = LoadingStageState::Loading;
  bool disposed_ = false;
  std::shared_ptr<vxk::RwLockEx<LoadOutcome>> outcome_ = std::make_shared<vxk::RwLockEx<LoadOutcome>>();
  std::string notice_text_;
  std::optional<vxk::graphics::TextTexture2D> notice_;
  /// When the notice, once shown, lets the stage go on (none before it is shown).
  std::optional<double> notice_until_;
  /// When the play's pictures were asked for (the load's end), on the screen's clock.
  std::optional<double> play_pictures_asked_;
  /// How long the loading screen waits at most for the play's pictures.
  static constexpr double kPlayPicturesWaitSeconds = 1.0;
};

}  // namespace zorvan_stages::stage06_loading
