#include "viewer/pipeline_server.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <vxk/core/log.hpp>
#include <vxk/core/thread.hpp>

#include "viewer/channel_socket.hpp"
#include "viewer/pipeline_client.hpp"

namespace zorvan_core::viewer {
namespace {

constexpr std::string_view kTarget = "zorvan_core::viewer::pipeline_server";

/// How long one wait for a client lasts before the end request is looked at again (a stop wakes it sooner).
constexpr int kAcceptWaitMs = 1'000;
/// How long a connected client may take to send each part of its message (the channel's default time-out).
constexpr int kReadTimeoutMs = 10'000;
/// The pause after a failed wait for a client, so that a lasting failure neither spins nor floods the log.
constexpr int kRetryPauseMs = 1'000;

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
    struct stat st{};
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

  /// Waits for one client of the same user; nothing when the end request came first or the wait failed.
  std::optional<Socket> wait_for_client() {
    while (!ctx_.end_request->is_set()) {
      if (!listener_) {
        reopen();
        continue;
      }
      auto ready = listener_->wait_readable(kAcceptWaitMs, ctx_.waker.get());
      if (ready && *ready != WaitEnd::Ready) continue;
      auto client = ready ? listener_->accept() : std::unexpected(ready.error());
      if (!client) {
        // A client that gave up between the wake-up and the accept, or a signal: wait again at once.
        if (client.error() == EINTR || client.error() == ECONNABORTED || client.error() == EAGAIN) continue;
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
    return std::nullopt;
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

/// Why a message could not be read (after the failure was logged).
enum class ReadEnd : std::uint8_t { Failed, Cancelled };

/// Reads `count` bytes; fewer only when the client closed early. A failure of the socket is logged.
std::expected<std::size_t, int> read_from_pipe(const Socket& client, std::vector<std::uint8_t>& buffer, std::size_t count,
                                               const Waker& waker) {
  auto got = client.read_up_to(buffer, count, kReadTimeoutMs, &waker);
  if (!got && got.error() != ECANCELED) vxk::log::error(kTarget, "recv: {}", errno_error("recv", got.error()));
  return got;
}

/// A read that ended before the announced bytes had come.
vxk::Error short_read(std::size_t got, std::size_t count) {
  return vxk::Error(vxk::hresult::from_win32(38 /* ERROR_HANDLE_EOF */),
                    fmt::format("recv: 受信データが途中で終わりました。[{} / {} bytes]", got, count));
}

/// Reads one whole message's body. Anything but exactly the announced bytes is a failed read: a length or a
/// body cut short, or bytes beyond the announced length (a sender that counted the length otherwise could
/// have its request cut into a different one).
std::expected<std::vector<std::uint8_t>, ReadEnd> read_message(const Socket& client, const Waker& waker) {
  std::vector<std::uint8_t> length;
  auto got = read_from_pipe(client, length, 2, waker);
  if (!got && got.error() == ECANCELED) return std::unexpected(ReadEnd::Cancelled);
  if (!got || *got < 2) {
    const vxk::Error err = got ? short_read(*got, 2) : errno_error("recv", got.error());
    vxk::log::error(kTarget, "データ長の取得に失敗しました。{}", err);
    return std::unexpected(ReadEnd::Failed);
  }
  const std::size_t n = std::size_t{length[0]} * 256 + length[1];
  std::vector<std::uint8_t> body;
  body.reserve(n);
  got = read_from_pipe(client, body, n, waker);
  if (!got && got.error() == ECANCELED) return std::unexpected(ReadEnd::Cancelled);
  if (!got || *got < n) {
    const vxk::Error err = got ? short_read(*got, n) : errno_error("recv", got.error());
    vxk::log::error(kTarget, "データ本体の取得に失敗しました。{}", err);
    return std::unexpected(ReadEnd::Failed);
  }
  if (client.has_pending_data()) {
    const vxk::Error err(vxk::hresult::from_win32(234 /* ERROR_MORE_DATA */),
                         fmt::format("recv: データ長 {} bytes を超えるデータを受信しました。", n));
    vxk::log::error(kTarget, "データ本体の取得に失敗しました。{}", err);
    return std::unexpected(ReadEnd::Failed);
  }
  return body;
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
  while (true) {
    if (ctx.end_request->is_set()) break;
    vxk::log::info(kTarget, "パイプラインクライアントからの接続を待ちます。");
    auto client = channel.wait_for_client();
    if (!client) continue;
    vxk::log::info(kTarget, "パイプラインクライアントと接続しました。");
    auto body = read_message(*client, *ctx.waker);
    // The client is let go before its text is looked at.
    client->close();
    if (!body) continue;
    if (!handle_text(decode_body(*body), ctx.queue)) break;
  }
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

void PipelineServer::start(std::weak_ptr<ViewerCommandQueue> queue) {
  vxk::log::Span span("PipelineServerの起動", vxk::log::Level::info, kTarget);
  vxk::log::info(kTarget, "パイプラインサービスを起動します。");
  end_request_->reset();
  end_completed_->reset();
  auto path = channel_path();
  if (!path) {
    vxk::log::error(kTarget, "パイプラインサービススレッドの起動に失敗しました。{}", path.error());
    return;
  }
  ThreadContext ctx{*path,          std::make_shared<vxk::Result<Socket>>(listen_on(*path)),
                    end_request_,   end_completed_,
                    std::move(queue), std::make_shared<std::atomic<bool>>(false),
                    std::make_shared<Waker>()};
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
    server_thread_->thread.join();
  } else {
    server_thread_->thread.detach();
  }
  server_thread_.reset();
}

}  // namespace zorvan_core::viewer
