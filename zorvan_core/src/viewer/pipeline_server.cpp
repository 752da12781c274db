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

/// How often the waiting thread looks at its end request, and how long a connected client may take to send.
constexpr int kPollMs = 200;
constexpr int kReadTimeoutMs = 10'000;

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

struct ThreadContext {
  std::filesystem::path path;
  /// The channel, bound before the thread starts (so that a probe never misses a server that has started).
  std::shared_ptr<vxk::Result<Socket>> listener;
  std::shared_ptr<vxk::ManualResetEvent> end_request;
  std::shared_ptr<vxk::ManualResetEvent> end_completed;
  std::weak_ptr<ViewerCommandQueue> queue;
  std::shared_ptr<std::atomic<bool>> finished;
};

/// Waits for one client; nothing when the end request came first.
std::optional<Socket> wait_for_client(const Socket& listener, const vxk::ManualResetEvent& end_request) {
  while (!end_request.is_set()) {
    auto ready = listener.wait_readable(kPollMs);
    if (ready && !*ready) continue;
    auto client = ready ? listener.accept() : std::unexpected(ready.error());
    if (!client) {
      vxk::log::error(kTarget, "accept: {}", errno_error("accept", client.error()));
      vxk::log::error(kTarget, "パイプラインクライアントからの接続に失敗しました。");
      return std::nullopt;
    }
    if (client->peer_uid() != ::geteuid()) {
      vxk::log::error(kTarget, "他のユーザーからの接続を拒否しました。");
      return std::nullopt;
    }
    return std::move(*client);
  }
  return std::nullopt;
}

/// Reads one message's body; nothing after a logged failure.
std::optional<std::vector<std::uint8_t>> read_message(const Socket& client) {
  std::vector<std::uint8_t> length;
  auto got = client.read_up_to(length, 2, kReadTimeoutMs);
  if (!got || *got < 2) {
    const auto err = errno_error("recv", got ? ENODATA : got.error());
    vxk::log::error(kTarget, "データ長の取得に失敗しました。{}", err);
    return std::nullopt;
  }
  const std::size_t n = std::size_t{length[0]} * 256 + length[1];
  std::vector<std::uint8_t> body;
  body.reserve(n);
  got = client.read_up_to(body, n, kReadTimeoutMs);
  if (!got) {
    vxk::log::error(kTarget, "データ本体の取得に失敗しました。{}", errno_error("recv", got.error()));
    return std::nullopt;
  }
  return body;
}

void handle_text(const std::string& text, const std::weak_ptr<ViewerCommandQueue>& queue) {
  vxk::log::debug(kTarget, "--- 受信文字列ここから ---");
  vxk::log::debug(kTarget, "{}", text);
  vxk::log::debug(kTarget, "--- 受信文字列ここまで ---");
  if (text.empty() || text == "ping") return;
  auto options = options_from_yaml(text);
  if (!options) {
    vxk::log::error(kTarget, "YAMLからコマンドラインオプションへのデシリアライズに失敗しました。{}", options.error());
    return;
  }
  if (const auto strong = queue.lock()) strong->write()->push_front(std::move(*options));
}

void pipeline_server_main(const ThreadContext& ctx) {
  auto& listener = *ctx.listener;
  if (!listener) {
    vxk::log::error(kTarget, "bind: {}", listener.error());
    ctx.finished->store(true);
    return;
  }
  struct stat own{};
  ::stat(ctx.path.c_str(), &own);
  while (true) {
    if (ctx.end_request->is_set()) {
      listener->close();
      // Remove the socket file only while it is still the one this thread made.
      struct stat now{};
      if (::stat(ctx.path.c_str(), &now) == 0 && now.st_ino == own.st_ino && now.st_dev == own.st_dev) {
        ::unlink(ctx.path.c_str());
      }
      vxk::log::info(kTarget, "パイプラインサービススレッドを終了します。");
      ctx.finished->store(true);
      ctx.end_completed->set();
      return;
    }
    vxk::log::info(kTarget, "パイプラインクライアントからの接続を待ちます。");
    auto client = wait_for_client(*listener, *ctx.end_request);
    if (!client) continue;
    vxk::log::info(kTarget, "パイプラインクライアントと接続しました。");
    auto body = read_message(*client);
    // The client is let go before its text is looked at.
    client->close();
    if (!body) continue;
    handle_text(decode_body(*body), ctx.queue);
  }
}

}  // namespace

vxk::Result<CommandLineOptions> options_from_yaml(std::string_view /*text*/) {
  // Stand-in until the viewer requests are read: the request form's reader belongs to the viewer mode.
  vxk::Error err(vxk::hresult::E_NOTIMPL, "ビュアーモードの要求はまだ受け付けていません。");
  vxk::log::error(kTarget, "YAMLから CommandLineOptions へのデシリアライズに失敗しました。{}", err.message());
  return vxk::fail(vxk::hresult::E_FAIL, err.message());
}

PipelineServer::PipelineServer()
    : end_request_(std::make_shared<vxk::ManualResetEvent>(false)),
      end_completed_(std::make_shared<vxk::ManualResetEvent>(false)) {}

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
  ThreadContext ctx{*path, std::make_shared<vxk::Result<Socket>>(listen_on(*path)), end_request_, end_completed_,
                    std::move(queue), std::make_shared<std::atomic<bool>>(false)};
  auto finished = ctx.finished;
  auto thread = vxk::spawn_thread("pipeline_server", [ctx = std::move(ctx)] { pipeline_server_main(ctx); });
  if (!thread) {
    vxk::log::error(kTarget, "パイプラインサービススレッドの起動に失敗しました。{}", thread.error());
    server_thread_.reset();
    return;
  }
  thread->detach();
  vxk::log::info(kTarget, "パイプラインサービススレッド[pipeline_server]を起動しました。");
  server_thread_ = Thread{std::move(finished)};
}

void PipelineServer::stop() {
  vxk::log::Span span("PipelineServerの終了", vxk::log::Level::info, kTarget);
  if (!server_thread_) {
    vxk::log::warn(kTarget, "パイプラインサービススレッドは存在していません。");
    return;
  }
  if (server_thread_->finished->load()) {
    vxk::log::warn(kTarget, "パイプラインサービススレッドは既に終了しています。");
  } else {
    vxk::log::info(kTarget, "パイプラインサービススレッドに終了要請を通知します。");
    end_request_->set();
    static_cast<void>(pipeline_client::send("ping"));
    if (end_completed_->wait_timeout(vxk::Duration::from_secs(1))) {
      vxk::log::info(kTarget, "パイプラインサービススレッドの終了を確認しました。");
    } else {
      vxk::log::error(kTarget, "パイプラインサービススレッドの終了完了通知がタイムアウトしました。");
    }
  }
  server_thread_.reset();
}

}  // namespace zorvan_core::viewer
