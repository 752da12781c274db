#pragma once
// PipelineServer: the receiving end of the viewer channel inside the running instance. Its thread
// "pipeline_server" serves one client at a time: it reads one message per connection, ignores the probe
// "ping" and empty texts, and queues every viewer request at the front of the application context's
// `viewer_command_queue`. Only clients of the same user are served.
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include <vxk/src/sync/manual_reset_event.hpp>
#include <vxk/src/sync/rw_lock_ex.hpp>
#include <zorvan_core/src/viewer/command_line_options.hpp>

namespace zorvan_core::viewer {

using ViewerCommandQueue = vxk::RwLockEx<std::deque<CommandLineOptions>>;

class Waker;

/// Whether a connected peer may hand over requests: only a process of the user this instance runs as
/// (`peer_uid` is empty when the system could not tell who the peer is).
bool peer_allowed(std::optional<uid_t> peer_uid, uid_t own_uid) noexcept;

class PipelineServer {
 public:
  /// A server that is not running: both events unset and no thread.
  PipelineServer();
  ~PipelineServer();
  PipelineServer(const PipelineServer&) = delete;
  PipelineServer& operator=(const PipelineServer&) = delete;

  /// Starts the thread "pipeline_server" (span "PipelineServerの起動"); a failed start is logged. Each sender
  /// is answered whether this instance runs in `viewer_mode` (`kAnswerViewer`, `kAnswerNotViewer`).
  void start(std::weak_ptr<ViewerCommandQueue> queue, bool viewer_mode);
  /// Asks the thread to end, wakes it wherever it waits (for a client or for a client's bytes), sends the
  /// "ping" that also ends a wait for a client, and waits at most 1 second for it (span
  /// "PipelineServerの終了").
  void stop();

 private:
  struct Thread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
    std::shared_ptr<Waker> waker;
  };
  std::shared_ptr<vxk::ManualResetEvent> end_request_;
  std::shared_ptr<vxk::ManualResetEvent> end_completed_;
  std::optional<Thread> server_thread_;
};

}  // namespace zorvan_core::viewer
