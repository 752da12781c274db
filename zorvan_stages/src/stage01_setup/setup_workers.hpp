#pragma once
// The setup stage's slow work, done on short-lived threads so that the frame loop keeps drawing the console:
// the schema upgrades of the two databases, the rebuild of the song list with its cache, and the wait for
// the start sound. Each thread's body returns a bool; only the ScoreDB upgrade's is used (true: upgraded).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/app_context/app_context.hpp>
#include <zorvan_core/src/song_trees/folder_report.hpp>
#include <zorvan_core/src/stored/config/config_body.hpp>

namespace zorvan_stages::stage01_setup {

using ProgressCount = std::shared_ptr<std::atomic<std::uint32_t>>;
using ProgressTemplate = std::shared_ptr<vxk::RwLockEx<std::string>>;
using ProgressLines = std::shared_ptr<vxk::RwLockEx<std::vector<std::string>>>;

/// What the song-list rebuild works with, all shared with the stage and the application context.
struct RebuildInputs {
  std::shared_ptr<const zorvan_resources::MessageCatalog> message_catalog;
  std::string locale_name;
  zorvan_core::app_context::Shared<zorvan_core::app_context::Config> config;
  zorvan_core::app_context::Shared<vxk::graphics::GraphicsSystem> graphics_system;
  zorvan_core::app_context::Shared<zorvan_core::app_context::SongsInfo> songs_info;
  zorvan_core::app_context::Shared<zorvan_core::app_context::BackgroundUpdate> background_update;
  ProgressLines progress_lines;
  ProgressCount progress_count;
  ProgressTemplate progress_template;
  /// Set at shut-down: the rebuild stops early and installs nothing.
  std::shared_ptr<std::atomic<bool>> cancel;
  /// Where the rebuild puts the song-folder report.
  zorvan_core::song_trees::SharedFolderReport folder_report;
};

/// The work behind the workers, replaceable (tests give the stage their own).
struct SetupWork {
  /// Brings ScoreDB to its current schema; true when at least one step was applied.
  std::function<bool(const zorvan_core::stored::config::ConfigBody&, std::atomic<std::uint32_t>&)> update_scoredb;
  /// Brings RecordDB to its current schema.
  std::function<void(std::atomic<std::uint32_t>&)> update_recorddb;
  /// Rebuilds the song list from the song folders and writes its cache (on the worker).
  std::function<void(const RebuildInputs&)> rebuild_song_list;
  /// Replaces the application's song list by the one in the cache file; false when there is none to read
  /// (on the "update" thread).
  std::function<bool(zorvan_core::app_context::AppContext&)> restore_song_list;
  /// The program's own: the two databases' upgrades and the song list service's rebuild.
  static SetupWork program();
};

/// "update_scoredb": copies the configuration under its read lock and upgrades with the copy, so that no
/// writer of `Config` waits for the upgrade.
bool update_scoredb_main(const SetupWork& work,
                         zorvan_core::app_context::Shared<zorvan_core::app_context::Config> config,
                         ProgressCount progress_count);
/// "update_recorddb".
bool update_recorddb_main(const SetupWork& work, ProgressCount progress_count);
/// "rebuild_song_cache".
bool rebuild_song_cache_main(const SetupWork& work, const RebuildInputs& inputs);
/// The start-sound wait: true once the start sound is no longer playing, asked every 0.1 s.
bool playback_wait_thread_main(zorvan_core::app_context::Shared<zorvan_core::app_context::SystemSounds> sounds);

/// One worker thread and its result. It has finished when its body has returned (an exception counts as
/// false); collecting then never blocks. Dropping a running worker hands its thread to `vxk::join_later`.
class Worker {
 public:
  /// Starts `body` on a thread named `name` (empty: the plain, unnamed start).
  static vxk::Result<Worker> start(std::string name, std::function<bool()> body);
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&&) noexcept = default;
  ~Worker();

  bool finished() const;
  /// The body's result; only once `finished`.
  bool collect();

 private:
  struct Outcome {
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
  };
  Worker() = default;
  std::thread thread_;
  std::shared_ptr<Outcome> outcome_;
};

}  // namespace zorvan_stages::stage01_setup
