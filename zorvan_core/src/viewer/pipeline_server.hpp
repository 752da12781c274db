#pragma once
// PipelineServer: the receiving end of the viewer channel inside the running instance. Its thread
// "pipeline_server" serves one client at a time: it reads one message per connection, ignores the probe
// "ping" and empty texts, and queues every viewer request at the front of the application context's
// `viewer_command_queue`. Only clients of the same user are served.
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include <vxk/sync/manual_reset_event.hpp>
#include <vxk/sync/rw_lock_ex.hpp>
#include <zorvan_core/viewer/command_line_options.hpp>

namespace zorvan_core::viewer {

using ViewerCommandQueue = vxk::RwLockEx<std::deque<CommandLineOptions>>;

class PipelineServer {
 public:
  /// A server that is not running: both events unset and no thread.
  PipelineServer();

  /// Starts the thread "pipeline_server" (span "PipelineServerの起動"); a failed start is logged.
  void start(std::weak_ptr<ViewerCommandQueue> queue);
  /// Asks the thread to end, wakes it with a "ping" and waits at most 1 second for it (span
  /// "PipelineServerの終了"). The thread is never joined.
  void stop();

 private:
  struct Thread {
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::shared_ptr<vxk::ManualResetEvent> end_request_;
  std::shared_ptr<vxk::ManualResetEvent> end_completed_;
  std::optional<Thread> server_thread_;
};

/// Reads a viewer request's YAML text. The reader of the request form is not part of the program yet: every
/// text fails (E_NOTIMPL), so a request that reaches this instance is logged and dropped.
vxk::Result<CommandLineOptions> options_from_yaml(std::string_view text);

}  // namespace zorvan_core::viewer
