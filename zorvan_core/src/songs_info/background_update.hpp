#pragma once
// The background updater: one thread, "background_update", that brings song-tree nodes up to date ahead of
// display (title and subtitle images, node images; for song nodes the images and best records of their
// charts). Other threads push nodes onto its stack, pause and resume it, clear the stack or stop it.
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <vxk/src/core/error.hpp>
#include <vxk/src/graphics/graphics_system.hpp>
#include <vxk/src/graphics/text_texture2d.hpp>
#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/song_trees/node.hpp>
#include <zorvan_core/src/song_trees/text_images.hpp>
#include <zorvan_core/src/stored/config/config.hpp>

namespace zorvan_core::songs_info {

using WeakGraphics = std::weak_ptr<vxk::RwLockEx<vxk::graphics::GraphicsSystem>>;
using WeakConfig = std::weak_ptr<vxk::RwLockEx<stored::config::Config>>;

/// What the owner and the thread share. The thread keeps its own reference for its whole life.
struct BackgroundUpdateShared {
  WeakGraphics graphics;
  WeakConfig config;
  /// The work stack: pushed at the end, popped from the end.
  vxk::RwLockEx<std::vector<song_trees::WeakNode>> node_stack;
  vxk::ManualResetEvent pause_request{false};
  vxk::ManualResetEvent resume_request{false};
  vxk::ManualResetEvent stop_request{false};
  vxk::ManualResetEvent stop_done{false};
  vxk::ManualResetEvent nodes_added{false};
  vxk::ManualResetEvent clear_request{false};
  vxk::ManualResetEvent clear_done{false};
  vxk::ManualResetEvent updating{false};

  BackgroundUpdateShared(WeakGraphics graphics_, WeakConfig config_)
      : graphics(std::move(graphics_)), config(std::move(config_)) {}
};

class BackgroundUpdate {
 public:
  /// No thread yet (the application context logs its creation).
  static BackgroundUpdate new_(WeakConfig config, WeakGraphics graphics);

  BackgroundUpdate(BackgroundUpdate&&) noexcept;
  BackgroundUpdate& operator=(BackgroundUpdate&&) noexcept;
  ~BackgroundUpdate();

  /// Starts the thread on a fresh shared state made from the context's graphics system and configuration.
  /// (A template over the context, so that the song list's services do not include the context.)
  template <class Context>
  void start(const Context& context) {
    start_with(WeakGraphics(context.graphics_system), WeakConfig(context.config));
  }
  /// The same with the two references given directly.
  void start_with(WeakGraphics graphics, WeakConfig config);
  /// A stop that has been asked for; `wait` waits for the thread to end, at most 5 seconds, and collects it.
  /// A caller that may hold a lock asks `ended` frame by frame instead and then calls `release`.
  class Stopping {
   public:
    Stopping() = default;
    Stopping(Stopping&&) noexcept = default;
    Stopping& operator=(Stopping&&) = delete;
    /// A stop never waited for lets its thread go.
    ~Stopping();
    void wait();
    /// The thread has answered the stop (or there was none to stop). Never waits.
    bool ended() const;
    /// Hands the thread to `vxk::join_later` (one that has not ended yet finishes on its own). Never waits.
    void release();

   private:
    friend class BackgroundUpdate;
    struct Thread {
      std::thread thread;
      std::shared_ptr<std::atomic<bool>> finished;
    };
    std::shared_ptr<BackgroundUpdateShared> shared_;
    std::optional<Thread> worker_;
  };
  /// Asks the thread to end and hands over its handle, without waiting: the owner calls it under the
  /// updater's write lock and waits with the lock released (the wait is almost as long as the lock's own
  /// deadline).
  Stopping begin_stop();
  void pause() const;
  void resume() const;
  /// Pushes the nodes in list order: the last one is refreshed first.
  void add_nodes(const std::vector<song_trees::WeakNode>& nodes) const;
  /// Pushes the nodes so that they are refreshed first, last, second, second-to-last, …
  void add_nodes_from_both_ends(const std::vector<song_trees::WeakNode>& nodes) const;
  /// Empties the stack at once (a paused thread stays paused).
  void clear_stack() const;
  /// Whether the thread is refreshing a node right now.
  bool is_updating() const;
  /// Drops the shared state and the thread handle (the thread keeps its own reference). Twice stops.
  void dispose();

  /// The shared state (absent after `dispose`), for the rebuild and for tests.
  std::shared_ptr<BackgroundUpdateShared> shared_state() const { return shared_; }
  bool has_thread() const { return worker_.has_value(); }

 private:
  using Worker = Stopping::Thread;
  BackgroundUpdate() = default;
  BackgroundUpdateShared& shared_or_panic() const;

  std::shared_ptr<BackgroundUpdateShared> shared_;
  std::optional<Worker> worker_;
  std::atomic<bool> disposed_{false};
};

namespace background_update {

/// The title and subtitle images, drawn as the tree builders draw them.
using song_trees::create_subtitle_texture;
using song_trees::create_title_texture;

/// Brings one node up to date: a song node has its song's charts refreshed; any other node gets its missing
/// title, subtitle and node images. Then marks it up to date.
void update_node(const song_trees::SharedNode& node, const BackgroundUpdateShared& shared);
/// Refreshes the five chart slots of a song: text images and preview image once per chart, best record once
/// per chart; a chart whose file is gone is taken out of the song.
void update_score(const std::weak_ptr<vxk::RwLockEx<song_and_score::Song>>& song, const BackgroundUpdateShared& shared);

/// The thread's body (exposed for tests that drive it on a thread of their own).
void thread_body(std::shared_ptr<BackgroundUpdateShared> shared);

}  // namespace background_update

}  // namespace zorvan_core::songs_info
