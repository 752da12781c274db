#include "viewer/pipeline_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include <vxk/src/core/log.hpp>
#include <vxk/src/core/thread.hpp>

#include "viewer/channel_socket.hpp"
#include "viewer/message_reader.hpp"
#include "viewer/pipeline_client.hpp"

namespace zorvan_core::viewer {
namespace {

constexpr std::string_view kTarget = "zorvan_core::viewer::pipeline_server";

/// How long one wait for a client lasts before the end request is looked at again (a stop wakes it sooner).
constexpr int kAcceptWaitMs = 1'000;
/// How long a connected client may stay silent while its message is not complete.
constexpr int kReadTimeoutMs = 10'000;
/// The pause after a failed wait for a client, so that a lasting failure neither spins nor floods the log.
constexpr int kRetryPauseMs = 1'000;
/// Clients whose messages are coming in at once; a further one sends away the one waiting longest.
constexpr std::size_t kMaxClients = 16;

vxk::Error errno_error(std::string_view call, int err) { return vxk::Error::from_errno(call, err); }

/// Binds the channel. A socket file nobody listens on is left over from an instance that ended without
/// removing it: it is replaced.
vxk::Result<Socket> listen_on(const std::filesystem::path& path) {
  Socket listener = Socket::stream();
  if (!listener) return vxk::fail(errno_error("socket", errno));
  auto bound = listener.bind_listen(path);
  if (!bound && bound.error() == EADDRINUSE) {
    Socket probe = Socket::stream();
    auto connected = probe.connect(path);
    if (!connected && connected.error() == ECONNREFUSED) {
      ::unlink(path.c_str());
      bound = listener.bind_listen(path);
    }
  }
  if (!bound) return vxk::fail(errno_error("bind", bound.error()));
  return listener;
}

/// The identity of a socket file, to remove it only while it is still the one this server made.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool valid = false;

  static FileId of(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return FileId{st.st_dev, st.st_ino, true};
  }
  bool operator==(const FileId&) const = default;
};

struct ThreadContext {
  std::filesystem::path path;
  /// The channel, bound before the thread starts (so that a probe never misses a server that has started).
  std::shared_ptr<vxk::Result<Socket>> listener;
  std::shared_ptr<vxk::ManualResetEvent> end_request;
  std::shared_ptr<vxk::ManualResetEvent> end_completed;
  std::weak_ptr<ViewerCommandQueue> queue;
  std::shared_ptr<std::atomic<bool>> finished;
  std::shared_ptr<Waker> waker;
  /// Whether this instance acts on the requests it queues: told to each sender (a second start says so).
  bool viewer_mode = false;
};

class Channel {
 public:
  explicit Channel(const ThreadContext& ctx) : ctx_(ctx), listener_(std::move(*ctx.listener)) {
    if (listener_) own_file_ = FileId::of(ctx_.path);
  }

  bool listening() const { return listener_.has_value(); }
  const vxk::Error& listen_error() const { return listener_.error(); }

  /// Closes the channel and removes its socket file while it is still this server's.
  void close() {
    if (!listener_) return;
    listener_->close();
    if (own_file_.valid && FileId::of(ctx_.path) == own_file_) ::unlink(ctx_.path.c_str());
    own_file_ = {};
  }

  /// The listening socket's descriptor, or −1 while the channel is closed.
  int fd() const { return listener_ ? listener_->fd() : -1; }

  /// Takes the client that is waiting to connect, when it is of the same user. A channel that is closed or
  /// broken is made anew (after a pause) and gives no client.
  std::optional<Socket> accept_client() {
    if (!listener_) {
      reopen();
      return std::nullopt;
    }
    auto client = listener_->accept();
    if (!client) {
      // A client that gave up between the wake-up and the accept, or a signal: nothing to take.
      if (client.error() == EINTR || client.error() == ECONNABORTED || client.error() == EAGAIN) return std::nullopt;
      vxk::log::error(kTarget, "accept: {}", errno_error("accept", client.error()));
      vxk::log::error(kTarget, "パイプラインクライアントからの接続に失敗しました。");
      // The channel may be broken for good: it is made anew after a pause.
      pause();
      reopen();
      return std::nullopt;
    }
    if (!peer_allowed(client->peer_uid(), ::geteuid())) {
      vxk::log::error(kTarget, "他のユーザーからの接続を拒否しました。[uid={}]",
                      client->peer_uid() ? std::to_string(*client->peer_uid()) : std::string("?"));
      return std::nullopt;
    }
    return std::move(*client);
  }

 private:
  void pause() const {
    if (ctx_.end_request->is_set()) return;
    Socket none;
    static_cast<void>(none.wait_readable(kRetryPauseMs, ctx_.waker.get()));
  }

  void reopen() {
    close();
    listener_ = listen_on(ctx_.path);
    if (listener_) {
      own_file_ = FileId::of(ctx_.path);
    } else {
      vxk::log::error(kTarget, "bind: {}", listener_.error());
      pause();
    }
  }

  const ThreadContext& ctx_;
  vxk::Result<Socket> listener_;
  FileId own_file_;
};

/// A connected client whose message is still coming in. Each client is read as its bytes come, beside the
/// others, so one that stays silent holds up nobody.
struct Incoming {
  Socket socket;
  MessageReader message;
  /// When the client is given up unless more bytes have come.
  std::chrono::steady_clock::time_point deadline;

  /// Logs why the message could not be read, by the part it was in.
  void fail(const vxk::Error& err) const {
    if (message.has_length()) {
      vxk::log::error(kTarget, "データ本体の取得に失敗しました。{}", err);
    } else {
      vxk::log::error(kTarget, "データ長の取得に失敗しました。{}", err);
    }
  }
};

/// What a read of the bytes that have come left.
enum class ReadState : std::uint8_t { Waiting, Complete, Failed };

/// Takes the bytes that have come without waiting. A failure has been logged.
ReadState read_available(Incoming& client) {
  while (!client.message.complete()) {
    std::uint8_t scratch[4096];
    const std::size_t want = std::min(client.message.missing(), sizeof scratch);
    const ssize_t n = ::recv(client.socket.fd(), scratch, want, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadState::Waiting;
    if (n < 0) {
      const vxk::Error err = errno_error("recv", errno);
      vxk::log::error(kTarget, "recv: {}", err);
      client.fail(err);
      return ReadState::Failed;
    }
    if (n == 0) {
      client.fail(client.message.cut_short());
      return ReadState::Failed;
    }
    client.message.take(std::span<const std::uint8_t>(scratch, static_cast<std::size_t>(n)));
    client.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  }
  // Anything but exactly the announced bytes is a failed read: a sender that counted the length otherwise
  // could have its request cut into a different one.
  if (client.socket.has_pending_data()) {
    client.fail(client.message.overlong());
    return ReadState::Failed;
  }
  return ReadState::Complete;
}

/// Handles one received text; false when the queue is gone (the application it fed has ended).
bool handle_text(const std::string& text, const std::weak_ptr<ViewerCommandQueue>& queue) {
  vxk::log::debug(kTarget, "--- 受信文字列ここから ---");
  vxk::log::debug(kTarget, "{}", text);
  vxk::log::debug(kTarget, "--- 受信文字列ここまで ---");
  if (text.empty() || text == "ping") return true;
  auto options = CommandLineOptions::from_yaml(text);
  if (!options) {
    vxk::log::error(kTarget, "YAMLからコマンドラインオプションへのデシリアライズに失敗しました。{}", options.error());
    return true;
  }
  const auto strong = queue.lock();
  if (!strong) {
    vxk::log::error(kTarget, "ビュアーコマンドキューが既に破棄されています。受信した要求を破棄します。");
    return false;
  }
  strong->write()->push_front(std::move(*options));
  return true;
}

void pipeline_server_main(const ThreadContext& ctx) {
  Channel channel(ctx);
  if (!channel.listening()) {
    vxk::log::error(kTarget, "bind: {}", channel.listen_error());
    ctx.finished->store(true);
    return;
  }
  std::vector<Incoming> clients;
  bool announce_wait = true;
  bool queue_gone = false;
  while (!ctx.end_request->is_set() && !queue_gone) {
    if (announce_wait) vxk::log::info(kTarget, "パイプラインクライアントからの接続を待ちます。");
    announce_wait = false;
    // One wait for a new client, for the bytes of every client, and for the stop.
    std::vector<pollfd> fds;
    fds.push_back({ctx.waker->fd(), POLLIN, 0});
    fds.push_back({channel.fd(), POLLIN, 0});
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::milliseconds(kAcceptWaitMs);
    for (const auto& client : clients) {
      fds.push_back({client.socket.fd(), POLLIN, 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now);
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
      vxk::log::error(kTarget, "poll: {}", errno_error("poll", errno));
      Socket none;
      static_cast<void>(none.wait_readable(kRetryPauseMs, ctx.waker.get()));
      continue;
    }
    if (fds[0].revents != 0) break;

    std::vector<Incoming> still;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      auto& client = clients[i];
      ReadState state = ReadState::Waiting;
      if (fds[i + 2].revents != 0) state = read_available(client);
      if (state == ReadState::Waiting && std::chrono::steady_clock::now() >= client.deadline) {
        const vxk::Error err = errno_error("recv", ETIMEDOUT);
        vxk::log::error(kTarget, "recv: {}", err);
        client.fail(err);
        state = ReadState::Failed;
      }
      if (state == ReadState::Waiting) {
        still.push_back(std::move(client));
        continue;
      }
      // The client is let go before its text is looked at.
      std::vector<std::uint8_t> body;
      if (state == ReadState::Complete) {
        body.assign(client.message.body().begin(), client.message.body().end());
        const std::string_view answer = ctx.viewer_mode ? kAnswerViewer : kAnswerNotViewer;
        client.socket.send_now(std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
      }
      client.socket.close();
      announce_wait = true;
      if (state == ReadState::Complete && !handle_text(decode_body(body), ctx.queue)) {
        queue_gone = true;
        break;
      }
    }
    clients = std::move(still);

    if (!queue_gone && (fds[1].fd < 0 || fds[1].revents != 0)) {
      if (auto client = channel.accept_client()) {
        vxk::log::info(kTarget, "パイプラインクライアントと接続しました。");
        if (clients.size() >= kMaxClients) {
          // Clients that connect and never finish must not pile up: the one waiting longest goes.
          clients.front().fail(errno_error("recv", ETIMEDOUT));
          clients.erase(clients.begin());
        }
        clients.push_back(Incoming{
            std::move(*client), {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs)});
      }
    }
  }
  clients.clear();
  channel.close();
  ctx.finished->store(true);
  vxk::log::info(kTarget, "パイプラインサービススレッドを終了します。");
  ctx.end_completed->set();
}

}  // namespace

bool peer_allowed(std::optional<uid_t> peer_uid, uid_t own_uid) noexcept { return peer_uid && *peer_uid == own_uid; }

PipelineServer::PipelineServer()
    : end_request_(std::make_shared<vxk::ManualResetEvent>(false)),
      end_completed_(std::make_shared<vxk::ManualResetEvent>(false)) {}

PipelineServer::~PipelineServer() {
  // A server its owner never stopped: its thread is woken to end on its own.
  if (server_thread_) {
    end_request_->set();
    server_thread_->waker->wake();
    if (server_thread_->thread.joinable()) server_thread_->thread.detach();
  }
}

void PipelineServer::start(std::weak_ptr<ViewerCommandQueue> queue, bool viewer_mode) {
  vxk::log::Span span("PipelineServerの起動", vxk::log::Level::info, kTarget);
  vxk::log::info(kTarget, "パイプラインサービスを起動します。");
  end_request_->reset();
  end_completed_->reset();
  auto path = channel_path();
  if (!path) {
    vxk::log::error(kTarget, "パイプラインサービススレッドの起動に失敗しました。{}", path.error());
    return;
  }
  ThreadContext ctx{*path,
                    std::make_shared<vxk::Result<Socket>>(listen_on(*path)),
                    end_request_,
                    end_completed_,
                    std::move(queue),
                    std::make_shared<std::atomic<bool>>(false),
                    std::make_shared<Waker>(),
                    viewer_mode};
  auto finished = ctx.finished;
  auto waker = ctx.waker;
  auto thread = vxk::spawn_thread("pipeline_server", [ctx = std::move(ctx)] { pipeline_server_main(ctx); });
  if (!thread) {
    vxk::log::error(kTarget, "パイプラインサービススレッドの起動に失敗しました。{}", thread.error());
    return;
  }
  vxk::log::info(kTarget, "パイプラインサービススレッド[pipeline_server]を起動しました。");
  if (server_thread_ && server_thread_->thread.joinable()) server_thread_->thread.detach();
  server_thread_ = Thread{std::move(*thread), std::move(finished), std::move(waker)};
}

void PipelineServer::stop() {
  vxk::log::Span span("PipelineServerの終了", vxk::log::Level::info, kTarget);
  if (!server_thread_) {
    vxk::log::warn(kTarget, "パイプラインサービススレッドは存在していません。");
    return;
  }
  bool ended = server_thread_->finished->load();
  if (ended) {
    vxk::log::warn(kTarget, "パイプラインサービススレッドは既に終了しています。");
  } else {
    vxk::log::info(kTarget, "パイプラインサービススレッドに終了要請を通知します。");
    end_request_->set();
    server_thread_->waker->wake();
    static_cast<void>(pipeline_client::send("ping"));
    ended = end_completed_->wait_timeout(vxk::Duration::from_secs(1));
    if (ended) {
      vxk::log::info(kTarget, "パイプラインサービススレッドの終了を確認しました。");
    } else {
      vxk::log::error(kTarget, "パイプラインサービススレッドの終了完了通知がタイムアウトしました。");
    }
  }
  // A thread that has ended its loop only has its last lines to write: it is joined, so none is left behind.
  if (ended) {
    vxk::join_thread(server_thread_->thread);
  } else {
    server_thread_->thread.detach();
  }
  server_thread_.reset();
}

}  // namespace zorvan_core::viewer
