#pragma once
// The song list: every song found in the song folders, every chart by its 64-bit key, and the song trees the
// player browses. Rebuilt from the folders on a worker thread or restored from the cache file; a worker
// ("update_scores") writes the ratings chosen in the quick configuration into the chart database.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/core/serial.hpp>
#include <vxk/src/sync/mutex_ex.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/song_and_score/song.hpp>
#include <zorvan_core/src/song_trees/song_tree.hpp>
#include <zorvan_core/src/songs_info/background_update.hpp>

namespace zorvan_core::songs_info {

class BackgroundUpdate;
struct SongsInfo;
using SharedSongsInfo = std::shared_ptr<vxk::RwLockEx<SongsInfo>>;

struct 曲情報InterModel;

using SharedSong = std::shared_ptr<vxk::RwLockEx<song_and_score::Song>>;
using song_and_score::SharedScore;
using song_and_score::WeakScore;

/// The charts of one song to write into the chart database: one optional link per difficulty slot.
using UpdateRequest = std::array<std::optional<WeakScore>, 5>;

/// The rebuild's progress shown by the stage that runs it: lines, a status text whose "[count]" the stage
/// replaces by the counter, and the counter.
using ProgressLines = std::shared_ptr<vxk::RwLockEx<std::vector<std::string>>>;
using ProgressStatus = std::shared_ptr<vxk::RwLockEx<std::string>>;
using ProgressCounter = std::shared_ptr<std::atomic<std::uint32_t>>;

/// The "update_scores" thread last started. `exiting` is set (under the queue's lock) once the worker has
/// found the queue empty, so that a request queued after that starts a new worker instead of waiting.
struct UpdateScoresThread {
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> exiting = std::make_shared<std::atomic<bool>>(false);
};

/// What one rebuild works with, taken from the application context and the starting stage.
struct RebuildContext {
  std::string locale;
  song_trees::SharedCatalog message_catalog;
  song_trees::SharedConfig config;
  song_trees::SharedGraphics graphics;
  SharedSongsInfo songs_info;
  std::shared_ptr<vxk::RwLockEx<songs_info::BackgroundUpdate>> background_update;
  ProgressLines progress_lines = std::make_shared<vxk::RwLockEx<std::vector<std::string>>>();
  ProgressCounter progress_counter = std::make_shared<std::atomic<std::uint32_t>>(0);
  ProgressStatus progress_status = std::make_shared<vxk::RwLockEx<std::string>>();
  /// Set at shut-down: the rebuild stops between folders and between charts and installs nothing.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  /// The song-folder report the program shows: a finished rebuild puts its own there (and writes its file);
  /// none keeps the problems to the log.
  song_trees::SharedFolderReport folder_report;
};

/// The five counters of one chart-database synchronisation.
struct SyncCounts {
  std::uint32_t charts = 0;
  std::uint32_t added = 0;
  std::uint32_t updated = 0;
  std::uint32_t taken_from_db = 0;
  std::uint32_t failed = 0;
  std::uint32_t unchanged = 0;
};

struct SongsInfo {
  std::vector<song_trees::SongTree> trees;
  std::size_t current_tree_index = 0;
  /// Song serial to the song; the list owns its songs.
  std::unordered_map<vxk::Serial, SharedSong> songs;
  /// Chart key to the chart; a later chart with the same key replaces the earlier one.
  std::unordered_map<std::uint64_t, WeakScore> scores;
  std::shared_ptr<vxk::MutexEx<std::deque<UpdateRequest>>> update_requests =
      std::make_shared<vxk::MutexEx<std::deque<UpdateRequest>>>();
  std::shared_ptr<vxk::MutexEx<std::optional<UpdateScoresThread>>> update_scores_thread =
      std::make_shared<vxk::MutexEx<std::optional<UpdateScoresThread>>>();
  bool disposed = false;

  /// An empty list: no trees, no songs, no charts, an empty request queue, no worker.
  static SongsInfo new_();

  /// The tree the stages work on (the caller holds the list's read lock while it uses it).
  const song_trees::SongTree& current_song_tree() const;
  song_trees::SongTree& current_song_tree_mut();

  /// Disposes every song, then empties both tables; the trees stay. A second call stops the program.
  void dispose();

  // Progress lines of a rebuild.
  static void add_progress_line(const ProgressLines& lines, std::string_view text);
  /// Appends " done." to the last line (which must exist).
  static void finish_progress_line(const ProgressLines& lines);
  /// Removes the last line, if any.
  static void remove_progress_line(const ProgressLines& lines);
  /// Fills the last of `lines` with `status`, every "[count]" replaced by `count`, where the rebuild left its
  /// placeholder: an empty line, or `shown` (what this put there the frame before; updated). A line the rebuild
  /// has just written is kept: a frame can fall between two of its writes.
  static void show_progress_status(std::vector<std::string>& lines, std::string status, std::uint32_t count,
                                   std::string& shown);

  /// Builds the whole list again from the song folders, brings the chart database in line, writes the
  /// cache file and queues every node for the background updater. Failures are logged; it always ends. A
  /// part that failed (the database synchronisation, the cache file) is returned once the rest is done, a
  /// cancelled rebuild as E_ABORT.
  static vxk::Result<void> rebuild(RebuildContext context);

  /// Brings the chart database and the charts of the list into agreement (one transaction per database).
  /// The list is not locked by this call: the caller owns it privately or holds it. Returns the counters,
  /// or nothing when a database could not be opened.
  /// A chart that is read and fails, or is cut, goes into `report` (when given); a chart that is not read again
  /// keeps what `previous` held for it. A chart that cannot be read or has no chip to play goes into
  /// `unplayable` (when given).
  static std::optional<SyncCounts> sync_scores_and_score_db(const SongsInfo& songs_info,
                                                            const ProgressCounter& progress_counter,
                                                            const std::atomic<bool>* cancel = nullptr,
                                                            song_trees::FolderReport* report = nullptr,
                                                            const song_trees::FolderReport* previous = nullptr,
                                                            std::vector<SharedScore>* unplayable = nullptr);
  /// Takes charts out of the list: from their songs' slots and the chart table, and a song left without a
  /// chart from the table and from every tree (whose random lists are drawn again).
  void remove_charts(const std::vector<SharedScore>& charts);
  /// Takes out the charts an older version listed although they hold no chip to play, and returns their
  /// report entries. Only charts whose record says they are as short as a chart without chips is are read
  /// again. Reads files: the caller owns the list privately and holds no lock.
  std::vector<song_trees::FolderProblem> drop_chipless_charts();

  /// Writes the whole list to the cache file (the caller holds the list's read lock).
  vxk::Result<void> save_cache_file() const;
  /// The same for the shared list, whose read lock is held only while its record is made.
  static vxk::Result<void> write_cache_file(const SharedSongsInfo& songs_info);
  /// Encodes a record made by `曲情報InterModel::from_songs_info` and writes it to the cache file; no lock.
  static vxk::Result<void> save_cache_record(const 曲情報InterModel& record);
  /// Removes the temporary files that cache writes cut short have left beside the cache file (at start).
  static void remove_stale_cache_files();
  /// A new list read from the cache file; a missing, damaged or inconsistent file is an error.
  static vxk::Result<SongsInfo> from_cache_file();
  /// A new list made from a decoded cache record; a record whose references do not resolve is an error.
  static vxk::Result<SongsInfo> from_inter_model(const 曲情報InterModel& model);

  /// Queues the charts of one song for "update_scores" and starts the worker when none is taking requests.
  static void start_update_scores(const SharedSongsInfo& songs_info, UpdateRequest request);
};

/// The shared list as the tree builders register songs in it and read them back, each call under its lock.
song_trees::SharedSongRegistry song_registry_of(SharedSongsInfo songs_info);

/// The cache file's stored path, "$(AppData)\songs.msgpack".
inline constexpr std::string_view kCacheFilePath = "$(AppData)\\songs.msgpack";

}  // namespace zorvan_core::songs_info
