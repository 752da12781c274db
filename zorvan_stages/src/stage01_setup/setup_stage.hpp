#pragma once
// 起動ステージ: the first stage of every run. Under a console that announces each step it starts the background
// updater paused, plays the start sound and the setup music, creates the system and drum sounds, upgrades
// ScoreDB and RecordDB, rebuilds the song-list cache when needed, restores the song list from it, resumes
// the updater, waits for the start sound and closes with the fade with logo; `phase` 11 then hands over to
// the title stage (or, in viewer mode, right after the sounds, to the play stage).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zorvan_core/src/eye_catch/eye_catch_entity.hpp>
#include <zorvan_core/src/simple_logo_entity.hpp>
#include <zorvan_stages/src/stage01_setup/setup_workers.hpp>
#include <zorvan_stages_common/src/console_entity.hpp>

namespace zorvan_stages::stage01_setup {

enum class SetupPhase : std::uint8_t {
  Boot = 0,
  StartSound = 1,
  CreateSounds = 2,
  UpdateScoreDB = 3,
  UpdateRecordDB = 4,
  RebuildSongCache = 5,
  RestoreSongTrees = 6,
  StartBackgroundUpdate = 7,
  WaitStartSound = 8,
  StartClosing = 9,
  WaitClosed = 10,
  Done = 11,
};

template <class T>
using Cell = std::shared_ptr<zorvan_core::entity_system::EntityCell<T>>;

class 起動ステージ final : public zorvan_stages_common::Widget {
 public:
  static constexpr std::string_view kBackground = "setup/background.png";
  /// Restores that may fail before the setup gives up on the cache and goes on with the rebuilt list.
  static constexpr int kMaxFailedRestores = 2;

  explicit 起動ステージ(std::weak_ptr<vxk::RwLockEx<zorvan_core::eye_catch::EyeCatchSystem>> eye_catch_system,
                        SetupWork work = SetupWork::program());

  vxk::Result<void> activate(zorvan_stages_common::AppContext& context,
                             zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> deactivate(zorvan_stages_common::AppContext& context) override;
  vxk::Result<void> update(zorvan_stages_common::AppContext& context,
                           zorvan_stages_common::RenderTargetWeak render_target) override;
  vxk::Result<void> draw(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target,
                         const std::optional<zorvan_stages_common::Camera>& camera) override;
  void dispose() override;

  /// 11 both before activation and once finished.
  std::uint8_t phase() const { return static_cast<std::uint8_t>(phase_); }
  bool rebuild_needed() const { return rebuild_needed_.load(); }

  Cell<zorvan_stages_common::ConsoleEntity> console;
  Cell<zorvan_core::eye_catch::EyeCatchEntity> eye_catch;
  Cell<zorvan_core::SimpleLogoEntity> logo;

 private:
  void push_line(std::string line);
  void set_progress_line(std::string_view text, std::uint32_t count);
  void append_to_last(std::string_view suffix);
  /// One frame of the current phase: each phase has its function below.
  vxk::Result<void> step(zorvan_stages_common::AppContext& context,
                         zorvan_stages_common::RenderTargetWeak render_target);
  vxk::Result<void> boot(zorvan_stages_common::AppContext& context);
  vxk::Result<void> start_sound(zorvan_stages_common::AppContext& context);
  vxk::Result<void> create_sounds(zorvan_stages_common::AppContext& context);
  vxk::Result<void> update_score_db(zorvan_stages_common::AppContext& context);
  vxk::Result<void> update_record_db();
  vxk::Result<void> rebuild_song_cache(zorvan_stages_common::AppContext& context,
                                       zorvan_stages_common::RenderTargetWeak render_target);
  vxk::Result<void> restore_song_trees(zorvan_stages_common::AppContext& context);
  vxk::Result<void> start_background_update(zorvan_stages_common::AppContext& context);
  vxk::Result<void> wait_start_sound(zorvan_stages_common::AppContext& context);
  vxk::Result<void> start_closing(zorvan_stages_common::AppContext& context,
                                  zorvan_stages_common::RenderTargetWeak render_target);
  vxk::Result<void> wait_closed(zorvan_stages_common::AppContext& context);
  void render_rebuild_view();
  std::vector<std::string> console_lines();

  SetupWork work_;
  std::optional<zorvan_stages_common::Texture2D> background_;
  std::vector<std::string> console_snapshot_;
  /// The status put in the rebuild's placeholder line the frame before.
  std::string shown_status_;
  ProgressCount progress_count_;
  ProgressTemplate progress_template_;
  ProgressLines progress_lines_;
  std::optional<Worker> worker_;
  /// Stops a rebuild that still runs when the program shuts down.
  std::shared_ptr<std::atomic<bool>> cancel_rebuild_ = std::make_shared<std::atomic<bool>>(false);
  bool restore_announced_ = false;
  int failed_restores_ = 0;
  SetupPhase phase_ = SetupPhase::Done;
  std::atomic<bool> rebuild_needed_{false};
};

}  // namespace zorvan_stages::stage01_setup
